// The formula engine's module functions. `evaluate` reads its context dictionary with the
// interpreter lock held and evaluates without it; `dependencies` parses, walks and sorts
// without it; `list_functions` filters the catalogue through the registry. Only the
// arguments and the results touch Python objects.
#include "python/calc_py.hpp"

#include "base/strcat.hpp"
#include "calc/deps.hpp"
#include "calc/function_catalog.hpp"
#include "calc/grid_context.hpp"
#include "calc/parser.hpp"
#include "frame/excelsheet/column_info.hpp"
#include "package/scan/a1.hpp"
#include "python/runtime/entry.hpp"
#include "python/runtime/gil.hpp"
#include "python/runtime/text.hpp"

namespace belvo {

namespace {

using py::PyResult;
using py::Ref;

constexpr py::Param kFormulaParams[] = {{"formula"}};
constexpr py::Signature kDependenciesSig{"dependencies()", kFormulaParams};
constexpr py::Param kEvaluateParams[] = {{"formula"}, {"context", false}};
constexpr py::Signature kEvaluateSig{"evaluate()", kEvaluateParams};

// ParseError { message: "…", start: 5, end: 5 }, the message quoted with debug escapes.
std::string parse_error_text(const calc::ParseError& e) {
    return cat("ParseError { message: ", debug_render_string(e.message), ", start: ", e.start,
               ", end: ", e.end, " }");
}

PyResult<Ref> raise_parse_error(const std::string& formula, const calc::ParseError& e) {
    return py::raise(PyExc_ValueError,
                     cat("could not parse formula ", formula, ": ", parse_error_text(e)));
}

// A context value: None, exactly bool, a number (an int or anything with __index__ through
// its integer, anything else with __float__ through that), an error literal or other text.
// The kind is told by the type; a conversion that raises fails the call with its exception.
PyResult<calc::Value> context_value(PyObject* obj) {
    if (obj == Py_None) return calc::Value();
    if (PyBool_Check(obj)) return calc::Value::boolean(obj == Py_True);
    const bool has_float = PyType_GetSlot(Py_TYPE(obj), Py_nb_float) != nullptr;
    if (PyLong_Check(obj) || (!has_float && PyIndex_Check(obj))) {
        Ref index = BELVO_TRY(py::checked(PyNumber_Index(obj)));
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
        if (v == -1 && PyErr_Occurred()) return py::fail();
        if (!overflow) return calc::Value::number(static_cast<double>(v));
        return calc::Value::number(BELVO_TRY(py::to_f64(index.get())));
    }
    if (has_float && !PyUnicode_Check(obj)) return calc::Value::number(BELVO_TRY(py::to_f64(obj)));
    if (PyUnicode_Check(obj)) {
        const std::string_view text = BELVO_TRY(py::utf8_view(obj));
        if (const auto kind = calc::parse_error_literal(text)) return calc::Value::error(*kind);
        return calc::Value::cell_text(text);
    }
    Ref name = BELVO_TRY(py::checked(PyType_GetName(Py_TYPE(obj))));
    const std::string_view name_text = BELVO_TRY(py::utf8_view(name.get()));
    return py::raise(
        PyExc_TypeError,
        cat("context values must be a number, string, bool, error code or None; got ", name_text));
}

// Reads the dictionary through its items iterator, so that a change while a value converts
// raises the interpreter's own "changed during iteration" error. A subclass's items() may
// yield anything: each item must be a (key, value) tuple, and the item is held while its
// key and value are read.
PyResult<void> fill_context(PyObject* dict, calc::PythonGridContext& grid) {
    Ref items = BELVO_TRY(py::checked(PyObject_CallMethod(dict, "items", nullptr)));
    Ref iter = BELVO_TRY(py::checked(PyObject_GetIter(items.get())));
    while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
        if (!PyTuple_Check(item.get())) {
            Ref name = BELVO_TRY(py::checked(PyType_GetName(Py_TYPE(item.get()))));
            const std::string_view name_text = BELVO_TRY(py::utf8_view(name.get()));
            return py::raise(PyExc_TypeError,
                             cat("context items must be (key, value) pairs; got ", name_text));
        }
        if (const Py_ssize_t size = PyTuple_Size(item.get()); size != 2)
            return py::raise(
                PyExc_TypeError,
                cat("context items must be (key, value) pairs; got a tuple of ", size, " items"));
        PyObject* key = PyTuple_GetItem(item.get(), 0);
        PyObject* value = PyTuple_GetItem(item.get(), 1);
        if (!PyUnicode_Check(key))
            return py::raise(PyExc_TypeError, "context keys must be A1 cell references like 'A1'");
        const std::string_view key_text = BELVO_TRY(py::utf8_view(key));
        const auto rect = package::parse_a1_reference(key_text);
        if (!rect)
            return py::raise(PyExc_ValueError,
                             cat("context key ", key_text, " is not a valid A1 cell reference"));
        if (rect->first_row != rect->last_row || rect->first_col != rect->last_col)
            return py::raise(PyExc_ValueError,
                             cat("context key ", key_text, " must be a single cell, not a range"));
        grid.set(rect->first_row, static_cast<std::uint16_t>(rect->first_col),
                 BELVO_TRY(context_value(value)));
    }
    if (PyErr_Occurred()) return py::fail();
    return {};
}

PyResult<Ref> scalar_to_python(const calc::Value& v) {
    switch (v.tag()) {
        case calc::ValueTag::Number:
            return py::make_float(v.as_number());
        case calc::ValueTag::Text:
            return py::make_str(v.as_text());
        case calc::ValueTag::Bool:
            return py::boolean(v.as_bool());
        case calc::ValueTag::Error:
            return py::make_str(calc::error_text(v.as_error()));
        default:
            return py::none();
    }
}

// One array being converted: its next element, its finished row lists, the row being filled.
struct OpenArray {
    const calc::ArrayValue* array;
    std::size_t next = 0;
    std::vector<Ref> rows{};
    std::vector<Ref> row{};
};

PyResult<void> append_item(OpenArray& open, Ref item) {
    open.row.push_back(std::move(item));
    if (open.row.size() == open.array->cols) {
        open.rows.push_back(BELVO_TRY(py::make_list(std::move(open.row))));
        open.row.clear();
    }
    return {};
}

// An evaluation result as Python: error kinds as their text, arrays as lists of row lists.
// An element may itself be an array; nested arrays are converted with an explicit stack.
PyResult<Ref> value_to_python(const calc::EvalResult& result) {
    if (!result) return py::make_str(calc::error_text(result.error()));
    if (!result->is_array()) return scalar_to_python(*result);
    std::vector<OpenArray> stack;
    stack.push_back(OpenArray{.array = &result->as_array()});
    while (true) {
        OpenArray& top = stack.back();
        if (top.next < top.array->values.size()) {
            const calc::Value& element = top.array->values[top.next++];
            if (element.is_array()) {
                stack.push_back(OpenArray{.array = &element.as_array()});
            } else {
                BELVO_CHECK(append_item(top, BELVO_TRY(scalar_to_python(element))));
            }
            continue;
        }
        while (top.rows.size() < top.array->rows)
            top.rows.push_back(BELVO_TRY(py::make_list({})));
        Ref list = BELVO_TRY(py::make_list(std::move(top.rows)));
        stack.pop_back();
        if (stack.empty()) return list;
        BELVO_CHECK(append_item(stack.back(), std::move(list)));
    }
}

PyResult<Ref> evaluate(PyObject*, py::Args a) {
    const std::string formula = BELVO_TRY(py::argument("formula", py::to_string(a[0])));
    PyObject* context = a[1] == Py_None ? nullptr : a[1];
    if (context && !PyDict_Check(context)) {
        (void)py::raise_downcast(context, "dict");
        return py::rewrap_argument_error("context");
    }
    auto tree = py::allow_threads([&] { return calc::parse_formula(formula); });
    if (!tree) return raise_parse_error(formula, tree.error());
    calc::PythonGridContext grid;
    if (context) BELVO_CHECK(fill_context(context, grid));
    calc::EvalResult result = py::allow_threads([&] {
        const calc::EvalFrame frame{grid};
        return calc::evaluate_formula(*tree, frame);
    });
    return value_to_python(result);
}

std::vector<calc::CatalogEntry> catalogue() {
    return calc::list_functions();
}

PyResult<Ref> catalogue_list(std::vector<calc::CatalogEntry> rows) {
    std::vector<Ref> items;
    items.reserve(rows.size());
    for (const calc::CatalogEntry& row : rows) {
        std::vector<Ref> pair;
        pair.push_back(BELVO_TRY(py::make_str(row.name)));
        pair.push_back(BELVO_TRY(py::make_str(row.category)));
        items.push_back(BELVO_TRY(py::make_tuple(std::move(pair))));
    }
    return py::make_list(std::move(items));
}

PyResult<std::string> formula_argument(PyObject*, py::Args a) {
    return py::argument("formula", py::to_string(a[0]));
}

using References = Expected<std::vector<std::string>, calc::ParseError>;

References formula_references(std::string& formula) {
    return calc::formula_dependencies(formula);
}

PyResult<Ref> reference_list(std::string& formula, References refs) {
    if (!refs) return raise_parse_error(formula, refs.error());
    std::vector<Ref> items;
    items.reserve(refs->size());
    for (const std::string& text : *refs)
        items.push_back(BELVO_TRY(py::make_str(text)));
    return py::make_list(std::move(items));
}

PyMethodDef g_dependencies = py::released_function_def<kDependenciesSig, &formula_argument,
                                                       &formula_references, &reference_list>(
    "dependencies",
    "dependencies(formula)\n--\n\n"
    "`formulas.dependencies(formula)`. Returns every static cell reference the formula reads, "
    "as A1 strings, deduplicated and sorted.");

PyMethodDef g_evaluate = py::function_def<kEvaluateSig, &evaluate>(
    "evaluate",
    "evaluate(formula, context=None)\n--\n\n"
    "`formulas.evaluate(formula, context=None)`. Evaluates the formula as if it stood in cell A1 "
    "of Sheet1, over a context dict of A1 cell keys to values; returns a float, str, bool, None, "
    "a list of row lists for an array, or an error code such as '#DIV/0!' as a str.");

PyMethodDef g_list_functions = py::released_noargs_function_def<&catalogue, &catalogue_list>(
    "list_functions",
    "list_functions()\n--\n\n"
    "`formulas.list_functions()`. Returns the implemented worksheet functions as (name, "
    "category) tuples.");

}  // namespace

PyMethodDef* evaluate_method_def() {
    return &g_evaluate;
}

PyMethodDef* list_functions_method_def() {
    return &g_list_functions;
}

PyMethodDef* dependencies_method_def() {
    return &g_dependencies;
}

}  // namespace belvo

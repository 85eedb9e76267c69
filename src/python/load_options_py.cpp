// Conversion of the load keywords. Each keyword is converted in turn and the first failure
// is raised: TypeErrors name the keyword ("argument 'n_rows': ..."), the system's own
// refusals are `InvalidParametersError`s.
//
// The callables are held by a shared owner whose last release takes the interpreter lock,
// because load options are copied and dropped on threads that may not hold it. The same
// owners are listed in `ParsedLoad::held` for the instance that ends up with the options,
// so that the collector sees them.
#include "python/load_options_py.hpp"

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "python/errors.hpp"
#include "python/runtime/failure.hpp"
#include "python/runtime/gil.hpp"
#include "python/runtime/held.hpp"
#include "python/runtime/text.hpp"
#include "python/column_info_py.hpp"
#include "base/strcat.hpp"

namespace belvo {

namespace {

using py::PyResult;
using py::Ref;

// A callable the collector cleared while breaking a cycle; only a finalizer of that cycle
// can still reach the options holding it.
ModuleError cleared_callable(const char* name) {
    return ModuleError::invalid_parameters(cat(name, " callable is no longer available"));
}

std::shared_ptr<py::HeldObject> hold(PyObject* obj, py::HeldObjects& held) {
    auto owner = std::make_shared<py::HeldObject>(obj);
    held.push_back(owner);
    return owner;
}

std::unexpected<py::PyFailure> invalid(std::string message) {
    return error_to_pyerr(ModuleError::invalid_parameters(std::move(message)));
}

PyResult<std::optional<std::uint64_t>> optional_count(const char* name, PyObject* obj,
                                                      std::optional<std::uint64_t> absent) {
    if (!obj) return absent;
    if (obj == Py_None) return std::nullopt;
    return BELVO_TRY(py::argument(name, py::to_u64(obj)));
}

// A whole number that fits 64 unsigned bits, or none: for an object that is no integer (it
// has no __index__) and for one out of that range. An __index__ that raises propagates.
PyResult<std::optional<std::uint64_t>> index_value(PyObject* obj) {
    if (!PyIndex_Check(obj)) return std::nullopt;
    const Ref index = BELVO_TRY(py::checked(PyNumber_Index(obj)));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (v == -1 && overflow == 0 && PyErr_Occurred()) return py::fail();
    if (overflow == 0) {
        if (v < 0) return std::nullopt;
        return static_cast<std::uint64_t>(v);
    }
    if (overflow < 0) return std::nullopt;
    // From 2^63 on: compared first, so that a number past 64 bits raises nothing.
    const Ref most = BELVO_TRY(py::make_uint(std::numeric_limits<std::uint64_t>::max()));
    const int fits = PyObject_RichCompareBool(index.get(), most.get(), Py_LE);
    if (fits < 0) return py::fail();
    if (fits == 0) return std::nullopt;
    const unsigned long long u = PyLong_AsUnsignedLongLong(index.get());
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return py::fail();
    return static_cast<std::uint64_t>(u);
}

// `skip_rows` as a callable: f(position) says whether the data row is skipped.
RowSkipSpec::RowCallable python_row_filter(PyObject* obj, py::HeldObjects& owners) {
    auto held = hold(obj, owners);
    return {[held](std::uint64_t row) -> ModuleResult<bool> {
        py::GilAcquire gil;
        if (!held->get()) return std::unexpected(cleared_callable("skip_rows"));
        Ref result = Ref::steal(
            PyObject_CallFunction(held->get(), "K", static_cast<unsigned long long>(row)));
        if (!result)
            return std::unexpected(ModuleError::invalid_parameters(cat(
                "Error calling skip_rows function for row ", row, ": ", take_exception_text())));
        auto skipped = flag_from_python(result.get());
        if (!skipped)
            return std::unexpected(ModuleError::invalid_parameters(
                cat("skip_rows callable must return bool, got error: ", take_exception_text())));
        return *skipped;
    }};
}

// `use_columns` as a callable: f(ColumnInfoNoDtype) says whether the column is kept.
UseColumnsSpec::ByCallable python_column_filter(PyObject* obj, py::HeldObjects& owners) {
    auto held = hold(obj, owners);
    return {[held](const ColumnInfoNoDtype& column) -> ModuleResult<bool> {
        py::GilAcquire gil;
        if (!held->get()) return std::unexpected(cleared_callable("use_columns"));
        auto call = [&]() -> PyResult<Ref> {
            Ref info = BELVO_TRY(py::new_object(ColumnInfoNoDtype(column)));
            return py::checked(PyObject_CallFunctionObjArgs(held->get(), info.get(), nullptr));
        };
        auto result = call();
        if (!result)
            return std::unexpected(ModuleError::invalid_parameters(
                cat("`use_columns` callable could not be called (", take_exception_text(), ")")));
        auto keep = bool_value(result->get());
        if (!keep)
            return std::unexpected(ModuleError::invalid_parameters(cat(
                "`use_columns` callable should return a boolean (", take_exception_text(), ")")));
        if (!*keep)
            return std::unexpected(
                ModuleError::invalid_parameters("`use_columns` callable should return a boolean"));
        return **keep;
    }};
}

PyResult<RowSkipSpec> skip_rows_from_python(PyObject* obj, py::HeldObjects& owners) {
    if (!obj || obj == Py_None) return RowSkipSpec{};
    if (const auto n = BELVO_TRY(index_value(obj))) return RowSkipSpec{RowSkipSpec::Count{*n}};
    if (!PyUnicode_Check(obj) && PySequence_Check(obj)) {
        const std::vector<Ref> items = BELVO_TRY(py::to_sequence(obj));
        RowSkipSpec::Indices indices;
        bool all_counts = true;
        for (const Ref& item : items) {
            const auto n = BELVO_TRY(index_value(item.get()));
            if (!n) {
                all_counts = false;
                break;
            }
            indices.rows.insert(*n);
        }
        if (all_counts) return RowSkipSpec{std::move(indices)};
    }
    if (PyCallable_Check(obj)) return RowSkipSpec{python_row_filter(obj, owners)};
    return invalid("skip_rows must be int, list of int, callable, or None");
}

PyResult<DType> dtype_from_python(PyObject* obj) {
    if (!PyUnicode_Check(obj)) return invalid(cat(safe_repr(obj), " cannot be converted to str"));
    std::string text = BELVO_TRY(py::to_string(obj));
    return or_raise(dtype_from_text(text));
}

PyResult<CoercionMode> dtype_coercion_from_python(PyObject* obj) {
    if (!obj) return CoercionMode::Coerce;
    if (!PyUnicode_Check(obj)) return invalid(cat(safe_repr(obj), " cannot be converted to str"));
    std::string text = BELVO_TRY(py::to_string(obj));
    if (text == "coerce") return CoercionMode::Coerce;
    if (text == "strict") return CoercionMode::Strict;
    return invalid(cat("unsupported dtype_coercion: \"", text, '"'));
}

PyResult<std::optional<DTypeSpec>> dtypes_from_python(PyObject* obj) {
    if (!obj || obj == Py_None) return std::nullopt;
    if (PyUnicode_Check(obj)) {
        std::string text = BELVO_TRY(py::to_string(obj));
        DType dtype = BELVO_TRY(or_raise(dtype_from_text(text)));
        return DTypeSpec{DTypeSpec::Uniform{dtype}};
    }
    if (!PyDict_Check(obj)) {
        py::raise_downcast(obj, "dict");
        return py::rewrap_argument_error("dtypes");
    }
    // A snapshot of the items: converting a key runs its __index__, which may change the dict.
    Ref items = BELVO_TRY(py::checked(PyDict_Items(obj)));
    DTypeSpec::PerColumn per_column;
    for (Py_ssize_t i = 0, n = PyList_Size(items.get()); i < n; ++i) {
        PyObject* item = PyList_GetItem(items.get(), i);  // a (key, value) tuple
        IdxOrName column = BELVO_TRY(idx_or_name_from_python(PyTuple_GetItem(item, 0)));
        DType dtype = BELVO_TRY(dtype_from_python(PyTuple_GetItem(item, 1)));
        per_column.entries.emplace_back(std::move(column), dtype);
    }
    return DTypeSpec{std::move(per_column)};
}

PyResult<bool> keyword_flag(const char* name, PyObject* obj) {
    if (!obj) return false;
    return py::argument(name, flag_from_python(obj));
}

PyResult<UseColumnsSpec> selected_columns_from_python(PyObject* obj, py::HeldObjects& owners) {
    if (!obj || obj == Py_None) return UseColumnsSpec{};
    auto refuse = [&](ModuleError error) {
        return error_to_pyerr(with_use_columns_context(
            std::move(error), py::rendered_text_or(obj, py::Render::Str, ""), safe_repr(obj)));
    };
    if (PyUnicode_Check(obj)) {
        std::string text = BELVO_TRY(py::to_string(obj));
        auto parsed = parse_column_ranges(text);
        if (!parsed) return refuse(std::move(parsed.error()));
        return std::move(*parsed);
    }
    if (PyList_Check(obj)) {
        if (PyList_Size(obj) == 0)
            return refuse(ModuleError::invalid_parameters("list of selected columns is empty"));
        // Converting an item can change the list: its length is read at every step.
        const Ref list = Ref::borrow(obj);
        UseColumnsSpec::Listed listed;
        for (Py_ssize_t i = 0; i < PyList_Size(list.get()); ++i) {
            const Ref item = Ref::borrow(PyList_GetItem(list.get(), i));
            if (const auto n = BELVO_TRY(index_value(item.get()))) {
                listed.columns.push_back(IdxOrName{*n});
            } else if (PyUnicode_Check(item.get())) {
                listed.columns.push_back(IdxOrName{BELVO_TRY(py::to_string(item.get()))});
            } else {
                return refuse(ModuleError::invalid_parameters(
                    cat("expected list[int] | list[str], got ", safe_repr(obj))));
            }
        }
        return UseColumnsSpec{std::move(listed)};
    }
    return UseColumnsSpec{python_column_filter(obj, owners)};
}

}  // namespace

std::string take_exception_text() {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (!type) return {};
    PyErr_NormalizeException(&type, &value, &tb);
    std::string text;
    if (value)
        text = cat(py::type_name_of(value), ": ", py::rendered_text_or(value, py::Render::Str, ""));
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return text;
}

std::string safe_repr(PyObject* obj) {
    auto text = py::rendered_text(obj, py::Render::Repr);
    if (text) return std::move(*text);
    PyErr_WriteUnraisable(obj);
    const std::string name = py::type_name_of(obj);
    return name == "?" ? "<unprintable object>" : cat("<unprintable ", name, " object>");
}

PyResult<std::optional<bool>> bool_value(PyObject* obj) {
    if (obj == Py_True) return true;
    if (obj == Py_False) return false;
    // NumPy's boolean scalars are booleans too.
    const Ref module = BELVO_TRY(py::checked(
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__module__")));
    if (!PyUnicode_Check(module.get()) || BELVO_TRY(py::utf8_view(module.get())) != "numpy")
        return std::nullopt;
    const std::string name = py::type_name_of(obj);
    if (name != "bool_" && name != "bool") return std::nullopt;
    const int truth = PyObject_IsTrue(obj);
    if (truth < 0) return py::fail();
    return truth == 1;
}

PyResult<bool> flag_from_python(PyObject* obj) {
    if (const auto flag = BELVO_TRY(bool_value(obj))) return *flag;
    return py::raise_downcast(obj, "bool");
}

PyResult<IdxOrName> idx_or_name_from_python(PyObject* obj) {
    if (const auto n = BELVO_TRY(index_value(obj))) return IdxOrName{*n};
    if (PyUnicode_Check(obj)) {
        std::string name = BELVO_TRY(py::to_string(obj));
        return IdxOrName{std::move(name)};
    }
    return invalid(cat("cannot create IdxOrName from ", safe_repr(obj)));
}

PyResult<ParsedLoad> parse_load_options(std::span<PyObject* const> kw) {
    ParsedLoad parsed;
    LoadOptions& o = parsed.options;
    o.header_row = BELVO_TRY(optional_count("header_row", kw[0], std::uint64_t{0}));
    if (kw[1] && kw[1] != Py_None) {
        std::vector<Ref> items = BELVO_TRY(py::argument("column_names", py::to_sequence(kw[1])));
        std::vector<std::string> names;
        names.reserve(items.size());
        for (const Ref& item : items)
            names.push_back(BELVO_TRY(py::argument("column_names", py::to_string(item.get()))));
        o.column_names = std::move(names);
    }
    o.skip_rows = BELVO_TRY(skip_rows_from_python(kw[2], parsed.held));
    o.n_rows = BELVO_TRY(optional_count("n_rows", kw[3], std::nullopt));
    o.schema_sample_rows =
        BELVO_TRY(optional_count("schema_sample_rows", kw[4], std::uint64_t{1000}));
    o.dtype_coercion = BELVO_TRY(dtype_coercion_from_python(kw[5]));
    if (kw[6]) parsed.use_columns = Ref::borrow(kw[6]);
    o.dtypes = BELVO_TRY(dtypes_from_python(kw[7]));
    parsed.eager = BELVO_TRY(keyword_flag("eager", kw[8]));
    o.skip_whitespace_tail_rows = BELVO_TRY(keyword_flag("skip_whitespace_tail_rows", kw[9]));
    o.whitespace_as_null = BELVO_TRY(keyword_flag("whitespace_as_null", kw[10]));
    BELVO_CHECK(or_raise(check_schema_sample_rows(o)));
    return parsed;
}

py::PyResult<void> apply_selected_columns(ParsedLoad& parsed) {
    parsed.options.selected_columns =
        BELVO_TRY(selected_columns_from_python(parsed.use_columns.get(), parsed.held));
    return {};
}

}  // namespace belvo

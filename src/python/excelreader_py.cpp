// `read_excel`, `_ExcelReader` and `DefinedName`. Opening a workbook, loading a range and
// listing tables run without the interpreter lock; the reader is held exclusively for every
// load, so a callable that calls back into the same reader meets the borrow error, not a race.
#include "python/excelreader_py.hpp"

#include <array>

#include "python/errors.hpp"
#include "python/runtime/gil.hpp"
#include "python/runtime/text.hpp"
#include "python/excelsheet_py.hpp"
#include "python/load_options_py.hpp"
#include "base/strcat.hpp"

namespace belvo {

namespace {

using py::PyResult;
using py::Ref;

// The keyword-only options after the sheet or table designator are the same for both loads.
constexpr std::array<py::Param, 12> load_params(const char* designator) {
    return {{{designator},
             {"header_row", false, true},
             {"column_names", false, true},
             {"skip_rows", false, true},
             {"n_rows", false, true},
             {"schema_sample_rows", false, true},
             {"dtype_coercion", false, true},
             {"use_columns", false, true},
             {"dtypes", false, true},
             {"eager", false, true},
             {"skip_whitespace_tail_rows", false, true},
             {"whitespace_as_null", false, true}}};
}
constexpr auto kLoadParams = load_params("idx_or_name");
constexpr auto kLoadTableParams = load_params("name");
constexpr py::Signature kLoadSheetSig{"_ExcelReader.load_sheet()", kLoadParams};
constexpr py::Signature kLoadTableSig{"_ExcelReader.load_table()", kLoadTableParams};
constexpr py::Param kTableNamesParams[] = {{"sheet_name", false}};
constexpr py::Signature kTableNamesSig{"_ExcelReader.table_names()", kTableNamesParams};
constexpr py::Param kSourceParams[] = {{"source"}};
constexpr py::Signature kReadExcelSig{"read_excel()", kSourceParams};
constexpr py::Param kDefinedNameParams[] = {{"name"}, {"formula"}};
constexpr py::Signature kDefinedNameSig{"DefinedName.__new__()", kDefinedNameParams};

#define BELVO_LOAD_KEYWORDS                                                                     \
    "*, header_row=0, column_names=None, skip_rows=..., n_rows=None, schema_sample_rows=1000, " \
    "dtype_coercion=..., use_columns=None, dtypes=None, eager=False, "                          \
    "skip_whitespace_tail_rows=False, whitespace_as_null=False"

// ---- read_excel ----------------------------------------------------------------------

// A path (a str or any os.PathLike), or the bytes of a bytes object (which never change, so
// they are copied without the lock; the argument keeps the object alive for the call).
struct Source {
    std::string path;
    const char* data = nullptr;
    Py_ssize_t size = 0;
};

PyResult<Source> read_source(PyObject*, py::Args a) {
    PyObject* source = a[0];
    // Text without a UTF-8 form (lone surrogates) fails with the conversion's own error.
    if (PyUnicode_Check(source)) return Source{BELVO_TRY(py::utf8_text(source))};
    if (PyBytes_Check(source)) {
        Source bytes;
        char* data = nullptr;
        BELVO_CHECK(py::checked_status(PyBytes_AsStringAndSize(source, &data, &bytes.size)));
        bytes.data = data;
        return bytes;
    }
    if (py::is_path_like(source)) return Source{BELVO_TRY(py::to_path(source))};
    return raise_exception(
        ExceptionKind::InvalidParameters,
        cat("source must be a string, bytes or os.PathLike, not '", py::type_name_of(source), "'"));
}

ModuleResult<ExcelReader> open_source(Source& source) {
    if (!source.data) return open_excel_reader_from_path(std::move(source.path));
    return open_excel_reader_from_bytes(
        std::vector<std::uint8_t>(source.data, source.data + source.size));
}

PyResult<Ref> reader_result(Source&, ModuleResult<ExcelReader> opened) {
    return py::new_object(BELVO_TRY(or_raise(std::move(opened))));
}

// ---- _ExcelReader --------------------------------------------------------------------

PyResult<Ref> load_sheet(PyObject*, ExcelReader& r, py::Args a) {
    ParsedLoad parsed = BELVO_TRY(parse_load_options(a.subspan(1)));
    IdxOrName which = BELVO_TRY(idx_or_name_from_python(a[0]));
    BELVO_CHECK(apply_selected_columns(parsed));
    const reader::SheetInfo* sheet = BELVO_TRY(or_raise(find_sheet(r.sheets, which)));
    if (parsed.eager && r.workbook.is_xlsx()) {
        DtypeWarnings warnings;
        auto batch = BELVO_TRY(or_memory_error(cat("sheet \"", sheet->name, '"'), [&] {
            return py::allow_threads([&] {
                return load_sheet_batch_by_reference(r.workbook, *sheet,
                                                     std::move(parsed.options), warnings);
            });
        }));
        BELVO_CHECK(emit_dtype_promotion_warnings(warnings, cat("sheet \"", sheet->name, '"')));
        arrow::RecordBatch built = BELVO_TRY(or_raise(std::move(batch)));
        return batch_to_pyarrow(
            built, cat("could not convert RecordBatch to pyarrow for sheet \"", sheet->name, '"'));
    }
    auto loaded = py::allow_threads(
        [&] { return load_excel_sheet(r.workbook, *sheet, std::move(parsed.options)); });
    ExcelSheet loaded_sheet = BELVO_TRY(or_raise(std::move(loaded)));
    if (parsed.eager) return sheet_to_pyarrow(loaded_sheet);
    return py::new_object(std::move(loaded_sheet), std::move(parsed.held));
}

struct TableLoad {
    std::string name;
    ParsedLoad parsed;
};

PyResult<TableLoad> read_table_load(PyObject*, ExcelReader&, py::Args a) {
    std::string name = BELVO_TRY(py::argument("name", py::to_string(a[0])));
    ParsedLoad parsed = BELVO_TRY(parse_load_options(a.subspan(1)));
    BELVO_CHECK(apply_selected_columns(parsed));
    return TableLoad{std::move(name), std::move(parsed)};
}

ModuleResult<ExcelTable> load_named_table(ExcelReader& r, TableLoad& load) {
    return load_excel_table(r.workbook, load.name, std::move(load.parsed.options));
}

PyResult<Ref> table_result(PyObject*, ExcelReader&, TableLoad& load,
                           ModuleResult<ExcelTable> loaded) {
    ExcelTable table = BELVO_TRY(or_raise(std::move(loaded)));
    if (load.parsed.eager) return table_to_pyarrow(table);
    return py::new_object(std::move(table), std::move(load.parsed.held));
}

PyResult<Ref> string_list(const std::vector<std::string>& texts) {
    std::vector<Ref> items;
    items.reserve(texts.size());
    for (const auto& t : texts)
        items.push_back(BELVO_TRY(py::make_str(t)));
    return py::make_list(std::move(items));
}

PyResult<std::optional<std::string>> read_sheet_name(PyObject*, ExcelReader&, py::Args a) {
    std::optional<std::string> sheet_name;
    if (a[0] && a[0] != Py_None)
        sheet_name = BELVO_TRY(py::argument("sheet_name", py::to_string(a[0])));
    return sheet_name;
}

ModuleResult<std::vector<std::string>> table_names_on(ExcelReader& r,
                                                      std::optional<std::string>& sheet_name) {
    return excel_table_names(r.workbook, sheet_name);
}

PyResult<Ref> names_result(PyObject*, ExcelReader&, std::optional<std::string>&,
                           ModuleResult<std::vector<std::string>> names) {
    return string_list(BELVO_TRY(or_raise(std::move(names))));
}

PyResult<Ref> defined_names(PyObject*, ExcelReader& r) {
    std::vector<Ref> items;
    for (const auto& name : r.workbook.defined_names())
        items.push_back(BELVO_TRY(py::new_object(reader::DefinedName(name))));
    return py::make_list(std::move(items));
}

PyResult<Ref> get_sheet_names(PyObject*, ExcelReader& r) {
    std::vector<std::string> names;
    names.reserve(r.sheets.size());
    for (const auto& s : r.sheets)
        names.push_back(s.name);
    return string_list(names);
}

PyResult<Ref> reader_repr(PyObject*, ExcelReader& r) {
    return py::make_str(cat("ExcelReader<", r.source, ">"));
}

// ---- DefinedName ---------------------------------------------------------------------

PyResult<reader::DefinedName> construct_defined_name(py::Args a) {
    reader::DefinedName d;
    d.name = BELVO_TRY(py::argument("name", py::to_string(a[0])));
    d.formula = BELVO_TRY(py::argument("formula", py::to_string(a[1])));
    return d;
}

PyResult<Ref> get_dn_name(PyObject*, reader::DefinedName& d) {
    return py::make_str(d.name);
}
PyResult<Ref> get_dn_formula(PyObject*, reader::DefinedName& d) {
    return py::make_str(d.formula);
}
PyResult<Ref> dn_repr(PyObject*, reader::DefinedName& d) {
    return py::make_str(defined_name_repr(d));
}

PyResult<Ref> dn_compare(PyObject* self, reader::DefinedName& d, PyObject* other, int op) {
    if (op == Py_NE) {
        const int equal = PyObject_RichCompareBool(self, other, Py_EQ);
        if (equal < 0) return py::fail();
        return py::boolean(equal == 0);
    }
    if (op != Py_EQ) return py::not_implemented();
    PyObject* type = BELVO_TRY(py::class_object<reader::DefinedName>());
    if (!PyObject_TypeCheck(other, reinterpret_cast<PyTypeObject*>(type)))
        return py::not_implemented();
    return py::boolean(d == py::record_of<reader::DefinedName>(other));
}

py::OnceObject g_reader_class;
py::OnceObject g_defined_name_class;

PyMethodDef g_read_excel = py::released_function_def<kReadExcelSig, &read_source, &open_source,
                                                     &reader_result>(
    "read_excel",
    "read_excel(source)\n--\n\n"
    "Reads an excel file and returns an object allowing to access its sheets, tables, and a bit "
    "of metadata");

}  // namespace

PyMethodDef* read_excel_method_def() {
    return &g_read_excel;
}

}  // namespace belvo

namespace belvo::py {

PyResult<PyObject*> ClassTraits<ExcelReader>::type_object() {
    return g_reader_class.get_or_init([] {
        using R = ExcelReader;
        constexpr Access S = Access::Shared, X = Access::Exclusive;
        return ClassSpec::of<R>("builtins._ExcelReader",
                                "Represents an open Excel file and allows to access its sheets and "
                                "tables.")
            .fast_method("table_names",
                         &released_method_entry<R, X, kTableNamesSig, &read_sheet_name,
                                                &table_names_on, &names_result>,
                         "table_names($self, sheet_name=None)\n--\n\n")
            .noargs_method("defined_names", &noargs_entry<R, X, &defined_names>,
                           "defined_names($self)\n--\n\n")
            .fast_method("load_sheet", &method_entry<R, X, kLoadSheetSig, &load_sheet>,
                         "load_sheet($self, idx_or_name, " BELVO_LOAD_KEYWORDS ")\n--\n\n")
            .fast_method("load_table",
                         &released_method_entry<R, X, kLoadTableSig, &read_table_load,
                                                &load_named_table, &table_result>,
                         "load_table($self, name, " BELVO_LOAD_KEYWORDS ")\n--\n\n")
            .getter("sheet_names", &getter_entry<R, S, &get_sheet_names>, nullptr)
            .slot_fn(Py_tp_repr, &repr_entry<R, &reader_repr>)
            .create();
    });
}

PyResult<PyObject*> ClassTraits<reader::DefinedName>::type_object() {
    return g_defined_name_class.get_or_init([] {
        using R = reader::DefinedName;
        return ClassSpec::of<R>("builtins.DefinedName", "DefinedName(name, formula)\n--\n\n")
            .getter("name", &getter_entry<R, Access::Shared, &get_dn_name>, nullptr)
            .getter("formula", &getter_entry<R, Access::Shared, &get_dn_formula>, nullptr)
            .slot_fn(Py_tp_new, &new_entry<R, kDefinedNameSig, &construct_defined_name>)
            .slot_fn(Py_tp_repr, &repr_entry<R, &dn_repr>)
            .slot_fn(Py_tp_richcompare, &richcompare_entry<R, &dn_compare>)
            .create();
    });
}

}  // namespace belvo::py

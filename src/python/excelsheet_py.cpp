// `_ExcelSheet` and `_ExcelTable`. Conversions, the capsule exports' conversions and casts,
// and the getters that compute (width, heights, available columns) run without the
// interpreter lock; a `skip_rows` callable takes it back for its calls. Only the building
// of Python results holds it.
#include "python/excelsheet_py.hpp"

#include "arrow/cast.hpp"
#include "python/arrow_export.hpp"
#include "python/cell_errors_py.hpp"
#include "python/errors.hpp"
#include "python/runtime/gil.hpp"
#include "python/runtime/text.hpp"
#include "python/column_info_py.hpp"
#include "python/load_options_py.hpp"
#include "base/strcat.hpp"

namespace belvo {

namespace {

using py::PyResult;
using py::Ref;

constexpr const char* kSchemaDoc =
    "__arrow_c_schema__($self)\n--\n\n"
    "Export the schema as an [`ArrowSchema`] [`PyCapsule`].\n"
    "\n"
    "https://arrow.apache.org/docs/format/CDataInterface/"
    "PyCapsuleInterface.html#arrowschema-export\n"
    "\n"
    "[`ArrowSchema`]: "
    "https://arrow.apache.org/docs/format/CDataInterface.html#the-arrowschema-structure\n"
    "[`PyCapsule`]: https://docs.python.org/3/c-api/capsule.html";

constexpr const char* kArrayDoc =
    "__arrow_c_array__($self, requested_schema)\n--\n\n"
    "Export the schema and data as a pair of [`ArrowSchema`] and [`ArrowArray`] [`PyCapsules`]\n"
    "\n"
    "The optional `requested_schema` parameter allows for potential schema conversion.\n"
    "\n"
    "https://arrow.apache.org/docs/format/CDataInterface/"
    "PyCapsuleInterface.html#arrowarray-export\n"
    "\n"
    "[`ArrowSchema`]: "
    "https://arrow.apache.org/docs/format/CDataInterface.html#the-arrowschema-structure\n"
    "[`ArrowArray`]: "
    "https://arrow.apache.org/docs/format/CDataInterface.html#the-arrowarray-structure\n"
    "[`PyCapsules`]: https://docs.python.org/3/c-api/capsule.html";

std::string source_of(const ExcelSheet& s) {
    return cat("sheet \"", s.name, '"');
}
std::string source_of(const ExcelTable& t) {
    return cat("table \"", t.name, '"');
}

ModuleResult<arrow::RecordBatch> convert(const ExcelSheet& s, DtypeWarnings& w) {
    return with_context(excel_sheet_to_batch(s, w),
                        cat("could not create RecordBatch from sheet \"", s.name, '"'));
}
ModuleResult<arrow::RecordBatch> convert(const ExcelTable& t, DtypeWarnings& w) {
    return with_context(excel_table_to_batch(t, w),
                        cat("could not create RecordBatch from table \"", t.name, '"'));
}

// ---- getters shared by both classes ------------------------------------------------

// The sizes may read the whole range (and call a `skip_rows` callable, which takes the
// lock back itself): they run with the lock released, by their entries.
template <class R>
std::uint64_t width_of(R& r) {
    return r.data.width();
}
template <class R>
ModuleResult<std::uint64_t> height_of(R& r) {
    return r.data.height();
}
template <class R>
std::uint64_t total_height_of(R& r) {
    return r.data.total_height();
}
template <class R>
PyResult<Ref> count_result(PyObject*, R&, std::uint64_t count) {
    return py::make_uint(count);
}
template <class R>
PyResult<Ref> height_result(PyObject*, R&, ModuleResult<std::uint64_t> height) {
    return py::make_uint(BELVO_TRY(or_raise(std::move(height))));
}
template <class R>
PyResult<Ref> get_offset(PyObject*, R& r) {
    return py::make_uint(r.data.offset());
}
template <class R>
PyResult<Ref> get_name(PyObject*, R& r) {
    return py::make_str(r.name);
}

PyResult<Ref> column_list(const std::vector<ColumnInfo>& columns) {
    std::vector<Ref> items;
    items.reserve(columns.size());
    for (const ColumnInfo& c : columns)
        items.push_back(BELVO_TRY(py::new_object(ColumnInfo(c))));
    return py::make_list(std::move(items));
}

template <class R>
PyResult<Ref> get_selected_columns(PyObject*, R& r) {
    return column_list(r.data.selected_columns);
}

template <class R>
ModuleResult<std::vector<ColumnInfo>> available_columns_of(R& r) {
    return r.data.available_columns();
}
template <class R>
PyResult<Ref> column_list_result(PyObject*, R&, ModuleResult<std::vector<ColumnInfo>> columns) {
    return column_list(BELVO_TRY(or_raise(std::move(columns))));
}

template <class R>
PyResult<Ref> get_specified_dtypes(PyObject*, R& r) {
    const auto& dtypes = r.data.options.dtypes;
    if (!dtypes) return py::none();
    if (const auto* u = std::get_if<DTypeSpec::Uniform>(&dtypes->value))
        return py::make_str(dtype_text(u->dtype));
    Ref dict = BELVO_TRY(py::checked(PyDict_New()));
    for (const auto& [key, dtype] : std::get<DTypeSpec::PerColumn>(dtypes->value).entries) {
        Ref k = key.is_index() ? BELVO_TRY(py::make_uint(key.index()))
                               : BELVO_TRY(py::make_str(key.name()));
        Ref v = BELVO_TRY(py::make_str(dtype_text(dtype)));
        BELVO_CHECK(py::checked_status(PyDict_SetItem(dict.get(), k.get(), v.get())));
    }
    return dict;
}

// ---- data ----------------------------------------------------------------------------

PyResult<Ref> sheet_to_arrow(PyObject*, ExcelSheet& s) {
    return sheet_to_pyarrow(s);
}
PyResult<Ref> table_to_arrow(PyObject*, ExcelTable& t) {
    return table_to_pyarrow(t);
}

PyResult<Ref> to_arrow_with_errors(PyObject*, ExcelSheet& s) {
    auto converted = BELVO_TRY(or_memory_error(source_of(s), [&] {
        return py::allow_threads([&] { return s.data.to_batch_with_errors(); });
    }));
    if (!converted)
        return error_to_pyerr(
            std::move(converted.error())
                .with_context(cat("could not create RecordBatch from sheet \"", s.name, '"')));
    Ref batch = BELVO_TRY(batch_to_pyarrow(
        converted->batch,
        cat("could not convert RecordBatch to pyarrow for sheet \"", s.name, '"')));
    Ref errors = BELVO_TRY(py::new_object(std::move(converted->errors)));
    std::vector<Ref> items;
    items.push_back(std::move(batch));
    items.push_back(std::move(errors));
    return py::make_tuple(std::move(items));
}

template <class R>
arrow::Schema schema_of(R& r) {
    return sheet_schema(r.data.selected_columns);
}
template <class R>
PyResult<Ref> schema_result(PyObject*, R&, arrow::Schema schema) {
    return py::checked(arrow::schema_capsule(schema));
}

template <class R>
PyResult<Ref> arrow_c_array(PyObject*, R& r, py::Args args) {
    PyObject* requested = args[0];
    if (requested != Py_None && !PyCapsule_CheckExact(requested)) {
        py::raise_downcast(requested, "PyCapsule");
        return py::rewrap_argument_error("requested_schema");
    }
    DtypeWarnings warnings;
    auto batch = BELVO_TRY(or_memory_error(
        source_of(r), [&] { return py::allow_threads([&] { return convert(r, warnings); }); }));
    BELVO_CHECK(emit_dtype_promotion_warnings(warnings, source_of(r)));
    if (!batch) return error_to_pyerr(std::move(batch.error()));
    arrow::ArrayPtr array = batch->to_struct_array();
    if (requested != Py_None) {
        auto type = arrow::requested_type(requested);
        if (!type) return error_to_pyerr(ModuleError::arrow(type.error().message));
        auto cast = py::allow_threads([&] { return arrow::cast(array, *type); });
        if (!cast) return error_to_pyerr(ModuleError::arrow(cast.error().message));
        array = std::move(*cast);
    }
    return py::checked(arrow::array_capsules(array));
}

PyResult<Ref> get_visible(PyObject*, ExcelSheet& s) {
    return py::make_str(reader::sheet_visibility_text(s.visibility));
}
PyResult<Ref> get_sheet_name(PyObject*, ExcelTable& t) {
    return py::make_str(t.sheet_name);
}
PyResult<Ref> get_limit(PyObject*, ExcelTable& t) {
    return py::make_uint(t.data.limit);
}

PyResult<Ref> sheet_repr(PyObject*, ExcelSheet& s) {
    return py::make_str(cat("ExcelSheet<", s.name, ">"));
}
PyResult<Ref> table_repr(PyObject*, ExcelTable& t) {
    return py::make_str(cat("ExcelTable<", t.sheet_name, "/", t.name, ">"));
}

constexpr py::Param kArrayParams[] = {{"requested_schema"}};
constexpr py::Signature kSheetArraySig{"_ExcelSheet.__arrow_c_array__()", kArrayParams};
constexpr py::Signature kTableArraySig{"_ExcelTable.__arrow_c_array__()", kArrayParams};

py::OnceObject g_sheet_class;
py::OnceObject g_table_class;

}  // namespace

PyResult<void> emit_dtype_promotion_warnings(const DtypeWarnings& warnings,
                                             std::string_view source) {
    for (const PendingDtypeWarning& w : warnings) {
        const std::string message = dtype_promotion_message(w, source);
        if (const auto nul = message.find('\0'); nul != std::string::npos)
            return py::raise(PyExc_RuntimeError,
                             cat("could not build dtype promotion warning: nul byte found in "
                                 "provided data at position: ",
                                 nul));
        if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) < 0) return py::fail();
    }
    return {};
}

PyResult<Ref> batch_to_pyarrow(const arrow::RecordBatch& batch, std::string context) {
    if (PyObject* obj = arrow::to_pyarrow_record_batch(batch)) return Ref::steal(obj);
    return error_to_pyerr(
        ModuleError::arrow(take_exception_text()).with_context(std::move(context)));
}

PyResult<Ref> sheet_to_pyarrow(const ExcelSheet& sheet) {
    DtypeWarnings warnings;
    auto batch = BELVO_TRY(or_memory_error(source_of(sheet), [&] {
        return py::allow_threads([&] { return convert(sheet, warnings); });
    }));
    BELVO_CHECK(emit_dtype_promotion_warnings(warnings, source_of(sheet)));
    if (!batch) return error_to_pyerr(std::move(batch.error()));
    return batch_to_pyarrow(
        *batch, cat("could not convert RecordBatch to pyarrow for sheet \"", sheet.name, '"'));
}

PyResult<Ref> table_to_pyarrow(const ExcelTable& table) {
    DtypeWarnings warnings;
    auto batch = BELVO_TRY(or_memory_error(source_of(table), [&] {
        return py::allow_threads([&] { return excel_table_to_batch(table, warnings); });
    }));
    if (!emit_dtype_promotion_warnings(warnings, source_of(table)))
        return error_to_pyerr(ModuleError::generic(take_exception_text()));
    if (!batch)
        return error_to_pyerr(
            std::move(batch.error())
                .with_context(cat("could not create RecordBatch from table \"", table.name, '"')));
    return batch_to_pyarrow(*batch, cat("could not convert RecordBatch to pyarrow for table \"",
                                        table.name, "\" in sheet \"", table.sheet_name, '"'));
}

}  // namespace belvo

namespace belvo::py {

PyResult<PyObject*> ClassTraits<ExcelSheet>::type_object() {
    return g_sheet_class.get_or_init([] {
        using R = ExcelSheet;
        constexpr Access S = Access::Shared, X = Access::Exclusive;
        return ClassSpec::of<R>("builtins._ExcelSheet", "A single sheet in an Excel file.")
            .getter("width", &released_getter_entry<R, X, &width_of<R>, &count_result<R>>, nullptr)
            .getter("height", &released_getter_entry<R, X, &height_of<R>, &height_result<R>>,
                    nullptr)
            .getter("total_height",
                    &released_getter_entry<R, X, &total_height_of<R>, &count_result<R>>, nullptr)
            .getter("offset", &getter_entry<R, S, &get_offset<R>>, nullptr)
            .getter("selected_columns", &getter_entry<R, S, &get_selected_columns<R>>, nullptr)
            .noargs_method(
                "available_columns",
                &released_noargs_entry<R, X, &available_columns_of<R>, &column_list_result<R>>,
                "available_columns($self)\n--\n\n")
            .getter("specified_dtypes", &getter_entry<R, S, &get_specified_dtypes<R>>, nullptr)
            .getter("name", &getter_entry<R, S, &get_name<R>>, nullptr)
            .getter("visible", &getter_entry<R, S, &get_visible>, nullptr)
            .noargs_method("to_arrow", &noargs_entry<R, S, &sheet_to_arrow>,
                           "to_arrow($self)\n--\n\n")
            .noargs_method("to_arrow_with_errors", &noargs_entry<R, S, &to_arrow_with_errors>,
                           "to_arrow_with_errors($self)\n--\n\n")
            .noargs_method("__arrow_c_schema__",
                           &released_noargs_entry<R, S, &schema_of<R>, &schema_result<R>>,
                           kSchemaDoc)
            .fast_method("__arrow_c_array__",
                         &method_entry<R, S, kSheetArraySig, &arrow_c_array<R>>, kArrayDoc)
            .slot_fn(Py_tp_repr, &repr_entry<R, &sheet_repr>)
            .create();
    });
}

PyResult<PyObject*> ClassTraits<ExcelTable>::type_object() {
    return g_table_class.get_or_init([] {
        using R = ExcelTable;
        constexpr Access S = Access::Shared, X = Access::Exclusive;
        return ClassSpec::of<R>("builtins._ExcelTable", "A single table in an Excel file.")
            .getter("name", &getter_entry<R, S, &get_name<R>>, nullptr)
            .getter("sheet_name", &getter_entry<R, S, &get_sheet_name>, nullptr)
            .getter("offset", &getter_entry<R, S, &get_offset<R>>, nullptr)
            .getter("limit", &getter_entry<R, S, &get_limit>, nullptr)
            .getter("selected_columns", &getter_entry<R, S, &get_selected_columns<R>>, nullptr)
            .noargs_method(
                "available_columns",
                &released_noargs_entry<R, X, &available_columns_of<R>, &column_list_result<R>>,
                "available_columns($self)\n--\n\n")
            .getter("specified_dtypes", &getter_entry<R, S, &get_specified_dtypes<R>>, nullptr)
            .getter("width", &released_getter_entry<R, X, &width_of<R>, &count_result<R>>, nullptr)
            .getter("height", &released_getter_entry<R, X, &height_of<R>, &height_result<R>>,
                    nullptr)
            .getter("total_height",
                    &released_getter_entry<R, X, &total_height_of<R>, &count_result<R>>, nullptr)
            .noargs_method("to_arrow", &noargs_entry<R, S, &table_to_arrow>,
                           "to_arrow($self)\n--\n\n")
            .noargs_method("__arrow_c_schema__",
                           &released_noargs_entry<R, S, &schema_of<R>, &schema_result<R>>,
                           kSchemaDoc)
            .fast_method("__arrow_c_array__",
                         &method_entry<R, S, kTableArraySig, &arrow_c_array<R>>, kArrayDoc)
            .slot_fn(Py_tp_repr, &repr_entry<R, &table_repr>)
            .create();
    });
}

}  // namespace belvo::py

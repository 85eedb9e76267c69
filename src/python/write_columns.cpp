// Column data and grids. The Arrow road reads each column's buffers directly (no Python
// object per cell) and takes the list road for the whole input when any column cannot be
// imported exactly, so a column is never dropped. The grid and typed NumPy columns are read
// through the buffer protocol, whose shape, strides and item size bound every read.
#include "python/write_columns.hpp"

#include <bit>
#include <cstring>
#include <memory>
#include <optional>

#include "arrow/c_array_import.hpp"
#include "base/strcat.hpp"
#include "python/runtime/args.hpp"
#include "python/write_input.hpp"
#include "python/write_styles.hpp"
#include "write/model/dates.hpp"
#include "write/model/grid_rules.hpp"

namespace belvo::py {

namespace {

using write::CellInput;
using write::RowSpec;

PyResult<bool> has_attribute(PyObject* obj, const char* name) {
    Ref attr = Ref::steal(PyObject_GetAttrString(obj, name));
    if (attr) return true;
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        return false;
    }
    return fail();
}

PyResult<std::uint64_t> count_attribute(PyObject* obj, const char* name) {
    Ref v = BELVO_TRY(checked(PyObject_GetAttrString(obj, name)));
    return to_u64(v.get());
}

std::string index_message(Py_ssize_t i, const char* kind) {
    return cat("columns[", i, "] is a ", kind,
               "; 'columns' takes columnar DATA (a list of column arrays), not header names. A "
               "str would be consumed character-by-character. Pass headers as the first entry "
               "of 'rows', or wrap this column in a list.");
}

struct BufferView {
    Py_buffer view{};
    BufferView() = default;
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    ~BufferView() {
        if (view.obj) PyBuffer_Release(&view);
    }
};

// A 1-D NumPy array of numbers, booleans, datetime64 or timedelta64 values, read through its buffer
// rather than one Python scalar per item; its dtype is learned from attributes first, so
// no buffer request is made that could be refused.
struct TypedColumn {
    enum class Kind : std::uint8_t { Float, Signed, Unsigned, Bool, Datetime64, Timedelta64 };
    Kind kind = Kind::Float;
    Py_ssize_t itemsize = 0;
    Datetime64Unit unit;  // Datetime64, Timedelta64
    Ref viewed;           // Datetime64, Timedelta64: the array viewed as int64
    std::unique_ptr<BufferView> buffer = std::make_unique<BufferView>();

    template <class T>
    T item(std::uint64_t r) const {
        const Py_buffer& v = buffer->view;
        T out;
        const Py_ssize_t offset = static_cast<Py_ssize_t>(r) * v.strides[0];
        std::memcpy(&out, static_cast<const char*>(v.buf) + offset, sizeof out);
        return out;
    }

    double number(std::uint64_t r) const {
        switch (kind) {
            case Kind::Float:
                return itemsize == 8 ? item<double>(r) : item<float>(r);
            case Kind::Signed:
                switch (itemsize) {
                    case 1:
                        return item<std::int8_t>(r);
                    case 2:
                        return item<std::int16_t>(r);
                    case 4:
                        return item<std::int32_t>(r);
                    default:
                        return static_cast<double>(item<std::int64_t>(r));
                }
            default:
                switch (itemsize) {
                    case 1:
                        return item<std::uint8_t>(r);
                    case 2:
                        return item<std::uint16_t>(r);
                    case 4:
                        return item<std::uint32_t>(r);
                    default:
                        return static_cast<double>(item<std::uint64_t>(r));
                }
        }
    }
};

PyResult<std::string> text_attribute(PyObject* obj, const char* name) {
    Ref attr = BELVO_TRY(checked(PyObject_GetAttrString(obj, name)));
    if (!PyUnicode_Check(attr.get())) return std::string();
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(attr.get(), &size);
    if (!text) return fail();
    return std::string(text, static_cast<std::size_t>(size));
}

// The typed reading of `column`, or nullopt for anything but a 1-D NumPy array of
// native-order numbers, booleans, or datetime64 or timedelta64 values of a known unit (read
// item by item).
PyResult<std::optional<TypedColumn>> typed_column(PyObject* column) {
    using Out = std::optional<TypedColumn>;
    if (!PyObject_CheckBuffer(column)) return Out();
    static constexpr std::string_view kNumpy = "numpy";
    Ref name = BELVO_TRY(checked(PyUnicode_FromStringAndSize(kNumpy.data(), kNumpy.size())));
    Ref numpy = Ref::steal(PyImport_GetModule(name.get()));
    if (!numpy) {
        if (PyErr_Occurred()) return fail();
        return Out();
    }
    Ref ndarray = BELVO_TRY(checked(PyObject_GetAttrString(numpy.get(), "ndarray")));
    if (!PyType_Check(ndarray.get()) ||
        !PyObject_TypeCheck(column, reinterpret_cast<PyTypeObject*>(ndarray.get())))
        return Out();
    Ref ndim = BELVO_TRY(checked(PyObject_GetAttrString(column, "ndim")));
    if (BELVO_TRY(to_u64(ndim.get())) != 1) return Out();
    Ref dtype = BELVO_TRY(checked(PyObject_GetAttrString(column, "dtype")));
    const std::string kind = BELVO_TRY(text_attribute(dtype.get(), "kind"));
    const std::string order = BELVO_TRY(text_attribute(dtype.get(), "byteorder"));
    Ref size = BELVO_TRY(checked(PyObject_GetAttrString(dtype.get(), "itemsize")));
    const std::uint64_t itemsize = BELVO_TRY(to_u64(size.get()));
    if (order != "=" && order != "|") return Out();
    TypedColumn typed;
    typed.itemsize = static_cast<Py_ssize_t>(itemsize);
    PyObject* exported = column;
    if (kind == "f" && (itemsize == 8 || itemsize == 4)) {
        typed.kind = TypedColumn::Kind::Float;
    } else if ((kind == "i" || kind == "u") &&
               (itemsize == 1 || itemsize == 2 || itemsize == 4 || itemsize == 8)) {
        typed.kind = kind == "i" ? TypedColumn::Kind::Signed : TypedColumn::Kind::Unsigned;
    } else if (kind == "b" && itemsize == 1) {
        typed.kind = TypedColumn::Kind::Bool;
    } else if ((kind == "M" || kind == "m") && itemsize == 8) {
        typed.kind = kind == "M" ? TypedColumn::Kind::Datetime64 : TypedColumn::Kind::Timedelta64;
        typed.unit = BELVO_TRY(datetime64_unit(dtype.get()));
        if (!typed.unit.unit) return Out();
        // The buffer protocol carries no datetime64 items; their int64 ticks it does.
        typed.viewed = BELVO_TRY(checked(PyObject_CallMethod(column, "view", "s", "i8")));
        exported = typed.viewed.get();
    } else {
        return Out();
    }
    if (PyObject_GetBuffer(exported, &typed.buffer->view, PyBUF_STRIDES | PyBUF_FORMAT) != 0)
        return fail();
    const Py_buffer& view = typed.buffer->view;
    if (view.ndim != 1 || view.itemsize != typed.itemsize || view.strides == nullptr)
        return Out();
    return Out(std::move(typed));
}

// Item r of a typed column as a cell; nullopt for a datetime64 or timedelta64 value no cell
// holds, which the caller reads as a scalar to raise what a scalar raises.
PyResult<std::optional<CellInput>> typed_item(const TypedColumn& column, std::uint64_t r,
                                              CellContext context) {
    using Out = std::optional<CellInput>;
    switch (column.kind) {
        case TypedColumn::Kind::Bool:
            return Out(write::cell::Bool{
                static_cast<std::uint8_t>(column.item<std::uint8_t>(r) != 0 ? 1 : 0)});
        case TypedColumn::Kind::Datetime64: {
            const auto raw = column.item<std::int64_t>(r);
            if (raw == kNaT) return Out(CellInput{});
            const auto serial = datetime64_ticks_serial(raw, column.unit);
            if (!serial) return Out();
            return Out(BELVO_TRY(date_cell(*serial, context)));
        }
        case TypedColumn::Kind::Timedelta64: {
            const auto raw = column.item<std::int64_t>(r);
            if (raw == kNaT) return Out(CellInput{});
            const auto days = timedelta64_ticks_days(raw, column.unit);
            if (!days) return Out();
            return Out(serial_cell(*days, write::cell::SerialKind::Duration, context));
        }
        default:
            return Out(number_cell(column.number(r)));
    }
}

// Rows of cells taken from `columns` (Python sequences of equal length `rows`), item r of
// each by Python indexing, or from its buffer where `typed` has a reading of it.
PyResult<bool> rows_from_sequences(std::vector<RowSpec>& out, const std::vector<Ref>& columns,
                                   const std::vector<std::optional<TypedColumn>>& typed,
                                   std::uint64_t rows, CellContext context) {
    bool needs_styles = false;
    context.needs_styles = &needs_styles;
    out.reserve(out.size() + rows);
    for (std::uint64_t r = 0; r < rows; ++r) {
        RowSpec row;
        row.row = static_cast<std::uint32_t>(r + 1);
        row.cells.reserve(columns.size());
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const auto col = static_cast<std::uint32_t>(j + 1);
            if (j < typed.size() && typed[j]) {
                auto cell = typed_item(*typed[j], r, context);
                if (!cell) return at_cell(context.sheet, row.row, col);
                if (*cell) {
                    if (!std::holds_alternative<write::cell::Empty>(**cell))
                        row.cells.push_back({std::move(**cell), std::nullopt, nullptr, col});
                    continue;
                }
            }
            Ref item = BELVO_TRY(
                checked(PySequence_GetItem(columns[j].get(), static_cast<Py_ssize_t>(r))));
            BELVO_CHECK(push_cell(row, item.get(), col, context));
        }
        if (!row.cells.empty()) out.push_back(std::move(row));
    }
    return needs_styles;
}

PyResult<bool> parse_column_list(std::vector<RowSpec>& out, PyObject* value, CellContext context) {
    const Py_ssize_t n = PyList_Size(value);
    if (n == 0) return false;
    std::vector<Ref> columns;
    columns.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref column = list_item(value, i);
        if (!column) break;
        if (PyUnicode_Check(column.get())) return value_error(index_message(i, "str"));
        if (PyBytes_Check(column.get())) return value_error(index_message(i, "bytes"));
        columns.push_back(std::move(column));
    }
    Py_ssize_t rows = -1;
    for (const Ref& column : columns) {
        const Py_ssize_t len = PyObject_Length(column.get());
        if (len < 0) return fail();
        if (rows >= 0 && len != rows) return value_error("all columns must have the same length");
        rows = len;
    }
    BELVO_CHECK(accepted(write::check_column_count(columns.size())));
    BELVO_CHECK(accepted(write::check_row_count(static_cast<std::uint64_t>(rows))));
    std::vector<std::optional<TypedColumn>> typed;
    typed.reserve(columns.size());
    for (const Ref& column : columns)
        typed.push_back(BELVO_TRY(typed_column(column.get())));
    return rows_from_sequences(out, columns, typed, static_cast<std::uint64_t>(rows), context);
}

// Moves the two structures out of the capsules; the capsules' destructors then see them
// released.
PyResult<std::optional<arrow::InputColumn>> import_array_capsules(PyObject* pair) {
    if (!PyTuple_Check(pair) || PyTuple_Size(pair) != 2) return std::optional<arrow::InputColumn>();
    auto* schema =
        static_cast<ArrowSchema*>(PyCapsule_GetPointer(PyTuple_GetItem(pair, 0), "arrow_schema"));
    if (!schema) return fail();
    auto* array =
        static_cast<ArrowArray*>(PyCapsule_GetPointer(PyTuple_GetItem(pair, 1), "arrow_array"));
    if (!array) return fail();
    auto chunk = arrow::InputChunk::adopt(*schema, *array);
    if (!chunk) return std::optional<arrow::InputColumn>();
    arrow::InputColumn column;
    column.add(std::move(*chunk));
    return std::optional<arrow::InputColumn>(std::move(column));
}

// One column through the C data or C stream interface; nullopt when it offers neither or
// holds a type without an exact reading (the caller then takes the list road).
PyResult<std::optional<arrow::InputColumn>> import_column(PyObject* column) {
    if (BELVO_TRY(has_attribute(column, "__arrow_c_array__"))) {
        Ref pair = BELVO_TRY(checked(PyObject_CallMethod(column, "__arrow_c_array__", nullptr)));
        return import_array_capsules(pair.get());
    }
    if (BELVO_TRY(has_attribute(column, "__arrow_c_stream__"))) {
        Ref capsule =
            BELVO_TRY(checked(PyObject_CallMethod(column, "__arrow_c_stream__", nullptr)));
        auto* stream = static_cast<ArrowArrayStream*>(
            PyCapsule_GetPointer(capsule.get(), "arrow_array_stream"));
        if (!stream) return fail();
        ArrowArrayStream owned = std::exchange(*stream, ArrowArrayStream{});
        auto imported = arrow::adopt_stream(owned);
        if (!imported) return std::optional<arrow::InputColumn>();
        return std::optional<arrow::InputColumn>(std::move(*imported));
    }
    return std::optional<arrow::InputColumn>();
}

PyResult<CellInput> typed_cell(const arrow::InputValue& v, CellContext context) {
    using Tag = arrow::InputValue::Tag;
    switch (v.tag) {
        case Tag::Null:
            return CellInput{};
        case Tag::Number:
            return number_cell(v.number);
        case Tag::Bool:
            return CellInput{write::cell::Bool{static_cast<std::uint8_t>(v.boolean ? 1 : 0)}};
        case Tag::Text:
            return text_input(std::string(v.text));
        case Tag::Days:
            *context.needs_styles = true;
            return CellInput{write::cell::DateSerial{BELVO_TRY(
                workbook_serial(write::serial_of_days(v.days, v.number), context.date1904))}};
    }
    return CellInput{};
}

PyResult<bool> rows_from_arrow(std::vector<RowSpec>& out, std::vector<arrow::InputColumn>& columns,
                               std::uint64_t rows, CellContext context) {
    bool needs_styles = false;
    context.needs_styles = &needs_styles;
    out.reserve(out.size() + rows);
    for (std::uint64_t r = 0; r < rows; ++r) {
        RowSpec row;
        row.row = static_cast<std::uint32_t>(r + 1);
        row.cells.reserve(columns.size());
        for (std::size_t j = 0; j < columns.size(); ++j) {
            CellInput value =
                BELVO_TRY(typed_cell(columns[j].next_at(static_cast<std::int64_t>(r)), context));
            if (std::holds_alternative<write::cell::Empty>(value)) continue;
            row.cells.push_back(
                {std::move(value), std::nullopt, nullptr, static_cast<std::uint32_t>(j + 1)});
        }
        if (!row.cells.empty()) out.push_back(std::move(row));
    }
    return needs_styles;
}

PyResult<Ref> column_as_list(PyObject* column) {
    Ref list;
    if (BELVO_TRY(has_attribute(column, "to_pylist"))) {
        list = BELVO_TRY(checked(PyObject_CallMethod(column, "to_pylist", nullptr)));
    } else if (BELVO_TRY(has_attribute(column, "combine_chunks"))) {
        Ref combined = BELVO_TRY(checked(PyObject_CallMethod(column, "combine_chunks", nullptr)));
        list = BELVO_TRY(checked(PyObject_CallMethod(combined.get(), "to_pylist", nullptr)));
    } else {
        return value_error("arrow column missing to_pylist; pass plain Python lists instead");
    }
    if (!is_list(list.get())) return value_error("to_pylist did not return a list");
    return list;
}

PyResult<bool> parse_arrow_object(std::vector<RowSpec>& out, PyObject* value, CellContext context) {
    const std::uint64_t num_columns = BELVO_TRY(count_attribute(value, "num_columns"));
    const std::uint64_t num_rows = BELVO_TRY(count_attribute(value, "num_rows"));
    if (num_columns == 0 || num_rows == 0) return false;
    BELVO_CHECK(accepted(write::check_column_count(num_columns)));
    BELVO_CHECK(accepted(write::check_row_count(num_rows)));

    std::vector<arrow::InputColumn> typed;
    typed.reserve(num_columns);
    for (std::uint64_t j = 0; j < num_columns; ++j) {
        Ref column = BELVO_TRY(
            checked(PyObject_CallMethod(value, "column", "K", static_cast<unsigned long long>(j))));
        auto imported = BELVO_TRY(import_column(column.get()));
        if (!imported || static_cast<std::uint64_t>(imported->length()) < num_rows) break;
        typed.push_back(std::move(*imported));
    }
    if (typed.size() == num_columns) return rows_from_arrow(out, typed, num_rows, context);
    typed.clear();

    std::vector<Ref> lists;
    lists.reserve(num_columns);
    for (std::uint64_t j = 0; j < num_columns; ++j) {
        Ref column = BELVO_TRY(
            checked(PyObject_CallMethod(value, "column", "K", static_cast<unsigned long long>(j))));
        Ref list = BELVO_TRY(column_as_list(column.get()));
        if (static_cast<std::uint64_t>(PyList_Size(list.get())) < num_rows)
            return raise(PyExc_IndexError, "list index out of range");
        lists.push_back(std::move(list));
    }
    return rows_from_sequences(out, lists, {}, num_rows, context);
}

// Buffer formats of native-order float64 and float32 items: an optional '@', '=' or the
// host's own order character, then 'd' or 'f'.
std::optional<char> native_float_format(const char* format) {
    if (format == nullptr) return std::nullopt;
    std::string_view f = format;
    const char own = std::endian::native == std::endian::little ? '<' : '>';
    if (!f.empty() && (f.front() == '@' || f.front() == '=' || f.front() == own))
        f.remove_prefix(1);
    if (f == "d" || f == "f") return f.front();
    return std::nullopt;
}

}  // namespace

PyResult<void> push_cell(RowSpec& row, PyObject* item, std::uint32_t column, CellContext context) {
    // Most cells are plain floats: no user code can run for them, and no style rides on them.
    if (PyFloat_CheckExact(item)) {
        CellInput value = number_cell(PyFloat_AsDouble(item));
        if (!std::holds_alternative<write::cell::Empty>(value))
            row.cells.push_back({std::move(value), std::nullopt, nullptr, column});
        return {};
    }
    auto converted = convert_cell_value(item, context);
    if (!converted) return at_cell(context.sheet, row.row, column);
    CellInput value = std::move(*converted);
    auto style = parse_cell_dict_style(item);
    if (!style) return at_cell(context.sheet, row.row, column);
    if (*style && context.needs_styles) *context.needs_styles = true;
    if (!*style && std::holds_alternative<write::cell::Empty>(value)) return {};
    row.cells.push_back({std::move(value), std::nullopt, std::move(*style), column});
    return {};
}

PyResult<bool> parse_column_data(std::vector<RowSpec>& rows, PyObject* value, CellContext context) {
    // A plain list is told by its type, before any attribute probe that could raise.
    if (PyList_CheckExact(value)) return parse_column_list(rows, value, context);
    if (BELVO_TRY(has_attribute(value, "num_columns")) && BELVO_TRY(has_attribute(value, "column")))
        return parse_arrow_object(rows, value, context);
    if (!is_list(value))
        return value_error(
            "columns must be a list of column sequences, or a pyarrow Table/RecordBatch");
    return parse_column_list(rows, value, context);
}

PyResult<std::optional<write::GridSpec>> parse_grid_array(std::string name, PyObject* value) {
    using Grid = std::optional<write::GridSpec>;
    if (!PyObject_CheckBuffer(value)) return Grid();
    BufferView buffer;
    // Asked with strides, which every exporter gives, so that the layout is tested here
    // rather than learned from a refusal.
    if (PyObject_GetBuffer(value, &buffer.view, PyBUF_RECORDS_RO) != 0)
        return with_note(
            "'grid' must be a 2-D C-contiguous NumPy array of dtype float32 or float64");
    const Py_buffer& view = buffer.view;
    const auto format = native_float_format(view.format);
    if (view.ndim != 2 || view.shape == nullptr || !format || !PyBuffer_IsContiguous(&view, 'C'))
        return Grid();
    const Py_ssize_t item = *format == 'd' ? 8 : 4;
    if (view.itemsize != item || view.shape[0] < 0 || view.shape[1] < 0) return Grid();
    const auto rows = static_cast<std::uint64_t>(view.shape[0]);
    const auto cols = static_cast<std::uint64_t>(view.shape[1]);
    BELVO_CHECK(accepted(write::check_row_count(rows)));
    BELVO_CHECK(accepted(write::check_column_count(cols)));
    const std::uint64_t count = rows * cols;
    if (view.len < 0 ||
        static_cast<std::uint64_t>(view.len) != count * static_cast<std::uint64_t>(item))
        return Grid();
    write::GridSpec grid{std::move(name), std::vector<double>(count),
                         static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols)};
    if (*format == 'd') {
        if (count) std::memcpy(grid.values.data(), view.buf, count * sizeof(double));
    } else {
        const auto* src = static_cast<const float*>(view.buf);
        for (std::uint64_t i = 0; i < count; ++i)
            grid.values[i] = src[i];
    }
    return Grid(std::move(grid));
}

}  // namespace belvo::py

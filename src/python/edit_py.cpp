// `edit_excel`, `EditableWorkbook` and `EditableSheet`: argument conversion, the hand-over
// to the edit layer, and its results and failures as Python objects. Opening, saving and a
// sheet's first scan run without the interpreter lock, and the model lock is only ever
// awaited without it.
#include "python/edit_py.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "edit/save/save.hpp"
#include "package/file_read.hpp"
#include "package/scan/a1.hpp"
#include "python/errors.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/entry.hpp"
#include "python/runtime/gil.hpp"
#include "python/runtime/text.hpp"
#include "python/write_input.hpp"
#include "python/write_styles.hpp"
#include "python/write_values.hpp"

namespace belvo {

namespace {

using py::PyResult;
using py::Ref;

// A range read converts at most this many cells per hold of the model lock.
constexpr std::size_t kReadChunkCells = 65536;

std::unexpected<py::PyFailure> raise_edit_error(package::PackageError error) {
    using Kind = package::PackageError::Kind;
    if (error.kind == Kind::Refused)
        return error_to_pyerr(ModuleError::invalid_parameters(std::move(error.message)));
    if (error.kind == Kind::Io)
        return error_to_pyerr(ModuleError::generic(cat("write error: ", error.message)));
    return error_to_pyerr(ModuleError::package(std::move(error)));
}

std::unexpected<py::PyFailure> raise_poisoned() {
    return py::value_error("poisoned lock: another task failed inside");
}

// An integer argument; an int out of range names the argument like a wrong type.
template <class T>
PyResult<T> integer_argument(const char* name, PyResult<T> converted) {
    if (converted) return converted;
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
        const std::string message = py::pending_message();
        PyErr_Clear();
        return py::raise(PyExc_OverflowError, cat("argument '", name, "': ", message));
    }
    return py::rewrap_argument_error(name);
}

// An unsigned 32-bit argument.
PyResult<std::uint32_t> u32_argument(const char* name, PyObject* value) {
    return integer_argument(name, py::to_u32(value));
}

PyResult<void> check_grid(std::string_view method, std::uint32_t row, std::uint32_t col) {
    if (row >= 1 && row <= kMaxRows && col >= 1 && col <= kMaxCols) return {};
    return py::value_error(cat(method, ": (", row, ", ", col, ") is out of grid (rows 1..=",
                               kMaxRows, ", columns 1..=", kMaxCols, ")"));
}

// Runs `work(model)` under the model lock, the interpreter lock released while it waits.
template <class F>
auto with_model(edit::LockedModel& model, F&& work) {
    return py::allow_threads([&] { return model.with(std::forward<F>(work)); });
}

// ---- values ----------------------------------------------------------------------------

PyResult<Ref> cell_to_py(const write::CellInput& value) {
    struct Visitor {
        PyResult<Ref> operator()(const write::cell::Empty&) const { return py::none(); }
        PyResult<Ref> operator()(const write::cell::Number& n) const {
            return py::make_float(n.value);
        }
        PyResult<Ref> operator()(const write::cell::DateSerial& d) const {
            return py::make_float(d.serial);
        }
        PyResult<Ref> operator()(const write::cell::Bool& b) const {
            return py::boolean(b.value != 0);
        }
        PyResult<Ref> operator()(const write::cell::Error& e) const {
            return py::make_str(cell_error_literal(e.kind));
        }
        PyResult<Ref> operator()(const write::cell::Text& t) const { return py::make_str(t.text); }
        PyResult<Ref> operator()(const write::cell::RichText& r) const {
            std::string text;
            for (const write::RichRun& run : r.runs)
                text += run.text;
            return py::make_str(text);
        }
        PyResult<Ref> operator()(const write::cell::BoxedFormula& f) const {
            return py::make_str(f->text.starts_with('=') ? f->text : "=" + f->text);
        }
    };
    return std::visit(Visitor{}, value);
}

PyResult<write::CellInput> convert_value(const EditableSheet& sheet, PyObject* value) {
    return py::convert_cell_value(value, py::CellContext{nullptr, sheet.date1904, sheet.name});
}

PyResult<CellRange> parse_key(PyObject* key) {
    const std::string text = BELVO_TRY(py::argument("key", py::to_string(key)));
    const auto range = package::parse_a1_reference(text);
    if (!range) return py::value_error(cat("'", text, "' is not a valid A1 cell or range"));
    return *range;
}

// ---- edit_excel ------------------------------------------------------------------------

PyResult<std::string> open_path(PyObject*, py::Args a) {
    return py::argument("path", py::to_path(a[0]));
}

package::PackageResult<edit::EditModel> open_model(std::string& path) {
    auto bytes = BELVO_TRY(package::read_regular_file(path));
    return edit::open_edit_model(std::make_shared<const std::string>(std::move(bytes)));
}

PyResult<Ref> new_workbook(std::string&, package::PackageResult<edit::EditModel> opened) {
    // The open only reads: a file it cannot read is an io error (naming the file), never a
    // write error.
    if (!opened && opened.error().kind == package::PackageError::Kind::Io)
        return error_to_pyerr(ModuleError::package(std::move(opened.error())));
    if (!opened) return raise_edit_error(std::move(opened.error()));
    const bool date1904 = opened->date1904;
    return py::new_object(
        EditableWorkbook{std::make_shared<edit::LockedModel>(std::move(*opened)), date1904});
}

constexpr py::Param kPathParams[] = {{"path"}};
constexpr py::Signature kEditExcelSig{"edit_excel()", kPathParams};

PyMethodDef g_edit_excel =
    py::released_function_def<kEditExcelSig, &open_path, &open_model, &new_workbook>(
        "edit_excel",
        "edit_excel(path)\n--\n\n"
        "Open an XLSX or XLSM file for editing in place.\n\n"
        "Edits are queued on the sheets (`wb[\"Sheet1\"]`) and written by `save`, which\n"
        "rewrites only the parts they touch and carries every other entry over as stored.");

// ---- EditableWorkbook ------------------------------------------------------------------

constexpr py::Signature kSaveSig{"EditableWorkbook.save()", kPathParams};

PyResult<Ref> save(PyObject*, EditableWorkbook& wb, py::Args a) {
    const std::string path = BELVO_TRY(py::argument("path", py::to_path(a[0])));
    auto saved = with_model(*wb.model,
                            [&](const edit::EditModel& m) { return edit::save_to_file(m, path); });
    if (!saved) return raise_poisoned();
    if (!*saved) return raise_edit_error(package::naming_file(path, std::move(saved->error())));
    return py::none();
}

PyResult<Ref> workbook_item(PyObject*, EditableWorkbook& wb, PyObject* key) {
    std::string name = BELVO_TRY(py::argument("sheet_name", py::to_string(key)));
    auto known = with_model(
        *wb.model, [&](const edit::EditModel& m) -> std::variant<bool, package::PackageError> {
            if (auto refusal = edit::sheet_refusal(m, name)) return std::move(*refusal);
            return edit::sheet_part(m, name) != nullptr;
        });
    if (!known) return raise_poisoned();
    if (auto* refusal = std::get_if<package::PackageError>(&*known))
        return raise_edit_error(std::move(*refusal));
    if (!std::get<bool>(*known))
        return py::raise(PyExc_KeyError, cat("Sheet '", name, "' not found in workbook"));
    return py::new_object(EditableSheet{std::move(name), wb.model, wb.date1904});
}

// ---- EditableSheet ---------------------------------------------------------------------

constexpr py::Param kSetCellParams[] = {{"row"}, {"col"}, {"value"}};
constexpr py::Signature kSetCellSig{"EditableSheet.set_cell()", kSetCellParams};
constexpr py::Param kSetStyleParams[] = {{"row"},
                                         {"col"},
                                         {"font", false, true},
                                         {"fill", false, true},
                                         {"border", false, true},
                                         {"num_fmt", false, true}};
constexpr py::Signature kSetStyleSig{"EditableSheet.set_cell_style()", kSetStyleParams};

PyResult<void> store_cell(EditableSheet& sheet, edit::CellKey key, write::CellInput value) {
    auto stored = with_model(*sheet.model, [&](edit::EditModel& m) {
        edit::set_overlay_cell(m, sheet.name, key, std::move(value));
    });
    if (!stored) return raise_poisoned();
    return {};
}

PyResult<Ref> set_cell(PyObject*, EditableSheet& sheet, py::Args a) {
    const std::uint32_t row = BELVO_TRY(u32_argument("row", a[0]));
    const std::uint32_t col = BELVO_TRY(u32_argument("col", a[1]));
    BELVO_CHECK(check_grid("set_cell", row, col));
    write::CellInput value = BELVO_TRY(convert_value(sheet, a[2]));
    BELVO_CHECK(store_cell(sheet, edit::CellKey{row - 1, col - 1}, std::move(value)));
    return py::none();
}

PyResult<Ref> set_cell_style(PyObject*, EditableSheet& sheet, py::Args a) {
    const std::uint32_t row = BELVO_TRY(u32_argument("row", a[0]));
    const std::uint32_t col = BELVO_TRY(u32_argument("col", a[1]));
    if (a[5] && a[5] != Py_None) (void)BELVO_TRY(py::argument("num_fmt", py::to_string(a[5])));
    BELVO_CHECK(check_grid("set_cell_style", row, col));
    // The writer's style reader over the parts given, so the rules on them are its rules.
    Ref parts = BELVO_TRY(py::checked(PyDict_New()));
    constexpr const char* kKeys[] = {"font", "fill", "border", "num_fmt"};
    for (std::size_t i = 0; i < 4; ++i) {
        PyObject* part = a[2 + i];
        if (part && part != Py_None)
            BELVO_CHECK(py::checked_status(PyDict_SetItemString(parts.get(), kKeys[i], part)));
    }
    write::StyleSpec style = BELVO_TRY(py::parse_style_dict(parts.get()));
    auto stored = with_model(*sheet.model, [&](edit::EditModel& m) {
        edit::set_overlay_style(m, sheet.name, edit::CellKey{row - 1, col - 1}, std::move(style));
    });
    if (!stored) return raise_poisoned();
    return py::none();
}

constexpr py::Param kAxisParams[] = {{"idx"}, {"amount", false}};
constexpr py::Signature kInsertRowsSig{"EditableSheet.insert_rows()", kAxisParams};
constexpr py::Signature kDeleteRowsSig{"EditableSheet.delete_rows()", kAxisParams};
constexpr py::Signature kInsertColsSig{"EditableSheet.insert_cols()", kAxisParams};
constexpr py::Signature kDeleteColsSig{"EditableSheet.delete_cols()", kAxisParams};

// Queues an insert (`sign` +1) or delete (-1) of rows or columns; the save replays it.
template <bool kColumns, int kSign>
PyResult<Ref> axis_edit(PyObject*, EditableSheet& sheet, py::Args a) {
    constexpr const char* method = kColumns ? (kSign > 0 ? "insert_cols" : "delete_cols")
                                            : (kSign > 0 ? "insert_rows" : "delete_rows");
    const std::uint32_t idx = BELVO_TRY(u32_argument("idx", a[0]));
    const std::uint32_t amount = a[1] ? BELVO_TRY(u32_argument("amount", a[1])) : 1;
    if (idx == 0) return py::value_error(cat(method, ": idx is 1-based and must be >= 1"));
    const edit::AxisEdit change{kColumns, idx - 1, std::int64_t{kSign} * amount};
    auto stored = with_model(*sheet.model, [&](edit::EditModel& m) {
        edit::push_axis_edit(m, sheet.name, change);
    });
    if (!stored) return raise_poisoned();
    return py::none();
}

constexpr py::Param kMoveParams[] = {
    {"range_string"}, {"rows", false}, {"cols", false}, {"translate", false}};
constexpr py::Signature kMoveRangeSig{"EditableSheet.move_range()", kMoveParams};

// Queues a move of the cells of an A1 range by `rows` and `cols`; the save replays it.
PyResult<Ref> move_range(PyObject*, EditableSheet& sheet, py::Args a) {
    const std::string text = BELVO_TRY(py::argument("range_string", py::to_string(a[0])));
    const std::int64_t rows = a[1] ? BELVO_TRY(integer_argument("rows", py::to_i64(a[1]))) : 0;
    const std::int64_t cols = a[2] ? BELVO_TRY(integer_argument("cols", py::to_i64(a[2]))) : 0;
    const bool translate = a[3] ? BELVO_TRY(py::argument("translate", py::to_bool(a[3]))) : false;
    const auto range = package::parse_a1_reference(text);
    if (!range) return py::value_error(cat("move_range: '", text, "' is not a valid A1 range"));
    auto stored = with_model(*sheet.model, [&](edit::EditModel& m) {
        edit::push_range_move(m, sheet.name, edit::RangeMove{*range, rows, cols}, translate);
    });
    if (!stored) return raise_poisoned();
    return py::none();
}

// Scans the stored sheet at the first read through this object; a failed scan is raised and
// tried again at the next read.
PyResult<void> ensure_scanned(EditableSheet& sheet) {
    struct Outcome {
        bool poisoned = false;
        std::optional<package::PackageError> error;
    };
    const Outcome outcome = py::allow_threads([&]() -> Outcome {
        const std::lock_guard lock(sheet.stored->mutex);
        if (sheet.stored->filled) return {};
        auto input = sheet.model->with(
            [&](const edit::EditModel& m) { return edit::scan_input(m, sheet.name); });
        if (!input) return {true, std::nullopt};
        auto scanned = edit::scan_stored_sheet(*input);
        if (!scanned) return {false, std::move(scanned.error())};
        sheet.stored->sheet = std::move(*scanned);
        sheet.stored->filled = true;
        return {};
    });
    if (outcome.poisoned) return raise_poisoned();
    if (outcome.error) return py::value_error(package::display_package_error(*outcome.error));
    return {};
}

PyResult<Ref> sheet_item(PyObject*, EditableSheet& sheet, PyObject* key) {
    const CellRange range = BELVO_TRY(parse_key(key));
    if (auto fits = edit::check_read_size(range); !fits)
        return py::value_error(std::move(fits.error().message));
    BELVO_CHECK(ensure_scanned(sheet));
    const edit::StoredSheet* stored = sheet.stored->sheet ? &*sheet.stored->sheet : nullptr;
    const std::uint32_t width = range.last_col - range.first_col + 1;
    const std::uint32_t rows_per_chunk =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, kReadChunkCells / width));
    std::vector<Ref> rows;
    for (std::uint32_t top = range.first_row; top <= range.last_row;) {
        const std::uint32_t bottom = std::min(range.last_row, top + rows_per_chunk - 1);
        const CellRange chunk{top, range.first_col, bottom, range.last_col};
        auto read = with_model(
            *sheet.model,
            [&](const edit::EditModel& m) -> package::PackageResult<std::vector<write::CellInput>> {
                // What the values hold counts too: one long text in many cells would take
                // many times the part.
                if (top == range.first_row)
                    BELVO_CHECK(edit::check_read_bytes(m, sheet.name, stored, range));
                return edit::read_cells(m, sheet.name, stored, chunk);
            });
        if (!read) return raise_poisoned();
        if (!*read) return py::value_error(std::move(read->error().message));
        const std::vector<write::CellInput>& values = **read;
        if (range.first_row == range.last_row && width == 1) return cell_to_py(values.front());
        for (std::uint32_t r = 0; r <= bottom - top; ++r) {
            std::vector<Ref> cells;
            cells.reserve(width);
            for (std::uint32_t c = 0; c < width; ++c)
                cells.push_back(BELVO_TRY(cell_to_py(values[std::size_t{r} * width + c])));
            rows.push_back(BELVO_TRY(py::make_list(std::move(cells))));
        }
        if (bottom == range.last_row) break;
        top = bottom + 1;
    }
    return py::make_list(std::move(rows));
}

bool is_row_container(PyObject* value) {
    return PyList_Check(value) || PyTuple_Check(value);
}

// The items of a list or tuple, each held, read without running any code of the caller's.
std::vector<Ref> held_items(PyObject* container) {
    std::vector<Ref> items;
    const Py_ssize_t n = PyList_Check(container) ? PyList_Size(container) : PyTuple_Size(container);
    items.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        items.push_back(Ref::borrow(PyList_Check(container) ? PyList_GetItem(container, i)
                                                            : PyTuple_GetItem(container, i)));
    }
    return items;
}

PyResult<void> assign(EditableSheet& sheet, PyObject* key, PyObject* value) {
    const CellRange range = BELVO_TRY(parse_key(key));
    if (range.first_row == range.last_row && range.first_col == range.last_col) {
        write::CellInput cell = BELVO_TRY(convert_value(sheet, value));
        return store_cell(sheet, edit::CellKey{range.first_row, range.first_col}, std::move(cell));
    }
    const std::size_t height = std::size_t{range.last_row} - range.first_row + 1;
    const std::size_t width = std::size_t{range.last_col} - range.first_col + 1;
    const Ref held = Ref::borrow(value);
    if (!is_row_container(value))
        return py::raise(PyExc_TypeError, "range assignment value must be a 2D list or tuple");
    const std::vector<Ref> rows = held_items(value);
    if (rows.size() != height) {
        return py::raise(PyExc_TypeError,
                         cat("range assignment expects ", height, " rows, got ", rows.size()));
    }
    std::vector<std::vector<Ref>> items;
    for (const Ref& row : rows) {
        if (!is_row_container(row.get()))
            return py::raise(PyExc_TypeError, "each range-assignment row must be a list or tuple");
        items.push_back(held_items(row.get()));
        if (items.back().size() != width) {
            return py::raise(PyExc_TypeError, cat("range assignment expects ", width,
                                                  " columns per row, got ", items.back().size()));
        }
    }
    std::vector<write::CellInput> cells;
    cells.reserve(height * width);
    for (const std::vector<Ref>& row : items)
        for (const Ref& item : row)
            cells.push_back(BELVO_TRY(convert_value(sheet, item.get())));
    auto stored = with_model(*sheet.model, [&](edit::EditModel& m) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const edit::CellKey at{range.first_row + static_cast<std::uint32_t>(i / width),
                                   range.first_col + static_cast<std::uint32_t>(i % width)};
            edit::set_overlay_cell(m, sheet.name, at, std::move(cells[i]));
        }
    });
    if (!stored) return raise_poisoned();
    return {};
}

int sheet_assign(PyObject* self, PyObject* key, PyObject* value) {
    return py::guarded_status([&]() -> PyResult<void> {
        if (!value) return py::raise(PyExc_NotImplementedError, "can't delete item");
        EditableSheet* sheet = BELVO_TRY(py::downcast<EditableSheet>(self));
        return assign(*sheet, key, value);
    });
}

py::OnceObject g_workbook_class;
py::OnceObject g_sheet_class;

}  // namespace

PyMethodDef* edit_excel_method_def() {
    return &g_edit_excel;
}

}  // namespace belvo

namespace belvo::py {

PyResult<PyObject*> ClassTraits<EditableWorkbook>::type_object() {
    return g_workbook_class.get_or_init([] {
        using R = EditableWorkbook;
        return ClassSpec::of<R>("builtins.EditableWorkbook",
                                "A workbook opened by `edit_excel`, with the edits queued on its "
                                "sheets.")
            .fast_method("save", &method_entry<R, Access::Shared, kSaveSig, &save>,
                         "save($self, path)\n--\n\n"
                         "Write the workbook with every queued edit to `path`, atomically.\n\n"
                         "Edits stay queued: a later save writes them again, with any added "
                         "since.")
            .slot_fn(Py_mp_subscript, &subscript_entry<R, &workbook_item>)
            .create();
    });
}

PyResult<PyObject*> ClassTraits<EditableSheet>::type_object() {
    return g_sheet_class.get_or_init([] {
        using R = EditableSheet;
        return ClassSpec::of<R>("builtins.EditableSheet",
                                "One sheet of an `EditableWorkbook`: queues cell values and "
                                "styles, and reads cells through them.")
            .fast_method("set_cell", &method_entry<R, Access::Shared, kSetCellSig, &set_cell>,
                         "set_cell($self, row, col, value)\n--\n\n"
                         "Queue a value for the cell at 1-based `row` and `col`.")
            .fast_method("set_cell_style",
                         &method_entry<R, Access::Shared, kSetStyleSig, &set_cell_style>,
                         "set_cell_style($self, row, col, *, font=None, fill=None, border=None, "
                         "num_fmt=None)\n--\n\n"
                         "Queue the whole format of the cell at 1-based `row` and `col`; it "
                         "replaces any format queued for it before.")
            .fast_method("insert_rows",
                         &method_entry<R, Access::Shared, kInsertRowsSig, &axis_edit<false, 1>>,
                         "insert_rows($self, idx, amount=1)\n--\n\n"
                         "Queue `amount` empty rows inserted before 1-based row `idx`.\n\n"
                         "The save moves the cells below them, and everything in the workbook "
                         "that names them: formulas, ranges, tables, pivots, names, charts, "
                         "notes and drawings.")
            .fast_method("delete_rows",
                         &method_entry<R, Access::Shared, kDeleteRowsSig, &axis_edit<false, -1>>,
                         "delete_rows($self, idx, amount=1)\n--\n\n"
                         "Queue the deletion of `amount` rows from 1-based row `idx` on.")
            .fast_method("insert_cols",
                         &method_entry<R, Access::Shared, kInsertColsSig, &axis_edit<true, 1>>,
                         "insert_cols($self, idx, amount=1)\n--\n\n"
                         "Queue `amount` empty columns inserted before 1-based column `idx`.")
            .fast_method("delete_cols",
                         &method_entry<R, Access::Shared, kDeleteColsSig, &axis_edit<true, -1>>,
                         "delete_cols($self, idx, amount=1)\n--\n\n"
                         "Queue the deletion of `amount` columns from 1-based column `idx` "
                         "on.")
            .fast_method("move_range",
                         &method_entry<R, Access::Shared, kMoveRangeSig, &move_range>,
                         "move_range($self, range_string, rows=0, cols=0, translate=False)\n--\n\n"
                         "Queue a move of the cells of the A1 range `range_string` by `rows` "
                         "and `cols`.\n\n"
                         "The cells overwrite the destination; merges, links, validations, "
                         "formats, tables and notes wholly inside the range move with them. "
                         "With `translate` the moved formulas' relative references move too; "
                         "formulas elsewhere keep naming the cells they named.")
            .slot_fn(Py_mp_subscript, &subscript_entry<R, &sheet_item>)
            .slot_fn(Py_mp_ass_subscript, &sheet_assign)
            .create();
    });
}

}  // namespace belvo::py

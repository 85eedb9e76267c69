// Formula input. Positions arrive 0-based from Python and are stored 1-based; a position
// beyond the grid is refused. The formulas are read from a snapshot of the dictionary, and
// every list and dictionary is held while it is read, as converting a key or a cached value
// can run code that changes or drops them.
#include "python/write_formulas.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "package/formula/future_names.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/text.hpp"
#include "python/write_input.hpp"
#include "python/write_values.hpp"
#include "write/model/cell_literals.hpp"
#include "write/model/grid_rules.hpp"
#include "write/model/sheet_rules.hpp"

namespace belvo::py {

namespace {

using write::CellInput;

constexpr std::string_view kKeyMessage = "formula key must be (row, col) 0-based";

// "\"text\"" with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    // Quotes and backslashes get a backslash in front, and line feed, tab and carriage return
    // their two-character forms: the text a"b comes out as "a\"b".
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            switch (c) {
                case '\n':
                    out += "\\n";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    append(out, "\\u{", static_cast<unsigned>(c), '}');
            }
        } else {
            // Bytes of 0x80 and above, the parts of a multi-byte UTF-8 character, arrive here
            // because the test above compares them as unsigned; as signed chars they would be
            // negative and pass for control characters.
            out += c;
        }
    }
    out += '"';
    return out;
}

// Only a missing key gives nullopt. A key present with None is still handed to utf8_text.
PyResult<std::optional<std::string>> optional_text(PyObject* dict, const char* key) {
    const Ref v = BELVO_TRY(dict_item(dict, key));
    if (!v) return std::optional<std::string>();
    return std::optional<std::string>(BELVO_TRY(utf8_text(v.get())));
}

PyResult<std::uint8_t> flag(PyObject* dict, const char* key) {
    const Ref v = BELVO_TRY(dict_item(dict, key));
    if (!v) return std::uint8_t{0};
    return static_cast<std::uint8_t>(BELVO_TRY(to_bool(v.get())) ? 1 : 0);
}

// What stays the same for every formula of one call. `sheet` is a view used for error notes, so
// its text must outlive the parsing.
struct FormulaInput {
    bool read_cached = false;
    std::string_view sheet;
};

// A conversion of a formula position that raised, with the sheet it was read for.
std::unexpected<PyFailure> at_position(std::string_view sheet) {
    // Must be called while the failed conversion's exception is still pending, since with_note
    // picks that exception up and puts it back.
    return with_note(cat("while reading a formula position of sheet '", sheet, "'"));
}

// Takes the 0-based position and runs before anything adds 1 to it; a row of 4294967295 would
// otherwise wrap to 0 in 32 bits and be stored as a row that does not exist.
PyResult<CellCoord> in_grid(CellCoord at) {
    return accepted(write::check_grid_position("formula position", at));
}

// The caller looks up `text` itself, because it may stand under either of two keys, and must hold
// it during the call. `at` is already checked and serves only the error note here.
PyResult<write::cell::Formula> formula_from_dict(PyObject* dict, PyObject* text, CellCoord at,
                                                 FormulaInput input) {
    write::cell::Formula formula{BELVO_TRY(utf8_text(text)), write::NormalFormula{}, {}};
    // Without read_cached the "cached" entry is not even looked up, so a value that could not be
    // converted raises nothing.
    if (input.read_cached) {
        if (const Ref cached = BELVO_TRY(dict_item(dict, "cached"))) {
            auto value = parse_cached_formula_value(cached.get());
            if (!value) return at_cell(input.sheet, at.row + 1, at.col + 1);
            formula.cached = std::move(*value);
        }
    }
    formula.kind = BELVO_TRY(parse_formula_kind(dict));
    return formula;
}

// Expects a position that in_grid has accepted. A later formula for the same cell replaces the
// earlier one, as set_cell_value overwrites the value.
void place(std::vector<write::RowSpec>& rows, CellCoord at, write::cell::Formula formula) {
    // Text as a file stores it (openpyxl reads `@` and newer names so) means what is written.
    if (auto text = package::without_storage_prefixes(formula.text))
        formula.text = std::move(*text);
    // The shift from 0-based to 1-based happens here: the key (0, 0) lands in row 1, column 1.
    set_cell_value(rows, at.row + 1, at.col + 1, CellInput{std::move(formula)});
}

PyResult<void> parse_formula_dict(std::vector<write::RowSpec>& rows, PyObject* formulas,
                                  FormulaInput input) {
    // PyDict_Items builds a new list whose tuples own their keys and values, so user code that
    // edits the dictionary during the loop neither disturbs the iteration nor frees an entry.
    const Ref items = BELVO_TRY(checked(PyDict_Items(formulas)));
    for (Py_ssize_t i = 0; i < PyList_Size(items.get()); ++i) {
        // Only this function holds the snapshot, so its pairs stay while keys convert.
        PyObject* pair = PyList_GetItem(items.get(), i);
        PyObject* value = PyTuple_GetItem(pair, 1);
        const auto key = parse_cell_key(PyTuple_GetItem(pair, 0));
        if (!key) return at_position(input.sheet);
        const CellCoord at = BELVO_TRY(in_grid(*key));
        // A plain string is the short form: a normal formula with no cached value.
        if (PyUnicode_Check(value)) {
            place(rows, at, {BELVO_TRY(utf8_text(value)), write::NormalFormula{}, {}});
            continue;
        }
        if (!is_dict(value))
            return value_error("formula value must be str or dict{text, cached?, kind?, ref?}");
        // "text" wins when both keys are present, and "formula" is then not looked at.
        const Alias text = BELVO_TRY(first_present(value, {"text", "formula"}));
        if (!text.value) return value_error("formula dict needs text");
        place(rows, at, BELVO_TRY(formula_from_dict(value, text.value.get(), at, input)));
    }
    return {};
}

// Each formula is placed as soon as it is read, so a failure at the third item leaves the first
// two in `rows`; the caller must treat `rows` as incomplete after an error.
PyResult<void> parse_formula_list(std::vector<write::RowSpec>& rows, PyObject* formulas,
                                  FormulaInput input) {
    // The length is read anew at each step, so a list that shrinks during a conversion ends the
    // loop early instead of being read past its end.
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(formulas, i);
        if (!item) break;
        if (!is_dict(item.get()))
            return value_error("formulas list items must be dicts with row, col, text");
        const Ref row = BELVO_TRY(dict_item(item.get(), "row"));
        if (!row) return value_error("formula missing row");
        // `row` is converted before "col" is looked up, so a bad row is reported even when the
        // column is missing too. `item` keeps the dictionary alive should the conversion drop it
        // from the list.
        const auto r = to_u32(row.get());
        if (!r) return at_position(input.sheet);
        const Ref col = BELVO_TRY(dict_item(item.get(), "col"));
        if (!col) return value_error("formula missing col");
        const auto c = to_u32(col.get());
        if (!c) return at_position(input.sheet);
        const CellCoord at = BELVO_TRY(in_grid({*r, *c}));
        const Alias text = BELVO_TRY(first_present(item.get(), {"text", "formula"}));
        if (!text.value) return value_error("formula missing text");
        place(rows, at, BELVO_TRY(formula_from_dict(item.get(), text.value.get(), at, input)));
    }
    return {};
}

}  // namespace

PyResult<CellCoord> parse_cell_key(PyObject* key) {
    Ref items = Ref::borrow(key);
    if (!PyTuple_Check(key)) {
        // A str is itself a sequence, so without this test "12" would pass as a pair of
        // one-character items and fail later with a less fitting message.
        if (PyUnicode_Check(key) || !PySequence_Check(key)) return value_error(kKeyMessage);
        // Other sequences are copied into a tuple first, so range(2, 4) reads as row 2, column 3,
        // and the size and both items come from one fixed copy.
        items = BELVO_TRY(checked(PySequence_Tuple(key)));
    }
    if (PyTuple_Size(items.get()) != 2) return value_error(kKeyMessage);
    // The tuple holds both items while the first converts.
    return CellCoord{BELVO_TRY(to_u32(PyTuple_GetItem(items.get(), 0))),
                     BELVO_TRY(to_u32(PyTuple_GetItem(items.get(), 1)))};
}

// Both searches are binary and rely on rows and cells already being in ascending order without
// duplicates; the insertions keep that true. An insertion can move the elements, so references
// into `rows` must not be kept across a call.
void set_cell_value(std::vector<write::RowSpec>& rows, std::uint32_t row, std::uint32_t column,
                    CellInput value) {
    auto r = std::ranges::lower_bound(rows, row, {}, &write::RowSpec::row);
    // lower_bound gives the first row not below the wanted one. With rows 1 and 4 and a wanted row
    // 3 it finds row 4, and the new row goes in before it.
    if (r == rows.end() || r->row != row) {
        write::RowSpec fresh;
        fresh.row = row;
        fresh.cells.push_back({std::move(value), std::nullopt, nullptr, column});
        rows.insert(r, std::move(fresh));
        return;
    }
    auto c = std::ranges::lower_bound(r->cells, column, {}, &write::SheetCell::col);
    if (c != r->cells.end() && c->col == column) {
        // Only the value is assigned, which is how the cell keeps its style.
        c->value = std::move(value);
        return;
    }
    r->cells.insert(c, {std::move(value), std::nullopt, nullptr, column});
}

PyResult<void> parse_formulas(std::vector<write::RowSpec>& rows, PyObject* value, bool read_cached,
                              std::string_view sheet) {
    // A null pointer means an absent key and leaves `rows` untouched. Python's None is an object,
    // so it reaches the ValueError at the end.
    if (value == nullptr) return {};
    const FormulaInput input{read_cached, sheet};
    if (is_dict(value)) return parse_formula_dict(rows, value, input);
    if (is_list(value)) return parse_formula_list(rows, value, input);
    return value_error("formulas must be a dict{(row,col): ...} or list of dicts");
}

// Keys are read in a fixed order and the first bad one ends the parse. Keys the chosen kind does
// not use are not read, so a `ref` beside kind "normal" is not checked.
PyResult<write::FormulaKind> parse_formula_kind(PyObject* dict) {
    const Ref kind = BELVO_TRY(dict_item(dict, "kind"));
    if (!kind) return write::FormulaKind{write::NormalFormula{}};
    const std::string text = BELVO_TRY(utf8_text(kind.get()));
    if (text == "normal") return write::FormulaKind{write::NormalFormula{}};
    // The references a formula record carries must lie inside the grid.
    auto ref_of = [&](const char* key, std::string_view what) -> PyResult<std::string> {
        // A missing reference becomes the text A1 and goes through the same range check as a given
        // one.
        std::string ref = BELVO_TRY(optional_text(dict, key)).value_or("A1");
        BELVO_CHECK(accepted(write::parse_range_input(what, ref)));
        return ref;
    };
    auto cell_of = [&](const char* key,
                       std::string_view what) -> PyResult<std::optional<std::string>> {
        std::optional<std::string> ref = BELVO_TRY(optional_text(dict, key));
        // Unlike ref_of, a missing key stays nullopt here and skips the check.
        if (ref) BELVO_CHECK(accepted(write::check_cell_input(what, *ref)));
        return ref;
    };
    if (text == "array")
        return write::FormulaKind{
            write::ArrayFormula{BELVO_TRY(ref_of("ref", "array formula ref"))}};
    if (text != "dataTable" && text != "data_table")
        return value_error(cat("unknown formula kind ", quoted(text)));
    write::DataTableFormula table;
    table.ref = BELVO_TRY(ref_of("ref", "dataTable formula ref"));
    table.dt2d = BELVO_TRY(flag(dict, "dt2d"));
    table.dtr = BELVO_TRY(flag(dict, "dtr"));
    table.r1 = BELVO_TRY(cell_of("r1", "dataTable formula r1"));
    table.r2 = BELVO_TRY(cell_of("r2", "dataTable formula r2"));
    table.del1 = BELVO_TRY(flag(dict, "del1"));
    table.del2 = BELVO_TRY(flag(dict, "del2"));
    table.ca = BELVO_TRY(flag(dict, "ca"));
    return write::FormulaKind{std::move(table)};
}

PyResult<write::FormulaCache> parse_cached_formula_value(PyObject* value) {
    using Cache = write::FormulaCache;
    // None means that no cached value is given, not the number 0.
    if (value == Py_None) return Cache{};
    // Must come before the number branch: bool is a subclass of int in Python, so True would
    // otherwise be cached as the number 1.
    if (PyBool_Check(value))
        return Cache{Cache::Bool, 0.0, static_cast<std::uint8_t>(value == Py_True), {}};
    if (PyUnicode_Check(value)) {
        std::string text = BELVO_TRY(utf8_text(value));
        // Text that starts with # but is not recognised as an error value falls through and is
        // kept as ordinary text.
        if (text.starts_with('#'))
            if (const auto kind = write::cell_error_input(text))
                return Cache{.kind = Cache::Error, .error = *kind};
        return Cache{Cache::Text, 0.0, 0, std::move(text)};
    }
    // A number: whatever converts to float (an int through its __index__).
    PyTypeObject* type = Py_TYPE(value);
    // Tests the type's number slots up front so that an object with neither conversion gets this
    // fixed message instead of the one to_f64 would raise.
    if (!PyLong_Check(value) && !PyType_GetSlot(type, Py_nb_float) &&
        !PyType_GetSlot(type, Py_nb_index))
        return value_error("unsupported cached formula value");
    const double v = BELVO_TRY(to_f64(value));
    // A non-finite result is no number a part may hold: NaN leaves no cached value.
    if (std::isnan(v)) return Cache{};
    // Both infinities become the same Num error, so the sign is not kept.
    if (std::isinf(v)) return Cache{.kind = Cache::Error, .error = CellErrorKind::Num};
    return Cache{Cache::Number, v, 0, {}};
}

}  // namespace belvo::py

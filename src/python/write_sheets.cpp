// Sheet dictionaries. Cell records from `columns` and from `rows` merge by row number, the
// later source winning per column, so no sheet ever holds two row records of one number.
// Unnamed sheets are Sheet1, Sheet2, ... by their position. Every list and dictionary is
// held while it is read: converting a cell can run code that drops it.
#include "python/write_sheets.hpp"

#include <string>
#include <vector>

#include "base/strcat.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/text.hpp"
#include "python/write_columns.hpp"
#include "python/write_formulas.hpp"
#include "python/write_input.hpp"
#include "python/write_layout.hpp"
#include "python/write_names.hpp"
#include "python/write_pivots.hpp"
#include "python/write_ranges.hpp"
#include "python/write_rules.hpp"
#include "python/write_satellites.hpp"
#include "python/write_styles.hpp"
#include "python/write_values.hpp"
#include "write/model/grid_rules.hpp"
#include "write/model/input_rules.hpp"

namespace belvo::py {

namespace {

using write::RowSpec;

// Keys a grid sheet cannot carry, reported before the others in this order.
constexpr std::string_view kGridReportedFirst[] = {"freeze_panes",     "cell_styles",
                                                   "style_palette",    "conditional_formatting",
                                                   "data_validations", "merged_cells"};
// The other keys a sheet dictionary is read for (its styles, layout, rules and the parts that
// hang off it). A grid sheet carries none of them: the grid writer writes values only.
constexpr std::string_view kSheetPartKeys[] = {
    "freeze_panes",     "cell_styles",
    "style_palette",    "conditional_formatting",
    "data_validations", "freeze_cell",
    "styles",           "cf",
    "validations",      "dv",
    "formulas",         "row_dims",
    "col_dims",         "named_styles",
    "visibility",       "state",
    "tab_color",        "tab_color_rgb",
    "auto_filter",      "merged_cells",
    "merges",           "hyperlinks",
    "protection",       "sheet_protection",
    "scenarios",        "print_options",
    "page_margins",     "page_setup",
    "header_footer",    "row_breaks",
    "col_breaks",       "tables",
    "comments",         "charts",
    "images",           "print_area",
    "print_titles",     "pivots",
};
// The keys of the sheet's name and cells.
constexpr std::string_view kSheetDataKeys[] = {"name", "grid", "columns", "data", "table", "rows"};

std::string default_name(std::size_t index) {
    return cat("Sheet", index + 1);
}

PyResult<std::string> sheet_name(PyObject* dict, std::size_t index) {
    const Ref name = BELVO_TRY(dict_item(dict, "name"));
    if (!name) return default_name(index);
    return utf8_text(name.get());
}

PyResult<std::string> parse_tab_color(PyObject* value) {
    const write::ColorSpec color = BELVO_TRY(parse_color_value(value));
    const auto* rgb = std::get_if<write::RgbColor>(&color);
    if (!rgb) return value_error("tab_color must be an RGB colour (hex digits or {rgb})");
    return write::argb_hex_text(rgb->argb);
}

PyResult<package::SheetState> parse_visibility(PyObject* dict) {
    const Alias alias = BELVO_TRY(first_present(dict, {"visibility", "state"}));
    if (!alias.value) return package::SheetState::Visible;
    const std::string text = BELVO_TRY(utf8_text(alias.value.get()));
    if (auto state = package::sheet_state_from_text(text)) return *state;
    if (text == "veryhidden") return package::SheetState::VeryHidden;
    return value_error(cat("visibility must be visible|hidden|veryHidden; got ", text));
}

PyResult<bool> parse_rows(std::vector<RowSpec>& out, PyObject* rows, CellContext context) {
    if (!is_list(rows)) return value_error("rows must be a list of row sequences");
    const Py_ssize_t n = PyList_Size(rows);
    BELVO_CHECK(accepted(write::check_row_count(static_cast<std::uint64_t>(n))));
    bool needs_styles = false;
    context.needs_styles = &needs_styles;
    out.reserve(static_cast<std::size_t>(n));
    // The list may shrink while its cells convert; it never grows past the limit unseen.
    for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(kMaxRows); ++i) {
        const Ref items = list_item(rows, i);
        if (!items) break;
        if (!is_list(items.get())) return value_error("each row must be a list of cell values");
        const Py_ssize_t count = PyList_Size(items.get());
        BELVO_CHECK(accepted(write::check_row_cells(static_cast<std::uint64_t>(i),
                                                   static_cast<std::uint64_t>(count))));
        RowSpec row;
        row.row = static_cast<std::uint32_t>(i + 1);
        row.cells.reserve(static_cast<std::size_t>(count));
        for (Py_ssize_t j = 0; j < static_cast<Py_ssize_t>(kMaxCols); ++j) {
            const Ref item = list_item(items.get(), j);
            if (!item) break;
            BELVO_CHECK(push_cell(row, item.get(), static_cast<std::uint32_t>(j + 1), context));
        }
        if (!row.cells.empty()) out.push_back(std::move(row));
    }
    return needs_styles;
}

// Cells of two rows of one number, both ascending by column; `later` wins a column.
std::vector<write::SheetCell> merge_cells(std::vector<write::SheetCell> earlier,
                                          std::vector<write::SheetCell> later) {
    std::vector<write::SheetCell> out;
    out.reserve(earlier.size() + later.size());
    auto a = earlier.begin(), b = later.begin();
    while (a != earlier.end() || b != later.end()) {
        if (b == later.end() || (a != earlier.end() && a->col < b->col)) {
            out.push_back(std::move(*a++));
        } else {
            if (a != earlier.end() && a->col == b->col) ++a;
            out.push_back(std::move(*b++));
        }
    }
    return out;
}

// Both inputs ascending by row number.
std::vector<RowSpec> merge_rows(std::vector<RowSpec> earlier, std::vector<RowSpec> later) {
    if (earlier.empty()) return later;
    if (later.empty()) return earlier;
    std::vector<RowSpec> out;
    out.reserve(earlier.size() + later.size());
    auto a = earlier.begin(), b = later.begin();
    while (a != earlier.end() || b != later.end()) {
        if (b == later.end() || (a != earlier.end() && a->row < b->row)) {
            out.push_back(std::move(*a++));
        } else if (a == earlier.end() || b->row < a->row) {
            out.push_back(std::move(*b++));
        } else {
            a->cells = merge_cells(std::move(a->cells), std::move(b->cells));
            out.push_back(std::move(*a++));
            ++b;
        }
    }
    return out;
}

PyResult<write::SheetSpec> parse_sheet_dict(const write::WorkbookSpec& spec, PyObject* dict,
                                            std::size_t index) {
    write::SheetSpec sheet = write::new_sheet_spec_moved(BELVO_TRY(sheet_name(dict, index)));
    const SheetKeyPlace place(sheet.name);
    BELVO_CHECK(warn_unknown_keys(dict, {kSheetDataKeys, kSheetPartKeys}, ""));
    sheet.visibility = BELVO_TRY(parse_visibility(dict));
    const CellContext context{nullptr, spec.date1904, sheet.name};
    bool needs_styles = false;
    const Alias data = BELVO_TRY(first_present(dict, {"columns", "data", "table"}));
    if (data.value && data.value.get() != Py_None)
        needs_styles |= BELVO_TRY(parse_column_data(sheet.rows, data.value.get(), context));
    if (const Ref rows = BELVO_TRY(dict_item(dict, "rows")); rows && rows.get() != Py_None) {
        std::vector<RowSpec> from_rows;
        needs_styles |= BELVO_TRY(parse_rows(from_rows, rows.get(), context));
        sheet.rows = merge_rows(std::move(sheet.rows), std::move(from_rows));
    }
    const Ref formulas = BELVO_TRY(dict_item(dict, "formulas"));
    BELVO_CHECK(parse_formulas(sheet.rows, formulas.get(), spec.emit_cached_values, sheet.name));
    if (const Ref dims = BELVO_TRY(dict_item(dict, "row_dims"))) {
        BELVO_CHECK(parse_row_dims(sheet, dims.get()));
        needs_styles = true;
    }
    if (const Ref dims = BELVO_TRY(dict_item(dict, "col_dims"))) {
        BELVO_CHECK(parse_col_dims(sheet, dims.get()));
        needs_styles = true;
    }
    const Alias styles = BELVO_TRY(first_present(dict, {"cell_styles", "styles"}));
    if (styles.value && styles.value.get() != Py_None) {
        BELVO_CHECK(parse_cell_styles(sheet, styles.value.get()));
        needs_styles = true;
    }
    if (const Ref palette = BELVO_TRY(dict_item(dict, "style_palette"));
        palette && palette.get() != Py_None) {
        apply_style_palette(sheet.rows, BELVO_TRY(parse_style_palette(palette.get())));
        needs_styles = true;
    }
    needs_styles |= BELVO_TRY(parse_rule_keys(sheet, dict));
    BELVO_CHECK(parse_sheet_satellites(sheet, dict));
    BELVO_CHECK(parse_sheet_pivots(sheet, dict));
    const Alias tab = BELVO_TRY(first_present(dict, {"tab_color", "tab_color_rgb"}));
    if (tab.value && tab.value.get() != Py_None)
        sheet.tab_color = BELVO_TRY(parse_tab_color(tab.value.get()));
    BELVO_CHECK(parse_range_keys(sheet, dict));
    BELVO_CHECK(parse_layout_keys(sheet, dict));
    const Alias freeze = BELVO_TRY(first_present(dict, {"freeze_panes", "freeze_cell"}));
    if (freeze.value && freeze.value.get() != Py_None) {
        std::string text = BELVO_TRY(utf8_text(freeze.value.get()));
        BELVO_CHECK(accepted(write::check_freeze_panes(text)));
        sheet.freeze_panes = std::move(text);
    }
    sheet.has_style_input = needs_styles;
    return sheet;
}

}  // namespace

PyResult<void> prescan_grid(write::WorkbookSpec& spec, PyObject* sheets) {
    const Py_ssize_t n = PyList_Size(sheets);
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Ref entry = list_item(sheets, i);
        if (!entry) break;
        PyObject* dict = entry.get();
        if (!is_dict(dict)) continue;
        const Ref grid = BELVO_TRY(dict_item(dict, "grid"));
        if (!grid) continue;
        std::string name = BELVO_TRY(sheet_name(dict, static_cast<std::size_t>(i)));
        for (const char* key : {"columns", "data", "table", "rows"})
            if (BELVO_TRY(dict_item(dict, key)))
                return value_error("'grid' key is mutually exclusive with 'columns' and 'rows'");
        if (n != 1)
            return value_error(
                "'grid' is only supported for a single-sheet workbook; use 'columns' or 'rows' "
                "for multi-sheet workbooks");
        for (const KnownKeys keys : {KnownKeys(kGridReportedFirst), KnownKeys(kSheetPartKeys)})
            for (const std::string_view key : keys)
                if (BELVO_TRY(dict_item(dict, std::string(key).c_str())))
                    return value_error(cat("'grid' is incompatible with '", key,
                                           "'; use 'columns' or 'rows' instead"));
        BELVO_CHECK(accepted(write::check_sheet_name(name)));
        auto parsed = BELVO_TRY(parse_grid_array(std::move(name), grid.get()));
        if (!parsed)
            return value_error(
                "'grid' must be a 2-D C-contiguous NumPy array of dtype float32 or float64");
        spec.grid = std::move(*parsed);
    }
    return {};
}

PyResult<void> parse_sheets(write::WorkbookSpec& spec, PyObject* sheets) {
    write::SheetNames names;
    spec.sheets.reserve(static_cast<std::size_t>(PyList_Size(sheets)));
    for (Py_ssize_t i = 0;; ++i) {
        const Ref entry = list_item(sheets, i);
        if (!entry) break;
        if (!is_dict(entry.get()))
            return value_error(
                cat("sheets[", i, "] must be a dict, got ", BELVO_TRY(type_name(entry.get()))));
        const Ref named = BELVO_TRY(dict_item(entry.get(), "named_styles"));
        if (named && named.get() != Py_None) {
            for (write::NamedStyleSpec& style : BELVO_TRY(parse_named_styles(named.get())))
                spec.named_styles.push_back(std::move(style));
            spec.named_styles_given = true;
        }
        write::SheetSpec sheet =
            BELVO_TRY(parse_sheet_dict(spec, entry.get(), static_cast<std::size_t>(i)));
        BELVO_CHECK(accepted(names.add(sheet.name)));
        spec.sheets.push_back(std::move(sheet));
    }
    return {};
}

}  // namespace belvo::py

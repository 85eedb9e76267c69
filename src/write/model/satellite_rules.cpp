// Comments, tables, scenarios, charts and images as the writer accepts them.
#include "write/model/satellite_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <span>
#include <variant>

#include "base/file.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "package/scan/a1.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::write {

namespace {

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

std::string range_text(const CellRange& range) {
    return package::a1_cell_text(range.first_row, range.first_col) + ":" +
           package::a1_cell_text(range.last_row, range.last_col);
}

bool overlaps(const CellRange& a, const CellRange& b) {
    return a.first_row <= b.last_row && b.first_row <= a.last_row && a.first_col <= b.last_col &&
           b.first_col <= a.last_col;
}

CellRange ordered(CellRange r) {
    if (r.first_row > r.last_row) std::swap(r.first_row, r.last_row);
    if (r.first_col > r.last_col) std::swap(r.first_col, r.last_col);
    return r;
}

}  // namespace

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += cat("\\u{", static_cast<unsigned>(c), "}");
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::optional<ChartKind> parse_chart_kind(std::string_view name) {
    static constexpr std::pair<std::string_view, ChartKind> kNames[] = {
        {"bar", ChartKind::Bar},           {"bar3d", ChartKind::Bar3D},
        {"bar_3d", ChartKind::Bar3D},      {"col", ChartKind::Column},
        {"column", ChartKind::Column},     {"col3d", ChartKind::Column3D},
        {"col_3d", ChartKind::Column3D},   {"column3d", ChartKind::Column3D},
        {"line", ChartKind::Line},         {"line3d", ChartKind::Line3D},
        {"line_3d", ChartKind::Line3D},    {"area", ChartKind::Area},
        {"area3d", ChartKind::Area3D},     {"area_3d", ChartKind::Area3D},
        {"pie", ChartKind::Pie},           {"pie3d", ChartKind::Pie3D},
        {"pie_3d", ChartKind::Pie3D},      {"doughnut", ChartKind::Doughnut},
        {"donut", ChartKind::Doughnut},    {"scatter", ChartKind::Scatter},
        {"bubble", ChartKind::Bubble},     {"radar", ChartKind::Radar},
        {"stock", ChartKind::Stock},       {"surface", ChartKind::Surface},
        {"surface3d", ChartKind::Surface3D}, {"surface_3d", ChartKind::Surface3D},
    };
    const std::string lower = lower_ascii(name);
    for (const auto& [text, kind] : kNames)
        if (lower == text) return kind;
    return std::nullopt;
}

std::optional<ChartGrouping> parse_chart_grouping(std::string_view name) {
    const std::string lower = lower_ascii(name);
    if (lower == "cluster" || lower == "clustered") return ChartGrouping::Clustered;
    if (lower == "standard") return ChartGrouping::Standard;
    if (lower == "stacked") return ChartGrouping::Stacked;
    if (lower == "percent" || lower == "percentstacked" || lower == "percent_stacked")
        return ChartGrouping::PercentStacked;
    return std::nullopt;
}

WriteResult<void> check_marker_symbol(std::string_view symbol) {
    static constexpr std::string_view kSymbols[] = {"circle", "dash", "diamond", "dot",
                                                    "none",   "plus", "square",  "star",
                                                    "triangle", "x",  "auto"};
    if (std::ranges::find(kSymbols, symbol) != std::end(kSymbols)) return {};
    return refuse(cat("unknown marker symbol ", quoted_text(symbol),
                      "; expected one of circle, dash, diamond, dot, none, plus, square, star, "
                      "triangle, x, auto"));
}

namespace {

WriteResult<void> listed(std::string_view key, std::string_view text,
                         std::span<const std::string_view> allowed) {
    if (std::ranges::find(allowed, text) != allowed.end()) return {};
    std::string expected;
    for (std::string_view a : allowed)
        append(expected, expected.empty() ? "" : ", ", a);
    return refuse(cat("invalid ", key, " ", quoted_text(text), ": expected one of ", expected));
}

WriteResult<void> between(std::string_view key, std::uint32_t value, std::uint32_t low,
                          std::uint32_t high) {
    if (value >= low && value <= high) return {};
    return refuse(cat("invalid ", key, " ", value, ": expected ", low, " to ", high));
}

}  // namespace

WriteResult<void> check_legend_position(std::string_view position) {
    static constexpr std::string_view kPositions[] = {"b", "tr", "l", "r", "t"};
    return listed("chart legend_pos", position, kPositions);
}

WriteResult<void> check_chart_style(std::uint32_t style) {
    return between("chart style", style, 1, 48);
}

WriteResult<void> check_marker_size(std::uint32_t size) {
    return between("marker size", size, 2, 72);
}

WriteResult<void> check_edit_as(std::string_view edit_as) {
    static constexpr std::string_view kModes[] = {"twoCell", "oneCell", "absolute"};
    return listed("anchor edit_as", edit_as, kModes);
}

WriteResult<std::uint32_t> parse_chart_colour(std::string_view text) {
    auto colour = BELVO_TRY(parse_color_text(text));
    if (const auto* rgb = std::get_if<RgbColor>(&colour)) return rgb->argb & 0xFFFFFFu;
    return refuse(cat("series color must be hex str or {rgb: ...}; got '", text, "'"));
}

WriteResult<ImageFormat> sniff_image_format(std::string_view bytes) {
    using namespace std::string_view_literals;
    auto at = [&](std::size_t offset, std::string_view magic) {
        return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
    };
    if (at(0, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
    if (at(0, "\xFF\xD8\xFF"sv)) return ImageFormat::Jpeg;
    if (at(0, "GIF8"sv)) return ImageFormat::Gif;
    if (at(0, "BM"sv) && bytes.size() >= 26) return ImageFormat::Bmp;
    // An enhanced metafile's header record (type 1) carries its signature at byte 40.
    if (at(0, "\x01\x00\x00\x00"sv) && at(40, " EMF"sv)) return ImageFormat::Emf;
    // A placeable metafile, or a bare one whose header names memory or disk storage.
    if (at(0, "\xD7\xCD\xC6\x9A"sv) || at(0, "\x01\x00\x09\x00"sv) || at(0, "\x02\x00\x09\x00"sv))
        return ImageFormat::Wmf;
    return refuse("unsupported image format: expected png, jpeg, gif, bmp, emf or wmf magic bytes");
}

WriteResult<std::string> read_image_file(const std::string& path) {
    auto bytes = read_regular_file<std::string>(path);
    if (!bytes)
        return refuse(cat("cannot read image path ", quoted_text(path), ": ",
                          bytes.error().message()));
    return std::move(*bytes);
}

WriteResult<package::DrawingAnchorPoint> anchor_cell(std::string_view text) {
    const auto cell = package::parse_cell_ref_strict(text);
    if (!cell)
        return refuse(cat("anchor cell must be an A1 cell reference; got ", quoted_text(text)));
    return package::DrawingAnchorPoint{.col = cell->col, .row = cell->row};
}

namespace {

std::optional<std::int64_t> decimal_i64(std::string_view text) {
    text = trim_white_space(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    constexpr std::uint64_t kMagnitudeLimit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (!is_ascii_digit(c) || magnitude > kMagnitudeLimit / 10) return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (magnitude > kMagnitudeLimit - (negative ? 0 : 1)) return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - magnitude)
                    : static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> parse_offset_text(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos)
        return std::nullopt;
    const auto a = decimal_i64(text.substr(0, comma));
    const auto b = decimal_i64(text.substr(comma + 1));
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

WriteResult<std::int64_t> centimetres_to_emu(std::string_view key, double cm) {
    const double emu = std::round(cm * 360000.0);
    // 2^63 itself is out of range; the largest double below it is not.
    if (!std::isfinite(emu) || std::fabs(emu) >= 9223372036854775808.0)
        return refuse(cat("anchor ", key, " must be a finite size in centimetres; got ", cm));
    return static_cast<std::int64_t>(emu);
}

WriteResult<void> CommentList::add(std::string_view ref, std::string_view author,
                                   std::string text) {
    const auto cell = package::parse_cell_ref_strict(ref);
    if (!cell)
        return refuse(cat("comment ref must be an A1 cell reference; got ", quoted_text(ref)));
    if (!cells_.insert(std::uint64_t{cell->row} << 32 | cell->col).second)
        return refuse(
            cat("two comments on cell ", package::a1_cell_text(cell->row, cell->col)));
    const auto next = static_cast<std::uint32_t>(comments_.authors.size());
    const auto [at, added] = authors_.try_emplace(std::string(author), next);
    if (added) comments_.authors.emplace_back(author);
    comments_.comments.push_back({std::move(text), *cell, at->second});
    return {};
}

package::LegacyComments CommentList::finish() && {
    return std::move(comments_);
}

WriteResult<CellRange> table_range(std::string_view name, std::string_view ref) {
    const auto range = package::parse_a1_reference(ref);
    if (!range)
        return refuse(cat("table '", name, "': ref must be an A1 range; got ", quoted_text(ref)));
    return *range;
}

WriteResult<void> check_totals_function(std::string_view table, std::string_view function) {
    static constexpr std::string_view kFunctions[] = {"none",  "sum",       "min",    "max",
                                                      "average", "count",   "countNums",
                                                      "stdDev", "var",      "custom"};
    if (std::ranges::find(kFunctions, function) != std::end(kFunctions)) return {};
    return refuse(cat("table '", table, "': unknown totals_row_function ", quoted_text(function),
                      "; expected one of none, sum, min, max, average, count, countNums, stdDev, "
                      "var, custom"));
}

WriteResult<void> check_scenario_cell(std::string_view scenario, std::string_view ref) {
    if (package::parse_cell_ref_strict(ref)) return {};
    return refuse(cat("scenario '", scenario, "': cell ref must be an A1 cell reference; got ",
                      quoted_text(ref)));
}

namespace {

// Letters (any non-ASCII character counts as one), digits, '_', '.', '\'; it starts with a
// letter, '_' or '\' and may not read as a cell reference in either notation.
WriteResult<void> check_table_name(std::string_view name) {
    auto bad = [&](std::string_view why) {
        return refuse(cat("table name ", quoted_text(name), " is not valid: ", why));
    };
    if (name.empty()) return bad("it is empty");
    if (std::ranges::count_if(name, [](char c) { return !is_utf8_continuation(c); }) > 255)
        return bad("it is longer than 255 characters");
    const unsigned char first = static_cast<unsigned char>(name.front());
    if (!(is_ascii_letter(name.front()) || first >= 0x80 || first == '_' || first == '\\'))
        return bad("it must start with a letter, '_' or '\\'");
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!(is_ascii_letter(c) || is_ascii_digit(c) || u >= 0x80 || c == '_' || c == '.' ||
              c == '\\'))
            return bad("it may hold only letters, digits, '_', '.' and '\\'");
    }
    const std::string lower = lower_ascii(name);
    if (lower == "r" || lower == "c") return bad("it reads as a row or column reference");
    if (package::parse_cell_ref_strict(name)) return bad("it reads as a cell reference");
    // R1C1 forms: R<digits>, C<digits>, R<digits>C<digits>.
    auto r1c1 = [&] {
        std::size_t i = 0;
        auto digits = [&] {
            const std::size_t start = i;
            while (i < lower.size() && is_ascii_digit(lower[i]))
                ++i;
            return i > start;
        };
        if (i < lower.size() && lower[i] == 'r') {
            ++i;
            const bool row = digits();
            if (i == lower.size()) return row;
            if (lower[i] != 'c') return false;
            ++i;
            digits();
            return i == lower.size();
        }
        if (i < lower.size() && lower[i] == 'c') {
            ++i;
            return digits() && i == lower.size();
        }
        return false;
    };
    if (r1c1()) return bad("it reads as a cell reference");
    return {};
}

// Rows ascend by number and the cells of a row by column, so both are found by halving: a
// table as wide as the grid over a sheet of many rows looks each header cell up in steps.
RowSpec* find_row(std::vector<RowSpec>& rows, std::uint32_t number) {
    const auto at = std::ranges::lower_bound(rows, number, {}, &RowSpec::row);
    return at != rows.end() && at->row == number ? &*at : nullptr;
}

RowSpec& row_for(std::vector<RowSpec>& rows, std::uint32_t number) {
    const auto at = std::ranges::lower_bound(rows, number, {}, &RowSpec::row);
    if (at != rows.end() && at->row == number) return *at;
    RowSpec row;
    row.row = number;
    return *rows.insert(at, std::move(row));
}

SheetCell* find_cell(RowSpec* row, std::uint32_t col) {
    if (row == nullptr) return nullptr;
    const auto at = std::ranges::lower_bound(row->cells, col, {}, &SheetCell::col);
    return at != row->cells.end() && at->col == col ? &*at : nullptr;
}

// Column names from the header cells, or the given names checked against them and written
// into those left empty.
WriteResult<void> settle_header(SheetSpec& sheet, package::TableDef& table) {
    const CellRange& ref = table.ref;
    const std::string& name = table.name;
    const std::uint32_t width = ref.last_col - ref.first_col + 1;
    const std::uint32_t height = ref.last_row - ref.first_row + 1;
    const std::uint32_t needed = 2 + (table.totals_row_count != 0 ? 1 : 0);
    if (height < needed)
        return refuse(cat("table '", name, "': ref ", range_text(ref), " needs a header row",
                          table.totals_row_count != 0 ? ", a data row and a totals row"
                                                      : " and at least one data row"));
    const std::uint32_t header_row = ref.first_row + 1;  // 1-based
    if (table.columns.empty()) {
        RowSpec* row = find_row(sheet.rows, header_row);
        for (std::uint32_t c = 0; c < width; ++c) {
            const SheetCell* cell = find_cell(row, ref.first_col + c + 1);
            const auto* text = cell ? std::get_if<cell::Text>(&cell->value) : nullptr;
            if (text == nullptr)
                return refuse(cat("table '", name, "': header cell ",
                                  package::a1_cell_text(ref.first_row, ref.first_col + c),
                                  " holds no text; give the column names in 'columns'"));
            table.columns.push_back({std::string(text->text.view()), {}, {}, {}});
        }
    }
    if (table.columns.size() != width)
        return refuse(cat("table '", name, "' has ", table.columns.size(), " columns but its ref ",
                          range_text(ref), " is ", width, " columns wide"));
    std::set<std::string, std::less<>> seen;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const std::string& column = table.columns[i].name;
        if (column.empty())
            return refuse(cat("table '", name, "': column ", i + 1, " has an empty name"));
        if (!seen.insert(fold_case(column)).second)
            return refuse(cat("table '", name, "': column name ", quoted_text(column),
                              " is repeated"));
    }
    RowSpec& row = row_for(sheet.rows, header_row);
    for (std::uint32_t c = 0; c < width; ++c) {
        const std::string& column = table.columns[c].name;
        SheetCell* cell = find_cell(&row, ref.first_col + c + 1);
        if (cell == nullptr || std::holds_alternative<cell::Empty>(cell->value)) {
            if (cell == nullptr) {
                SheetCell added;
                added.col = ref.first_col + c + 1;
                const auto at = std::ranges::lower_bound(row.cells, added.col, {}, &SheetCell::col);
                cell = &*row.cells.insert(at, std::move(added));
            }
            cell->value = cell::Text{CellString(column)};
            continue;
        }
        const auto* text = std::get_if<cell::Text>(&cell->value);
        if (text == nullptr || text->text.view() != column)
            return refuse(cat("table '", name, "': header cell ",
                              package::a1_cell_text(ref.first_row, ref.first_col + c),
                              " must hold the column name ", quoted_text(column)));
    }
    return {};
}

// The SUBTOTAL function number of a totals-row function (the variant that skips hidden
// rows, as a table's totals row uses); none for "none" and "custom", which have no formula.
std::optional<std::uint32_t> subtotal_number(std::string_view function) {
    static constexpr std::pair<std::string_view, std::uint32_t> kNumbers[] = {
        {"average", 101}, {"countNums", 102}, {"count", 103}, {"max", 104},
        {"min", 105},     {"stdDev", 107},    {"sum", 109},   {"var", 110},
    };
    for (const auto& [name, number] : kNumbers)
        if (name == function) return number;
    return std::nullopt;
}

// The totals row's cells: each column's label, or the formula its function names over the
// column's data rows. A cell the caller filled keeps its value.
void fill_totals_row(SheetSpec& sheet, const package::TableDef& table) {
    const CellRange& ref = table.ref;
    const std::uint32_t totals_row = ref.last_row + 1;  // 1-based
    for (std::uint32_t c = 0; c < table.columns.size(); ++c) {
        const package::TableColumnDef& column = table.columns[c];
        const std::optional<std::uint32_t> number =
            column.totals_row_function ? subtotal_number(*column.totals_row_function)
                                       : std::nullopt;
        if (!number && !column.totals_row_label) continue;
        RowSpec& row = row_for(sheet.rows, totals_row);
        const std::uint32_t col = ref.first_col + c + 1;
        SheetCell* cell = find_cell(&row, col);
        if (cell != nullptr && !std::holds_alternative<cell::Empty>(cell->value)) continue;
        if (cell == nullptr) {
            SheetCell added;
            added.col = col;
            const auto at = std::ranges::lower_bound(row.cells, col, {}, &SheetCell::col);
            cell = &*row.cells.insert(at, std::move(added));
        }
        if (number) {
            const CellRange data{ref.first_row + 1, ref.first_col + c, ref.last_row - 1,
                                 ref.first_col + c};
            cell->value =
                cell::Formula{cat("SUBTOTAL(", *number, ",",
                                  package::a1_cell_text(data.first_row, data.first_col), ":",
                                  package::a1_cell_text(data.last_row, data.last_col), ")"),
                              NormalFormula{},
                              {}};
        } else {
            cell->value = cell::Text{CellString(*column.totals_row_label)};
        }
    }
}

}  // namespace

WriteResult<void> settle_tables(WorkbookSpec& spec) {
    std::set<std::string, std::less<>> defined;
    for (const package::WorkbookDefinedName& d : spec.defined_names)
        defined.insert(fold_case(d.name));
    std::set<std::string, std::less<>> tables;
    for (SheetSpec& sheet : spec.sheets) {
        for (std::size_t i = 0; i < sheet.tables.size(); ++i) {
            package::TableDef& table = sheet.tables[i];
            table.ref = ordered(table.ref);
            if (auto r = check_table_name(table.name); !r) return r;
            const std::string folded = fold_case(table.name);
            if (defined.contains(folded))
                return refuse(cat("table name ", quoted_text(table.name),
                                  " is already used by a defined name"));
            if (!tables.insert(folded).second)
                return refuse(cat("table name ", quoted_text(table.name),
                                  " is used by two tables"));
            for (std::size_t j = 0; j < i; ++j)
                if (overlaps(table.ref, sheet.tables[j].ref))
                    return refuse(cat("table '", table.name, "' overlaps table '",
                                      sheet.tables[j].name, "' on sheet '", sheet.name, "'"));
            for (const CellRange& merge : sheet.merges)
                if (overlaps(table.ref, ordered(merge)))
                    return refuse(cat("table '", table.name, "' overlaps merged range ",
                                      range_text(ordered(merge)), " on sheet '", sheet.name, "'"));
            if (auto r = settle_header(sheet, table); !r) return r;
            if (table.totals_row_count != 0) fill_totals_row(sheet, table);
        }
    }
    return {};
}

}  // namespace belvo::write

// The worksheet part. One emitter writes the text in schema order and hands the buffer to a
// sink at three points (after the head, at row boundaries, at the end): the buffered road's
// sink keeps everything, the streaming road's sink moves the text into the open archive
// entry, so the two roads cannot drift apart.
#include "write/sheet/worksheet.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/grid.hpp"
#include "base/internal_error.hpp"
#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "package/vocab/namespaces.hpp"
#include "package/vocab/relationship_types.hpp"
#include "package/vocab/sheet_view.hpp"
#include "write/model/grid_rules.hpp"
#include "write/sheet/cell_xml.hpp"
#include "write/sheet/page_elements.hpp"
#include "write/sheet/range_elements.hpp"
#include "write/sheet/satellite_xml.hpp"
#include "write/sheet/satellites.hpp"
#include "write/xml/xml_element.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNs = package::xmlns::kSpreadsheetMain;
constexpr std::string_view kRelNs = package::xmlns::kOfficeRelationships;
constexpr std::string_view kPlainView =
    "<sheetViews><sheetView workbookViewId=\"0\"><selection activeCell=\"A1\" "
    "sqref=\"A1\"/></sheetView></sheetViews>";

// The streaming sink moves text out once this much has gathered at a row boundary: small
// enough to bound the buffer, large enough that a row is not one entry write each.
constexpr std::size_t kStreamFlushBytes = std::size_t{64} << 10;

// Rows are rendered on the pool in blocks of about this many cells (a few hundred KiB of
// text), one block per worker at a time, and appended in row order: the text is the same
// as a sequential pass, and besides the buffer only one block per worker is held. Sheets
// under two blocks are rendered on the calling thread, where the pool would only add cost.
constexpr std::size_t kBlockCells = 16384;

// Appends the text of items [0, count) in order; `render(out, first, last)` writes items
// [first, last) and may run on any worker; `block_end(first)` is the end of the block
// that starts at `first`. `flush` follows each block, as it follows each row elsewhere.
template <class BlockEnd, class Render, class Flush>
WriteResult<void> emit_blocks(std::size_t count, BlockEnd&& block_end, Render&& render,
                              std::string& buf, Flush& flush) {
    const std::size_t workers = pool_size();
    std::vector<std::string> blocks(workers);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t next = 0; next < count;) {
        ranges.clear();
        while (ranges.size() < workers && next < count) {
            const std::size_t end = block_end(next);
            ranges.emplace_back(next, end);
            next = end;
        }
        parallel_for(ranges.size(), [&](std::size_t i) {
            // Filled through a local: neighbouring string headers share a cache line, and
            // every append writes its header's size.
            std::string out = std::move(blocks[i]);
            out.clear();
            render(out, ranges[i].first, ranges[i].second);
            blocks[i] = std::move(out);
        });
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            buf.append(blocks[i]);
            if (auto r = flush(buf, false); !r) return r;
        }
    }
    return {};
}

std::uint64_t cell_count(const SheetSpec& sheet) {
    std::uint64_t cells = 0;
    for (const RowSpec& row : sheet.rows)
        cells += row.cells.size();
    return cells;
}

void intern_sheet_texts(const SheetSpec& sheet, SharedStringTable& table) {
    for (const RowSpec& row : sheet.rows) {
        for (const SheetCell& cell : row.cells) {
            if (const auto* text = std::get_if<cell::Text>(&cell.value))
                intern_shared_string(table, truncate_cell_text(text->text));
        }
    }
}

// The rows of sheetData. A sheet large enough for the pool has its texts interned first,
// in the order a sequential pass meets them, so the table numbers them alike either way
// and the blocks only look them up.
template <class Flush>
WriteResult<void> emit_rows(const SheetSpec& sheet, const RowWriteOptions& options,
                            SharedStringTable& table, std::string& buf, Flush& flush) {
    if (pool_size() < 2 || cell_count(sheet) < 2 * kBlockCells) {
        for (const RowSpec& row : sheet.rows) {
            write_row_xml(buf, row, options, table);
            if (auto r = flush(buf, false); !r) return r;
        }
        return {};
    }
    if (options.shared_strings && !options.lookup_only) intern_sheet_texts(sheet, table);
    RowWriteOptions lookup = options;
    lookup.lookup_only = true;
    const std::vector<RowSpec>& rows = sheet.rows;
    auto block_end = [&](std::size_t first) {
        std::size_t cells = 0, end = first;
        // A row without cells still writes text, so it counts as one.
        while (end < rows.size() && cells < kBlockCells)
            cells += std::max<std::size_t>(rows[end++].cells.size(), 1);
        return end;
    };
    auto render = [&](std::string& out, std::size_t first, std::size_t last) {
        for (std::size_t r = first; r < last; ++r)
            write_row_xml(out, rows[r], lookup, table);
    };
    return emit_blocks(rows.size(), block_end, render, buf, flush);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b
               ? std::numeric_limits<std::uint64_t>::max()
               : a * b;
}

bool declares_relationships(const SheetSpec& sheet) {
    return !sheet.comments.comments.empty() || !sheet.tables.empty() || !sheet.charts.empty() ||
           !sheet.images.empty() ||
           std::ranges::any_of(sheet.hyperlinks.links, [](const package::HyperlinkEntry& h) {
               return h.target.has_value();
           });
}

void write_sheet_pr(std::string& out, const SheetSpec& sheet) {
    out.append("<sheetPr");
    attr_if(out, "codeName", sheet.code_name);
    out.push_back('>');
    if (sheet.tab_color) {
        out.append("<tabColor");
        attr(out, "rgb", sheet.tab_color->size() == 6 ? "00" + *sheet.tab_color : *sheet.tab_color);
        out.append("/>");
    }
    out.append("<outlinePr summaryBelow=\"1\" summaryRight=\"1\"/>");
    out.append(sheet.page_setup && sheet.page_setup->fit_to_page.value_or(false)
                   ? "<pageSetUpPr fitToPage=\"1\"/>"
                   : "<pageSetUpPr/>");
    out.append("</sheetPr>");
}

std::string dimension_text(const SheetSpec& sheet) {
    if (sheet.dimension_ref) return *sheet.dimension_ref;
    bool any = false;
    std::uint32_t first_row = 0, last_row = 0;
    std::uint32_t first_col = std::numeric_limits<std::uint32_t>::max(), last_col = 0;
    for (const RowSpec& row : sheet.rows) {
        if (row.cells.empty() && !row.height && !row.style && !row.hidden) continue;
        first_row = any ? std::min(first_row, row.row) : row.row;
        last_row = any ? std::max(last_row, row.row) : row.row;
        any = true;
        if (row.cells.empty()) {
            first_col = std::min(first_col, 1u);
            last_col = std::max(last_col, 1u);
        }
        // Cells ascend within a row, so its ends bound its columns.
        if (!row.cells.empty()) {
            first_col = std::min(first_col, row.cells.front().col);
            last_col = std::max(last_col, row.cells.back().col);
        }
    }
    if (!any) return "A1";
    return write_range_ref(first_row, first_col, last_row, last_col);
}

void write_sheet_views(std::string& out, const SheetSpec& sheet) {
    const auto freeze = sheet.freeze_panes ? parse_cell_text(*sheet.freeze_panes)
                                           : std::unexpected(CellTextFault::Malformed);
    if (!freeze || (freeze->row == 0 && freeze->col == 0)) {
        out.append(kPlainView);
        return;
    }
    // The frozen columns and rows are those before the first unfrozen cell.
    const auto [row, col] = *freeze;
    out.append("<sheetViews><sheetView workbookViewId=\"0\"><pane");
    if (col >= 1) attr_unsigned(out, "xSplit", col);
    if (row >= 1) attr_unsigned(out, "ySplit", row);
    attr(out, "topLeftCell", *sheet.freeze_panes);
    const package::PaneName active = package::frozen_active_pane(col >= 1, row >= 1);
    attr(out, "activePane", package::pane_name_text(active));
    attr(out, "state", package::pane_state_text(package::PaneState::Frozen));
    out.append("/>");
    // A pane frozen both ways has three quadrants that scroll; each keeps a selection.
    auto selection = [&](package::PaneName pane, bool holds_cursor) {
        out.append("<selection");
        attr(out, "pane", package::pane_name_text(pane));
        out.append(holds_cursor ? " activeCell=\"A1\" sqref=\"A1\"/>" : "/>");
    };
    if (active == package::PaneName::BottomRight) {
        selection(package::PaneName::TopRight, false);
        selection(package::PaneName::BottomLeft, false);
    }
    selection(active, true);
    out.append("</sheetView></sheetViews>");
}

void write_sheet_format_pr(std::string& out, const SheetSpec& sheet) {
    out.append("<sheetFormatPr");
    const package::SheetFormat& format = sheet.sheet_format;
    attr_unsigned(out, "baseColWidth",
                  format.base_col_width.value_or(package::kDefaultBaseColWidth));
    attr_number(out, "defaultRowHeight",
                format.default_row_height.value_or(package::kDefaultRowHeight));
    if (format.default_col_width) attr_number(out, "defaultColWidth", *format.default_col_width);
    out.append("/>");
}

// The whole worksheet text. `flush(buffer, force)` may move the buffer's text out: forced
// after the head and at the end, left to the sink's judgement after each row.
template <class Flush>
WriteResult<void> emit_worksheet(const SheetSpec& sheet, const SheetSatelliteRefs& satellites,
                                 const RowWriteOptions& options, SharedStringTable& table,
                                 std::string& buf, Flush&& flush) {
    write_worksheet_root(buf, declares_relationships(sheet));
    write_sheet_pr(buf, sheet);
    buf.append("<dimension");
    attr(buf, "ref", dimension_text(sheet));
    buf.append("/>");
    write_sheet_views(buf, sheet);
    write_sheet_format_pr(buf, sheet);
    write_cols_xml(buf, sheet.col_dims);
    buf.append("<sheetData>");
    if (auto r = flush(buf, true); !r) return r;
    if (auto r = emit_rows(sheet, options, table, buf, flush); !r) return r;
    buf.append("</sheetData>");
    write_sheet_elements(buf, sheet);
    write_satellite_elements(buf, satellites);
    buf.append("</worksheet>");
    return flush(buf, true);
}

// The satellites' parts into `output` and the references the worksheet carries to them.
SheetSatelliteRefs settle_satellites(SheetRenderOutput& output, const SheetSpec& sheet,
                                     SheetPartCounters& counters, WriteFeatures features,
                                     const MediaRegistry* media) {
    // Hyperlink targets come first: the hyperlinks element refers to them as rId1, rId2, ….
    std::vector<SheetRelationship> relationships;
    for (const std::string& target : sheet.hyperlinks.targets)
        relationships.push_back(
            {package::relationship_type::office(package::relationship_type::kHyperlink), target,
             "External"});
    SheetSatelliteRefs refs =
        plan_sheet_satellites(output, relationships, sheet, counters, features, media);
    if (!relationships.empty())
        output.relationships = write_sheet_relationships_xml(relationships);
    return refs;
}

auto keep_all() {
    return [](std::string&, bool) -> WriteResult<void> { return {}; };
}

auto into_entry(package::StreamingZipWriter& zip) {
    return [&zip](std::string& buf, bool always) -> WriteResult<void> {
        if (buf.empty() || (!always && buf.size() < kStreamFlushBytes)) return {};
        auto r = zip.write_stream_entry(buf);
        buf.clear();
        return r;
    };
}

auto into_part(package::ZipPartBuilder& part) {
    return [&part](std::string& buf, bool always) -> WriteResult<void> {
        if (buf.empty() || (!always && buf.size() < kStreamFlushBytes)) return {};
        part.write(buf);
        buf.clear();
        return {};
    };
}

template <class Flush>
WriteResult<void> emit_grid(const GridSpec& grid, std::string& buf, Flush&& flush) {
    ensure(grid.values.size() == std::uint64_t{grid.rows} * grid.cols,
           "grid values do not match its shape");
    buf.append(kDeclaration);
    buf.append("<worksheet xmlns=\"").append(kMainNs).append("\">");
    buf.append(
        "<sheetPr><outlinePr summaryBelow=\"1\" summaryRight=\"1\"/><pageSetUpPr/></sheetPr>");
    buf.append("<dimension ref=\"");
    buf.append(grid.rows != 0 && grid.cols != 0 ? write_range_ref(1, 1, grid.rows, grid.cols)
                                                : std::string("A1"));
    buf.append("\"/>");
    buf.append(kPlainView);
    buf.append("<sheetFormatPr baseColWidth=\"8\" defaultRowHeight=\"15\"/><sheetData>");
    if (auto r = flush(buf, true); !r) return r;
    // Rows are 0-based here, 1-based in the text.
    auto render = [&grid](std::string& out, std::size_t first, std::size_t last) {
        const double* v = grid.values.data() + first * grid.cols;
        for (std::size_t r = first + 1; r <= last; ++r) {
            out.append("<row r=\"");
            write_decimal(out, r);
            out.append("\">");
            for (std::uint32_t c = 1; c <= grid.cols; ++c, ++v) {
                if (std::isnan(*v)) continue;
                write_cell_start(out, static_cast<std::uint32_t>(r), c);
                write_cell_rest(out, cell::Number{*v}, CellTextOptions{});
            }
            out.append("</row>");
        }
    };
    const std::size_t block_rows = std::max<std::size_t>(kBlockCells / std::max(grid.cols, 1u), 1);
    if (pool_size() < 2 || grid.values.size() < 2 * kBlockCells) {
        for (std::size_t r = 0; r < grid.rows; ++r) {
            render(buf, r, r + 1);
            if (auto res = flush(buf, false); !res) return res;
        }
    } else {
        auto block_end = [&](std::size_t first) {
            return std::min<std::size_t>(first + block_rows, grid.rows);
        };
        if (auto res = emit_blocks(grid.rows, block_end, render, buf, flush); !res) return res;
    }
    buf.append("</sheetData>");
    write_default_page_margins(buf);
    buf.append("</worksheet>");
    return flush(buf, true);
}

}  // namespace

void write_worksheet_root(std::string& out, bool declare_relationships_ns) {
    out.append(kDeclaration);
    out.append("<worksheet xmlns=\"").append(kMainNs).push_back('"');
    if (declare_relationships_ns) out.append(" xmlns:r=\"").append(kRelNs).push_back('"');
    out.push_back('>');
}

std::string write_sheet_relationships_xml(std::span<const SheetRelationship> relationships) {
    std::string out;
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    out.append("<Relationships xmlns=\"");
    out.append(package::xmlns::kPackageRelationships);
    out.append("\">");
    std::uint64_t k = 0;
    for (const SheetRelationship& rel : relationships) {
        ++k;
        out.append("<Relationship");
        attr(out, "Id", rel.id ? *rel.id : cat("rId", k));
        attr(out, "Type", rel.type);
        attr(out, "Target", rel.target);
        attr_if(out, "TargetMode", rel.target_mode);
        out.append("/>");
    }
    out.append("</Relationships>");
    return out;
}

void render_worksheet(SheetRenderOutput& output, const SheetSpec& sheet,
                      const RowWriteOptions& options, SharedStringTable& table,
                      SheetPartCounters& counters, WriteFeatures features, std::string& buffer,
                      const MediaRegistry* media) {
    buffer.clear();
    const SheetSatelliteRefs satellites =
        settle_satellites(output, sheet, counters, features, media);
    const std::uint64_t cells = cell_count(sheet);
    const std::uint64_t hint = saturating_add(saturating_mul(cells, 48), 1024);
    buffer.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(hint, buffer.max_size())));
    (void)emit_worksheet(sheet, satellites, options, table, buffer, keep_all());
}

void render_worksheet_part(SheetRenderOutput& output, package::ZipPartBuilder& part,
                           const SheetSpec& sheet, const RowWriteOptions& options,
                           SharedStringTable& table, SheetPartCounters& counters,
                           WriteFeatures features, std::string& buffer,
                           const MediaRegistry* media) {
    buffer.clear();
    const SheetSatelliteRefs satellites =
        settle_satellites(output, sheet, counters, features, media);
    (void)emit_worksheet(sheet, satellites, options, table, buffer, into_part(part));
}

WriteResult<void> stream_worksheet(SheetRenderOutput& output, package::StreamingZipWriter& zip,
                                   std::string_view entry_name, const SheetSpec& sheet,
                                   const RowWriteOptions& options, SharedStringTable& table,
                                   SheetPartCounters& counters, WriteFeatures features,
                                   std::string& buffer, const MediaRegistry* media) {
    buffer.clear();
    const SheetSatelliteRefs satellites =
        settle_satellites(output, sheet, counters, features, media);
    if (auto r = zip.start_stream_entry(entry_name, 8); !r) return r;
    RowWriteOptions interning = options;
    interning.lookup_only = false;
    if (auto r = emit_worksheet(sheet, satellites, interning, table, buffer, into_entry(zip)); !r)
        return r;
    return zip.finish_stream_entry();
}

void render_grid_part(package::ZipPartBuilder& part, const GridSpec& grid, std::string& buffer) {
    buffer.clear();
    (void)emit_grid(grid, buffer, into_part(part));
}

WriteResult<void> render_minimal_worksheet(package::StreamingZipWriter& zip, const GridSpec& grid,
                                           std::string& buffer) {
    buffer.clear();
    return emit_grid(grid, buffer, into_entry(zip));
}

bool sheet_rows_normalized(const SheetSpec& sheet) {
    std::uint32_t previous_row = 0;
    for (const RowSpec& row : sheet.rows) {
        if (row.row <= previous_row) return false;
        previous_row = row.row;
        std::uint32_t previous_col = 0;
        for (const SheetCell& cell : row.cells) {
            if (cell.col <= previous_col) return false;
            previous_col = cell.col;
        }
    }
    return true;
}

namespace {

// Later cells win per column; the sort is stable, so "later" is input order.
void normalize_cells(std::vector<SheetCell>& cells) {
    std::ranges::stable_sort(cells, {}, &SheetCell::col);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (kept > 0 && cells[kept - 1].col == cells[i].col) {
            cells[kept - 1] = std::move(cells[i]);
        } else {
            if (kept != i) cells[kept] = std::move(cells[i]);
            ++kept;
        }
    }
    cells.resize(kept);
}

void merge_row_into(RowSpec& into, RowSpec&& later) {
    if (later.height) {
        into.height = later.height;
        into.custom_height = later.custom_height;
    }
    if (later.style) into.style = later.style;
    if (later.hidden) into.hidden = later.hidden;
    for (SheetCell& cell : later.cells)
        into.cells.push_back(std::move(cell));
}

}  // namespace

void normalize_sheet_rows(SheetSpec& sheet) {
    if (sheet_rows_normalized(sheet)) return;
    std::ranges::stable_sort(sheet.rows, {}, &RowSpec::row);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sheet.rows.size(); ++i) {
        if (kept > 0 && sheet.rows[kept - 1].row == sheet.rows[i].row) {
            merge_row_into(sheet.rows[kept - 1], std::move(sheet.rows[i]));
        } else {
            if (kept != i) sheet.rows[kept] = std::move(sheet.rows[i]);
            ++kept;
        }
    }
    sheet.rows.resize(kept);
    for (RowSpec& row : sheet.rows)
        normalize_cells(row.cells);
}

}  // namespace belvo::write

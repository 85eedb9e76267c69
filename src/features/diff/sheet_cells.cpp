// The rows and cells of a worksheet body as the cell diff compares them.
#include "features/diff/sheet_cells.hpp"

#include <limits>

#include "base/grid.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/sheet_walk.hpp"

namespace belvo::features {

namespace {

using package::PackageError;
using package::PackageResult;
constexpr std::size_t npos = std::string_view::npos;

// A row's number, saturating past 32 bits; none for text that is no number.
std::optional<std::uint32_t> row_number(std::string_view r) {
    const auto n = package::parse_row_attribute(r, {.zero = true, .past_grid = true});
    if (n) return *n;
    if (n.error() == package::RowFault::Beyond) return std::numeric_limits<std::uint32_t>::max();
    return std::nullopt;
}

// Whether a row's close tag stands after `lt`, where the tag walk reads one.
bool row_closes_after(std::string_view part, std::size_t lt) {
    package::TagWalk walk(part, lt, package::Branches::EveryTag);
    while (const auto tag = walk.next())
        if (tag->close && tag->ended && tag->local == "row") return true;
    return false;
}

std::uint32_t following(std::uint32_t index) {
    return index == std::numeric_limits<std::uint32_t>::max() ? index : index + 1;
}

PackageError format(const char* message) {
    return PackageError::format(message);
}

}  // namespace

// Looks for the next row; cells outside rows and stray row closes are passed over.
struct DiffSheetReader::Seek {
    DiffSheetReader& reader;
    bool row(const package::SheetRowTag& tag) {
        reader.pending_row_ = tag;
        return false;
    }
    bool cell_start(const package::SheetCellTag&) {
        reader.in_cell_ = true;
        return true;
    }
    bool cell(const package::SheetCellTag&) {
        reader.in_cell_ = false;
        return true;
    }
};

// Gathers the cells of the open row up to its close, the next row or the first faulty cell.
struct DiffSheetReader::Gather {
    DiffSheetReader& reader;
    bool closed = false;
    bool row(const package::SheetRowTag& tag) {
        // A row that starts before the one before it closed ends that one.
        reader.pending_row_ = tag;
        closed = true;
        return false;
    }
    bool cell_start(const package::SheetCellTag& tag) {
        reader.in_cell_ = true;
        reader.cell_lt_ = tag.lt;
        return true;
    }
    bool cell(const package::SheetCellTag& tag) {
        reader.in_cell_ = false;
        return reader.add_cell(tag);
    }
    // The two short shapes, nearly every cell, taken as the general walk would take them.
    package::Take short_cell(const package::ValueCell& c) {
        // A '>' inside a quoted value ends the short shape but not the tag: the general walk
        // reads that cell.
        const std::size_t attrs = c.gt - c.attrs.size();
        package::CellHead head;
        const auto end = package::read_cell_head(reader.part_, attrs, head, reader.head_text_);
        if (!end || end->gt != c.gt || end->self_closing != c.self_closing)
            return package::Take::Declined;
        package::SheetCellTag tag;
        tag.lt = attrs - 2;
        tag.attrs = c.attrs;
        tag.r = head.r;
        tag.t = head.t;
        tag.s = head.s;
        tag.self_closing = c.self_closing;
        tag.has_value = !c.self_closing;
        tag.value = c.value;
        return reader.add_cell(tag) ? package::Take::Taken : package::Take::Stop;
    }
    bool row_end() {
        closed = true;
        return false;
    }
};

std::optional<std::uint32_t> numbered_row_at(std::string_view part, std::size_t lt) {
    if (!package::ends_tag_name(part, lt + 4) || lt + 4 >= part.size()) return std::nullopt;
    std::optional<package::RawText> r;
    const auto end =
        package::walk_attributes(part, lt + 4, [&](std::string_view name, package::RawText v) {
            if (name == "r") r = v;
        });
    if (!end || !r) return std::nullopt;
    std::string scratch;
    const auto number = row_number(package::attr_value_text(*r, scratch));
    if (!number) return std::nullopt;
    return *number == 0 ? 0 : *number - 1;
}

PackageResult<DiffSheetReader> DiffSheetReader::open(std::string_view part, std::size_t limit) {
    const auto body = package::sheet_data_body(part);
    if (!body) return std::unexpected(format("unclosed <sheetData"));
    DiffSheetReader reader(part, limit);
    if (!*body) {
        if (!package::sheet_data_start(part))
            return std::unexpected(format("missing <sheetData> in worksheet"));
        reader.done_ = true;
        return reader;
    }
    reader.walk_.start_at(**body);
    return reader;
}

DiffSheetReader DiffSheetReader::open_at(std::string_view part, std::size_t lt,
                                         std::size_t limit) {
    DiffSheetReader reader(part, limit);
    reader.walk_.start_at(lt);
    return reader;
}

package::PackageError DiffSheetReader::malformed() const {
    return PackageError::format(
        package::not_wellformed_message("worksheet", walk_.malformed().text(part_)));
}

void DiffSheetReader::stop_at_limit() {
    done_ = true;
    reached_limit_ = walk_.stopped_at() == limit_;
}

// What the end of the part cut off. Outside every row: a row's start tag fails the read;
// anything else only ends it. Inside the row gathered: a cell's content or start tag fails
// that cell when the row's close follows it (an error after its cells); anything else
// fails the row.
std::optional<PackageError> DiffSheetReader::cut_off(bool in_row) {
    const std::size_t lt = in_cell_ ? cell_lt_ : part_.rfind('<');
    const std::string_view name =
        lt == npos ? std::string_view() : package::xml_tag_name(part_, lt).local;
    if (!in_row) {
        if (!in_cell_ && name == "row") return format("unclosed <row open tag in sheet XML");
        return std::nullopt;
    }
    if ((in_cell_ || name == "c") && row_closes_after(part_, lt)) {
        cell_error_ =
            format(in_cell_ ? "unclosed </c> in sheet XML" : "unclosed <c open tag in sheet XML");
        return std::nullopt;
    }
    return format("unclosed </row> in sheet XML");
}

bool DiffSheetReader::add_cell(const package::SheetCellTag& tag) {
    const auto column = tag.r ? package::ref_column(*tag.r) : std::nullopt;
    const std::uint32_t at = column ? *column : next_column_;
    if (at >= kMaxCols) {
        cell_error_ = PackageError::format("cell column " + std::to_string(std::uint64_t{at} + 1) +
                                           " is beyond column XFD");
        return false;
    }
    next_column_ = following(at);
    // Built in place: a cell assembled aside and copied in stalls on every copy.
    DiffCell& cell = cells_.emplace_back();
    cell.column = at;
    if (tag.t) cell.t = kept(*tag.t);
    if (tag.has_formula) cell.formula = kept(tag.formula_head().text);
    if (cell.t == "inlineStr") {
        // The walk decodes the runs into a buffer the next cell reuses.
        if (tag.inline_runs) cell.value = texts_.emplace_back(tag.inline_text);
        cell.value_decoded = true;
    } else if (tag.has_value && !tag.value.empty()) {
        // `<v></v>` is `<v/>` as XML reads it: no value, as no `<v>` is.
        cell.value = kept(tag.value);
    }
    return true;
}

std::string_view DiffSheetReader::kept(std::string_view text) {
    // Text the walk built, where markup lay inside, lives in a buffer the next cell reuses.
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(part_.data());
    const bool in_part = at >= begin && at - begin <= part_.size();
    return in_part || text.empty() ? text : texts_.emplace_back(text);
}

PackageResult<std::optional<DiffRow>> DiffSheetReader::next_row() {
    if (cell_error_) return std::unexpected(*cell_error_);
    cells_.clear();
    texts_.clear();
    next_cell_ = 0;
    if (!pending_row_) {
        if (done_) return std::optional<DiffRow>{};
        Seek seek{*this};
        switch (walk_.run(seek, limit_)) {
            case package::WalkEnd::Stopped:
                break;
            case package::WalkEnd::Boundary:
                stop_at_limit();
                return std::optional<DiffRow>{};
            case package::WalkEnd::Truncated:
                done_ = true;
                if (auto error = cut_off(false)) return std::unexpected(std::move(*error));
                return std::optional<DiffRow>{};
            case package::WalkEnd::UnclosedCell:
                return std::unexpected(format("unclosed </c> in sheet XML"));
            case package::WalkEnd::Malformed:
                done_ = true;
                return std::unexpected(malformed());
            case package::WalkEnd::Closed:
            case package::WalkEnd::Unfinished:
                done_ = true;
                return std::optional<DiffRow>{};
        }
    }
    const package::SheetRowTag tag = *pending_row_;
    pending_row_.reset();
    const auto number = tag.r ? row_number(*tag.r) : std::nullopt;
    DiffRow row;
    row.row = number ? (*number == 0 ? 0 : *number - 1) : next_row_;
    if (row.row >= kMaxRows)
        return std::unexpected(PackageError::format("row " +
                                                    std::to_string(std::uint64_t{row.row} + 1) +
                                                    " is beyond the sheet's 1048576 rows"));
    next_row_ = following(row.row);
    next_column_ = 0;
    if (tag.self_closing) return row;

    Gather gather{*this};
    switch (walk_.run(gather, limit_)) {
        case package::WalkEnd::Stopped:
            if (gather.closed || cell_error_) return row;
            break;
        case package::WalkEnd::Boundary:
            // The row tag at the limit ends this row, as it would in a walk of the whole body.
            stop_at_limit();
            return row;
        case package::WalkEnd::Truncated:
            done_ = true;
            if (auto error = cut_off(true)) return std::unexpected(std::move(*error));
            return row;
        case package::WalkEnd::UnclosedCell:
            cell_error_ = format("unclosed </c> in sheet XML");
            return row;
        case package::WalkEnd::Malformed:
            done_ = true;
            cell_error_ = malformed();
            return row;
        case package::WalkEnd::Closed:
        case package::WalkEnd::Unfinished:
            break;
    }
    done_ = true;
    return std::unexpected(format("unclosed </row> in sheet XML"));
}

PackageResult<std::optional<DiffCell>> DiffSheetReader::next_cell() {
    if (next_cell_ < cells_.size()) return cells_[next_cell_++];
    if (cell_error_) return std::unexpected(*cell_error_);
    return std::optional<DiffCell>{};
}

}  // namespace belvo::features

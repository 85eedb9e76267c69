// The rows and cells of a worksheet body as the cell diff compares them.
#include "features/diff/sheet_cells.hpp"

#include <limits>
#include <string>

#include "base/grid.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/sheet_walk.hpp"

namespace belvo::features {

namespace {

using package::find_attr_value;
using package::find_byte;
using package::find_bytes;
using package::PackageError;
using package::PackageResult;

constexpr auto npos = std::string_view::npos;

// Decimal digits only, saturating; none for an empty text or any other byte.
std::optional<std::uint32_t> row_number(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'),
                                    std::numeric_limits<std::uint32_t>::max());
    }
    return static_cast<std::uint32_t>(n);
}

std::uint32_t following(std::uint32_t index) {
    return index == std::numeric_limits<std::uint32_t>::max() ? index : index + 1;
}

// The text of the first `<name>` or `<name attrs>` element of `body` up to its close tag;
// none when either is missing. A self-closing element gives an empty text when
// `self_closing_counts`.
std::optional<std::string_view> element_text(std::string_view body, std::string_view open,
                                             std::string_view close, bool self_closing_counts) {
    const std::size_t lt = package::find_whole_tag(body, 0, body.size(), open);
    if (lt == npos || lt + open.size() >= body.size()) return std::nullopt;
    const char after = body[lt + open.size()];
    if (after != '>' && !package::is_xml_space(after) && after != '/') return std::nullopt;
    const std::size_t gt = find_byte(body, lt + open.size(), '>');
    if (gt == npos) return std::nullopt;
    if (body[gt - 1] == '/') {
        if (!self_closing_counts) return std::nullopt;
        return std::string_view{};
    }
    const std::size_t end = find_bytes(body, gt + 1, close);
    if (end == npos) return std::nullopt;
    return body.substr(gt + 1, end - gt - 1);
}

}  // namespace

PackageResult<std::optional<DiffRow>> next_diff_row(std::string_view body, std::size_t offset,
                                                    std::uint32_t& next_row) {
    // Whole names only, so <rowBreaks> and the like are passed over.
    const std::size_t lt = package::find_whole_tag(body, offset, body.size(), "<row");
    if (lt == npos || lt + 4 >= body.size()) return std::optional<DiffRow>{};
    const std::size_t gt = find_byte(body, lt + 4, '>');
    if (gt == npos)
        return std::unexpected(PackageError::format("unclosed <row open tag in sheet XML"));
    const std::string_view tag = body.substr(lt, gt - lt);

    DiffRow row;
    const auto r = find_attr_value(tag, "r");
    const auto number = r ? row_number(*r) : std::nullopt;
    row.row = number ? (*number == 0 ? 0 : *number - 1) : next_row;
    if (row.row >= kMaxRows)
        return std::unexpected(PackageError::format("row " +
                                                    std::to_string(std::uint64_t{row.row} + 1) +
                                                    " is beyond the sheet's 1048576 rows"));
    next_row = following(row.row);

    if (body[gt - 1] == '/') {
        row.next = gt + 1;
        return row;
    }
    const std::size_t close = find_bytes(body, gt + 1, "</row>");
    if (close == npos) return std::unexpected(PackageError::format("unclosed </row> in sheet XML"));
    row.body = body.substr(gt + 1, close - gt - 1);
    row.next = close + 6;
    return row;
}

PackageResult<std::optional<DiffCell>> next_diff_cell(std::string_view row_body,
                                                      std::size_t& offset,
                                                      std::uint32_t& next_column) {
    const std::size_t lt = package::find_whole_tag(row_body, offset, row_body.size(), "<c");
    if (lt == npos || lt + 2 >= row_body.size()) return std::optional<DiffCell>{};
    const std::size_t gt = find_byte(row_body, lt + 2, '>');
    if (gt == npos)
        return std::unexpected(PackageError::format("unclosed <c open tag in sheet XML"));
    const std::string_view tag = row_body.substr(lt, gt - lt);

    DiffCell cell;
    cell.t = find_attr_value(tag, "t");
    const auto r = find_attr_value(tag, "r");
    const auto column = r ? package::ref_column(*r) : std::nullopt;
    cell.column = column ? *column : next_column;
    if (cell.column >= kMaxCols)
        return std::unexpected(PackageError::format("cell column " +
                                                    std::to_string(std::uint64_t{cell.column} + 1) +
                                                    " is beyond column XFD"));
    next_column = following(cell.column);

    if (row_body[gt - 1] == '/') {
        offset = gt + 1;
        return cell;
    }
    const std::size_t close = find_bytes(row_body, gt + 1, "</c>");
    if (close == npos) return std::unexpected(PackageError::format("unclosed </c> in sheet XML"));
    const std::string_view body = row_body.substr(gt + 1, close - gt - 1);
    offset = close + 4;

    cell.formula = element_text(body, "<f", "</f>", true);
    if (cell.t && *cell.t == "inlineStr")
        cell.value = element_text(body, "<t", "</t>", false);
    else
        cell.value = element_text(body, "<v", "</v>", false);
    return cell;
}

}  // namespace belvo::features

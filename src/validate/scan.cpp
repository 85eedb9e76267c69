// The scanning steps validation and repair share: tag names, numbers, A1 references read past
// the grid and the ranges validations keep.
#include "validate/scan.hpp"

#include <algorithm>

#include "package/decode/element.hpp"
#include "package/decode/read_children.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/sheet_xml.hpp"

namespace belvo::validate {

namespace {

// Turns reference text into zero-based cells and ordered ranges, and finds the tags that stand
// around a worksheet's cells. A range is read as one or two cells through the single-cell reader,
// so both accept positions past the grid and leave the bounds check to the caller. For a sheet,
// the regions are found first and then handed, with the same part, to the tag walk, which uses
// them to jump over the cells. Regions and tags are views or offsets into that part, so its bytes
// must outlive them.
constexpr std::size_t npos = std::string_view::npos;

// As a part's references are read: white space around the row, a '+' before it, and any
// number that fits 32 bits.
constexpr package::RowNumberRules kReferenceRules{
    .trim_space = true, .plus_sign = true, .past_grid = true};

bool is_dollar(char c) {
    return c == '$';
}

}  // namespace

std::optional<CellCoord> reference_cell(std::string_view text) {
    if (CellCoord cell; package::plain_reference(text, cell)) return cell;
    // Absolute marks stand before the letters and before the row.
    while (!text.empty() && is_dollar(text.front()))
        text.remove_prefix(1);
    // Declared at function level because `text` may be pointed at it below and is still read by
    // the final parse.
    std::string plain;
    const std::size_t letters = package::ref_letters(text);
    std::size_t marks = letters;
    while (marks < text.size() && is_dollar(text[marks]))
        ++marks;
    // For `$B$7` the leading mark is already gone, so `B$7` has letters = 1 and marks = 2, and is
    // rebuilt as `B7`, giving row 6, column 1.
    if (marks != letters) {
        plain.assign(text.substr(0, letters)).append(text.substr(marks));
        text = plain;
    }
    const package::CellRefParts parts = package::parse_cell_ref(text, kReferenceRules);
    if (!parts.column || !parts.row) return std::nullopt;
    return CellCoord{*parts.row - 1, *parts.column};
}

std::optional<CellRange> reference_range(std::string_view text) {
    std::string plain(text);
    std::erase_if(plain, is_dollar);
    const std::string_view view = plain;
    const std::size_t colon = view.find(':');
    std::optional<CellCoord> a;
    std::optional<CellCoord> b;
    if (colon == npos) {
        a = b = reference_cell(view);
    } else {
        // An open end such as `A1:` or `:B2` is no range.
        if (colon == 0 || colon + 1 == view.size()) return std::nullopt;
        a = reference_cell(view.substr(0, colon));
        b = reference_cell(view.substr(colon + 1));
    }
    if (!a || !b) return std::nullopt;
    // `D9:B2` reads as (8, 3) and (1, 1) and becomes rows 1 to 8, columns 1 to 3.
    return CellRange{std::min(a->row, b->row), std::min(a->col, b->col), std::max(a->row, b->row),
                     std::max(a->col, b->col)};
}

SheetRegions sheet_regions(std::string_view part) {
    // With both views on the whole part, `apart()` is false for a non-empty part, which tells the
    // tag walk to skip nothing.
    SheetRegions regions{part, part};
    const package::SheetDataPlace data = package::locate_sheet_data(part);
    if (data.lt == npos) return regions;
    regions.head = part.substr(0, data.lt);
    regions.body = data.body;
    regions.tail = part.substr(data.close != npos  ? data.close
                               : data.body != npos ? data.body
                                                   : data.lt);
    return regions;
}

std::vector<OutsideTag> outside_tags(std::string_view part, const SheetRegions& regions,
                                     std::span<const std::string_view> names) {
    std::vector<OutsideTag> out;
    const std::size_t data_lt = regions.apart() ? regions.head.size() : npos;
    const auto tail = static_cast<std::size_t>(regions.tail.data() - part.data());
    package::ReadTags walk(part);
    while (const auto tag = walk.next()) {
        if (tag->close || tag->cut) continue;
        if (!tag->ended) break;
        if (tag->lt == data_lt) {
            // One walk covers both sides of the cells. The jump must go forward only: for a
            // self-closing `<sheetData/>` the tail starts at the tag itself, and resuming there
            // would meet the same tag again.
            if (tail > tag->stop) walk.resume_at(tail);
            continue;
        }
        if (std::find(names.begin(), names.end(), tag->local) != names.end())
            out.push_back({tag->local, tag->lt, tag->stop, walk.own(*tag)});
    }
    return out;
}

bool is_blank(std::string_view text) {
    for (char c : text)
        if (!package::is_xml_space(c)) return false;
    return true;
}

std::optional<std::string> element_range(std::string_view element, std::string_view tag,
                                         std::string_view name) {
    // A blank attribute does not settle the matter; the child element is still tried.
    if (auto value = package::attr_text(tag, name); value && !is_blank(*value)) return value;
    const auto child = package::chosen_element(element, tag.size(), name);
    // `tag` must be the beginning of `element`, since its length is used as the offset where the
    // search for the child starts.
    if (!child) return std::nullopt;
    auto text = package::element_text(child->whole(element), name);
    if (!text || is_blank(*text)) return std::nullopt;
    return text;
}

}  // namespace belvo::validate

// Where a worksheet's <sheetData> lies (see sheet_xml.hpp).
#include "package/scan/sheet_xml.hpp"

#include <string.h>

#include "package/decode/read_children.hpp"
#include "package/vocab/namespaces.hpp"

namespace belvo::package {

namespace {

// The <sheetData> start tag readers take, and whether it is simply the first one of the part.
struct TakenSheetData {
    std::optional<std::size_t> lt;
    bool first = true;
};

TakenSheetData taken_sheet_data(std::string_view part) {
    const auto first = find_start_tag(part, 0, "sheetData");
    if (!first) return {};
    // Nearly every part: SpreadsheetML's own, with nothing before it that offers branches.
    if (ReadTags::own_at(part, *first) &&
        find_bytes(part.substr(0, *first), 0, "AlternateContent") == std::string_view::npos)
        return {first, true};
    // Else as a reader's walk meets the tags: one branch of each alternative, and nothing
    // inside an element of another namespace.
    ReadTags walk(part);
    while (const auto tag = walk.next()) {
        if (tag->close || tag->cut || !is_name(tag->local, "sheetData")) continue;
        if (walk.own(*tag)) return {tag->lt, false};
        walk.resume_at(element_end(part, tag->lt).end);
    }
    return {std::nullopt, false};
}

}  // namespace

Expected<std::optional<std::size_t>, WalkEnd> sheet_data_body(std::string_view part) {
    const auto start = sheet_data_start(part);
    if (!start) return std::nullopt;
    // Its attributes are no cell's or row's: like every tag around the cells, it is read as
    // far as its end, whatever XML refuses in them.
    const std::size_t gt = tag_end(part, *start);
    if (gt == std::string_view::npos) return std::unexpected(WalkEnd::Truncated);
    if (part[gt - 1] == '/') return std::nullopt;
    return gt + 1;
}

namespace {

// The <sheetData> readers take as far as its start tag reads: its '<', and its body's start, or
// just past the tag when it closes itself.
SheetDataPlace open_sheet_data(std::string_view part, const std::optional<std::size_t>& lt) {
    SheetDataPlace out;
    if (!lt) return out;
    out.lt = *lt;
    const std::size_t gt = tag_end(part, *lt);
    if (gt == std::string_view::npos) return out;
    if (part[gt - 1] == '/') {
        out.end = gt + 1;
    } else {
        out.body = gt + 1;
    }
    return out;
}

}  // namespace

std::optional<std::size_t> sheet_data_start(std::string_view part) {
    return taken_sheet_data(part).lt;
}

std::optional<SheetDataElement> find_sheet_data(std::string_view part) {
    const SheetDataPlace place = locate_sheet_data(part);
    if (place.end == SheetDataPlace::npos) return std::nullopt;
    return SheetDataElement{place.lt, place.end};
}

std::vector<SheetDataElement> other_sheet_data(std::string_view part,
                                               const SheetDataElement& taken) {
    std::vector<SheetDataElement> out;
    if (find_bytes(part, 0, "AlternateContent") == std::string_view::npos) return out;
    // Around the element taken: its own body is no place for another.
    const auto look = [&](std::size_t from, std::size_t to) {
        const std::string_view in = part.substr(0, to);
        ReadTags walk(in, from, Branches::EveryTag);
        while (const auto tag = walk.next()) {
            if (tag->close || tag->cut || !is_name(tag->local, "sheetData")) continue;
            const ElementEnd end = element_end(in, tag->lt);
            if (end.closed && walk.own(*tag)) out.push_back({tag->lt, end.end});
            walk.resume_at(end.end);
        }
    };
    look(0, taken.lt);
    look(taken.end, part.size());
    return out;
}

SheetDataPlace locate_sheet_data(std::string_view part) {
    const TakenSheetData taken = taken_sheet_data(part);
    SheetDataPlace out = open_sheet_data(part, taken.lt);
    if (out.body == SheetDataPlace::npos) return out;
    if (!taken.first) {
        // Another <sheetData> may follow it, in a branch not taken.
        const ElementEnd end = element_end(part, out.lt);
        out.close = end.close;
        out.end = end.closed ? end.end : SheetDataPlace::npos;
        return out;
    }
    // From the end one '<' at a time: the few elements after the cells are all it passes.
    const std::string_view local = xml_tag_name(part, out.lt).local;
    for (std::size_t at = part.size(); at > out.body;) {
        const void* found = memrchr(part.data() + out.body, '<', at - out.body);
        if (found == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - part.data());
        if (at + 1 == part.size() || part[at + 1] != '/' ||
            xml_tag_name(part, at + 1).local != local)
            continue;
        const std::size_t close_gt = tag_end(part, at);
        if (close_gt == std::string_view::npos) continue;
        out.close = at;
        out.end = close_gt + 1;
        break;
    }
    // A close inside a comment, CDATA section or instruction is none. When such markup may
    // hold the close found, the tag search, which passes over it, looks from the body on.
    if (out.close != SheetDataPlace::npos && holds_special_markup_end(part.substr(out.close))) {
        const ElementEnd end = element_end(part, out.lt);
        out.close = end.close;
        out.end = end.closed ? end.end : SheetDataPlace::npos;
    }
    return out;
}

void decode_held_references(CellHead& head, std::string& buffer) {
    std::optional<std::string_view>* values[] = {&head.r, &head.t, &head.s};
    bool held[3] = {};
    for (std::size_t k = 0; k < 3; ++k)
        held[k] = *values[k] && holds_reference(**values[k]);
    // Decoded one after another into one buffer, then pointed at, so that growing the buffer
    // moves no view already taken.
    buffer.clear();
    std::size_t at[4] = {};
    std::string scratch;
    for (std::size_t k = 0; k < 3; ++k) {
        at[k] = buffer.size();
        if (held[k]) buffer.append(attr_value_text(RawText(**values[k]), scratch));
    }
    at[3] = buffer.size();
    for (std::size_t k = 0; k < 3; ++k)
        if (held[k]) *values[k] = std::string_view(buffer).substr(at[k], at[k + 1] - at[k]);
}

}  // namespace belvo::package

// Where a worksheet's <sheetData> lies (see sheet_xml.hpp).
#include "package/scan/sheet_xml.hpp"

#include <string.h>

namespace belvo::package {

Expected<std::optional<std::size_t>, WalkEnd> sheet_data_body(std::string_view part) {
    const auto start = find_start_tag(part, 0, "sheetData");
    if (!start) return std::nullopt;
    // Its attributes are no cell's or row's: like every tag around the cells, it is read as
    // far as its end, whatever XML refuses in them.
    const std::size_t gt = tag_end(part, *start);
    if (gt == std::string_view::npos) return std::unexpected(WalkEnd::Truncated);
    if (part[gt - 1] == '/') return std::nullopt;
    return gt + 1;
}

namespace {

// The first <sheetData> as far as its start tag reads: its '<', and its body's start, or just
// past the tag when it closes itself.
SheetDataPlace open_sheet_data(std::string_view part) {
    SheetDataPlace out;
    const auto lt = find_start_tag(part, 0, "sheetData");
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
    return find_start_tag(part, 0, "sheetData");
}

std::optional<SheetDataElement> find_sheet_data(std::string_view part) {
    if (!sheet_data_start(part)) return std::nullopt;
    const SheetDataPlace place = locate_sheet_data(part);
    if (place.end == SheetDataPlace::npos) return std::nullopt;
    return SheetDataElement{place.lt, place.end};
}

SheetDataPlace locate_sheet_data(std::string_view part) {
    SheetDataPlace out = open_sheet_data(part);
    if (out.body == SheetDataPlace::npos) return out;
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

// Stored formula text through the reference shift (see stored_formula.hpp).
#include "edit/fixup/stored_formula.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/sheet_xml.hpp"

namespace belvo::edit {

package::PackageResult<std::optional<std::string>> shift_stored_formula(std::string_view raw,
                                                                        const FormulaPlace& place) {
    const bool elsewhere = !place.sheet || !equals_ignoring_case(*place.sheet, place.edited_sheet);
    if (elsewhere) {
        std::string scratch;
        if (package::decode_xml_text(raw, scratch).find('!') == std::string_view::npos)
            return std::optional<std::string>();
    }
    return shift_stored_formula_refs(raw, place.sheet, place.edited_sheet, place.edit);
}

std::optional<Span> element_content(std::string_view part, std::size_t lt) {
    const std::size_t gt = package::tag_end(part, lt);
    if (gt == std::string_view::npos || part[gt - 1] == '/') return std::nullopt;
    const std::string_view local = package::xml_tag_name(part, lt).local;
    const auto close = package::find_close_tag(part, gt + 1, local);
    if (!close) return std::nullopt;
    return Span{gt + 1, *close};
}

std::optional<std::string> apply_edits(std::string_view part,
                                       std::vector<package::ByteEdit> edits) {
    if (edits.empty()) return std::nullopt;
    // At one offset an insertion goes first, then the longest span.
    std::stable_sort(
        edits.begin(), edits.end(), [](const package::ByteEdit& a, const package::ByteEdit& b) {
            if (a.offset != b.offset) return a.offset < b.offset;
            return (a.length != 0 && b.length != 0) ? a.length > b.length : a.length < b.length;
        });
    // An edit inside an element another edit replaces or removes has nothing left to change;
    // in a part whose elements cross (only a damaged part has them) the first edit wins.
    std::vector<package::ByteEdit> kept;
    kept.reserve(edits.size());
    std::size_t end = 0;  // the end of the spans kept so far
    for (package::ByteEdit& e : edits) {
        if (e.offset < end) continue;
        end = std::max(end, e.offset + e.length);
        kept.push_back(std::move(e));
    }
    std::string out = package::splice_bytes(part, kept);
    // Text written anew as it was (a reference rewritten to its own spelling) is no change.
    if (out == part) return std::nullopt;
    return out;
}

}  // namespace belvo::edit

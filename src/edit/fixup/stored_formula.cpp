// Stored formula text through the reference shift (see stored_formula.hpp).
#include "edit/fixup/stored_formula.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/xml.hpp"
#include "package/formula/ref_walk.hpp"
#include "package/scan/sheet_xml.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::edit {

using package::Span;

namespace {

struct QualifiedAreas {
    std::string_view text;
    std::vector<package::ByteEdit>* found;  // each area's extent; its text is the qualifier
};

// Records where each area qualified with a sheet lies, changing nothing.
package::AreaEdit record_qualified(const package::RefArea& area, const void* context) {
    const auto& areas = *static_cast<const QualifiedAreas*>(context);
    const std::string_view written = area.qualifier.written;
    const char* const base = areas.text.data();
    if (area.qualifier.kind != package::SheetKind::Sheet || written.data() < base ||
        written.data() > base + areas.text.size())
        return {};
    const package::RefSide& last = area.is_range() ? area.last : area.first;
    const std::size_t begin = static_cast<std::size_t>(written.data() - base);
    const std::size_t end = last.at + std::max(last.side.letters_end, last.side.digits_end);
    if (end > begin && end <= areas.text.size())
        areas.found->push_back({begin, end - begin, std::string(written)});
    return {};
}

// The text with each reference to the edited sheet that the edit deletes written
// `qualifier!#REF!`; none when the edit deletes none.
package::PackageResult<std::optional<std::string>> keep_deleted_qualifiers(
    std::string_view text, const FormulaPlace& place) {
    std::vector<package::ByteEdit> found;
    const QualifiedAreas areas{text, &found};
    std::string unused;
    if (auto walked = package::rewrite_formula_refs(text, package::FormulaDialect::Lexer,
                                                    record_qualified, &areas, unused);
        !walked)
        return std::unexpected(std::move(walked.error()));
    std::vector<package::ByteEdit> edits;
    for (package::ByteEdit& area : found) {
        auto alone = shift_formula_refs(text.substr(area.offset, area.length), std::nullopt,
                                        place.edited_sheet, place.edit);
        if (!alone) return std::unexpected(std::move(alone.error()));
        if (!*alone || **alone != "#REF!") continue;
        area.replacement += "!#REF!";
        edits.push_back(std::move(area));
    }
    if (edits.empty()) return std::optional<std::string>();
    return std::optional<std::string>(package::splice_bytes(text, edits));
}

}  // namespace

package::PackageResult<std::optional<std::string>> fix_formula_text(std::string_view text,
                                                                    const FormulaPlace& place) {
    std::optional<std::string> out;
    if (place.deleted) out = drop_deleted_columns(text, *place.deleted, place.table);
    if (!place.shift) return out;
    if (place.keep_qualifier) {
        auto kept = keep_deleted_qualifiers(out ? *out : text, place);
        if (!kept) return std::unexpected(std::move(kept.error()));
        if (*kept) out = std::move(*kept);
    }
    auto shifted =
        shift_formula_refs(out ? *out : text, place.sheet, place.edited_sheet, place.edit);
    if (!shifted) return std::unexpected(std::move(shifted.error()));
    if (*shifted) out = std::move(**shifted);
    return out;
}

package::PackageResult<std::optional<std::string>> shift_stored_formula(std::string_view raw,
                                                                        const FormulaPlace& place,
                                                                        Escape escape) {
    std::string scratch;
    const std::string_view text = package::decode_xml_text(raw, scratch);
    const bool elsewhere = !place.sheet || !equals_ignoring_case(*place.sheet, place.edited_sheet);
    const bool moves = place.shift && (!elsewhere || text.find('!') != std::string_view::npos);
    const bool drops = place.deleted && text.find('[') != std::string_view::npos;
    if (!moves && !drops) return std::optional<std::string>();
    auto shifted = fix_formula_text(text, place);
    if (!shifted) return std::unexpected(std::move(shifted.error()));
    if (!*shifted) return std::optional<std::string>();
    std::string out;
    out.reserve((*shifted)->size() + 8);
    write::escape_xml(out, **shifted, escape != Escape::Text);
    if (escape == Escape::SingleQuoted) {
        std::string quoted;
        for (const char c : out) {
            if (c == '\'') {
                quoted += "&apos;";
            } else {
                quoted.push_back(c);
            }
        }
        out = std::move(quoted);
    }
    return std::optional<std::string>(std::move(out));
}

Escape attribute_escape(std::string_view part, std::size_t value_at) {
    return value_at > 0 && part[value_at - 1] == '\'' ? Escape::SingleQuoted : Escape::DoubleQuoted;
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
    // A removal takes an element, and what it held goes with it.
    package::PartEdit out(part);
    for (package::ByteEdit& e : edits) {
        if (e.length != 0 && e.replacement.empty()) {
            out.remove_element(e.offset, e.offset + e.length);
        } else {
            out.replace(e.offset, e.length, std::move(e.replacement));
        }
    }
    return out.apply();
}

}  // namespace belvo::edit

// Stored formula text through the reference shift (see stored_formula.hpp).
#include "edit/fixup/stored_formula.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/read_children.hpp"
#include "package/decode/xml.hpp"
#include "package/formula/ref_walk.hpp"
#include "package/scan/sheet_xml.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::edit {

using package::Span;

namespace {

// Where an area qualified with the edited sheet that the edit deletes lies in the decoded
// text, past its qualifier: there it becomes #REF!, the qualifier kept (`Sheet1!#REF!`).
package::PackageResult<std::optional<package::ByteEdit>> deleted_qualified(
    const package::RefArea& area, std::string_view text, const FormulaPlace& place) {
    const std::string_view written = area.qualifier.written;
    const char* const base = text.data();
    // The offsets below are pointer differences into `text`, so a qualifier that is not a view
    // into it is passed over.
    if (area.qualifier.kind != package::SheetKind::Sheet || written.data() < base ||
        written.data() > base + text.size())
        return std::nullopt;
    const package::RefSide& last = area.is_range() ? area.last : area.first;
    const std::size_t begin = static_cast<std::size_t>(written.data() - base);
    // The end is the further of the last corner's letters and digits, since a whole-column or
    // whole-row side has only one of them. In `Sheet1!A5:B6`, `begin` is 0 and `end` is 12; the
    // '!' is at 6, so the edit replaces 5 characters from 7 on and gives `Sheet1!#REF!`.
    const std::size_t end = last.at + std::max(last.side.letters_end, last.side.digits_end);
    if (end <= begin || end > text.size()) return std::nullopt;
    // The area is shifted by itself to learn its fate. Only a result of exactly `#REF!` means it
    // is wholly deleted; one that merely shrinks or moves is left to the general shift.
    const auto alone = BELVO_TRY(shift_formula_refs(text.substr(begin, end - begin),
                                                    std::nullopt, place.edited_sheet, place.edit));
    if (!alone || *alone != "#REF!") return std::nullopt;
    // The '!' after the qualifier as written, white space allowed before it.
    const std::size_t bang = text.find('!', begin + written.size());
    if (bang == std::string_view::npos || bang >= end) return std::nullopt;
    return package::ByteEdit{bang + 1, end - bang - 1, "#REF!"};
}

package::PackageResult<std::vector<package::ByteEdit>> deleted_qualified_edits(
    std::string_view text, const FormulaPlace& place) {
    std::vector<package::ByteEdit> found;
    std::optional<package::PackageError> failed;
    BELVO_CHECK(package::for_each_area(text, [&](const package::RefArea& area) {
        // The callback returns nothing and so cannot stop the walk: the first error is kept and
        // the remaining areas are skipped.
        if (failed) return;
        auto edit = deleted_qualified(area, text, place);
        if (!edit)
            failed = std::move(edit.error());
        else if (*edit)
            found.push_back(std::move(**edit));
    }));
    if (failed) return std::unexpected(std::move(*failed));
    return found;
}

bool decoded_holds(std::string_view raw, char c) {
    // The search runs on decoded text because the character may be written as a reference, such as
    // `&#33;` for '!'.
    std::string scratch;
    return package::decode_xml_text(package::RawText(raw), scratch).find(c) !=
           std::string_view::npos;
}

}  // namespace

package::PackageResult<std::optional<std::string>> shift_stored_formula(std::string_view raw,
                                                                        const FormulaPlace& place) {
    // Stays none until a step changes something; each step works on the result of the one before,
    // or on `raw`.
    std::optional<std::string> out;
    if (place.deleted && decoded_holds(raw, '[')) {
        auto dropped = BELVO_TRY(package::edit_stored_formula(
            raw,
            [&](std::string_view text) -> package::PackageResult<std::vector<package::ByteEdit>> {
                return deleted_column_edits(text, *place.deleted, place.table);
            }));
        out = std::move(dropped);
    }
    if (!place.shift) return out;
    // Text of no sheet counts as elsewhere too. There only a reference with a qualifier can name
    // the edited sheet, so text without a '!' is finished; on the edited sheet itself, bare
    // references move as well.
    const bool elsewhere = !place.sheet || !equals_ignoring_case(*place.sheet, place.edited_sheet);
    if (elsewhere && !decoded_holds(out ? *out : raw, '!')) return out;
    // This must come before the general shift, which turns a deleted area into a bare `#REF!` and
    // leaves no qualifier to keep.
    if (place.keep_qualifier) {
        const std::string current = out ? *out : std::string(raw);
        auto kept = BELVO_TRY(package::edit_stored_formula(
            current, [&](std::string_view text) { return deleted_qualified_edits(text, place); }));
        if (kept) out = std::move(kept);
    }
    const std::string current = out ? *out : std::string(raw);
    auto shifted =
        BELVO_TRY(shift_stored_formula_refs(current, place.sheet, place.edited_sheet, place.edit));
    if (shifted) out = std::move(*shifted);
    return out;
}

std::optional<package::StoredText> attribute_stored_text(std::string_view part, std::size_t lt,
                                                         std::string_view name,
                                                         std::string& scratch) {
    const auto value = package::attribute_value(part, lt, name);
    if (!value) return std::nullopt;
    const std::string_view raw = value->of(part);
    const std::string text = package::attr_text(package::start_tag_at(part, lt), name).value_or("");
    // When decoding changes nothing, the result views the part itself. Otherwise, as with
    // `&apos;My Data&apos;!A1`, the text is escaped afresh into `scratch` and is good only until
    // `scratch` is next written, while the span still covers the original value.
    if (text == raw) return package::StoredText{raw, *value};
    scratch = write::escape_attr_text(text);
    return package::StoredText{scratch, *value};
}

bool PassedOver::excuses(std::size_t at) {
    // The branches are looked up once, at the first formula that cannot be read, and over the
    // whole part, so their spans compare directly with offsets in it.
    if (!branches_) {
        branches_.emplace();
        for (const package::PassedBranch& b : package::passed_branches(part_, 0, part_.size()))
            branches_->push_back(Span{b.branch.lt, b.branch.end});
    }
    for (const Span& b : *branches_) {
        if (at < b.begin || at >= b.end) continue;
        // Excusing one formula marks its whole branch as one to leave as written; `kept` relies on
        // this, so it must run after the last call here.
        written_.push_back(b);
        return true;
    }
    return false;
}

std::vector<package::ByteEdit> PassedOver::kept(std::vector<package::ByteEdit> edits) const {
    // Edits gathered before the branch was excused go too. With a branch at 100 to 200, an edit at
    // 120 is dropped and one at 200 stays.
    std::erase_if(edits, [&](const package::ByteEdit& e) {
        return std::ranges::any_of(
            written_, [&](const Span& b) { return e.offset >= b.begin && e.offset < b.end; });
    });
    return edits;
}

std::optional<std::string> apply_edits(std::string_view part,
                                       std::vector<package::ByteEdit> edits) {
    // A removal takes an element, and what it held goes with it.
    package::PartEdit out(part);
    for (package::ByteEdit& e : edits) {
        // An empty replacement over a nonzero length means removing an element, so such an edit
        // must span a whole element. A zero length with text is an insertion and takes the other
        // path.
        if (e.length != 0 && e.replacement.empty()) {
            out.remove_element(e.offset, e.offset + e.length);
        } else {
            out.replace(e.offset, e.length, std::move(e.replacement));
        }
    }
    return out.apply();
}

}  // namespace belvo::edit

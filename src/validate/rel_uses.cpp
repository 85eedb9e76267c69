// Where a part names its relationships by id, and what a repair removes with a relationship so
// that nothing is left naming it: the element that names it (or the drawing anchor holding
// it, or only the attribute where the element carries more than the link), or, for a sheet
// of the workbook, the sheet and what names it by position.
#include "validate/rel_uses.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/strcat.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/vocab/namespaces.hpp"
#include "validate/scan.hpp"

namespace belvo::validate {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Both the transitional and the strict namespace count, so a part saved in either form has its
// links found.
constexpr std::string_view kRelationshipNamespaces[] = {
    package::xmlns::kOfficeRelationships,
    package::xmlns::kOfficeRelationshipsStrict,
};

// AlternateContent is listed with the real anchors because it can wrap one; removing only the
// anchor inside would leave the wrapper behind.
constexpr std::string_view kAnchors[] = {"AlternateContent", "twoCellAnchor", "oneCellAnchor",
                                         "absoluteAnchor",   "relSizeAnchor", "absSizeAnchor"};

bool is_anchor(std::string_view local) {
    return std::find(std::begin(kAnchors), std::end(kAnchors), local) != std::end(kAnchors);
}

// An element whose end tag the walk has not reached yet.
struct Open {
    std::size_t lt;
    std::string_view local;
};

}  // namespace

// One walk over the markup keeps the stack of open elements and the prefixes bound so far. Each
// attribute under such a prefix whose value is one of the ids becomes a use, and a prefix once
// bound counts to the end of the part.
std::vector<RelUse> find_rel_uses(std::string_view part, const std::vector<std::string>& ids) {
    std::vector<RelUse> uses;
    if (ids.empty()) return uses;
    // "r" is the prefix every writer binds; a part that forgot the binding still means it.
    std::vector<std::string_view> prefixes{"r"};
    std::vector<Open> open;
    walk_markup(
        part,
        [&](const package::WalkedTag& walked) {
            if (walked.close) {
                // A surplus end tag finds the stack empty, and popping then would be undefined
                // behaviour.
                if (!open.empty()) open.pop_back();
                return true;
            }
            const std::size_t lt = walked.lt;
            const std::string_view local = walked.local;
            const std::string_view tag = walked.bytes(part);
            (void)package::for_each_attr_value(tag, [&](std::string_view name, package::RawText) {
                // A default xmlns="..." is passed over, since it gives attributes no prefix.
                // Declarations are gathered in a pass of their own because a tag may write x:id
                // before the xmlns:x that binds it.
                if (!name.starts_with("xmlns:")) return true;
                const auto value = package::attr_text(tag, name);
                if (value && std::find(std::begin(kRelationshipNamespaces),
                                       std::end(kRelationshipNamespaces),
                                       *value) != std::end(kRelationshipNamespaces))
                    prefixes.push_back(name.substr(6));
                return true;
            });
            (void)package::for_each_attr_value(tag, [&](std::string_view name, package::RawText) {
                // For "r:id" the colon is at 1 and the prefix is "r"; a plain "id" has no colon
                // and is no use.
                const std::size_t colon = name.find(':');
                if (colon == npos || std::find(prefixes.begin(), prefixes.end(),
                                               name.substr(0, colon)) == prefixes.end())
                    return true;
                const auto value = package::attr_text(tag, name);
                const auto id = value ? std::find(ids.begin(), ids.end(), *value) : ids.end();
                if (id == ids.end()) return true;
                RelUse use{*id, std::string(name), local, lt, npos, {}};
                // The stack runs from the outermost element inward, so the first match is the
                // outermost anchor. With AlternateContent > twoCellAnchor > pic > blip, a use on
                // blip gets AlternateContent.
                for (const Open& o : open)
                    if (is_anchor(o.local)) {
                        use.anchor_lt = o.lt;
                        use.anchor = o.local;
                        break;
                    }
                uses.push_back(std::move(use));
                return true;
            });
            // Pushed only after its own attributes are read, so an element is never its own
            // anchor. A self-closing tag has no end tag to pop it.
            if (!walked.self_closing(part)) open.push_back({lt, local});
            return true;
        },
        [&](std::size_t lt, std::size_t end) {
            // An id in a comment may be read as a use by a scanner that does not skip
            // comments, and nothing there can be removed: a use of no element.
            const std::string_view skipped = part.substr(lt, end - lt);
            // This is a plain substring test, so rId1 is also found in text that holds rId12; the
            // error is on the side of keeping the relationship. The empty element name matches no
            // case in edits_with_relationship, which then returns none.
            for (const std::string& id : ids)
                if (skipped.find(id) != npos) uses.push_back(RelUse{id, "", "", lt, npos, {}});
        });
    return uses;
}

// All or nothing: the first use that cannot be removed drops every edit. By then `named` may
// already hold phrases from earlier uses, so it means something only when edits are returned.
std::optional<std::vector<RepairEdit>> edits_with_relationship(
    const WorkbookLayout& layout, std::string_view source_name, std::string_view source,
    const std::vector<RelUse>& uses, std::size_t sheet_count, std::vector<std::string>& named) {
    std::vector<RepairEdit> edits;
    auto element_at = [&](std::size_t lt, std::string_view local) -> std::optional<std::string> {
        const package::ElementEnd end = package::element_end(source, lt);
        // Without an end tag there is no telling how far the element reaches.
        if (!end.closed) return std::nullopt;
        return std::string(source.substr(lt, end.end - lt));
    };
    auto remove = [&](std::size_t lt, std::string_view local) {
        // Two uses can lead to one element, such as two links inside the same anchor; the second
        // is already covered and adds no edit.
        for (const RepairEdit& done : edits)
            if (done.op.at == lt) return true;
        auto bytes = element_at(lt, local);
        if (!bytes) return false;
        RepairOp op{RepairOpKind::RemoveElement, std::string(local), "", "", std::move(bytes)};
        op.at = lt;
        edits.push_back({std::string(source_name), std::move(op)});
        named.push_back(cat("the <", local, ">"));
        return true;
    };
    const bool workbook = layout.is_workbook(source_name);
    const bool sheet = layout.is_sheet(source_name);
    const bool drawing = layout.beside(source_name, "drawings/");
    const bool chart = layout.beside(source_name, "charts/");
    std::vector<std::string_view> sheets_done;
    for (const RelUse& use : uses) {
        const std::string_view e = use.element;
        if (workbook && e == "sheet") {
            // The edit names the sheet by its id, so one edit stands for every use of that id.
            if (std::find(sheets_done.begin(), sheets_done.end(), use.id) != sheets_done.end())
                continue;
            sheets_done.push_back(use.id);
            const auto naming = std::count_if(uses.begin(), uses.end(), [&](const RelUse& u) {
                return u.element == "sheet" && u.id == use.id;
            });
            // With 3 sheets and 2 naming this id, 2 >= 3 fails and the edit is made; with 1 sheet
            // and 1 naming it, nothing may go.
            if (static_cast<std::size_t>(naming) >= sheet_count) return std::nullopt;
            edits.push_back(
                {std::string(source_name), RepairOp{RepairOpKind::RemoveSheet, "sheet",
                                                    use.attribute, use.id, std::nullopt}});
            named.push_back("the <sheet>");
        } else if (workbook && (e == "externalReference" || e == "pivotCache")) {
            if (!remove(use.lt, e)) return std::nullopt;
        } else if (sheet && (e == "drawing" || e == "legacyDrawing" || e == "legacyDrawingHF" ||
                             e == "picture" || e == "tablePart" || e == "hyperlink")) {
            if (!remove(use.lt, e)) return std::nullopt;
        } else if (sheet && e == "pageSetup") {
            // The print settings stay; only their link to the missing part goes.
            auto bytes = element_at(use.lt, e);
            if (!bytes) return std::nullopt;
            edits.push_back(
                {std::string(source_name), RepairOp{RepairOpKind::RemoveAttribute, std::string(e),
                                                    use.attribute, use.id, std::move(bytes)}});
            named.push_back(cat("the ", use.attribute, " of <", e, ">"));
        } else if (drawing && (e == "hlinkClick" || e == "hlinkHover")) {
            // Tested before the anchor case, so a dead link on a shape costs only the link and not
            // the whole drawing object.
            if (!remove(use.lt, e)) return std::nullopt;
        } else if (drawing && use.anchor_lt != npos) {
            if (!remove(use.anchor_lt, use.anchor)) return std::nullopt;
        } else if (chart && (e == "userShapes" || e == "externalData" || e == "legacyDrawingHF")) {
            if (!remove(use.lt, e)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // std::unique drops only neighbours, hence the sort; three hyperlinks are described once as
    // "the <hyperlink>".
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    return edits;
}

}  // namespace belvo::validate

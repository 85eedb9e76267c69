// Repair operations and the repair driver. Every plan item is resolved against the parts as
// validation read them: elements are found by local name and what one attribute reads (an
// index built once per part and name), claimed so that no two items take the same one, and
// the item's edits are kept only when all of them, in every part they touch, were found. Each
// part is then rewritten in one pass over its sorted edits, so repair costs what the parts and
// the plan cost, however many items name one part.
//
// A removal that leaves a container without children removes the container too (up through
// an extension that held nothing else), and a container that keeps children gets its count
// rewritten.
#include "validate/repair.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/splice.hpp"
#include "package/vocab/content_types.hpp"
#include "package/zip_writer.hpp"
#include "validate/content_types_part.hpp"
#include "validate/scan.hpp"
#include "validate/validate.hpp"
#include "validate/xml_check.hpp"
#include "write/writer/file_output.hpp"

namespace belvo::validate {

namespace {

constexpr std::size_t npos = std::string_view::npos;

enum class Claim : std::uint8_t { Free, Tentative, Taken };

struct Elem {
    std::size_t lt = 0;
    std::size_t gt = 0;
    std::size_t end = npos;  // just past the element
    bool ended = false;
    bool checked = false;
    bool whole = false;  // its tag reads alike to every reader, it ends, and its bytes balance
    Claim claim = Claim::Free;
};

struct Edit {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string replacement;
    bool element = false;  // a whole element removed
};

// A start tag (from its '<' to its end) whose quoted values hold no '>', so that a reader that
// pairs its quotes differently, as one must where a quote is stray, still ends it where the
// tag ends. Cutting one that reads differently could change what the rest of the part says.
bool plain_tag(std::string_view tag) {
    return tag.find('>') == std::string_view::npos;
}

struct ValueList {
    std::vector<std::size_t> elems;  // indices into the element list, document order
    std::size_t front = 0;           // before it every element is taken or not whole
    std::size_t back = 0;            // from it on likewise
};

// The elements of one part by local name, and the edits resolved for it so far. The part's
// bytes do not change until every item is resolved.
class PartEditor {
  public:
    // A part whose tags do not balance, or that ends inside markup, reads differently to
    // every scanner, so an edit there could change what other elements say: it is not edited.
    explicit PartEditor(std::shared_ptr<const std::string> bytes)
        : held_(std::move(bytes)), bytes_(*held_), sound_(tags_balance(bytes_)), edits_(bytes_) {}

    std::string_view bytes() const { return bytes_; }
    bool sound() const { return sound_; }

    // Asks for the elements named `local` whose `attr` is `value` (which must outlive the
    // editor); unless every element of the name is asked for too, only those are listed, so
    // that a plan naming one cell of a sheet does not list every cell.
    void want(std::string_view local, std::string_view attr, std::string_view value) {
        Filter& f = filters_[std::string(local)];
        if (!f.all) f.values[std::string(attr)].insert(value);
    }
    void want_all(std::string_view local) { filters_[std::string(local)].all = true; }

    std::vector<Elem>& elements(std::string_view local) {
        auto [it, fresh] = elements_.try_emplace(std::string(local));
        if (fresh) {
            auto filter = filters_.find(it->first);
            const Filter* only =
                filter == filters_.end() || filter->second.all ? nullptr : &filter->second;
            auto listed = [&](std::string_view tag) {
                if (only == nullptr) return true;
                for (const auto& [attr, values] : only->values)
                    if (auto v = package::attr_text(tag, attr); v && values.contains(*v))
                        return true;
                return false;
            };
            // One walk tag by tag (comments, CDATA and instructions skipped whole), so the
            // cost is the part's length whatever the name.
            walk_markup(
                bytes_,
                [&](const package::WalkedTag& tag) {
                    if (!tag.close && tag.local == local && listed(tag.bytes(bytes_)))
                        it->second.push_back(Elem{tag.lt, tag.stop});
                    return true;
                },
                [](std::size_t, std::size_t) {});
        }
        return it->second;
    }

    // Just past the element; npos when it never ends.
    std::size_t end(Elem& e, std::string_view local) {
        if (!e.ended) {
            e.ended = true;
            const package::ElementEnd end = package::element_end(bytes_, e.lt);
            e.end = end.closed ? end.end : npos;
        }
        return e.end;
    }

    bool whole(Elem& e, std::string_view local) {
        if (!e.checked) {
            e.checked = true;
            e.whole = end(e, local) != npos && plain_tag(tag(e)) && tags_balance(span(e));
        }
        return e.whole;
    }

    std::string_view span(const Elem& e) const { return bytes_.substr(e.lt, e.end - e.lt); }
    std::string_view tag(const Elem& e) const { return bytes_.substr(e.lt, e.gt - e.lt); }

    // The elements named `local` whose `attr` reads exactly `value`.
    ValueList* with_value(std::string_view local, std::string_view attr, std::string_view value) {
        auto [it, fresh] = values_.try_emplace(cat(local, '\n', attr));
        if (fresh) {
            // Without an attribute every element of the name is listed, under the empty value.
            const std::vector<Elem>& list = elements(local);
            for (std::size_t i = 0; i < list.size(); ++i)
                if (auto v = attr.empty() ? std::optional<std::string>("")
                                          : package::attr_text(tag(list[i]), attr)) {
                    ValueList& l = it->second[std::move(*v)];
                    l.elems.push_back(i);
                    l.back = l.elems.size();
                }
        }
        auto found = it->second.find(std::string(value));
        return found == it->second.end() ? nullptr : &found->second;
    }

    // The edits kept so far: a whole element's removal, or bytes replaced.
    package::PartEdit& edits() { return edits_; }
    void add(Edit edit) {
        if (edit.element) {
            edits_.remove_element(edit.begin, edit.end);
        } else {
            edits_.replace(edit.begin, edit.end - edit.begin, std::move(edit.replacement));
        }
    }
    std::size_t sheets_taken = 0;

  private:
    struct Filter {
        bool all = false;
        std::unordered_map<std::string, std::unordered_set<std::string_view>> values;
    };

    std::shared_ptr<const std::string> held_;
    std::string_view bytes_;
    bool sound_;
    std::unordered_map<std::string, Filter> filters_;
    std::unordered_map<std::string, std::vector<Elem>> elements_;
    std::unordered_map<std::string, std::unordered_map<std::string, ValueList>> values_;
    package::PartEdit edits_;
};

// What one item resolved to before it is kept or let go.
struct Pending {
    struct Claimed {
        Elem* elem;
        PartEditor* editor;
        bool sheet;
    };
    std::vector<Claimed> claimed;
    std::vector<std::pair<PartEditor*, Edit>> edits;
    std::vector<std::string> removed;  // parts left out whole
    std::string before;
    std::string after;
};

class Resolver {
  public:
    explicit Resolver(PartMap& parts) : parts_(parts) {}

    PartEditor* editor(const std::string& part) {
        auto it = editors_.find(part);
        if (it != editors_.end()) return it->second.get();
        auto bytes = parts_.find(part);
        if (bytes == nullptr) return nullptr;
        // The bytes stay as validation read them until `finish`; the map is not edited before.
        auto made = std::make_unique<PartEditor>(std::move(bytes));
        PartEditor* out = made.get();
        editors_.emplace(part, std::move(made));
        return out;
    }

    // Tells each part's editor which elements the items will ask for, before any is listed.
    void expect(const std::vector<const RepairPlanItem*>& items) {
        auto expect_op = [&](const std::string& part, const RepairOp& op) {
            if (op.kind == RepairOpKind::RemovePart) return;
            PartEditor* ed = editor(part);
            if (ed == nullptr) return;
            const bool keyed = (op.kind == RepairOpKind::RemoveElement ||
                                op.kind == RepairOpKind::RemoveDuplicate) &&
                               !op.attribute.empty();
            if (keyed) {
                ed->want(op.element, op.attribute, op.value);
                return;
            }
            ed->want_all(op.element);
            if (op.kind == RepairOpKind::RemoveSheet) {
                ed->want_all("definedName");
                ed->want_all("workbookView");
            }
        };
        for (const RepairPlanItem* item : items) {
            expect_op(item->part, item->op);
            for (const RepairEdit& edit : item->with)
                expect_op(edit.part, edit.op);
        }
    }

    // Whether every part the item edits exists and may be edited.
    bool sound(const RepairPlanItem& item) {
        // A part that goes whole is not edited, however it reads.
        auto sound_op = [&](const std::string& part, const RepairOp& op) {
            if (op.kind == RepairOpKind::RemovePart) return true;
            PartEditor* ed = editor(part);
            return ed == nullptr || ed->sound();
        };
        bool ok = sound_op(item.part, item.op);
        for (const RepairEdit& edit : item.with)
            ok = ok && sound_op(edit.part, edit.op);
        return ok;
    }

    // Resolves the item's edits; keeps them (and returns true) only when all were found.
    bool resolve(const RepairPlanItem& item, Pending& pending) {
        bool ok = resolve_op(item.op, item.part, pending, true);
        for (const RepairEdit& edit : item.with)
            ok = ok && resolve_op(edit.op, edit.part, pending, false);
        for (Pending::Claimed& c : pending.claimed) {
            c.elem->claim = ok ? Claim::Taken : Claim::Free;
            if (ok && c.sheet) ++c.editor->sheets_taken;
        }
        if (ok) {
            for (auto& [editor, edit] : pending.edits)
                editor->add(std::move(edit));
            for (std::string& part : pending.removed)
                removed_.push_back(std::move(part));
        }
        return ok;
    }

    // Every part that was edited, rewritten; returns their names in the order first edited.
    std::vector<std::string> finish() {
        std::vector<std::string> changed;
        for (auto& [name, editor] : editors_) {
            if (editor->edits().empty() || is_removed(name)) continue;
            finish_sheets(*editor);
            fix_containers(*editor);
            auto out = editor->edits().apply();
            if (!out) continue;
            parts_.insert_or_assign(name, std::move(*out));
            changed.push_back(name);
        }
        for (const std::string& name : removed_) {
            parts_.erase(name);
            changed.push_back(name);
        }
        return changed;
    }

  private:
    void take(Pending& pending, PartEditor* editor, Elem& e, bool sheet = false) {
        e.claim = Claim::Tentative;
        pending.claimed.push_back({&e, editor, sheet});
    }

    static bool matches_bytes(const RepairOp& op, std::string_view span) {
        return !op.element_bytes || span == *op.element_bytes;
    }

    // The first (or last) free, whole element of `list` that the op's bytes name; first the
    // one where the check saw it.
    Elem* pick(PartEditor& ed, std::vector<Elem>& all, ValueList& list, const RepairOp& op,
               bool last) {
        auto fits = [&](Elem& e) {
            return e.claim == Claim::Free && ed.whole(e, op.element) &&
                   matches_bytes(op, ed.span(e));
        };
        if (op.at) {
            auto it = std::lower_bound(all.begin(), all.end(), *op.at,
                                       [](const Elem& e, std::size_t at) { return e.lt < at; });
            if (it != all.end() && it->lt == *op.at && fits(*it)) {
                const auto v = op.attribute.empty() ? std::optional<std::string>("")
                                                    : package::attr_text(ed.tag(*it), op.attribute);
                if (v == op.value) return &*it;
            }
        }
        auto usable = [&](std::size_t i) { return fits(all[list.elems[i]]); };
        auto settled = [&](std::size_t i) {
            Elem& e = all[list.elems[i]];
            return e.claim == Claim::Taken || !ed.whole(e, op.element);
        };
        if (!last) {
            while (list.front < list.back && settled(list.front))
                ++list.front;
            for (std::size_t i = list.front; i < list.back; ++i)
                if (usable(i)) return &all[list.elems[i]];
        } else {
            while (list.back > list.front && settled(list.back - 1))
                --list.back;
            for (std::size_t i = list.back; i-- > list.front;)
                if (usable(i)) return &all[list.elems[i]];
        }
        return nullptr;
    }

    static Edit removal(const Elem& e) { return Edit{e.lt, e.end, "", true}; }

    // A sheet is one of the workbook's only with a name: one without is read as none, and
    // neither counts among the sheets left nor holds a position.
    static bool named(const PartEditor& ed, const Elem& e) {
        return package::find_attr_value(ed.tag(e), "name").has_value();
    }

    bool is_removed(std::string_view part) const {
        return std::find(removed_.begin(), removed_.end(), part) != removed_.end();
    }

    bool resolve_op(const RepairOp& op, const std::string& part, Pending& pending, bool primary) {
        if (op.kind == RepairOpKind::RemovePart) {
            if (!parts_.contains(part) || is_removed(part) ||
                std::find(pending.removed.begin(), pending.removed.end(), part) !=
                    pending.removed.end())
                return false;
            pending.removed.push_back(part);
            if (primary) pending.before = part;
            return true;
        }
        PartEditor* ed = editor(part);
        if (ed == nullptr) return false;
        std::vector<Elem>& all = ed->elements(op.element);
        auto shown = [&](std::string before, std::string after) {
            if (!primary) return;
            pending.before = std::move(before);
            pending.after = std::move(after);
        };
        switch (op.kind) {
            case RepairOpKind::RemoveElement:
            case RepairOpKind::RemoveDuplicate: {
                ValueList* list = ed->with_value(op.element, op.attribute, op.value);
                Elem* e = list ? pick(*ed, all, *list, op, op.kind == RepairOpKind::RemoveDuplicate)
                               : nullptr;
                if (e == nullptr) return false;
                take(pending, ed, *e);
                pending.edits.emplace_back(ed, removal(*e));
                shown(clip_action_text(ed->span(*e)), "");
                return true;
            }
            case RepairOpKind::RemoveSheet: {
                ValueList* list = ed->with_value(op.element, op.attribute, op.value);
                std::size_t free = 0;
                for (Elem& e : all)
                    free += ed->whole(e, op.element) && e.claim == Claim::Free && named(*ed, e);
                std::string removed;
                bool any = false;
                while (Elem* e = list ? pick(*ed, all, *list, op, false) : nullptr) {
                    if (named(*ed, *e)) {
                        if (free <= 1) return false;  // never the last sheet
                        --free;
                    }
                    take(pending, ed, *e, true);
                    pending.edits.emplace_back(ed, removal(*e));
                    if (!removed.empty()) removed += "; ";
                    removed += ed->span(*e);
                    any = true;
                }
                if (any) shown(clip_action_text(removed), "");
                return any;
            }
            case RepairOpKind::RemoveBlank: {
                std::vector<std::string> texts;
                for (Elem& e : all) {
                    if (e.claim != Claim::Free || !ed->whole(e, op.element)) continue;
                    if (has_range(ed->span(e), ed->tag(e), op.attribute)) continue;
                    take(pending, ed, e);
                    pending.edits.emplace_back(ed, removal(e));
                    texts.push_back(clip_action_text(ed->span(e)));
                }
                if (texts.empty()) return false;
                shown(join(texts, "; ", [](const std::string& t) { return t; }), "");
                return true;
            }
            case RepairOpKind::RemovePart:  // taken before any element is listed
                return false;
            case RepairOpKind::SetAttribute:
            case RepairOpKind::RemoveAttribute: {
                // The element where the check saw it first, then the others in order.
                std::vector<Elem*> order;
                order.reserve(all.size());
                for (Elem& e : all)
                    if (op.at && e.lt == *op.at) order.insert(order.begin(), &e);
                    else order.push_back(&e);
                for (Elem* each : order) {
                    Elem& e = *each;
                    if (e.claim == Claim::Taken || !plain_tag(ed->tag(e))) continue;
                    const std::string_view tag = ed->tag(e);
                    // Where the value stands, for a byte edit over it.
                    const auto raw = package::find_attr_value(tag, op.attribute);
                    if (!raw) continue;
                    const std::string_view* value = &raw->bytes;
                    const std::string text = package::attr_text(tag, op.attribute).value_or("");
                    if (op.kind == RepairOpKind::RemoveAttribute && text != op.value) continue;
                    if (op.element_bytes &&
                        !(ed->whole(e, op.element) && matches_bytes(op, ed->span(e))))
                        continue;
                    const std::size_t at =
                        static_cast<std::size_t>(value->data() - ed->bytes().data());
                    if (op.kind == RepairOpKind::SetAttribute) {
                        pending.edits.emplace_back(ed, Edit{at, at + value->size(), op.value});
                        shown(text, utf8_lossy(op.value));
                        return true;
                    }
                    const auto begin = attribute_start(ed->bytes(), e.lt, at, op.attribute);
                    if (!begin) continue;
                    pending.edits.emplace_back(ed, Edit{*begin, at + value->size() + 1, ""});
                    shown(utf8_lossy(ed->bytes().substr(*begin, at + value->size() + 1 - *begin)),
                          "");
                    return true;
                }
                return false;
            }
        }
        return false;
    }

    // Where the attribute whose value starts at `value_at` begins, with the white space before
    // it: the name must sit right before its '=' (white space allowed around the sign).
    static std::optional<std::size_t> attribute_start(std::string_view bytes, std::size_t lt,
                                                      std::size_t value_at, std::string_view name) {
        std::size_t p = value_at - 1;  // the opening quote
        while (p > lt && package::is_xml_space(bytes[p - 1]))
            --p;
        if (p <= lt || bytes[p - 1] != '=') return std::nullopt;
        --p;
        while (p > lt && package::is_xml_space(bytes[p - 1]))
            --p;
        if (p < lt + name.size() || bytes.substr(p - name.size(), name.size()) != name)
            return std::nullopt;
        std::size_t begin = p - name.size();
        if (!package::is_xml_space(bytes[begin - 1])) return std::nullopt;
        while (begin > lt && package::is_xml_space(bytes[begin - 1]))
            --begin;
        return begin;
    }

    // The positions of the removed sheets, then every defined name scoped to one of them
    // removed and every later position moved down, in defined names and workbook views.
    void finish_sheets(PartEditor& ed) {
        if (ed.sheets_taken == 0) return;
        std::vector<Elem>& sheets = ed.elements("sheet");
        std::vector<std::uint32_t> removed;  // positions, ascending
        std::uint32_t position = 0;
        for (Elem& e : sheets) {
            if (!ed.whole(e, "sheet") || !named(ed, e)) continue;
            if (e.claim == Claim::Taken) removed.push_back(position);
            ++position;
        }
        const std::uint32_t remaining = position - static_cast<std::uint32_t>(removed.size());
        auto below = [&](std::uint32_t n) {
            return static_cast<std::uint32_t>(std::lower_bound(removed.begin(), removed.end(), n) -
                                              removed.begin());
        };
        auto is_removed = [&](std::uint32_t n) {
            return std::binary_search(removed.begin(), removed.end(), n);
        };
        auto rewrite_value = [&](Elem& e, std::string_view attr, std::uint32_t to) {
            auto value = package::find_attr_value(ed.tag(e), attr);
            const std::size_t at =
                static_cast<std::size_t>(value->bytes.data() - ed.bytes().data());
            ed.edits().replace(at, value->bytes.size(), cat(to));
        };
        for (Elem& e : ed.elements("definedName")) {
            auto value = package::find_attr_value(ed.tag(e), "localSheetId");
            auto n = value ? package::read_xml_u32(*value) : std::nullopt;
            if (!n || !plain_tag(ed.tag(e))) continue;
            if (is_removed(*n)) {
                if (ed.whole(e, "definedName")) ed.add(removal(e));
            } else if (below(*n) > 0) {
                rewrite_value(e, "localSheetId", *n - below(*n));
            }
        }
        for (Elem& e : ed.elements("workbookView")) {
            if (!plain_tag(ed.tag(e))) continue;
            for (std::string_view attr : {"activeTab", "firstSheet"}) {
                auto value = package::find_attr_value(ed.tag(e), attr);
                auto n = value ? package::read_xml_u32(*value) : std::nullopt;
                if (!n) continue;
                std::uint32_t to = *n - below(*n);
                if (to >= remaining) to = remaining - 1;
                if (to != *n) rewrite_value(e, attr, to);
            }
        }
    }

    struct Container {
        std::string_view name;
        std::string_view child;  // counted by the container's count attribute
    };
    // Inner before outer, so that an extension emptied by its inner container goes too.
    static constexpr Container kContainers[] = {
        {"dataValidations", "dataValidation"},
        {"mergeCells", "mergeCell"},
        {"cols", "col"},
        {"conditionalFormatting", "cfRule"},
        {"hyperlinks", "hyperlink"},
        {"tableParts", "tablePart"},
        {"definedNames", "definedName"},
        {"externalReferences", "externalReference"},
        {"pivotCaches", "pivotCache"},
        {"ext", ""},
        {"extLst", ""},
    };

    // Containers an edit emptied go, inner before outer; the others' counts are made true.
    static void fix_containers(PartEditor& ed) {
        const std::string_view bytes = ed.bytes();
        for (const Container& c : kContainers) {
            if (bytes.find(c.name) == npos) continue;
            for (Elem& e : ed.elements(c.name)) {
                if (bytes[e.gt - 1] == '/' || ed.end(e, c.name) == npos) continue;
                if (ed.whole(e, c.name)) (void)ed.edits().settle_container(e.lt, e.end, c.child);
            }
        }
    }

    PartMap& parts_;
    std::map<std::string, std::unique_ptr<PartEditor>> editors_;
    std::vector<std::string> removed_;
};

// A package without its content-types part gets one written from its entries, unless an entry
// of that name is there that does not inflate: readers would take that one all the same.
void add_content_types(const PackageValidation& validation, std::vector<AddedPart>& added,
                       std::vector<RepairAction>& actions) {
    if (validation.parts.contains(package::kContentTypesPart)) return;
    const std::string part(package::kContentTypesPart);
    const EntryNames names(validation.entries);
    if (names.contains(part)) {
        actions.push_back({FindingCode::MissingContentTypes, Severity::Error, part,
                           cat("could not write ", part,
                               ": the package holds an entry of that name that does not inflate"),
                           "", ""});
        return;
    }
    WrittenContentTypes written = content_types_from_parts(validation.parts, names);
    std::string description = cat("wrote ", part, " from the entries present");
    if (!written.untyped.empty()) {
        // A few names say what is meant; a package may hold thousands.
        constexpr std::size_t kNamed = 5;
        description += "; no relationship of a known kind or extension types ";
        for (std::size_t k = 0; k < written.untyped.size() && k < kNamed; ++k)
            belvo::append(description, k == 0 ? "" : ", ", written.untyped[k]);
        if (written.untyped.size() > kNamed)
            belvo::append(description, " and ", written.untyped.size() - kNamed, " more");
    }
    actions.push_back({FindingCode::MissingContentTypes, Severity::Error, part,
                       std::move(description), "", clip_action_text(written.xml)});
    added.push_back({part, std::move(written.xml)});
}

void write_file(const std::string& path, std::string_view bytes,
                package::PackageResult<void>& out) {
    out = write::replace_file(
        path, [&](package::SeekableFile file) -> package::PackageResult<package::SeekableFile> {
            BELVO_CHECK(file.write(bytes));
            return file;
        });
}

}  // namespace

std::string clip_action_text(std::string_view bytes) {
    std::string text = utf8_lossy(bytes);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_utf8_continuation(text[i])) continue;
        if (chars == 80) {
            text.resize(i);
            text += "\u2026";
            return text;
        }
        ++chars;
    }
    return text;
}

std::vector<RepairAction> apply_repair_plan(const std::vector<const RepairPlanItem*>& items,
                                            PartMap& parts, std::vector<std::string>& changed) {
    std::vector<RepairAction> actions;
    actions.reserve(items.size());
    Resolver resolver(parts);
    resolver.expect(items);
    for (const RepairPlanItem* item : items) {
        RepairAction action{item->code, item->severity, item->part, item->description, "", ""};
        Pending pending;
        if (!resolver.sound(*item)) {
            action.description += " (part is not well-formed; left unchanged)";
        } else if (resolver.resolve(*item, pending)) {
            action.before = std::move(pending.before);
            action.after = std::move(pending.after);
        } else {
            action.description += " (target element not found)";
        }
        actions.push_back(std::move(action));
    }
    changed = resolver.finish();
    return actions;
}

package::PackageResult<std::string> copy_repaired_package(const PackageValidation& validation,
                                                          const std::vector<std::string>& changed,
                                                          std::vector<RepairAction>& actions,
                                                          const std::vector<AddedPart>& added) {
    const std::string_view file = *validation.bytes;
    for (const MendedField& m : validation.mended) {
        const bool crc = m.field == "CRC-32" && m.wrong == MendedField::Wrong::Both;
        std::string what;
        switch (m.wrong) {
            case MendedField::Wrong::Local:
                // A copy states the sizes in the local header and writes no descriptor.
                what = m.where == "local header"
                           ? cat("rewrote the local header with the central record's ", m.field)
                           : cat("wrote the central record's ", m.field,
                                 " in the local header in place of the ", m.where, "'s");
                break;
            case MendedField::Wrong::Central:
                what = cat("rewrote the central record with the ", m.where, "'s ", m.field);
                break;
            case MendedField::Wrong::Both:
                what = cat("rewrote both headers with the ", m.field, " of the entry's data");
                break;
        }
        actions.push_back({crc ? FindingCode::CrcMismatch : FindingCode::CorruptZip,
                           Severity::Error, validation.entries[m.index].name, std::move(what),
                           m.before, m.after});
    }
    package::ZipArchiveWriter writer(package::kZipWriterLevel);
    for (const AddedPart& part : added) {
        package::DeflateResult out = package::deflate_part(part.bytes, writer.level);
        package::push_zip_entry(writer, {part.name, std::move(out.bytes), part.bytes.size(),
                                         package::zip_crc32(part.bytes), out.method, 0});
    }
    for (const package::ZipEntry& entry : validation.entries) {
        // The sizes move into the local header; a descriptor after the data is not written.
        const auto flags = static_cast<std::uint16_t>(entry.flags & ~package::kFlagDataDescriptor);
        if (std::find(changed.begin(), changed.end(), entry.name) != changed.end()) {
            const auto bytes = validation.parts.find(entry.name);
            // A changed part that is no longer there was removed whole.
            if (bytes == nullptr) continue;
            package::DeflateResult out = package::deflate_part(*bytes, writer.level);
            package::push_zip_entry(
                writer, {std::string(entry.stored()), std::move(out.bytes), bytes->size(),
                         package::zip_crc32(*bytes), out.method,
                         static_cast<std::uint16_t>(flags & package::kFlagUtf8Name)});
            continue;
        }
        const std::uint64_t end = entry.data_offset + entry.compressed_size;
        if (end < entry.data_offset || end > file.size()) {
            actions.push_back({FindingCode::PartUnreadable, Severity::Error, entry.name,
                               "left out entry whose data runs past the end of the file", "", ""});
            continue;
        }
        package::push_zip_entry(writer,
                                {std::string(entry.stored()),
                                 std::string(file.substr(entry.data_offset, entry.compressed_size)),
                                 entry.uncompressed_size, entry.crc32, entry.method, flags});
    }
    const std::size_t written = writer.entries.size();
    auto archive = BELVO_TRY(package::finish_zip_archive(std::move(writer)));
    using Field = package::EndRecordFault::Field;
    for (const package::EndRecordFault& fault : validation.end_record) {
        std::string_view what = "the count of the entries written";
        std::uint64_t now = written;
        if (fault.field == Field::DiskCount) {
            what = "the count of the entries written on this disk";
        } else if (fault.field == Field::Size) {
            what = "the size of the central directory written";
            now = BELVO_TRY(package::find_eocd(archive)).cd_size;
        } else if (fault.field == Field::Offset) {
            what = "the offset of the central directory written";
            now = BELVO_TRY(package::find_eocd(archive)).cd_offset;
        }
        actions.push_back({FindingCode::CorruptZip, Severity::Error, "package",
                           cat("rewrote the end of central directory record with ", what),
                           cat(fault.stated), cat(now)});
    }
    return archive;
}

package::PackageResult<std::optional<std::string>> repair_validated(
    PackageValidation& validation, const RepairOptions& options,
    std::vector<RepairAction>& actions) {
    // A copy would write each record that shares a payload whole, past what the input may
    // inflate: nothing is written.
    if (!validation.is_package || validation.over_budget) return std::optional<std::string>{};
    std::vector<const RepairPlanItem*> chosen;
    for (const RepairPlanItem& item : validation.plan) {
        if (item.severity < options.min_severity) continue;
        if (options.codes && std::find(options.codes->begin(), options.codes->end(), item.code) ==
                                 options.codes->end())
            continue;
        chosen.push_back(&item);
    }
    std::vector<std::string> changed;
    for (RepairAction& action : apply_repair_plan(chosen, validation.parts, changed))
        actions.push_back(std::move(action));
    std::vector<AddedPart> added;
    if (!options.codes || std::find(options.codes->begin(), options.codes->end(),
                                    FindingCode::MissingContentTypes) != options.codes->end())
        add_content_types(validation, added, actions);
    auto archive = BELVO_TRY(copy_repaired_package(validation, changed, actions, added));
    return std::optional<std::string>{std::move(archive)};
}

package::PackageResult<RepairOutcome> repair_package(const std::string& path,
                                                     const std::string& out_path,
                                                     const RepairOptions& options) {
    PackageValidation validation = validate_package(path);
    RepairOutcome outcome;
    auto archive = repair_validated(validation, options, outcome.actions);
    outcome.report = std::move(validation.report);
    BELVO_CHECK(archive);
    if (!*archive) return outcome;
    package::PackageResult<void> written;
    write_file(out_path, **archive, written);
    BELVO_CHECK(written);
    outcome.wrote_output = true;
    return outcome;
}

}  // namespace belvo::validate

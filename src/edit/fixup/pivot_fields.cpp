// The fields of a pivot cache, its pivot tables and its records under a column edit of its
// source (see pivot_fields.hpp).
#include "edit/fixup/pivot_fields.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "edit/fixup/ref_attribute.hpp"
#include "edit/refusals.hpp"
#include "package/decode/element.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/read_children.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/splice.hpp"
#include "write/xml/xml_element.hpp"

namespace belvo::edit {

namespace {

using package::attribute_value;
using package::PackageResult;
using package::Span;

constexpr std::size_t npos = std::string_view::npos;
// A `reference` naming the values of the data fields rather than a field: -2 as unsigned.
constexpr std::int64_t kValuesReference = 4294967294;
constexpr std::int64_t kValuesField = -2;

struct Child {
    std::string_view local;
    Span span;  // its start tag through its close tag
    // Where markup every reader meets goes before it: its '<', or the outermost alternative's.
    std::size_t place = 0;
};

package::Element element_of(std::string_view part, Span outer) {
    return package::element_from(part.substr(0, outer.end), outer.begin);
}

Child child_of(const package::ReadChild& c) {
    return {c.local, Span{c.element.lt, c.element.end},
            c.outermost == package::ReadChild::npos ? c.element.lt : c.outermost};
}

// The elements directly inside `outer` (an element's start tag through its close tag) as a
// reader meets them, in order: those of the branch it takes of an alternative among them, none
// of a foreign namespace; nesting is counted, so a child holding an element of its own name
// stays one child.
std::vector<Child> children(std::string_view part, Span outer) {
    std::vector<Child> out;
    for (const package::ReadChild& c : package::read_children(part, element_of(part, outer)))
        if (c.element.closed) out.push_back(child_of(c));
    return out;
}

std::vector<Child> children_named(std::string_view part, Span outer, std::string_view local) {
    std::vector<Child> out = children(part, outer);
    std::erase_if(out, [&](const Child& c) { return c.local != local; });
    return out;
}

// The first element named `local` directly inside `outer`.
std::optional<Child> child_named(std::string_view part, Span outer, std::string_view local) {
    for (const Child& c : children(part, outer))
        if (c.local == local) return c;
    return std::nullopt;
}

// The element `local` a reader of the part meets first.
std::optional<Span> element_named(std::string_view part, std::string_view local) {
    const auto e = package::chosen_element(part, 0, local);
    if (!e || !e->closed) return std::nullopt;
    return Span{e->lt, e->end};
}

// The children named `local` of the branches readers pass over directly inside `outer`, each
// as a reader taking its branch meets it, with the index among the children of that name
// readers meet (children_named) of the one in its place: the branch taken holds as many, and
// the same list of items is read with either. A branch holding another number stays out.
std::vector<std::pair<Child, std::size_t>> passed_in_place(std::string_view part, Span outer,
                                                           std::string_view local) {
    std::vector<std::pair<Child, std::size_t>> out;
    const package::Element e = element_of(part, outer);
    if (e.gt == npos || e.self_closing || e.close == npos) return out;
    const auto named = [&](std::vector<package::ReadChild> all) {
        std::erase_if(all, [&](const package::ReadChild& c) {
            return c.local != local || !c.element.closed;
        });
        return all;
    };
    const auto read = named(package::read_children(part, e));
    for (const package::PassedBranch& b : package::passed_branches(part, e.gt + 1, e.close)) {
        if (!b.holders.empty()) continue;
        const auto own = named(package::read_children(part, b.branch));
        const auto place = package::place_of_branch(read, b, own);
        if (!place) continue;
        for (std::size_t k = 0; k < own.size(); ++k)
            out.emplace_back(child_of(own[k]), place->first + k);
    }
    return out;
}

// The children named `local` of the branches readers pass over directly inside `outer`, each
// an item of its own (an index naming a field), whatever their number.
std::vector<Child> passed_children(std::string_view part, Span outer, std::string_view local) {
    std::vector<Child> out;
    const package::Element e = element_of(part, outer);
    if (e.gt == npos || e.self_closing || e.close == npos) return out;
    for (const package::PassedBranch& b : package::passed_branches(part, e.gt + 1, e.close)) {
        if (!b.holders.empty()) continue;
        for (const Child& c : children_named(part, Span{b.branch.lt, b.branch.end}, local))
            out.push_back(c);
    }
    return out;
}

// An index attribute, read as XML Schema reads an integer (and as the readers that refresh
// read one): entities decoded, XML white space around it ignored and a sign allowed, so
// " +1 " and "&#49;" name field 1. Only the values field's -2 is negative.
std::optional<std::int64_t> integer_at(std::string_view part, Span value) {
    return package::read_xml_integer(package::RawText(value.of(part)));
}

// Where the close tag of the element `span` begins.
std::size_t close_tag_at(std::string_view part, Span span) {
    return package::element_end(part, span.begin).close;
}

// A flag of the start tag at `lt`, or `otherwise` when absent.
bool flag_at(std::string_view part, std::size_t lt, std::string_view name, bool otherwise) {
    return package::attr_bool(package::start_tag_at(part, lt), name).value_or(otherwise);
}

// The edits of one part, with the attribute rewrites every pass makes.
class FieldEdits {
  public:
    explicit FieldEdits(std::string_view part) : part_(part), edits_(part) {}

    std::string_view part() const { return part_; }
    package::PartEdit& edits() { return edits_; }

    // The index attribute `name` of the start tag at `lt` under `map`: false when the index
    // names a field `map` removes.
    bool renumber(std::size_t lt, std::string_view name, const FieldMap& map) {
        const auto value = attribute_value(part_, lt, name);
        if (!value) return true;
        const auto old = integer_at(part_, *value);
        if (!old || *old < 0) return true;
        const auto now = map.at(static_cast<std::uint64_t>(*old));
        if (!now) return false;
        if (*now != static_cast<std::uint64_t>(*old))
            edits_.replace(value->begin, value->size(), std::to_string(*now));
        return true;
    }

    void remove_attribute(std::size_t lt, std::string_view name) {
        const std::size_t gt = package::tag_end(part_, lt);
        if (gt == npos) return;
        const std::size_t after = package::xml_tag_name(part_, lt).after;
        if (const auto extent =
                package::attribute_extent(part_, part_.substr(after, gt - after), name))
            edits_.remove(extent->begin, extent->size());
    }

  private:
    std::string_view part_;
    package::PartEdit edits_;
};

// The pivot areas inside `item` (a format, conditional format, chart format, sort scope or
// calculated item) under the field and data field maps; false when one names a field or a
// data field that goes, and the item with it.
bool renumber_areas(FieldEdits& out, Span item, const FieldMap& fields, const FieldMap& data) {
    const std::string_view part = out.part();
    const std::string_view scope = part.substr(0, item.end);
    for (auto lt = package::find_start_tag(scope, item.begin, "pivotArea"); lt;
         lt = package::find_start_tag(scope, *lt + 1, "pivotArea")) {
        if (!out.renumber(*lt, "field", fields)) return false;
        const auto area = package::element_at(scope, *lt);
        if (!area) continue;
        for (auto r = package::find_start_tag(scope, *lt + 1, "reference"); r && *r < area->end;
             r = package::find_start_tag(scope, *r + 1, "reference")) {
            const auto field = attribute_value(part, *r, "field");
            const auto old = field ? integer_at(part, *field) : std::nullopt;
            if (!old) continue;
            if (*old != kValuesReference && *old != kValuesField) {
                if (!out.renumber(*r, "field", fields)) return false;
                continue;
            }
            // The items of the values name data fields by their position.
            const auto reference = package::element_at(scope, *r);
            if (!reference) continue;
            for (auto x = package::find_start_tag(scope, *r + 1, "x"); x && *x < reference->end;
                 x = package::find_start_tag(scope, *x + 1, "x"))
                if (!out.renumber(*x, "v", data)) return false;
        }
    }
    return true;
}

// Each item of the list `list` (`formats`, ...) with its pivot areas renumbered, or removed
// when they name what goes; the list settled.
void renumber_area_list(FieldEdits& out, Span within, std::string_view list, std::string_view item,
                        const FieldMap& fields, const FieldMap& data) {
    const auto container = child_named(out.part(), within, list);
    if (!container) return;
    bool removed = false;
    for (const Child& c : children_named(out.part(), container->span, item)) {
        if (renumber_areas(out, c.span, fields, data)) continue;
        out.edits().remove_element(c.span.begin, c.span.end);
        removed = true;
    }
    for (const Child& c : passed_children(out.part(), container->span, item))
        if (!renumber_areas(out, c.span, fields, data))
            out.edits().remove_element(c.span.begin, c.span.end);
    if (removed) out.edits().settle_container(container->span.begin, container->span.end, item);
}

// The location of a table whose page fields went from `before` to `after`: the report keeps
// its top-left, so its body starts that many rows higher (the blank row under the page fields
// going with the last of them), and the bottom of the range it last filled stays, so that a
// refresh clears every cell it filled.
void lift_over_pages(FieldEdits& out, Span def, std::size_t before, std::size_t after) {
    const std::string_view part = out.part();
    const auto location = child_named(part, def, "location");
    if (!location) return;
    const std::size_t lt = location->span.begin;
    if (after == 0) {
        out.remove_attribute(lt, "rowPageCount");
        out.remove_attribute(lt, "colPageCount");
    } else if (const auto rows = attribute_value(part, lt, "rowPageCount")) {
        out.edits().replace(rows->begin, rows->size(), std::to_string(after));
    }
    auto ref = ref_at(part, lt);
    const std::uint32_t lift = static_cast<std::uint32_t>(before - after + (after == 0 ? 1 : 0));
    if (!ref || ref->range.first_row < lift) return;
    ref->range.first_row -= lift;
    out.edits().replace(ref->value.begin, ref->value.size(), package::a1_range_text(ref->range));
    for (const std::string_view offset : {"firstHeaderRow", "firstDataRow"}) {
        const auto value = attribute_value(part, lt, offset);
        const auto row = value ? integer_at(part, *value) : std::nullopt;
        if (row && *row >= 0)
            out.edits().replace(value->begin, value->size(), std::to_string(*row + lift));
    }
}

// The unique name of a new field: `base`, else `base` with 2, 3, ... appended.
std::string unique_name(std::string base, std::set<std::string>& taken) {
    std::string name = base;
    for (std::uint32_t k = 2; taken.contains(fold_case(name)); ++k)
        name = cat(base, k);
    taken.insert(fold_case(name));
    return name;
}

// Each field of a cache, the source column it reads (none for one the cache makes itself),
// and the group it holds; and the field of each source column.
struct CacheField {
    Child element;
    std::optional<std::uint32_t> column;
    std::optional<Child> group;
};
struct CacheFieldList {
    std::vector<CacheField> fields;
    std::vector<std::size_t> source;
};

CacheFieldList read_cache_fields(std::string_view cache, Span list) {
    CacheFieldList out;
    for (const Child& c : children_named(cache, list, "cacheField")) {
        CacheField f{c, std::nullopt, child_named(cache, c.span, "fieldGroup")};
        if (flag_at(cache, c.span.begin, "databaseField", true)) {
            f.column = static_cast<std::uint32_t>(out.source.size());
            out.source.push_back(out.fields.size());
        }
        out.fields.push_back(std::move(f));
    }
    return out;
}

// What a column edit does to the columns of a source: an insert strictly inside adds columns
// before one of them; a delete removes those in its band.
struct SourceColumnEdit {
    std::optional<std::uint32_t> insert_before;  // a source column
    std::uint32_t inserted = 0;
    std::vector<bool> gone;  // by source column
};

// None when the edit inserts or deletes no column inside the source [first, last], deletes
// every one of them, or pushes its last past the grid.
std::optional<SourceColumnEdit> source_column_edit(std::uint32_t first, std::uint32_t last,
                                                   const AxisEdit& edit) {
    const std::uint32_t width = last - first + 1;
    SourceColumnEdit out;
    out.gone.assign(width, false);
    if (edit.delta > 0) {
        if (edit.first <= first || edit.first > last) return std::nullopt;
        if (std::uint64_t{last} + static_cast<std::uint64_t>(edit.delta) >= kMaxCols)
            return std::nullopt;
        out.insert_before = edit.first - first;
        out.inserted = static_cast<std::uint32_t>(edit.delta);
        return out;
    }
    const std::uint64_t end =
        edit.first + (std::uint64_t{0} - static_cast<std::uint64_t>(edit.delta));
    for (std::uint32_t c = 0; c < width; ++c)
        out.gone[c] = first + c >= edit.first && first + c < end;
    if (std::ranges::none_of(out.gone, [](bool g) { return g; }) ||
        std::ranges::all_of(out.gone, [](bool g) { return g; }))
        return std::nullopt;
    return out;
}

// Every field's fate: a source column's follows the column, a group goes with the field it
// groups (and a group of that group with it).
std::vector<bool> fields_gone(std::string_view cache, const CacheFieldList& read,
                              const SourceColumnEdit& columns) {
    const std::vector<CacheField>& fields = read.fields;
    std::vector<bool> gone(fields.size(), false);
    for (std::size_t c = 0; c < columns.gone.size(); ++c)
        gone[read.source[c]] = columns.gone[c];
    std::vector<std::optional<std::size_t>> base(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& group = fields[i].group;
        const auto value = group ? attribute_value(cache, group->span.begin, "base") : std::nullopt;
        const auto index = value ? integer_at(cache, *value) : std::nullopt;
        if (index && *index >= 0 && static_cast<std::uint64_t>(*index) < fields.size())
            base[i] = static_cast<std::size_t>(*index);
    }
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (gone[i] || !base[i] || !gone[*base[i]]) continue;
            gone[i] = true;
            more = true;
        }
    }
    return gone;
}

// New indices in document order, the inserted fields before the source column they were
// inserted at.
void place_fields(const std::vector<CacheField>& fields, const std::vector<bool>& gone,
                  const SourceColumnEdit& columns, CacheFields& out) {
    std::uint32_t next = 0;
    std::uint32_t next_column = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& column = fields[i].column;
        if (column && column == columns.insert_before) {
            for (std::uint32_t k = 0; k < columns.inserted; ++k) {
                out.fields.added.push_back(next++);
                out.columns.added.push_back(next_column++);
            }
        }
        out.fields.landed.push_back(gone[i] ? std::nullopt : std::optional(next));
        if (!gone[i]) ++next;
        if (column) {
            out.columns.landed.push_back(gone[i] ? std::nullopt : std::optional(next_column));
            if (!gone[i]) ++next_column;
        }
    }
    out.fields.size = next;
    out.columns.size = next_column;
}

// The fields inserted for the columns from `edit_first`, each named by its header cell, else
// as a blank header is named, and kept apart from every name the cache holds.
std::string new_fields(std::string_view cache, const std::vector<CacheField>& fields,
                       const SourceColumnEdit& columns, std::uint32_t edit_first,
                       const std::function<std::optional<std::string>(std::uint32_t col)>& header) {
    std::set<std::string> taken;
    for (const CacheField& f : fields) {
        const std::size_t lt = f.element.span.begin;
        const std::size_t gt = package::tag_end(cache, lt);
        if (gt == npos) continue;
        if (auto name = package::attr_xstring(cache.substr(lt, gt - lt), "name"))
            taken.insert(fold_case(*name));
    }
    std::string xml;
    for (std::uint32_t k = 0; k < columns.inserted; ++k) {
        std::optional<std::string> text = header(edit_first + k);
        if (!text || text->empty()) text = cat("Column", *columns.insert_before + k + 1);
        xml += "<cacheField";
        write::attr_xstring(xml, "name", unique_name(std::move(*text), taken));
        xml +=
            " numFmtId=\"0\"><sharedItems containsString=\"0\" containsBlank=\"1\"/>"
            "</cacheField>";
    }
    return xml;
}

// Calculated items name a field and hold pivot areas: one naming a field that goes goes.
void renumber_calculated_items(FieldEdits& edits, const FieldMap& fields) {
    const std::string_view cache = edits.part();
    const auto items = element_named(cache, "calculatedItems");
    if (!items) return;
    const FieldMap no_data;
    bool removed = false;
    for (const Child& item : children_named(cache, *items, "calculatedItem")) {
        if (edits.renumber(item.span.begin, "field", fields) &&
            renumber_areas(edits, item.span, fields, no_data))
            continue;
        edits.edits().remove_element(item.span.begin, item.span.end);
        removed = true;
    }
    for (const Child& item : passed_children(cache, *items, "calculatedItem")) {
        if (!edits.renumber(item.span.begin, "field", fields) ||
            !renumber_areas(edits, item.span, fields, no_data))
            edits.edits().remove_element(item.span.begin, item.span.end);
    }
    if (removed) edits.edits().settle_container(items->begin, items->end, "calculatedItem");
}

// One pivot field per cache field: a new one as the table lays out new fields, none for a
// field that goes.
void place_pivot_fields(FieldEdits& out, Span def, Span list, const std::vector<Child>& each,
                        const FieldMap& fields) {
    const std::string_view table = out.part();
    package::PartEdit& edits = out.edits();
    std::string fresh = "<pivotField";
    if (!flag_at(table, def.begin, "compact", true)) fresh += " compact=\"0\"";
    if (!flag_at(table, def.begin, "outline", false)) fresh += " outline=\"0\"";
    fresh += " showAll=\"0\"/>";
    fresh = package::prefixed(std::move(fresh), package::prefix_at(table, list.begin));
    const std::vector<std::size_t> before = fields.added_before();
    for (std::size_t i = 0; i <= each.size(); ++i) {
        const std::size_t at = i < each.size() ? each[i].place : close_tag_at(table, list);
        for (std::size_t k = 0; k < before[i]; ++k)
            edits.insert(at, fresh);
    }
    for (std::size_t i = 0; i < each.size(); ++i)
        if (!fields.landed[i]) edits.remove_element(each[i].span.begin, each[i].span.end);
    for (const auto& [field, i] : passed_in_place(table, list, "pivotField"))
        if (!fields.landed[i]) edits.remove_element(field.span.begin, field.span.end);
    edits.true_count(list.begin, fields.size);
}

// The extension of a data field that carries the ways of showing added in 2010.
constexpr std::string_view kDataFieldExtension = "{E15A36E0-9728-4e99-A89B-3F7291B0FE68}";

// Whether the data field `field` shows its values against its base field, as its own
// `showDataAs` says (a difference from one of its items, a percentage of one, a running total
// along it) or as its extension does (a percentage of the parent's total in it or of a running
// total along it, a rank along it): with the base field gone, an application reading either
// can show no value. Those of the extension that take the parent row or column read no base.
bool shown_against_base(std::string_view table, Span field) {
    const auto as = package::attr_text(package::start_tag_at(table, field.begin), "showDataAs");
    if (as && (*as == "difference" || *as == "percent" || *as == "percentDiff" ||
               *as == "runTotal"))
        return true;
    const auto list = child_named(table, field, "extLst");
    if (!list) return false;
    for (const Child& ext : children_named(table, list->span, "ext")) {
        const auto uri = package::attr_text(package::start_tag_at(table, ext.span.begin), "uri");
        if (!uri || !equals_ignoring_case(*uri, kDataFieldExtension)) continue;
        for (const Child& shown : children_named(table, ext.span, "dataField")) {
            const auto way =
                package::attr_text(package::start_tag_at(table, shown.span.begin), "pivotShowAs");
            if (way && (*way == "percentOfParent" || *way == "percentOfRunningTotal" ||
                        *way == "rankAscending" || *way == "rankDescending"))
                return true;
        }
    }
    return false;
}

// Where each data field lands; a data field shown against a field that goes, by its name.
struct DataFields {
    FieldMap map;
    std::optional<std::string> shown_against_gone;
};

// The data fields: one summing a field that goes goes with it. One that stays and is shown
// against a field that goes is refused; one merely naming such a field as its base (which
// its way of showing ignores) names the first.
DataFields renumber_data_fields(FieldEdits& out, Span def, const FieldMap& fields) {
    const std::string_view table = out.part();
    package::PartEdit& edits = out.edits();
    DataFields data;
    const auto list = child_named(table, def, "dataFields");
    if (!list) return data;
    const std::vector<Child> items = children_named(table, list->span, "dataField");
    std::uint32_t kept = 0;
    for (const Child& d : items) {
        if (!out.renumber(d.span.begin, "fld", fields)) {
            edits.remove_element(d.span.begin, d.span.end);
            data.map.landed.push_back(std::nullopt);
            continue;
        }
        if (!out.renumber(d.span.begin, "baseField", fields)) {
            if (shown_against_base(table, d.span)) {
                const auto name =
                    package::attr_xstring(package::start_tag_at(table, d.span.begin), "name");
                data.shown_against_gone =
                    name ? cat("'", *name, "'") : cat(data.map.landed.size() + 1);
                return data;
            }
            const auto base = attribute_value(table, d.span.begin, "baseField");
            edits.replace(base->begin, base->size(), "0");
        }
        data.map.landed.push_back(kept++);
    }
    // A data field of a branch readers pass over goes with its field; its base, shown
    // against or not, names the first field, since no reader sees it.
    for (const Child& d : passed_children(table, list->span, "dataField")) {
        if (!out.renumber(d.span.begin, "fld", fields)) {
            edits.remove_element(d.span.begin, d.span.end);
        } else if (!out.renumber(d.span.begin, "baseField", fields)) {
            const auto base = attribute_value(table, d.span.begin, "baseField");
            edits.replace(base->begin, base->size(), "0");
        }
    }
    data.map.size = kept;
    if (kept == 0)
        edits.remove_element(list->span.begin, list->span.end);
    else if (kept != items.size())
        edits.true_count(list->span.begin, kept);
    return data;
}

// The row and column fields: those naming a field that goes go, and the values field too when
// fewer than two data fields are left; the items laid out for them go with any, for a refresh
// to lay out again.
void renumber_axis_fields(FieldEdits& out, Span def, const FieldMap& fields,
                          const FieldMap& data) {
    const std::string_view table = out.part();
    package::PartEdit& edits = out.edits();
    // The values field stands among the row or column fields only for two data fields or more.
    const bool values_go = data.changes() && data.size < 2;
    if (values_go) out.remove_attribute(def.begin, "dataPosition");
    for (const auto& [list, items] :
         {std::pair<std::string_view, std::string_view>("rowFields", "rowItems"),
          {"colFields", "colItems"}}) {
        const auto container = child_named(table, def, list);
        if (!container) continue;
        const std::vector<Child> entries = children_named(table, container->span, "field");
        std::size_t kept = 0;
        bool values = false;
        for (const Child& f : entries) {
            const auto x = attribute_value(table, f.span.begin, "x");
            const bool is_values = x && integer_at(table, *x) == kValuesField;
            values = values || is_values;
            if (is_values ? !values_go : out.renumber(f.span.begin, "x", fields)) {
                ++kept;
                continue;
            }
            edits.remove_element(f.span.begin, f.span.end);
        }
        for (const Child& f : passed_children(table, container->span, "field")) {
            const auto x = attribute_value(table, f.span.begin, "x");
            const bool is_values = x && integer_at(table, *x) == kValuesField;
            if (is_values ? values_go : !out.renumber(f.span.begin, "x", fields))
                edits.remove_element(f.span.begin, f.span.end);
        }
        const bool lost = kept != entries.size();
        if (kept == 0)
            edits.remove_element(container->span.begin, container->span.end);
        else if (lost)
            edits.true_count(container->span.begin, kept);
        if (lost || (values && data.changes())) {
            if (const auto laid_out = child_named(table, def, items))
                edits.remove_element(laid_out->span.begin, laid_out->span.end);
        }
    }
}

// The page fields: one naming a field that goes goes, and the report rises over it.
void renumber_page_fields(FieldEdits& out, Span def, const FieldMap& fields) {
    const std::string_view table = out.part();
    package::PartEdit& edits = out.edits();
    const auto pages = child_named(table, def, "pageFields");
    if (!pages) return;
    const std::vector<Child> entries = children_named(table, pages->span, "pageField");
    std::size_t kept = 0;
    for (const Child& p : entries) {
        if (out.renumber(p.span.begin, "fld", fields)) {
            ++kept;
            continue;
        }
        edits.remove_element(p.span.begin, p.span.end);
    }
    for (const Child& p : passed_children(table, pages->span, "pageField"))
        if (!out.renumber(p.span.begin, "fld", fields))
            edits.remove_element(p.span.begin, p.span.end);
    if (kept == 0)
        edits.remove_element(pages->span.begin, pages->span.end);
    else if (kept != entries.size())
        edits.true_count(pages->span.begin, kept);
    if (kept != entries.size()) lift_over_pages(out, def, entries.size(), kept);
}

// The filters: one naming a field or a data field that goes goes.
void renumber_filters(FieldEdits& out, Span def, const FieldMap& fields, const FieldMap& data) {
    const std::string_view table = out.part();
    const auto filters = child_named(table, def, "filters");
    if (!filters) return;
    bool removed = false;
    for (const Child& f : children_named(table, filters->span, "filter")) {
        if (out.renumber(f.span.begin, "fld", fields) &&
            out.renumber(f.span.begin, "mpFld", fields) &&
            out.renumber(f.span.begin, "iMeasureFld", data))
            continue;
        out.edits().remove_element(f.span.begin, f.span.end);
        removed = true;
    }
    for (const Child& f : passed_children(table, filters->span, "filter")) {
        if (!out.renumber(f.span.begin, "fld", fields) ||
            !out.renumber(f.span.begin, "mpFld", fields) ||
            !out.renumber(f.span.begin, "iMeasureFld", data))
            out.edits().remove_element(f.span.begin, f.span.end);
    }
    if (removed) out.edits().settle_container(filters->span.begin, filters->span.end, "filter");
}

// The pivot areas of the formats, conditional formats, chart formats and each kept field's
// sort scope.
void renumber_formats(FieldEdits& out, Span def, const std::vector<Child>& each,
                      const FieldMap& fields, const FieldMap& data) {
    renumber_area_list(out, def, "formats", "format", fields, data);
    renumber_area_list(out, def, "conditionalFormats", "conditionalFormat", fields, data);
    renumber_area_list(out, def, "chartFormats", "chartFormat", fields, data);
    for (std::size_t i = 0; i < each.size(); ++i) {
        if (!fields.landed[i]) continue;
        if (const auto scope = child_named(out.part(), each[i].span, "autoSortScope")) {
            if (!renumber_areas(out, scope->span, fields, data))
                out.edits().remove_element(scope->span.begin, scope->span.end);
        }
    }
}

// The edits of one record `r` (an element of `records`) under `columns`, in splice order:
// each entry a reader meets (foreign ones passed over, those of the branch taken of an
// alternative among them in their places) follows its column, a blank `blank` stands for each
// inserted column, and an entry of a branch readers pass over goes where the entry in its
// place goes. None when the record holds another number of entries than the source columns.
void record_edits(std::string_view records, const package::Element& r, const FieldMap& columns,
                  std::string_view blank, std::vector<package::ByteEdit>& edits) {
    edits.clear();
    const std::size_t count = columns.landed.size();
    const std::vector<package::ReadChild> entries = package::read_children(records, r);
    if (entries.size() != count) return;
    const std::vector<std::size_t> blanks = columns.added_before();
    const auto blanks_at = [&](std::size_t at, std::size_t n) {
        if (n == 0) return;
        std::string text;
        for (std::size_t k = 0; k < n; ++k)
            text += blank;
        edits.push_back({at, 0, std::move(text)});
    };
    for (std::size_t i = 0; i < count; ++i) {
        const package::ReadChild& e = entries[i];
        blanks_at(child_of(e).place, blanks[i]);
        if (!columns.landed[i])
            edits.push_back({e.element.lt, e.element.end - e.element.lt, {}});
    }
    blanks_at(r.close, blanks[count]);
    for (const package::PassedBranch& b : package::passed_branches(records, r.gt + 1, r.close)) {
        if (!b.holders.empty()) continue;
        const auto own = package::read_children(records, b.branch);
        const auto place = package::place_of_branch(entries, b, own);
        if (!place) continue;
        for (std::size_t k = 0; k < own.size(); ++k) {
            if (columns.landed[place->first + k]) continue;
            edits.push_back({own[k].element.lt, own[k].element.end - own[k].element.lt, {}});
        }
    }
    package::order_edits(edits);
}

}  // namespace

bool FieldMap::changes() const {
    if (!added.empty()) return true;
    for (std::size_t i = 0; i < landed.size(); ++i)
        if (landed[i] != std::optional<std::uint32_t>(static_cast<std::uint32_t>(i))) return true;
    return false;
}

std::vector<std::size_t> FieldMap::added_before() const {
    std::vector<std::size_t> out(landed.size() + 1, 0);
    std::size_t old = 0;
    for (const std::uint32_t a : added) {
        while (old < landed.size() && !(landed[old] && *landed[old] > a))
            ++old;
        ++out[old];
    }
    return out;
}

std::optional<std::uint64_t> FieldMap::at(std::uint64_t old) const {
    if (old >= landed.size()) return old;
    if (!landed[old]) return std::nullopt;
    return *landed[old];
}

std::optional<CacheFields> fix_up_cache_fields(
    std::string_view cache, std::uint32_t first, std::uint32_t last, const AxisEdit& edit,
    const std::function<std::optional<std::string>(std::uint32_t col)>& header) {
    if (!edit.is_column || edit.delta == 0 || first > last) return std::nullopt;
    const auto list = element_named(cache, "cacheFields");
    if (!list) return std::nullopt;
    const CacheFieldList read = read_cache_fields(cache, *list);
    if (read.source.size() != last - first + 1) return std::nullopt;
    const auto columns = source_column_edit(first, last, edit);
    if (!columns) return std::nullopt;
    const std::vector<bool> gone = fields_gone(cache, read, *columns);
    CacheFields out;
    place_fields(read.fields, gone, *columns, out);

    FieldEdits edits(cache);
    if (columns->insert_before) {
        const Child& at = read.fields[read.source[*columns->insert_before]].element;
        edits.edits().insert(
            at.place,
            package::prefixed(new_fields(cache, read.fields, *columns, edit.first, header),
                              package::prefix_at(cache, at.span.begin)));
    }
    for (std::size_t i = 0; i < read.fields.size(); ++i) {
        const Span element = read.fields[i].element.span;
        if (gone[i]) {
            edits.edits().remove_element(element.begin, element.end);
            continue;
        }
        // A group's parent that goes leaves the group without one.
        if (const auto& group = read.fields[i].group) {
            if (!edits.renumber(group->span.begin, "par", out.fields))
                edits.remove_attribute(group->span.begin, "par");
            (void)edits.renumber(group->span.begin, "base", out.fields);
        }
    }
    // A field of a branch readers pass over goes with the field in its place.
    for (const auto& [field, i] : passed_in_place(cache, *list, "cacheField"))
        if (gone[i]) edits.edits().remove_element(field.span.begin, field.span.end);
    edits.edits().true_count(list->begin, out.fields.size);
    renumber_calculated_items(edits, out.fields);
    auto part = edits.edits().apply();
    if (!part) return std::nullopt;
    out.part = std::move(*part);
    return out;
}

PackageResult<std::optional<std::string>> fix_up_pivot_table_fields(
    std::string_view table, std::string_view table_part, const FieldMap& fields,
    const AxisEdit& edit, std::string_view sheet) {
    if (!fields.changes()) return std::nullopt;
    const auto def_lt = package::find_start_tag(table, 0, "pivotTableDefinition");
    const auto def = def_lt ? package::element_at(table, *def_lt) : std::nullopt;
    if (!def) return std::nullopt;
    const auto pivot_fields = child_named(table, *def, "pivotFields");
    if (!pivot_fields) return std::nullopt;
    const std::vector<Child> each = children_named(table, pivot_fields->span, "pivotField");
    if (each.size() != fields.landed.size()) return std::nullopt;
    FieldEdits out(table);
    place_pivot_fields(out, *def, pivot_fields->span, each, fields);
    const DataFields data = renumber_data_fields(out, *def, fields);
    if (data.shown_against_gone) {
        return std::unexpected(
            edit_refusal(edit, sheet, cat("pivot part '", table_part, "'"),
                         cat("its data field ", *data.shown_against_gone,
                             " is shown against a field whose column the edit deletes")));
    }
    renumber_axis_fields(out, *def, fields, data.map);
    renumber_page_fields(out, *def, fields);
    renumber_filters(out, *def, fields, data.map);
    renumber_formats(out, *def, each, fields, data.map);
    return out.edits().apply();
}

std::optional<std::string> fix_up_cache_records(std::string_view records, const FieldMap& columns) {
    if (!columns.changes()) return std::nullopt;
    // Records can be many: they are rewritten in one pass, each record's edits made once its
    // entries are counted (a record of another number of entries is left as it is). A record
    // of a branch readers pass over is one too, as a reader taking that branch reads it.
    package::SpliceStream out(records);
    std::string blank;
    std::vector<package::ByteEdit> edits;
    for (auto r = package::find_element(records, 0, "r"); r;
         r = package::find_element(records, r->end, "r")) {
        if (r->self_closing || !r->closed) continue;
        if (blank.empty()) blank = package::prefixed("<m/>", package::prefix_at(records, r->lt));
        record_edits(records, *r, columns, blank, edits);
        for (const package::ByteEdit& e : edits)
            out.replace(e.offset, e.length, e.replacement);
    }
    return out.finish();
}

}  // namespace belvo::edit

// Pivot caches and pivot tables under a row or column edit (see pivots.hpp).
#include "edit/fixup/pivots.hpp"

#include <map>
#include <utility>
#include <vector>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "calc/name_reach.hpp"
#include "edit/fixup/range_shift.hpp"
#include "edit/fixup/ref_attribute.hpp"
#include "edit/fixup/relationship_id.hpp"
#include "edit/range_text.hpp"
#include "edit/refusals.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/part_names.hpp"
#include "package/scan/a1.hpp"
#include "package/structural/pivots.hpp"
#include "package/vocab/relationship_types.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::edit {

namespace {

using package::attribute_value;
using package::ByteEdit;
using package::PackageResult;

// One reason serves both refusals: a source that the edit deletes entirely and a table location
// that it cuts or pushes off the grid.
constexpr std::string_view kCut = "it would cut through its location or delete its whole source";

package::PackageError refuse(const FormulaPlace& place, std::string_view part) {
    // The part name goes into the refusal, so the user can tell which cache or pivot table blocks
    // the edit.
    return edit_refusal(place.edit, place.edited_sheet, cat("pivot part '", part, "'"), kCut);
}

// Gives the change as one edit instead of new text, so fix_up_pivot_cache can apply it together
// with its range edits, whose offsets count in the same unedited `cache`. There is none when the
// root tag is absent or unterminated, or when the flag is already on.
std::optional<ByteEdit> refresh_edit(std::string_view cache) {
    const auto lt = package::find_start_tag(cache, 0, "pivotCacheDefinition");
    if (!lt) return std::nullopt;
    const std::size_t gt = package::tag_end(cache, *lt);
    if (gt == std::string_view::npos) return std::nullopt;
    if (const auto value = attribute_value(cache, *lt, "refreshOnLoad")) {
        // A flag that is present but off has its value overwritten in place, because adding a
        // second attribute of the same name would make the XML malformed.
        if (package::read_xml_flag(package::RawText(value->of(cache)))) return std::nullopt;
        return ByteEdit{value->begin, value->size(), "1"};
    }
    // In a self-closing root the attribute must go before the slash: for
    // `<pivotCacheDefinition/>`, `gt` is 22 and the slash stands at 21, so the text goes in at 21.
    // Otherwise it goes right before the closing bracket.
    const std::size_t at = cache[gt - 1] == '/' ? gt - 1 : gt;
    return ByteEdit{at, 0, " refreshOnLoad=\"1\""};
}

}  // namespace

// None means there is nothing to write, so callers keep the bytes they have and need not store the
// part again.
std::optional<std::string> mark_refresh_on_load(std::string_view cache) {
    auto edit = refresh_edit(cache);
    if (!edit) return std::nullopt;
    return apply_edits(cache, {std::move(*edit)});
}

namespace {

// The tables of every sheet by folded name and display name, in the workbook's order: the
// first table a name names counts.
using TablesByName = std::map<std::string, calc::CellReach::Range, std::less<>>;
// The sheet index in each range is the position in `store.sheets()`, the same numbering
// sheet_names gives to the reach, so ranges from tables and from sheet names can be compared. The
// first error reading a sheet's tables ends the whole build.
PackageResult<TablesByName> tables_by_name(PartStore& store) {
    TablesByName out;
    for (std::size_t i = 0; i < store.sheets().size(); ++i) {
        const auto* tables = BELVO_TRY(store.tables(store.sheets()[i].part));
        for (const SheetTable& t : *tables) {
            out.try_emplace(fold_case(t.def.name), calc::CellReach::Range{i, t.range});
            // The display name usually equals the name, and then this second insertion does
            // nothing, since try_emplace keeps the entry already there.
            if (!t.def.display_name.empty())
                out.try_emplace(fold_case(t.def.display_name), calc::CellReach::Range{i, t.range});
        }
    }
    return out;
}

// Must keep the order of `store.sheets()`, as positions in this list are used as sheet indices.
std::vector<std::string> sheet_names(const PartStore& store) {
    std::vector<std::string> out;
    for (const PartStore::Sheet& sheet : store.sheets())
        out.push_back(sheet.name);
    return out;
}

// Reads the cells the caches of one store come from: the workbook's names and tables are read
// once, and each name's formula bounded once, however many caches or names read it.
class SourceReader {
  public:
    // The callbacks hold `this`, so the reader must stay where it was built: in a copy they would
    // still point at the first object. They must also run only after construction, because
    // `tables_` and `failure_` are declared after `reach_` and so are built later.
    explicit SourceReader(PartStore& store)
        : store_(store),
          reach_(
              sheet_names(store), [this] { return names(); },
              [this](std::string_view name) { return table(name); }) {}

    std::optional<std::size_t> sheet_at(std::string_view name) const {
        return reach_.sheet_at(name);
    }
    // As far as the text of its source tells.
    PackageResult<calc::CellReach> cells_of(std::string_view cache);
    // The one area its source spans, if it is one.
    PackageResult<std::optional<calc::CellReach::Range>> area_of(std::string_view cache);

  private:
    const calc::WorkbookNames* names();
    std::optional<calc::CellReach::Range> table(std::string_view name);

    PartStore& store_;
    calc::WorkbookReach reach_;
    // Unset until the first table lookup; a workbook whose caches name no table never pays for
    // reading them.
    std::optional<TablesByName> tables_;
    // An error met inside a callback, which has no way to return one. cells_of and area_of check
    // it after the reach has answered, and it stays set, so a reader that has failed is not to be
    // used again.
    std::optional<package::PackageError> failure_;
};

const calc::WorkbookNames* SourceReader::names() {
    auto names = store_.workbook_names();
    if (!names) {
        failure_ = std::move(names.error());
        return nullptr;
    }
    return *names;
}

std::optional<calc::CellReach::Range> SourceReader::table(std::string_view name) {
    if (!tables_) {
        auto tables = tables_by_name(store_);
        if (!tables) {
            failure_ = std::move(tables.error());
            // An empty map marks the tables as tried, so later lookups in the same call find
            // nothing instead of repeating the failed read. The caller still gets the error
            // through `failure_`.
            tables_.emplace();
        } else {
            tables_ = std::move(*tables);
        }
    }
    const auto it = tables_->find(fold_case(name));
    return it == tables_->end() ? std::nullopt : std::optional(it->second);
}

PackageResult<calc::CellReach> SourceReader::cells_of(std::string_view cache) {
    calc::CellReach out = reach_.source_cells(package::read_cache_source(cache));
    // Checked after the call, since the callbacks run during it; when one failed, `out` was worked
    // out without the names or tables and must not be used.
    if (failure_) return std::unexpected(std::move(*failure_));
    return out;
}

PackageResult<std::optional<calc::CellReach::Range>> SourceReader::area_of(
    std::string_view cache) {
    auto out = reach_.source_area(package::read_cache_source(cache));
    if (failure_) return std::unexpected(std::move(*failure_));
    return out;
}

}  // namespace

// Gives the part names in the store's order. A cache that does not match is handed to
// `store.forget`, while matching ones are left for the caller, who is likely to get them next.
PackageResult<std::vector<std::string>> caches_reading(
    PartStore& store, const std::function<bool(std::size_t sheet, const CellRange&)>& reads) {
    auto caches = BELVO_TRY(store.pivot_caches());
    SourceReader reader(store);
    std::vector<std::string> out;
    for (std::string& name : caches) {
        auto bytes = BELVO_TRY(store.get(name));
        if (!bytes) continue;
        const calc::CellReach source = BELVO_TRY(reader.cells_of(*bytes));
        // The name is moved out only in the matching branch; the other still needs it for the call
        // to forget.
        if (source.any(store.sheets().size(), reads))
            out.push_back(std::move(name));
        else
            store.forget(name);
    }
    return out;
}

// Adapts a test by sheet name to the index-based caches_reading. All matches are collected before
// the first part is written, so an error while reading caches leaves every one unmarked.
PackageResult<void> mark_caches_reading(
    PartStore& store, const std::function<bool(std::string_view sheet, const CellRange&)>& reads) {
    const auto& sheets = store.sheets();
    const auto touched = BELVO_TRY(caches_reading(
        store, [&](std::size_t s, const CellRange& r) { return reads(sheets[s].name, r); }));
    for (const std::string& name : touched) {
        auto bytes = BELVO_TRY(store.get(name));
        if (!bytes) continue;
        // A cache already set to refresh yields none and is not put back, so it does not count as
        // changed.
        if (auto marked = mark_refresh_on_load(*bytes)) store.put(name, std::move(*marked));
    }
    return {};
}

PackageResult<std::optional<std::string>> fix_up_pivot_cache(std::string_view cache,
                                                             std::string_view cache_part,
                                                             const FormulaPlace& place) {
    // A source in another workbook names its sheet too.
    const package::CacheSource read = package::read_cache_source(cache);
    // Kept to recognise, by its offset in `cache`, the one source whose deletion must refuse the
    // edit.
    const package::WorksheetSource* taken = calc::local_worksheet_source(read);
    std::vector<ByteEdit> edits;
    // Every source moves, in whichever branch of an alternative it stands, as defined names
    // do: the branch readers take and the others then name the same cells after the edit as
    // before it. Only the one readers take refuses an edit that deletes it; another keeps its
    // text, which nothing reads.
    for (auto lt = package::find_start_tag(cache, 0, "worksheetSource"); lt;
         lt = package::find_start_tag(cache, *lt + 1, "worksheetSource")) {
        const std::string_view tag = package::start_tag_at(cache, *lt);
        const auto sheet = package::attr_text(tag, "sheet");
        // A source with no `sheet`, or one with an `r:id`, keeps its text even if its sheet name
        // matches the edited one.
        if (!sheet || package::attr_text(tag, "r:id") ||
            !equals_ignoring_case(calc::cache_source_sheet(*sheet), place.edited_sheet))
            continue;
        // The range as XML reads it (the text the fields follow), written back escaped.
        const auto ref = ref_text_at(cache, *lt);
        if (!ref) continue;
        // Shrink lets a source lose part of its range: with A1:D10, deleting column B leaves
        // A1:C10, and only deleting all of A to D counts as Deleted.
        RefShift shifted = shift_ref_text(ref->text, place.edit, DeletePolicy::Shrink);
        if (shifted.fate == RefShift::Fate::Unchanged) continue;
        if (shifted.fate == RefShift::Fate::Deleted) {
            if (taken && taken->at == *lt) return std::unexpected(refuse(place, cache_part));
            continue;
        }
        edits.push_back({ref->value.begin, ref->value.size(), write::escape_attr_text(shifted.text)});
    }
    // A cache none of whose ranges moved is left alone, without a refresh flag either.
    if (edits.empty()) return std::optional<std::string>();
    // Offsets of this edit and of the range edits all refer to the original `cache`, so they have
    // to be applied in one go.
    if (auto refresh = refresh_edit(cache)) edits.push_back(std::move(*refresh));
    return apply_edits(cache, std::move(edits));
}

PackageResult<std::optional<CacheFields>> fix_up_pivot_cache_fields(
    PartStore& store, std::string_view before, std::string_view cache, const FormulaPlace& place,
    const std::function<std::optional<std::string>(CellCoord cell)>& header) {
    // `before` is the cache text before the edit and tells which columns the source had, in the
    // coordinates `place.edit` uses; `cache` is the text whose fields are changed. Rows never add
    // or remove fields.
    if (!place.edit.is_column) return std::nullopt;
    SourceReader reader(store);
    const auto area = BELVO_TRY(reader.area_of(before));
    // When the edited sheet's name is unknown, sheet_at gives none, which equals no index, so the
    // cache is left alone.
    if (!area || area->sheet != reader.sheet_at(place.edited_sheet)) return std::nullopt;
    // Taken from the old area, yet valid after the edit, because a column edit moves no row.
    const std::uint32_t header_row = area->cells.first_row;
    auto fields = fix_up_cache_fields(
        cache, area->cells.first_col, area->cells.last_col, place.edit,
        [&](std::uint32_t col) { return header(CellCoord{header_row, col}); });
    if (!fields) return std::nullopt;
    // None here means the flag is already on, as after fix_up_pivot_cache, and the edited text
    // stands as it is.
    if (auto marked = mark_refresh_on_load(fields->part)) fields->part = std::move(*marked);
    return fields;
}

// Found by following relationships from sheet to table to cache. A table is listed once per sheet
// relationship, even if several of its cache relationships match.
PackageResult<std::vector<std::string>> pivot_tables_reading(PartStore& store,
                                                             std::string_view cache_part) {
    std::vector<std::string> out;
    for (const PartStore::Sheet& sheet : store.sheets()) {
        auto tables = BELVO_TRY(store.related(sheet.part, package::RelationshipKind::PivotTable));
        for (std::string& table : tables) {
            const auto caches =
                BELVO_TRY(store.related(table, package::RelationshipKind::PivotCacheDefinition));
            if (std::ranges::any_of(caches, [&](const std::string& c) {
                    return package::same_part_name(c, cache_part);
                }))
                out.push_back(std::move(table));
        }
    }
    return out;
}

PackageResult<std::optional<std::string>> cache_records_part(PartStore& store,
                                                             std::string_view cache_part,
                                                             std::string_view cache) {
    std::optional<std::string> id;
    if (const auto lt = package::find_start_tag(cache, 0, "pivotCacheDefinition"))
        id = relationship_id(cache, *lt);
    // The relationship its `r:id` names, else (as some writers leave the id out) the first of
    // the records' type.
    if (id) {
        const package::RelationshipMap rels = BELVO_TRY(store.relationships(cache_part));
        const package::Relationship* rel = rels.find(*id);
        // An id that names no relationship gives none; the search by type is only for a missing
        // id.
        if (!rel) return std::nullopt;
        return package::related_part(*rel, package::folder_of(cache_part), store.holds());
    }
    const auto* rels = BELVO_TRY(store.get(package::rels_path_of(cache_part)));
    if (!rels) return std::nullopt;
    return package::target_by_type(*rels, package::relationship_type::kPivotCacheRecords,
                                   package::folder_of(cache_part), store.holds());
}

PackageResult<std::optional<std::string>> fix_up_pivot_location(std::string_view table,
                                                                std::string_view table_part,
                                                                const FormulaPlace& place) {
    const auto found = first_ref(table, "location");
    if (!found) return std::optional<std::string>();
    const package::Span& ref = found->value;
    const CellRange& range = found->range;
    const AxisEdit& e = place.edit;
    const std::uint64_t first = e.is_column ? range.first_col : range.first_row;
    const std::uint64_t last = e.is_column ? range.last_col : range.last_row;
    // An insert cuts when it lands after the first line and no later than the last: with a table
    // on 3 to 6, inserting at 4 to 6 cuts, at 3 pushes the whole table, at 7 misses it. A delete
    // cuts when it overlaps at all: two lines from 5 remove 5 and 6 and cut, while two from 1 end
    // before 3 and only shift it. The count is negated as unsigned 64-bit, so no delta or sum near
    // the 32-bit limit overflows.
    const bool cuts =
        e.delta > 0 ? first < e.first && e.first <= last
                    : e.first <= last &&
                          first < std::uint64_t{e.first} +
                                      (std::uint64_t{0} - static_cast<std::uint64_t>(e.delta));
    if (cuts) return std::unexpected(refuse(place, table_part));
    const RangeShift shifted = shift_range(range, e);
    if (shifted.fate == RangeShift::Fate::Unchanged) return std::optional<std::string>();
    // Last minus first, one less than the true count, which is enough for comparing the two
    // ranges.
    const auto size = [&](const CellRange& r) {
        return e.is_column ? r.last_col - r.first_col : r.last_row - r.first_row;
    };
    // Pushed (partly) past the grid: the pivot table would lose cells.
    if (shifted.fate == RangeShift::Fate::Deleted || size(shifted.range) != size(range))
        return std::unexpected(refuse(place, table_part));
    return apply_edits(table, {{ref.begin, ref.size(), package::a1_range_text(shifted.range)}});
}

}  // namespace belvo::edit

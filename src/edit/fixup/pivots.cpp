// Pivot caches and pivot tables under a row or column edit (see pivots.hpp).
#include "edit/fixup/pivots.hpp"

#include <algorithm>
#include <vector>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "calc/refs.hpp"
#include "edit/fixup/range_shift.hpp"
#include "edit/range_text.hpp"
#include "edit/refusals.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/xml.hpp"
#include "package/formula/ref_walk.hpp"
#include "package/formula/reference_text.hpp"
#include "package/scan/a1.hpp"
#include "package/structural/pivots.hpp"
#include "package/structural/tables.hpp"
#include "package/structural/workbook.hpp"

namespace belvo::edit {

namespace {

using package::attribute_value;
using package::ByteEdit;
using package::PackageResult;
using package::RelationshipKind;

constexpr std::string_view kCut = "it would cut through its location or delete its whole source";

package::PackageError refuse(const FormulaPlace& place, std::string_view part) {
    return edit_refusal(place.edit, place.edited_sheet, cat("pivot part '", part, "'"), kCut);
}

std::optional<ByteEdit> refresh_edit(std::string_view cache) {
    const auto lt = package::find_start_tag(cache, 0, "pivotCacheDefinition");
    if (!lt) return std::nullopt;
    const std::size_t gt = package::tag_end(cache, *lt);
    if (gt == std::string_view::npos) return std::nullopt;
    if (const auto value = attribute_value(cache, *lt, "refreshOnLoad")) {
        if (cache.substr(value->begin, value->size()) == "1") return std::nullopt;
        return ByteEdit{value->begin, value->size(), "1"};
    }
    const std::size_t at = cache[gt - 1] == '/' ? gt - 1 : gt;
    return ByteEdit{at, 0, " refreshOnLoad=\"1\""};
}

}  // namespace

std::optional<std::string> mark_refresh_on_load(std::string_view cache) {
    auto edit = refresh_edit(cache);
    if (!edit) return std::nullopt;
    return apply_edits(cache, {std::move(*edit)});
}

namespace {

// The range a reference text names on `sheet`: qualified with that sheet, or unqualified
// where `unqualified_sheet` is it.
std::optional<CellRange> range_on(std::string_view text, std::string_view sheet,
                                  std::optional<std::string_view> unqualified_sheet) {
    const package::ReferenceText read = package::read_reference_text(text);
    if (read.kind != package::ReferenceText::Kind::Area) return std::nullopt;
    switch (read.qualifier.kind) {
        case package::SheetKind::None:
            if (!unqualified_sheet || !equals_ignoring_case(*unqualified_sheet, sheet))
                return std::nullopt;
            break;
        case package::SheetKind::Sheet:
            if (!equals_ignoring_case(read.sheet, sheet)) return std::nullopt;
            break;
        case package::SheetKind::SheetSpan:
        case package::SheetKind::External:
            return std::nullopt;
    }
    if (read.area.reading != package::A1AreaText::Reading::Area) return std::nullopt;
    // Whole rows and columns run to the grid's edges.
    const calc::AreaBox box = calc::area_box(calc::a1_area_of(read.area));
    return CellRange{box.top, box.left, box.top + box.height - 1, box.left + box.width - 1};
}

// The sheet a cache source's `sheet` names: written bare, or quoted as a formula quotes it.
std::string source_sheet_name(std::string_view written) {
    if (written.size() >= 2 && written.front() == '\'' && written.back() == '\'')
        return package::unquote_sheet_name(written);
    return std::string(written);
}

}  // namespace

PackageResult<std::optional<CellRange>> cache_source_on(PartStore& store, std::string_view cache,
                                                        std::string_view cache_part,
                                                        std::string_view sheet) {
    using Found = std::optional<CellRange>;
    const package::PivotCacheInfo info =
        package::read_pivot_cache_definition(cache, std::string(cache_part));
    if (info.type != "worksheet") return Found();
    const std::optional<std::string> source_sheet =
        info.sheet ? std::optional(source_sheet_name(*info.sheet)) : std::nullopt;
    if (info.ref) {
        if (!source_sheet) return Found();
        return range_on(*info.ref, sheet, *source_sheet);
    }
    if (!info.name || info.name->empty()) return Found();
    const std::string_view name = *info.name;
    auto workbook = BELVO_TRY(store.get(store.workbook_part()));
    if (workbook) {
        const package::WorkbookPartInfo book = package::read_workbook_sheets(*workbook);
        // Scoped to the source's sheet first, then the workbook's own.
        std::optional<std::uint32_t> scope;
        for (std::size_t i = 0; source_sheet && i < book.sheets.size(); ++i) {
            if (equals_ignoring_case(book.sheets[i].name, *source_sheet)) {
                scope = static_cast<std::uint32_t>(i);
                break;
            }
        }
        const auto named = [&](std::optional<std::uint32_t> in) {
            const package::WorkbookDefinedName* out = nullptr;
            for (const package::WorkbookDefinedName& d : book.defined_names) {
                if (d.scope == in && equals_ignoring_case(d.name, name)) {
                    out = &d;
                    break;
                }
            }
            return out;
        };
        const package::WorkbookDefinedName* found = scope ? named(scope) : nullptr;
        if (!found) found = named(std::nullopt);
        if (found) {
            if (found->external) return Found();
            const std::optional<std::string_view> own =
                found->scope && *found->scope < book.sheets.size()
                    ? std::optional<std::string_view>(book.sheets[*found->scope].name)
                    : std::nullopt;
            return range_on(trim_white_space(found->value), sheet, own);
        }
    }
    // A table's name: its range, on the sheet whose part relates it.
    const auto at = store.find_sheet(sheet);
    if (!at) return Found();
    auto tables = BELVO_TRY(store.tables(store.sheets()[*at].part));
    for (const SheetTable& table : *tables) {
        const package::TableDef& def = table.def;
        if (!equals_ignoring_case(def.name, name) &&
            !(!def.display_name.empty() && equals_ignoring_case(def.display_name, name)))
            continue;
        return Found(table.range);
    }
    return Found();
}

PackageResult<std::optional<std::string>> mark_cache_reading(
    PartStore& store, std::string_view cache, std::string_view cache_part, std::string_view sheet,
    const std::function<bool(const CellRange&)>& reads) {
    const auto source = BELVO_TRY(cache_source_on(store, cache, cache_part, sheet));
    if (!source || !reads(*source)) return std::optional<std::string>();
    return mark_refresh_on_load(cache);
}

PackageResult<void> mark_caches_reading(PartStore& store, std::string_view sheet,
                                        const std::function<bool(const CellRange&)>& reads) {
    auto caches = BELVO_TRY(store.pivot_caches());
    for (const std::string& name : caches) {
        auto bytes = BELVO_TRY(store.get(name));
        if (!bytes) continue;
        auto marked = BELVO_TRY(mark_cache_reading(store, *bytes, name, sheet, reads));
        if (marked) store.put(name, std::move(*marked));
    }
    return {};
}

PackageResult<std::optional<std::string>> fix_up_pivot_cache(std::string_view cache,
                                                             std::string_view cache_part,
                                                             const FormulaPlace& place) {
    const auto lt = package::find_start_tag(cache, 0, "worksheetSource");
    if (!lt) return std::optional<std::string>();
    const std::size_t gt = package::tag_end(cache, *lt);
    if (gt == std::string_view::npos) return std::optional<std::string>();
    const std::string_view tag = cache.substr(*lt, gt - *lt);
    std::string scratch;
    // A source in another workbook names its sheet too.
    if (package::find_attr_value(tag, "r:id")) return std::optional<std::string>();
    const auto sheet = package::find_attr_text(tag, "sheet", scratch);
    if (!sheet || !equals_ignoring_case(source_sheet_name(*sheet), place.edited_sheet))
        return std::optional<std::string>();
    const auto ref = attribute_value(cache, *lt, "ref");
    if (!ref) return std::optional<std::string>();
    RefShift shifted =
        shift_ref_text(cache.substr(ref->begin, ref->size()), place.edit, DeletePolicy::Shrink);
    if (shifted.fate == RefShift::Fate::Unchanged) return std::optional<std::string>();
    if (shifted.fate == RefShift::Fate::Deleted) return std::unexpected(refuse(place, cache_part));
    std::vector<ByteEdit> edits{{ref->begin, ref->size(), std::move(shifted.text)}};
    if (auto refresh = refresh_edit(cache)) edits.push_back(std::move(*refresh));
    return apply_edits(cache, std::move(edits));
}

PackageResult<std::optional<std::string>> fix_up_pivot_location(std::string_view table,
                                                                std::string_view table_part,
                                                                const FormulaPlace& place) {
    const auto lt = package::find_start_tag(table, 0, "location");
    if (!lt) return std::optional<std::string>();
    const auto ref = attribute_value(table, *lt, "ref");
    if (!ref) return std::optional<std::string>();
    const auto range = package::parse_a1_reference(table.substr(ref->begin, ref->size()));
    if (!range) return std::optional<std::string>();
    const AxisEdit& e = place.edit;
    const std::uint64_t first = e.is_column ? range->first_col : range->first_row;
    const std::uint64_t last = e.is_column ? range->last_col : range->last_row;
    const bool cuts =
        e.delta > 0 ? first < e.first && e.first <= last
                    : e.first <= last &&
                          first < std::uint64_t{e.first} +
                                      (std::uint64_t{0} - static_cast<std::uint64_t>(e.delta));
    if (cuts) return std::unexpected(refuse(place, table_part));
    const RangeShift shifted = shift_range(*range, e);
    if (shifted.fate == RangeShift::Fate::Unchanged) return std::optional<std::string>();
    const auto size = [&](const CellRange& r) {
        return e.is_column ? r.last_col - r.first_col : r.last_row - r.first_row;
    };
    // Pushed (partly) past the grid: the pivot table would lose cells.
    if (shifted.fate == RangeShift::Fate::Deleted || size(shifted.range) != size(*range))
        return std::unexpected(refuse(place, table_part));
    return apply_edits(table, {{ref->begin, ref->size(), package::a1_range_text(shifted.range)}});
}

}  // namespace belvo::edit

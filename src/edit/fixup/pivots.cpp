// Pivot caches and pivot tables under a row or column edit (see pivots.hpp).
#include "edit/fixup/pivots.hpp"

#include <vector>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "edit/fixup/range_shift.hpp"
#include "edit/range_text.hpp"
#include "edit/refusals.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/xml.hpp"
#include "package/formula/ref_walk.hpp"
#include "package/scan/a1.hpp"
#include "package/structural/pivots.hpp"

namespace belvo::edit {

namespace {

using package::attribute_value;
using package::ByteEdit;
using package::PackageResult;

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

std::optional<std::string> mark_cache_reading(std::string_view cache, std::string_view cache_part,
                                              std::string_view sheet,
                                              const std::function<bool(const CellRange&)>& reads) {
    const package::PivotCacheInfo info = package::read_pivot_cache_definition(cache, std::string(cache_part));
    if (info.type != "worksheet" || !info.sheet || !info.ref) return std::nullopt;
    const std::string source_sheet =
        info.sheet->size() >= 2 && info.sheet->front() == '\'' && info.sheet->back() == '\''
            ? package::unquote_sheet_name(*info.sheet)
            : *info.sheet;
    if (!equals_ignoring_case(source_sheet, sheet)) return std::nullopt;
    const auto source = package::parse_a1_reference(*info.ref);
    if (!source || !reads(*source)) return std::nullopt;
    return mark_refresh_on_load(cache);
}

PackageResult<void> mark_caches_reading(StagedParts& parts, std::string_view sheet,
                                        const std::function<bool(const CellRange&)>& reads) {
    auto caches = BELVO_TRY(parts.pivot_caches());
    for (const std::string& name : caches) {
        auto bytes = BELVO_TRY(parts.get(name));
        if (!bytes) continue;
        if (auto marked = mark_cache_reading(*bytes, name, sheet, reads))
            parts.stage(name, std::move(*marked));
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
    auto sheet = package::find_attr_text(tag, "sheet", scratch);
    if (!sheet) return std::optional<std::string>();
    if (sheet->size() >= 2 && sheet->front() == '\'' && sheet->back() == '\'')
        sheet = package::unquote_sheet_name(*sheet);
    if (!equals_ignoring_case(*sheet, place.edited_sheet)) return std::optional<std::string>();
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

// Chart-part reader. Every element is found as a reader meets it (decode/element.hpp's
// ChosenElements: one branch of each `mc:AlternateContent`, no foreign element), so a series
// offered in two branches is one series. The part is cut at its first `plotArea`: the chart
// title is looked for only before it, the chart elements, series and axes only inside it.
// Chart elements and axes are found walking the plot area '<' by '<', and each is read inside
// its own span (to its end, as element_end reads it), after which the walk resumes; so the plot
// area is walked twice in all and every lookup stays inside the element it belongs to. One
// decode scratch buffer serves the whole call's text runs.
#include "package/structural/chart_part.hpp"

#include <algorithm>
#include <array>

#include "base/number_text.hpp"
#include "package/decode/element.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/structural/comments.hpp"

namespace belvo::package {

namespace {

constexpr std::array<std::string_view, 16> kChartElements{
    "barChart",      "bar3DChart", "lineChart",    "line3DChart",   "pieChart",     "pie3DChart",
    "ofPieChart",    "areaChart",  "area3DChart",  "radarChart",    "scatterChart", "bubbleChart",
    "doughnutChart", "stockChart", "surfaceChart", "surface3DChart"};

constexpr std::array<std::string_view, 8> kKindNames{"bar",  "line",  "pie",    "scatter",
                                                     "area", "radar", "bubble", "doughnut"};

std::optional<ChartPlotKind> plot_kind(std::string_view local_name) {
    if (std::find(kChartElements.begin(), kChartElements.end(), local_name) ==
        kChartElements.end()) {
        return std::nullopt;
    }
    std::string_view base = local_name;
    if (base.ends_with("Chart")) base.remove_suffix(5);
    if (base.ends_with("3D")) base.remove_suffix(2);
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (base == kKindNames[i]) return ChartPlotKind{static_cast<ChartPlotKind::Kind>(i), {}};
    }
    return ChartPlotKind{ChartPlotKind::Kind::Other, std::string(local_name)};
}

std::optional<std::string> non_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

std::optional<std::string> ref_formula(std::string_view span) {
    return non_empty(chosen_element_text(span, "f"));
}

// The points of the first `cache_name` element of `span`, ordered by `idx`. `value` turns a
// point's `v` text (none when it has no `v`) into its value, or none to drop the point; a
// point without a readable `idx` takes the number of points kept before it.
template <class T, class Value>
std::optional<std::vector<T>> read_cache(std::string_view span, std::string_view cache_name,
                                         Value value) {
    const auto whole = chosen_element_span(span, cache_name);
    if (!whole) return std::nullopt;
    const std::string_view region = *whole;

    std::vector<std::pair<std::uint32_t, T>> points;
    ChosenElements pts(region, "pt");
    while (const auto pt = pts.next()) {
        const std::string_view tag = pt->start_tag(region);
        std::optional<T> kept = value(chosen_element_text(pt->content(region), "v"));
        if (!kept) continue;
        const std::uint32_t idx =
            attr_u32(tag, "idx").value_or(static_cast<std::uint32_t>(points.size()));
        points.emplace_back(idx, std::move(*kept));
    }
    if (points.empty()) return std::nullopt;
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> out;
    out.reserve(points.size());
    for (auto& point : points)
        out.push_back(std::move(point.second));
    return out;
}

std::optional<std::vector<std::string>> str_cache(std::string_view span) {
    return read_cache<std::string>(span, "strCache", [](std::optional<std::string> v) {
        return std::optional<std::string>(v ? std::move(*v) : std::string());
    });
}

std::optional<std::vector<double>> num_cache(std::string_view span) {
    return read_cache<double>(span, "numCache",
                              [](const std::optional<std::string>& v) -> std::optional<double> {
                                  if (!v) return std::nullopt;
                                  const auto parsed = parse_float_literal(*v);
                                  if (!parsed) return std::nullopt;
                                  return parsed->value;
                              });
}

// A series' reference element: its formula and cached points, in point-index order.
struct ChartStrRef {
    std::optional<std::string> formula;
    std::optional<std::vector<std::string>> cache;
};

struct ChartNumRef {
    std::optional<std::string> formula;
    std::optional<std::vector<double>> cache;
};

ChartStrRef str_ref(std::string_view span) {
    return {ref_formula(span), str_cache(span)};
}

ChartNumRef num_ref(std::string_view span) {
    return {ref_formula(span), num_cache(span)};
}

// The first `name` element of `span`, or the first `fallback` element when there is none.
std::optional<std::string_view> element_or(std::string_view span, std::string_view name,
                                           std::string_view fallback) {
    auto found = chosen_element_span(span, name);
    return found ? found : chosen_element_span(span, fallback);
}

ChartSeriesInfo read_series(std::string_view ser) {
    ChartSeriesInfo s;
    if (const auto tx = chosen_element_span(ser, "tx")) {
        if (const auto ref = chosen_element_span(*tx, "strRef")) {
            ChartStrRef title = str_ref(*ref);
            s.title_ref = std::move(title.formula);
            s.title_cache = std::move(title.cache);
        } else if (auto v = chosen_element_text(*tx, "v")) {
            s.title_ref = "lit:" + *v;
        }
    }
    if (const auto cat = element_or(ser, "cat", "xVal")) {
        if (const auto ref = chosen_element_span(*cat, "strRef")) {
            ChartStrRef categories = str_ref(*ref);
            s.categories_ref = std::move(categories.formula);
            s.categories_cache = std::move(categories.cache);
        } else if (const auto num = chosen_element_span(*cat, "numRef")) {
            // Numeric categories keep their formula; their cached numbers are not kept.
            s.categories_ref = ref_formula(*num);
            s.categories_cache = str_cache(*num);
        }
    }
    if (const auto val = element_or(ser, "val", "yVal")) {
        if (const auto ref = chosen_element_span(*val, "numRef")) {
            ChartNumRef values = num_ref(*ref);
            s.values_ref = std::move(values.formula);
            s.values_cache = std::move(values.cache);
        } else if (const auto str = chosen_element_span(*val, "strRef")) {
            s.values_ref = ref_formula(*str);
        }
    }
    return s;
}

void read_chart_element(std::string_view element, std::vector<ChartSeriesInfo>& series) {
    ChosenElements found(element, "ser");
    while (const auto ser = found.next())
        series.push_back(read_series(ser->whole(element)));
}

std::optional<std::string> chart_title(std::string_view head, std::string& scratch) {
    const auto span = chosen_element_span(head, "title");
    if (!span) return std::nullopt;
    std::string runs = collect_text_runs(*span, scratch);
    if (!runs.empty()) return runs;
    return non_empty(chosen_element_text(*span, "f"));
}

void read_axis_titles(std::string_view plot, ChartPartInfo& info, std::string& scratch) {
    std::vector<std::string> category;
    std::vector<std::string> value;
    TagWalk walk(plot);
    while (const auto tag = walk.next()) {
        if (tag->close || tag->cut) continue;
        const bool is_category = tag->local == "catAx";
        if (!is_category && tag->local != "valAx" && tag->local != "dateAx") continue;
        const std::size_t end = element_end(plot, tag->lt).end;
        if (const auto span = chosen_element_span(plot.substr(tag->lt, end - tag->lt), "title")) {
            std::string text = collect_text_runs(*span, scratch);
            if (!text.empty()) (is_category ? category : value).push_back(std::move(text));
        }
        walk.resume_at(end);
    }
    auto entry = [](std::vector<std::string>& list, std::size_t i) -> std::optional<std::string> {
        if (i >= list.size()) return std::nullopt;
        return std::move(list[i]);
    };
    if (!category.empty()) {
        info.x_axis_title = entry(category, 0);
        info.y_axis_title = entry(value, 0);
    } else {
        info.x_axis_title = entry(value, 0);
        info.y_axis_title = entry(value, 1);
    }
}

}  // namespace

std::string_view chart_plot_kind_name(const ChartPlotKind& kind) {
    if (kind.kind == ChartPlotKind::Kind::Other) return kind.other;
    return kKindNames[static_cast<std::size_t>(kind.kind)];
}

ChartPartInfo read_chart_part(std::string_view part, std::uint32_t sheet, std::string path,
                              ChartPlacement placement) {
    ChartPartInfo info;
    info.part = std::move(path);
    info.placement = placement;
    info.sheet = sheet;
    std::string scratch;

    const auto plot_area = chosen_element(part, 0, "plotArea");
    const std::size_t plot_start = plot_area ? plot_area->lt : part.size();
    info.title = chart_title(part.substr(0, plot_start), scratch);
    if (!plot_area) return info;
    const std::string_view plot = plot_area->whole(part);

    TagWalk walk(plot);
    while (const auto tag = walk.next()) {
        auto kind = tag->close || tag->cut ? std::nullopt : plot_kind(tag->local);
        if (!kind) continue;
        info.plot_kinds.push_back(std::move(*kind));
        const std::size_t end = element_end(plot, tag->lt).end;
        read_chart_element(plot.substr(tag->lt, end - tag->lt), info.series);
        walk.resume_at(end);
    }
    read_axis_titles(plot, info, scratch);
    return info;
}

}  // namespace belvo::package

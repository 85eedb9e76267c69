// Sheet drawings. Relationship parts are found beside the part they belong to
// (`<folder>/_rels/<name>.rels`) and targets resolve against that part's own folder, so a
// drawing or chart kept outside the usual folders is still found. A part that is named but
// absent is skipped; one that cannot be read fails the call.
//
// Hostile packages must not multiply small parts into large results, so every relationship
// is resolved once however many anchors name it, each media part is read once and shared,
// and drawings and chart parts are read once per call in relationship document order: a
// second reference to one (which no application writes) is skipped.
#include "turbo/mod/drawings.hpp"

#include <unordered_map>
#include <unordered_set>

#include "package/part_text.hpp"
#include "package/zipmin.hpp"

namespace belvo::turbo {

namespace {

using package::PackageResult;
using package::RelationshipKind;
using package::RelationshipMap;

struct Drawing {
    std::string path;
    std::string bytes;
    RelationshipMap rels;
};

// Calls `visit(drawing)` for each drawing part of the sheet that the archive holds.
template <class Visit>
PackageResult<void> for_each_drawing(std::string_view package, std::string_view folder,
                                     const RelationshipMap& sheet_rels, Visit&& visit) {
    std::unordered_set<std::string> seen;
    const package::HoldsPart holds = package::archive_holds(package);
    for (const auto& [id, rel] : sheet_rels) {
        if (rel.kind != RelationshipKind::Drawing) continue;
        auto path = package::related_part(rel, folder, holds);
        if (!path || !seen.insert(*path).second) continue;
        Drawing drawing;
        drawing.path = std::move(*path);
        auto bytes = BELVO_TRY(package::read_part_text(package, drawing.path));
        if (!bytes) continue;
        drawing.bytes = std::move(*bytes);
        auto rels =
            BELVO_TRY(package::read_part_text(package, package::rels_path_of(drawing.path)));
        if (rels) drawing.rels = package::read_relationships(*rels);
        if (auto visited = visit(drawing); !visited) return visited;
    }
    return {};
}

// The drawing relationship `r_id` when it has `kind` and names a part of the package.
const package::Relationship* relationship(const Drawing& drawing, std::string_view r_id,
                                          RelationshipKind kind) {
    const package::Relationship* rel = drawing.rels.find(r_id);
    return rel != nullptr && rel->kind == kind && !rel->external ? rel : nullptr;
}

std::string target_path(std::string_view package, const Drawing& drawing,
                        const package::Relationship& rel) {
    return package::locate_part_target(package::folder_of(drawing.path), rel.target,
                                       package::archive_holds(package))
        .path;
}

ChartKind user_kind(const package::ChartPlotKind& plot) {
    if (plot.kind != ChartKind::Kind::Other) return plot;
    std::string_view stem = plot.other;
    if (stem.ends_with("Chart")) stem.remove_suffix(5);
    if (stem.ends_with("3D")) stem.remove_suffix(2);
    return {ChartKind::Kind::Other, std::string(stem)};
}

ChartInfo chart_info(package::ChartPartInfo part) {
    ChartInfo info;
    info.sheet = part.sheet;
    info.part = std::move(part.part);
    info.kinds.reserve(part.plot_kinds.size());
    for (const auto& plot : part.plot_kinds)
        info.kinds.push_back(user_kind(plot));
    info.title = std::move(part.title);
    info.x_axis_title = std::move(part.x_axis_title);
    info.y_axis_title = std::move(part.y_axis_title);
    info.anchor = part.placement;
    info.series = std::move(part.series);
    return info;
}

}  // namespace

PackageResult<std::vector<ChartInfo>> read_sheet_charts(std::string_view package,
                                                        std::string_view folder,
                                                        const RelationshipMap& sheet_rels,
                                                        std::uint32_t sheet_index) {
    std::vector<ChartInfo> charts;
    std::unordered_set<std::string> seen;  // chart paths read
    BELVO_CHECK(for_each_drawing(
        package, folder, sheet_rels, [&](const Drawing& drawing) -> PackageResult<void> {
            std::unordered_set<const package::Relationship*> handled;
            for (const auto& anchor : package::read_drawing_chart_anchors(drawing.bytes)) {
                const auto* rel = relationship(drawing, anchor.r_id, RelationshipKind::Chart);
                if (rel == nullptr || !handled.insert(rel).second) continue;
                std::string path = target_path(package, drawing, *rel);
                if (seen.contains(path)) continue;
                auto bytes = BELVO_TRY(package::read_part_text(package, path));
                if (!bytes) continue;
                seen.insert(path);
                charts.push_back(chart_info(package::read_chart_part(
                    *bytes, sheet_index, std::move(path), anchor.placement)));
            }
            return {};
        }));
    return charts;
}

PackageResult<std::vector<ImageInfo>> read_sheet_images(std::string_view package,
                                                        std::string_view folder,
                                                        const RelationshipMap& sheet_rels,
                                                        std::uint32_t sheet_index) {
    struct Media {
        std::shared_ptr<const std::string> path;
        std::shared_ptr<const std::string> data;  // null when absent or empty
    };
    std::vector<ImageInfo> images;
    std::unordered_map<std::string, Media> media;  // by path: each media part is read once
    BELVO_CHECK(for_each_drawing(
        package, folder, sheet_rels, [&](const Drawing& drawing) -> PackageResult<void> {
            std::unordered_map<const package::Relationship*, const Media*> media_of;
            for (auto& anchor : package::read_drawing_image_anchors(drawing.bytes)) {
                const auto* rel = relationship(drawing, anchor.r_embed, RelationshipKind::Image);
                if (rel == nullptr) continue;
                auto [known, first] = media_of.try_emplace(rel, nullptr);
                if (first) {
                    std::string path = target_path(package, drawing, *rel);
                    auto found = media.find(path);
                    if (found == media.end()) {
                        auto bytes = BELVO_TRY(package::read_entry(package, path));
                        Media m{std::make_shared<const std::string>(path), nullptr};
                        if (bytes && !bytes->empty()) {
                            m.data = std::make_shared<const std::string>(std::move(*bytes));
                        }
                        found = media.emplace(std::move(path), std::move(m)).first;
                    }
                    known->second = &found->second;
                }
                const Media& m = *known->second;
                if (!m.data) continue;
                images.push_back({sheet_index, m.path, m.data, std::move(anchor.placement)});
            }
            return {};
        }));
    return images;
}

std::vector<std::string_view> chart_kind_names(const std::vector<ChartKind>& kinds) {
    std::vector<std::string_view> names;
    names.reserve(kinds.size());
    for (const ChartKind& kind : kinds)
        names.push_back(package::chart_plot_kind_name(kind));
    return names;
}

}  // namespace belvo::turbo

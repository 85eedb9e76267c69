// Relationship parts are small and flat (one `Relationship` element per line), so they are
// read tag by tag with the byte scanner; only `Id` and `Target` are decoded, since `Type` and
// `TargetMode` are compared as written.
#include "package/structural/relationships.hpp"

#include <array>
#include <vector>

#include "base/strcat.hpp"
#include "package/decode/xml.hpp"
#include "package/part_names.hpp"

namespace belvo::package {

namespace {

struct KindSuffix {
    std::string_view suffix;
    RelationshipKind kind;
    std::string_view text;
};

// In the order the kinds are tried; the leading '/' keeps "vmlDrawing" from being a drawing.
constexpr std::array<KindSuffix, 13> kKinds{{
    {"/hyperlink", RelationshipKind::Hyperlink, "Hyperlink"},
    {"/table", RelationshipKind::Table, "Table"},
    {"/comments", RelationshipKind::Comments, "Comments"},
    {"/worksheet", RelationshipKind::Worksheet, "Worksheet"},
    {"/chartsheet", RelationshipKind::Chartsheet, "Chartsheet"},
    {"/drawing", RelationshipKind::Drawing, "Drawing"},
    {"/chart", RelationshipKind::Chart, "Chart"},
    {"/image", RelationshipKind::Image, "Image"},
    {"/pivotTable", RelationshipKind::PivotTable, "PivotTable"},
    {"/pivotCacheDefinition", RelationshipKind::PivotCacheDefinition, "PivotCacheDef"},
    {"/vbaProject", RelationshipKind::VbaProject, "VbaProject"},
    {"/threadedComment", RelationshipKind::ThreadedComment, "ThreadedComment"},
    {"/person", RelationshipKind::Person, "Person"},
}};

}  // namespace

std::string_view relationship_kind_text(RelationshipKind kind) {
    for (const KindSuffix& k : kKinds) {
        if (k.kind == kind) return k.text;
    }
    return "Other";
}

RelationshipKind classify_relationship_type(std::string_view type) {
    for (const KindSuffix& k : kKinds) {
        if (type.ends_with(k.suffix)) return k.kind;
    }
    return RelationshipKind::Other;
}

RelationshipMap read_relationships(std::string_view part) {
    RelationshipMap map;
    std::string scratch;
    std::size_t pos = 0;
    while (auto lt = find_start_tag(part, pos, "Relationship")) {
        std::size_t gt = tag_end(part, *lt);
        std::string_view tag = part.substr(*lt, gt == std::string_view::npos ? gt : gt - *lt);
        pos = gt == std::string_view::npos ? part.size() : gt + 1;
        auto id = find_attr_text(tag, "Id", scratch);
        auto target = find_attr_text(tag, "Target", scratch);
        if (!id || !target) continue;
        Relationship rel;
        rel.target = std::move(*target);
        rel.kind = classify_relationship_type(find_attr_value(tag, "Type").value_or(""));
        rel.external =
            find_attr_value(tag, "TargetMode") == std::optional<std::string_view>("External");
        map.insert_or_assign(std::move(*id), std::move(rel));
    }
    return map;
}

std::string_view folder_of(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash + 1);
}

std::string rels_path_of(std::string_view part) {
    const std::string_view folder = folder_of(part);
    return cat(folder, "_rels/", part.substr(folder.size()), ".rels");
}

std::optional<std::string_view> relationships_folder(std::string_view name) {
    constexpr std::string_view kFolder = "_rels/";
    const std::string_view folder = folder_of(name);
    if (name.size() < folder.size() + 5 || !same_part_name(name.substr(name.size() - 5), ".rels") ||
        folder.size() < kFolder.size() ||
        !same_part_name(folder.substr(folder.size() - kFolder.size()), kFolder))
        return std::nullopt;
    const std::string_view source = folder.substr(0, folder.size() - kFolder.size());
    if (!source.empty() && !source.ends_with('/')) return std::nullopt;  // "x_rels/"
    return source;
}

std::string resolve_part_target(std::string_view base, std::string_view target) {
    if (target.starts_with('/')) return std::string(target.substr(1));
    std::vector<std::string_view> segments;
    auto split = [](std::string_view text, auto&& each) {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t slash = text.find('/', start);
            std::size_t end = slash == std::string_view::npos ? text.size() : slash;
            each(text.substr(start, end - start));
            start = end + 1;
        }
    };
    split(base, [&](std::string_view seg) {
        if (!seg.empty()) segments.push_back(seg);
    });
    split(target, [&](std::string_view seg) {
        if (seg.empty() || seg == ".") return;
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
            return;
        }
        segments.push_back(seg);
    });
    std::string out;
    out.reserve(base.size() + target.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i != 0) out.push_back('/');
        out.append(segments[i]);
    }
    return out;
}

std::optional<std::string> target_by_type(std::string_view part, std::string_view segment,
                                          std::string_view base) {
    constexpr std::size_t npos = std::string_view::npos;
    std::string scratch;
    for (std::size_t pos = 0;;) {
        const auto lt = find_start_tag(part, pos, "Relationship");
        if (!lt) return std::nullopt;
        const std::size_t gt = tag_end(part, *lt);
        const std::string_view tag = part.substr(*lt, gt == npos ? npos : gt - *lt);
        const auto type = find_attr_value(tag, "Type");
        if (type && type->ends_with(segment)) {
            if (auto target = find_attr_text(tag, "Target", scratch)) {
                return resolve_part_target(base, *target);
            }
        }
        if (gt == npos) return std::nullopt;
        pos = gt + 1;
    }
}

}  // namespace belvo::package

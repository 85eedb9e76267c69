// The part diff of two packages, from their central directories alone.
#include "features/diff/part_diff.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/strcat.hpp"
#include "package/zipmin.hpp"

namespace belvo::features {

namespace {

using package::PackageError;
using package::PackageResult;

using CrcMap = std::unordered_map<std::string, std::uint32_t>;

// Name to stored CRC-32; a repeated name takes its last record's value.
PackageResult<CrcMap> crc_map(std::string_view archive, std::string_view side) {
    auto index = BELVO_TRY(package::index_entries(archive));
    if (!index.problems.empty()) {
        return std::unexpected(PackageError::format(
            cat("corrupt central directory in ", side, ": ", index.problems.front())));
    }
    CrcMap map;
    map.reserve(index.entries.size());
    for (auto& entry : index.entries)
        map.insert_or_assign(std::move(entry.name), entry.crc32);
    return map;
}

}  // namespace

std::string_view diff_kind_text(DiffKind kind) {
    switch (kind) {
        case DiffKind::Added:
            return "added";
        case DiffKind::Removed:
            return "removed";
        case DiffKind::ValueChanged:
            return "value_changed";
        case DiffKind::FormulaChanged:
            return "formula_changed";
        case DiffKind::TypeChanged:
            return "type_changed";
    }
    return "added";
}

PackageResult<std::vector<PartChange>> diff_part_lists(std::string_view a, std::string_view b) {
    auto map_a = BELVO_TRY(crc_map(a, "a"));
    auto map_b = BELVO_TRY(crc_map(b, "b"));

    std::vector<PartChange> changes;
    for (const auto& [name, crc] : map_a) {
        const auto other = map_b.find(name);
        if (other == map_b.end())
            changes.push_back({name, DiffKind::Removed});
        else if (other->second != crc)
            changes.push_back({name, DiffKind::ValueChanged});
    }
    for (const auto& [name, crc] : map_b) {
        if (!map_a.contains(name)) changes.push_back({name, DiffKind::Added});
    }
    // Hash order is not the same from run to run; names are unique, so the name alone sorts.
    std::sort(changes.begin(), changes.end(),
              [](const PartChange& x, const PartChange& y) { return x.name < y.name; });
    return changes;
}

}  // namespace belvo::features

// Name-only inventories of the parts an editing tool must carry through or drop.
#include "features/inventory/part_lists.hpp"

#include <algorithm>
#include <utility>

#include "base/expected.hpp"
#include "package/zipmin.hpp"

namespace belvo::features {

namespace {

// The names `keep` accepts, sorted by their bytes; duplicates stay.
template <class Keep>
package::PackageResult<PartList> sorted_names(std::string_view archive, Keep keep) {
    auto index = BELVO_TRY(package::index_entries(archive));
    PartList names;
    for (auto& entry : index.entries) {
        if (keep(std::string_view(entry.name))) names.push_back(std::move(entry.name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

package::PackageResult<PartList> list_rich_data_parts(std::string_view archive) {
    bool metadata = false;
    auto names = BELVO_TRY(sorted_names(archive, [&](std::string_view name) {
        if (name == "xl/metadata.xml") {
            metadata = true;
            return false;
        }
        return name.starts_with("xl/richData/");
    }));
    if (metadata)
        names.insert(std::upper_bound(names.begin(), names.end(), "xl/metadata.xml"),
                     "xl/metadata.xml");
    return names;
}

package::PackageResult<PartList> list_control_parts(std::string_view archive) {
    return sorted_names(archive, [](std::string_view name) {
        return name.starts_with("xl/ctrlProps/") || name.starts_with("xl/activeX/") ||
               name.starts_with("xl/embeddings/");
    });
}

}  // namespace belvo::features

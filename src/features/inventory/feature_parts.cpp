// The six part lists of a package, each from its own inventory.
#include "features/inventory/feature_parts.hpp"

#include "base/expected.hpp"
#include "features/inventory/external_links.hpp"
#include "features/inventory/power_query.hpp"
#include "features/inventory/slicers.hpp"
#include "package/features/signatures.hpp"

namespace belvo::features {

package::PackageResult<FeatureParts> collect_feature_parts(std::string_view archive) {
    FeatureParts parts;
    parts.slicers = BELVO_TRY(list_slicer_parts(archive));
    parts.rich_data = BELVO_TRY(list_rich_data_parts(archive));
    parts.power_query = BELVO_TRY(list_power_query_parts(archive));
    parts.signatures = BELVO_TRY(package::list_signature_parts(archive));
    parts.controls = BELVO_TRY(list_control_parts(archive));
    parts.external_links = BELVO_TRY(list_external_link_parts(archive));
    return parts;
}

}  // namespace belvo::features

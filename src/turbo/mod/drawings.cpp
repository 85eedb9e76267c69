#include "turbo/mod/drawings.hpp"

namespace belvo::turbo {

package::TurboResult<std::vector<ChartInfo>> read_sheet_charts(std::string_view,
                                                               std::string_view,
                                                               const package::RelationshipMap&,
                                                               std::uint32_t) {
    return std::vector<ChartInfo>{};
}

package::TurboResult<std::vector<ImageInfo>> read_sheet_images(std::string_view,
                                                               std::string_view,
                                                               const package::RelationshipMap&,
                                                               std::uint32_t) {
    return std::vector<ImageInfo>{};
}

}  // namespace belvo::turbo

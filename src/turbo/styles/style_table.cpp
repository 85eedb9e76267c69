#include "turbo/styles/style_table.hpp"

namespace belvo::turbo {

StyleTable parse_styles_xml(std::string_view) {
    return {};
}

}  // namespace belvo::turbo

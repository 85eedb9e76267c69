// The parsed xl/styles.xml.
#pragma once

#include <string_view>
#include <vector>

namespace belvo::turbo {

struct DifferentialFormat {};

struct StyleTable {
    std::vector<DifferentialFormat> dxfs;
};

// Never fails: markup it does not understand leaves defaults.
StyleTable parse_styles_xml(std::string_view part);

}  // namespace belvo::turbo

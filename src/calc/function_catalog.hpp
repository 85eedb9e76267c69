// The listing behind `list_functions`: the catalogue's functions in the catalogue's order,
// each with its catalogue category.
#pragma once

#include <string_view>
#include <vector>

namespace belvo::calc {

struct CatalogEntry {
    std::string_view name;
    std::string_view category;
};

std::vector<CatalogEntry> list_functions();

}  // namespace belvo::calc

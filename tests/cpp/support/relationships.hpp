// A relationship element for the packages the tests build: `type` is the last part of one of
// the package's own relationship types ("worksheet", "styles").
#pragma once

#include <string>
#include <string_view>

namespace belvo::testing {

inline std::string relationship(std::string_view id, std::string_view type,
                                std::string_view target) {
    return "<Relationship Id=\"" + std::string(id) +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
           std::string(type) + "\" Target=\"" + std::string(target) + "\"/>";
}

}  // namespace belvo::testing

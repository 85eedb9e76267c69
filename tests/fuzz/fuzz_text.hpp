// Text a round-trip harness can expect an XML part to carry back as written: valid UTF-8
// without C0 controls (but those in `kept`), which the writers escape or drop, and without
// U+FFFE and U+FFFF, which XML does not allow.
#pragma once

#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace belvo::fuzz {

inline std::string xml_safe_text(std::string_view raw, std::string_view kept = {}) {
    std::string controls_out;
    for (const char c : raw)
        if (static_cast<unsigned char>(c) >= 0x20 || kept.find(c) != std::string_view::npos)
            controls_out.push_back(c);
    const std::string valid = utf8_lossy(controls_out);
    std::string out;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (valid.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < valid.size() &&
            (valid[i + 2] == '\xBE' || valid[i + 2] == '\xBF')) {
            i += 2;
            continue;
        }
        out.push_back(valid[i]);
    }
    return out;
}

}  // namespace belvo::fuzz

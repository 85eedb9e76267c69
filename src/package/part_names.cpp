// Names compare and hash by their lowered bytes, without building a lowered copy except
// where a key is kept.
#include "package/part_names.hpp"

#include "base/text.hpp"

namespace belvo::package {

bool same_part_name(std::string_view a, std::string_view b) {
    return equals_ignoring_ascii_case(a, b);
}

bool part_name_ends_with(std::string_view name, std::string_view ending) {
    return name.size() >= ending.size() &&
           same_part_name(name.substr(name.size() - ending.size()), ending);
}

std::string part_name_key(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        c = ascii_lower(c);
    return key;
}

std::size_t PartNameHash::operator()(std::string_view name) const noexcept {
    // FNV-1a over the lowered bytes: no copy of the name.
    std::size_t h = 14695981039346656037ull;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(ascii_lower(c));
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace belvo::package

// The fast path's view of number formats: the shared built-in table and its is-date rule.
#include "turbo/styles/number_formats.hpp"

#include "package/numfmt/numfmt.hpp"

namespace belvo::turbo {

std::optional<std::string_view> builtin_number_format(std::uint16_t id) {
    return package::numfmt::builtin_code(id);
}

std::string number_format_code(const std::unordered_map<std::uint16_t, std::string>& custom,
                               std::uint16_t id) {
    if (auto it = custom.find(id); it != custom.end()) return it->second;
    return std::string(builtin_number_format(id).value_or("General"));
}

bool format_code_is_date(std::string_view code) {
    return package::numfmt::classify(code, package::numfmt::DatePolicy::Labels) !=
           package::numfmt::FormatClass::Number;
}

bool builtin_format_is_date(std::uint16_t id) {
    return package::numfmt::builtin_class(id) != package::numfmt::FormatClass::Number;
}

}  // namespace belvo::turbo

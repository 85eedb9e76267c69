// The data types' texts and debug names, and the reading of a dtype named in the options.
#include "frame/dtype.hpp"

#include <array>

#include "base/strcat.hpp"

namespace belvo {

namespace {
constexpr std::array<std::string_view, 8> kTexts = {"null",    "int",      "float", "string",
                                                    "boolean", "datetime", "date",  "duration"};
constexpr std::array<std::string_view, 8> kDebugNames = {"Null", "Int",      "Float", "String",
                                                         "Bool", "DateTime", "Date",  "Duration"};
}  // namespace

std::string_view dtype_text(DType t) {
    return kTexts[static_cast<std::size_t>(t)];
}

std::string_view dtype_debug_name(DType t) {
    return kDebugNames[static_cast<std::size_t>(t)];
}

ModuleResult<DType> dtype_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kTexts.size(); ++i)
        if (kTexts[i] == text) return static_cast<DType>(i);
    return std::unexpected(
        ModuleError::invalid_parameters(cat("unsupported dtype: \"", text, '"')));
}

}  // namespace belvo

// Texts, parsing and debug renderings of the column descriptions a load reports.
#include "frame/excelsheet/column_info.hpp"

#include <array>

#include "base/strcat.hpp"
#include "base/utf8.hpp"

namespace belvo {

namespace {
constexpr std::array<std::string_view, 3> kNameFromTexts = {"provided", "looked_up", "generated"};
constexpr std::array<std::string_view, 3> kNameFromDebug = {"Provided", "LookedUp", "Generated"};
constexpr std::array<std::string_view, 4> kDTypeFromTexts = {
    "provided_for_all", "provided_by_index", "provided_by_name", "guessed"};
constexpr std::array<std::string_view, 4> kDTypeFromDebug = {"ProvidedForAll", "ProvidedByIndex",
                                                             "ProvidedByName", "Guessed"};
}  // namespace

std::string_view column_name_from_text(ColumnNameFrom f) {
    return kNameFromTexts[static_cast<std::size_t>(f)];
}

std::string_view dtype_from_origin_text(DTypeFrom f) {
    return kDTypeFromTexts[static_cast<std::size_t>(f)];
}

ModuleResult<ColumnNameFrom> column_name_from_parse(std::string_view text) {
    for (std::size_t i = 0; i < kNameFromTexts.size(); ++i)
        if (kNameFromTexts[i] == text) return static_cast<ColumnNameFrom>(i);
    return std::unexpected(ModuleError::invalid_parameters(cat("invalid ColumnNameFrom: ", text)));
}

ModuleResult<DTypeFrom> dtype_from_origin_parse(std::string_view text) {
    for (std::size_t i = 0; i < kDTypeFromTexts.size(); ++i)
        if (kDTypeFromTexts[i] == text) return static_cast<DTypeFrom>(i);
    return std::unexpected(ModuleError::invalid_parameters(cat("invalid DTypesFrom: ", text)));
}

std::string column_info_repr(const ColumnInfo& c) {
    return cat("ColumnInfo(name=\"", c.name, "\", index=", c.index,
               ", absolute_index=", c.absolute_index, ", dtype=\"", dtype_text(c.dtype),
               "\", dtype_from=\"", dtype_from_origin_text(c.dtype_from), "\", column_name_from=\"",
               column_name_from_text(c.column_name_from), "\" )");
}

std::string debug_render(const ColumnInfo& c) {
    return cat("ColumnInfo { name: ", debug_render_string(c.name), ", index: ", c.index,
               ", absolute_index: ", c.absolute_index, ", dtype: ", dtype_debug_name(c.dtype),
               ", column_name_from: ", kNameFromDebug[static_cast<std::size_t>(c.column_name_from)],
               ", dtype_from: ", kDTypeFromDebug[static_cast<std::size_t>(c.dtype_from)], " }");
}

std::string debug_render(const ColumnInfoNoDtype& c) {
    return cat("ColumnInfoNoDtype { name: ", debug_render_string(c.name), ", index: ", c.index,
               ", absolute_index: ", c.absolute_index,
               ", column_name_from: ", kNameFromDebug[static_cast<std::size_t>(c.column_name_from)],
               " }");
}

}  // namespace belvo

// The reserved defined names, the binary formats' built-in name codes and the name kinds.
#include "package/vocab/defined_name.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "package/vocab/text_table.hpp"

namespace belvo::package {

namespace {
constexpr std::array<std::string_view, 7> kReservedNames{
    "Extract",      "Criteria",        "Print_Area",       "Sheet_Title",
    "Print_Titles", "_FilterDatabase", "Consolidate_Area",
};
// By the code a binary NAME record stores in place of the name's text.
constexpr std::array<std::string_view, 14> kBuiltinNamesByCode{
    "Consolidate_Area", "Auto_Open",       "Auto_Close",   "Extract",        "Database",
    "Criteria",         "Print_Area",      "Print_Titles", "Recorder",       "Data_Form",
    "Auto_Activate",    "Auto_Deactivate", "Sheet_Title",  "_FilterDatabase"};
constexpr TextTable<DefinedNameKind, 3> kKinds{{
    {DefinedNameKind::Range, "range"},
    {DefinedNameKind::Constant, "constant"},
    {DefinedNameKind::Formula, "formula"},
}};
}  // namespace

std::string_view defined_name_kind_text(DefinedNameKind kind) {
    return text_of(kKinds, kind);
}

std::optional<std::string_view> builtin_name_from_code(std::uint32_t code) {
    if (code >= kBuiltinNamesByCode.size()) return std::nullopt;
    return kBuiltinNamesByCode[code];
}

std::string defined_name_key(std::string_view name) {
    if (name.starts_with(kReservedNamePrefix)) name.remove_prefix(kReservedNamePrefix.size());
    return fold_case(name);
}

bool is_reserved_name(std::string_view bare_name) {
    return std::ranges::find(kReservedNames, bare_name) != kReservedNames.end();
}

std::optional<std::string> reserved_name_of(std::string_view name) {
    if (!name.starts_with(kReservedNamePrefix)) return std::nullopt;
    const std::string_view rest = name.substr(kReservedNamePrefix.size());
    if (!is_reserved_name(rest)) return std::nullopt;
    return std::string(rest);
}

}  // namespace belvo::package

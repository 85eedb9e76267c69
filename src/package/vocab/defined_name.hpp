// A workbook's defined names (`definedName`) and the names the format reserves for itself,
// which a file spells with the "_xlnm." prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace belvo::package {

// What a name's value is, judged from its text: a reference, a constant or a formula.
enum class DefinedNameKind : std::uint8_t { Range = 0, Constant = 1, Formula = 2 };

// "range", "constant", "formula".
[[nodiscard]] std::string_view defined_name_kind_text(DefinedNameKind kind);

struct WorkbookDefinedName {
    std::string name;                     // as the file spells it ("_xlnm.Print_Area")
    std::string value;                    // the formula text, untrimmed
    std::optional<std::string> reserved;  // "Print_Area" for "_xlnm.Print_Area" and the like
    std::optional<std::uint32_t> scope;   // `localSheetId`
    bool hidden = false;
    bool external = false;  // the value starts with '[' and a digit: another workbook
    DefinedNameKind kind = DefinedNameKind::Formula;

    friend bool operator==(const WorkbookDefinedName&, const WorkbookDefinedName&) = default;
};

inline constexpr std::string_view kReservedNamePrefix = "_xlnm.";

// The key under which two defined names are one name: the name without the "_xlnm." prefix,
// under full Unicode case folding, as sheet names are told apart.
[[nodiscard]] std::string defined_name_key(std::string_view name);
// "Print_Area", "Print_Titles", "_FilterDatabase", ... without the prefix.
[[nodiscard]] bool is_reserved_name(std::string_view bare_name);
// The reserved name `name` spells with its prefix, if it does.
[[nodiscard]] std::optional<std::string> reserved_name_of(std::string_view name);
// The built-in name a binary workbook stores as a one-byte code, without the prefix.
[[nodiscard]] std::optional<std::string_view> builtin_name_from_code(std::uint32_t code);

}  // namespace belvo::package

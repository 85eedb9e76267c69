// Defined names and named styles checked as a caller gives them.
#include "write/model/name_rules.hpp"

#include <set>
#include <string>
#include <utility>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "package/scan/a1.hpp"
#include "package/vocab/defined_name.hpp"

namespace belvo::write {

namespace {

constexpr std::size_t kMaxNameChars = 255;
constexpr std::int64_t kLastBuiltinStyleId = 53;

bool ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Letters beyond ASCII count as letters, as they do in the application.
bool name_start(char32_t c) {
    return ascii_letter(c) || c == '_' || c == '\\' || c > 0x7F;
}

bool name_char(char32_t c) {
    return name_start(c) || (c >= '0' && c <= '9') || c == '.';
}

// "R1C1", "R", "C", "R2", "C5", "RC": the R1C1 forms.
bool is_r1c1(std::string_view text) {
    std::size_t i = 0;
    auto digits = [&] {
        while (i < text.size() && is_ascii_digit(text[i]))
            ++i;
    };
    if (i < text.size() && (text[i] == 'r' || text[i] == 'R')) {
        ++i;
        digits();
    }
    if (i < text.size() && (text[i] == 'c' || text[i] == 'C')) {
        ++i;
        digits();
    }
    return i == text.size() && !text.empty();
}

std::string folded(std::string_view text) {
    return fold_case(text);
}

}  // namespace

WriteResult<void> check_defined_name_text(std::string_view name) {
    auto invalid = [&](std::string_view why) {
        return refuse(cat("invalid defined name '", name, "': ", why));
    };
    const std::u32string chars = decode_utf8(name);
    if (chars.empty() || chars.size() > kMaxNameChars)
        return invalid("it must be 1 to 255 characters long");
    if (!name_start(chars.front()))
        return invalid("it must start with a letter, '_' or '\\'");
    for (char32_t c : chars)
        if (!name_char(c))
            return invalid(
                "only letters, digits, '_', '.' and '\\' may follow the first character");
    if (package::parse_cell_ref_strict(name) || is_r1c1(name))
        return invalid("it reads as a cell reference");
    return {};
}

WriteResult<void> settle_defined_names(WorkbookSpec& spec) {
    // (scope, name key); the scope is the sheet index + 1, 0 for the workbook.
    std::set<std::pair<std::uint64_t, std::string>> seen;
    for (std::size_t i = 0; i < spec.sheets.size(); ++i) {
        const SheetSpec& sheet = spec.sheets[i];
        if (sheet.print_area) seen.emplace(i + 1, package::defined_name_key("Print_Area"));
        if (sheet.print_titles) seen.emplace(i + 1, package::defined_name_key("Print_Titles"));
        if (sheet.auto_filter) seen.emplace(i + 1, package::defined_name_key("_FilterDatabase"));
    }
    for (package::WorkbookDefinedName& name : spec.defined_names) {
        if (auto r = check_defined_name_text(name.name); !r) return r;
        if (name.value.starts_with('=')) name.value.erase(0, 1);
        if (name.value.empty())
            return refuse(cat("defined name '", name.name, "' has an empty value"));
        std::uint64_t scope = 0;
        if (name.scope) {
            if (*name.scope >= spec.sheets.size())
                return refuse(cat("defined name '", name.name, "': local_sheet_id ", *name.scope,
                                  " names no sheet; the workbook has ", spec.sheets.size()));
            scope = std::uint64_t{*name.scope} + 1;
        }
        if (!seen.emplace(scope, package::defined_name_key(name.name)).second)
            return refuse(cat("defined name '", name.name, "' is defined twice in ",
                              scope == 0 ? std::string("the workbook")
                                         : cat("sheet '", spec.sheets[scope - 1].name, "'")));
    }
    return {};
}

WriteResult<void> check_named_styles(const WorkbookSpec& spec) {
    std::set<std::string> seen;
    for (const NamedStyleSpec& named : spec.named_styles) {
        if (named.name.empty()) return refuse("named style needs a non-empty name");
        if (!seen.insert(folded(named.name)).second)
            return refuse(cat("named style '", named.name, "' is defined twice"));
        if (named.builtin_id && *named.builtin_id > kLastBuiltinStyleId)
            return refuse(cat("invalid named style builtinId ", *named.builtin_id,
                              " for '", named.name, "': expected 0 to ", kLastBuiltinStyleId));
    }
    return {};
}

WriteResult<void> check_named_style_references(const WorkbookSpec& spec) {
    std::set<std::string, std::less<>> known = {"Normal"};
    for (const NamedStyleSpec& named : spec.named_styles)
        known.insert(named.name);
    auto check = [&](const StyleSpec& style, const SheetSpec& sheet) -> WriteResult<void> {
        if (!style.named_style || known.contains(*style.named_style)) return {};
        return refuse(cat("sheet '", sheet.name, "': a style names the named style '",
                          *style.named_style, "', which the workbook does not define"));
    };
    for (const SheetSpec& sheet : spec.sheets) {
        for (const auto& [row, style] : sheet.row_styles)
            if (auto r = check(style, sheet); !r) return r;
        for (const auto& [index, style] : sheet.col_dim_styles)
            if (auto r = check(style, sheet); !r) return r;
        const StyleSpec* last = nullptr;  // a palette's records repeat
        for (const RowSpec& row : sheet.rows) {
            for (const SheetCell& cell : row.cells) {
                if (!cell.pending_style || cell.pending_style.operator->() == last) continue;
                last = cell.pending_style.operator->();
                if (auto r = check(*last, sheet); !r) return r;
            }
        }
    }
    return {};
}

}  // namespace belvo::write

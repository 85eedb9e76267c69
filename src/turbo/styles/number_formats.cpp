// Built-in number formats and the fast path's is-date rule. The built-in codes are kept
// byte for byte as the format's reference table gives them, oddities included (44 has no
// section separators, 47 no colon), because callers compare them as text.
#include "turbo/styles/number_formats.hpp"

#include <array>

#include "turbo/styles/style_table.hpp"

namespace belvo::turbo {

namespace {

constexpr std::array<std::string_view, 23> kLowCodes = {
    "General",
    "0",
    "0.00",
    "#,##0",
    "#,##0.00",
    "\"$\"#,##0_);(\"$\"#,##0)",
    "\"$\"#,##0_);[Red](\"$\"#,##0)",
    "\"$\"#,##0.00_);(\"$\"#,##0.00)",
    "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)",
    "0%",
    "0.00%",
    "0.00E+00",
    "# ?/?",
    "# ?\?/?\?",
    "mm-dd-yy",
    "d-mmm-yy",
    "d-mmm",
    "mmm-yy",
    "h:mm AM/PM",
    "h:mm:ss AM/PM",
    "h:mm",
    "h:mm:ss",
    "m/d/yy h:mm",
};

constexpr std::uint16_t kHighFirst = 37;
constexpr std::array<std::string_view, 13> kHighCodes = {
    "#,##0_);(#,##0)",
    "#,##0_);[Red](#,##0)",
    "#,##0.00_);(#,##0.00)",
    "#,##0.00_);[Red](#,##0.00)",
    "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)",
    "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)",
    "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)",
    "_(\"$\"* #,##0.00_)_(\"$\"* \\(#,##0.00\\)_(\"$\"* \"-\"??_)_(@_)",
    "mm:ss",
    "[h]:mm:ss",
    "mmss.0",
    "##0.0E+0",
    "@",
};

bool is_elapsed_bracket(std::string_view inside) {
    return inside == "h" || inside == "m" || inside == "s" || inside == "hh" || inside == "mm" ||
           inside == "ss";
}

bool is_date_letter(char c) {
    switch (c) {
        case 'D':
        case 'H':
        case 'M':
        case 'S':
        case 'Y':
        case 'd':
        case 'h':
        case 'm':
        case 's':
        case 'y':
            return true;
        default:
            return false;
    }
}

// The first section with quoted literals and non-elapsed brackets removed. Works on bytes:
// the letters looked for are ASCII, and a byte of an invalid sequence is never one of them
// nor '_' or '\', so the answer is the one the text after lossy repair would give.
std::string reduce_first_section(std::string_view code) {
    const std::string_view section = code.substr(0, code.find(';'));
    std::string out;
    out.reserve(section.size());
    std::size_t i = 0;
    while (i < section.size()) {
        const char c = section[i];
        if (c == '"') {
            const std::size_t close = section.find('"', i + 1);
            if (close == std::string_view::npos) break;
            i = close + 1;
        } else if (c == '[') {
            const std::size_t close = section.find(']', i + 1);
            const std::size_t end = close == std::string_view::npos ? section.size() : close;
            if (close != std::string_view::npos &&
                is_elapsed_bracket(section.substr(i + 1, close - i - 1)))
                out.append(section.substr(i, close - i + 1));
            i = end + 1;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string_view> builtin_number_format(std::uint16_t id) {
    if (id < kLowCodes.size()) return kLowCodes[id];
    if (id >= kHighFirst && id < kHighFirst + kHighCodes.size()) return kHighCodes[id - kHighFirst];
    return std::nullopt;
}

std::string number_format_code(const StyleTable& table, std::uint16_t id) {
    if (auto it = table.num_fmts.find(id); it != table.num_fmts.end()) return it->second;
    return std::string(builtin_number_format(id).value_or("General"));
}

bool format_code_is_date(std::string_view code) {
    const std::string reduced = reduce_first_section(code);
    for (std::size_t i = 0; i < reduced.size(); ++i) {
        if (!is_date_letter(reduced[i])) continue;
        if (i == 0 || (reduced[i - 1] != '_' && reduced[i - 1] != '\\')) return true;
    }
    return false;
}

}  // namespace belvo::turbo

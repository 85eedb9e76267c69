// Sheet names, colour texts and the cell-text limit of the writer's model.
#include "write/model/input_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace belvo::write {

namespace {

constexpr std::size_t kMaxSheetNameChars = 31;
constexpr std::string_view kColorMessage = "color must be hex str or dict{rgb|theme|indexed}";

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return !is_utf8_continuation(c); }));
}

std::optional<std::uint32_t> hex_digits(std::string_view text) {
    std::uint32_t v = 0;
    for (char c : text) {
        std::uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        v = v << 4 | d;
    }
    return v;
}

std::optional<std::uint32_t> decimal_u32(std::string_view digits) {
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (!is_ascii_digit(c)) return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

WriteResult<void> check_sheet_name(std::string_view name) {
    auto invalid = [&](std::string_view why) {
        return refuse(cat("invalid sheet name '", name, "': ", why));
    };
    const std::size_t chars = char_count(name);
    if (chars == 0 || chars > kMaxSheetNameChars)
        return invalid("it must be 1 to 31 characters long");
    if (name.find_first_of("[]:*?/\\") != std::string_view::npos)
        return invalid("it must not contain any of [ ] : * ? / \\");
    if (name.find("\xEF\xBF\xBE") != std::string_view::npos ||
        name.find("\xEF\xBF\xBF") != std::string_view::npos)
        return invalid("it must not hold U+FFFE or U+FFFF");
    if (name.front() == '\'' || name.back() == '\'')
        return invalid("it must not start or end with '");
    return {};
}

WriteResult<void> SheetNames::add(std::string_view name) {
    if (auto checked = check_sheet_name(name); !checked) return checked;
    if (!folded_.insert(fold_case(name)).second)
        return refuse(cat("duplicate sheet name '", name,
                          "': sheet names must be unique without regard to case"));
    return {};
}

WriteResult<void> check_color(const ColorSpec& color) {
    const auto* theme = std::get_if<ThemeColor>(&color);
    if (theme == nullptr || std::isfinite(theme->tint)) return {};
    return refuse(cat("invalid colour tint ", theme->tint, ": expected a finite number"));
}

std::string argb_hex_text(std::uint32_t argb) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, argb >>= 4)
        out[static_cast<std::size_t>(i)] = kDigits[argb & 0xF];
    return out;
}

WriteResult<ColorSpec> parse_color_text(std::string_view text) {
    if (text.starts_with("theme:")) {
        const auto theme = decimal_u32(text.substr(6));
        if (!theme) return refuse(cat(kColorMessage, "; got '", text, "'"));
        return ThemeColor{*theme, 0.0};
    }
    std::string_view hex = text;
    while (!hex.empty() && hex.front() == '#')
        hex.remove_prefix(1);
    const auto value = hex.size() == 6 || hex.size() == 8 ? hex_digits(hex) : std::nullopt;
    if (!value) return refuse(cat(kColorMessage, "; got '", text, "'"));
    return RgbColor{*value};
}

std::optional<TextCut> cell_text_cut(std::string_view text) {
    // A UTF-16 unit takes at least one byte: no more bytes than the limit, within it.
    if (text.size() <= kMaxCellChars) return std::nullopt;
    const std::size_t units = utf16_length(text);
    if (units <= kMaxCellChars) return std::nullopt;
    return TextCut{utf16_floor_offset(text, kMaxCellChars), units};
}

std::string cell_text_cut_message(const TextCut& cut) {
    return cat("cell string is ", cut.units,
               " UTF-16 units long; Excel's limit is 32767 units, so it was truncated. Shorten the "
               "value or split it across cells to silence this.");
}

}  // namespace belvo::write

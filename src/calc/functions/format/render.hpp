// The number-format renderer: a number (or a text) shown through a number-format code as a
// cell would show it, on the tokens of the one number-format tokenizer. Up to four sections
// with conditions, digit placeholders, grouping and scaling commas, percent, exponents,
// fractions, General, the text placeholder, literal text and escapes, and date, time and
// elapsed-time codes. Colours are ignored; a fill repeats nothing (there is no cell width);
// a code it cannot render is #VALUE!, never shown literally.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/calendar.hpp"
#include "base/expected.hpp"
#include "calc/value.hpp"

namespace belvo::calc {

[[nodiscard]] Expected<std::string, ErrorKind> format_number(double x, std::string_view code,
                                                             calendar::DateSystem system);

// The width of a cell's General display in a column of the standard width.
inline constexpr std::size_t kGeneralWidth = 11;

// A number as a cell's General display shows it: at most kGeneralWidth characters besides
// the sign, positional below 1E+11 with the decimals that fit (trailing zeros dropped), else
// scientific with the mantissa's digits that fit ("1.23457E+11", "1E-10"); below 1E-4 the
// form that shows more of the number's digits, positional where both show as many
// ("0.000000001", "1.23457E-05").
std::string general_text(double x);

// Whether the code is General alone, under which a boolean shows as TRUE or FALSE.
bool is_general_code(std::string_view code);

// A text shown through the code's text section (the fourth, or a lone section holding '@');
// a code without one shows the text unchanged.
[[nodiscard]] Expected<std::string, ErrorKind> format_text(std::string_view text,
                                                           std::string_view code);

}  // namespace belvo::calc

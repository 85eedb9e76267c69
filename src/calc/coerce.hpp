// The coercions between formula values and the order of values. Every operator and
// function converts through these, so their rules are the engine's meaning and exist once.
// All are pure; failures are error kinds.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "calc/value.hpp"

namespace belvo::calc {

[[nodiscard]] Expected<double, ErrorKind> value_to_number(const Value& v);

// Trimmed decimal text with optional trailing '%' signs (each divides by 100); no
// separators, currency, dates or words. Non-finite results are #NUM!, the rest #VALUE!.
[[nodiscard]] Expected<double, ErrorKind> text_to_number(std::string_view text);

// Trimmed text in the decimal floating-point syntax only (sign, digits with at most one
// '.', exponent): no '%', separators or words. None when unreadable or not finite.
std::optional<double> read_finite_decimal(std::string_view text);

[[nodiscard]] Expected<std::string, ErrorKind> value_to_text(const Value& v);

// At most 15 significant digits, as the spreadsheet's General shows them without a width:
// positional below 1E+15 while at most 18 digits follow the point, else exponent form with
// at least two exponent digits ("1E+15", "1.23456789012346E-05"). A non-finite number,
// which no computation of the engine yields but a cell may hold, reads #NUM!.
std::string number_to_text(double x);

enum class Order : std::int8_t { Less = -1, Equal = 0, Greater = 1 };

// Numbers < texts < booleans; an empty side takes the other side's type; text compares
// with A..Z folded. Not a total order where empty values meet other types.
[[nodiscard]] Expected<Order, ErrorKind> compare_values(const Value& a, const Value& b);

}  // namespace belvo::calc

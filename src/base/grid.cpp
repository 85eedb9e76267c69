// Column letters are bijective base 26 (no zero digit), so they are produced by repeatedly
// taking (n - 1) mod 26 rather than by an ordinary base conversion, and read as the sum of
// (letter + 1) x 26^place with the rightmost letter counted from 0, which gives the 0-based
// column with checked 64-bit arithmetic and no separate subtraction.
#include "base/grid.hpp"

#include <algorithm>

#include "base/internal_error.hpp"
#include "base/text.hpp"

namespace belvo {

namespace {

template <class Char>
Expected<std::uint64_t, std::size_t> index_from_right(std::basic_string_view<Char> letters,
                                                      LetterCase accepted) {
    if (letters.empty()) internal_failure("column_index_from_right of an empty text");
    std::uint64_t sum = 0;
    std::uint64_t power = 1;  // 26 to the place of the letter at hand
    bool power_overflowed = false;
    for (std::size_t place = 0; place < letters.size(); ++place) {
        const std::size_t at = letters.size() - 1 - place;
        const char32_t c = letters[at];
        const char32_t upper = accepted == LetterCase::Either && c < 0x80
                                   ? static_cast<unsigned char>(ascii_upper(static_cast<char>(c)))
                                   : c;
        const std::uint64_t v = static_cast<std::uint32_t>(upper - U'A');
        if (v > 25) return std::unexpected(at);
        std::uint64_t add = v;
        if (place > 0 && (power_overflowed || __builtin_mul_overflow(v + 1, power, &add)))
            return std::unexpected(at);
        if (__builtin_add_overflow(sum, add, &sum)) return std::unexpected(at);
        if (__builtin_mul_overflow(power, std::uint64_t{26}, &power)) power_overflowed = true;
    }
    return sum;
}

}  // namespace

std::string column_letters(std::uint32_t column) {
    char letters[8];  // 26^7 > 2^32, so seven letters always suffice
    std::size_t count = 0;
    while (column != 0) {
        std::uint32_t zero_based = column - 1;
        letters[count++] = static_cast<char>('A' + zero_based % 26);
        column = zero_based / 26;
    }
    std::reverse(letters, letters + count);
    return std::string(letters, count);
}

Expected<std::uint64_t, std::size_t> column_index_from_right(std::string_view letters,
                                                             LetterCase accepted) {
    return index_from_right(letters, accepted);
}

Expected<std::uint64_t, std::size_t> column_index_from_right(std::u32string_view letters,
                                                             LetterCase accepted) {
    return index_from_right(letters, accepted);
}

std::optional<std::uint64_t> column_number_unbounded(std::string_view letters) {
    if (letters.empty()) return std::nullopt;
    const auto index = column_index_from_right(letters, LetterCase::Either);
    if (!index || *index == UINT64_MAX) return std::nullopt;
    return *index + 1;
}

}  // namespace belvo

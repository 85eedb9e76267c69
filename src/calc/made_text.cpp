// How a join counts its text where the bound of its bytes says no, repeats a piece, grows its
// buffer and hands its text over.
#include "calc/made_text.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace belvo::calc {

bool TextJoin::fits(std::size_t more) {
    if (refused()) return false;
    if (loose_ != 0 && !text_fits_cell(units_ + loose_ + more)) {
        units_ = utf16_length(std::string_view(bytes_.get(), size_));
        loose_ = 0;
    }
    if (text_fits_cell(units_ + loose_ + more)) return true;
    units_ = kRefused;
    return false;
}

bool TextJoin::append_counted(std::string_view piece) {
    return !refused() && append_counted(piece, utf16_length(piece));
}

bool TextJoin::append_counted(std::string_view piece, std::size_t units) {
    if (!fits(units)) return false;
    units_ += units;
    put(piece);
    return true;
}

bool TextJoin::append_repeated(std::string_view piece, std::size_t units, double times) {
    if (piece.empty() || times < 1) return !refused();
    // Each copy adds a unit at least, so a count past the limit is refused before the product
    // of the two could overflow.
    if (times > static_cast<double>(kMaxCellChars)) {
        units_ = kRefused;
        return false;
    }
    const auto n = static_cast<std::size_t>(times);
    if (!fits(n * units)) return false;
    if (n * piece.size() > capacity_ - size_) grow(n * piece.size());
    for (std::size_t i = 0; i < n; ++i)
        put(piece);
    units_ += n * units;
    return true;
}

void TextJoin::grow(std::size_t more) {
    const std::size_t capacity = std::max({2 * capacity_, size_ + more, std::size_t{64}});
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

EvalResult TextJoin::take() {
    if (refused()) return std::unexpected(ErrorKind::Value);
    const std::string_view text(bytes_.get(), size_);
    if (loose_ == 0) return Value::joined_text(text, {}, units_);
    return Value::text(text);
}

}  // namespace belvo::calc

#include "calc/made_text.hpp"

#include "base/utf8.hpp"

namespace belvo::calc {

bool TextJoin::fits(std::size_t more) {
    if (refused_) return false;
    if (loose_ != 0 && !text_fits_cell(units_ + loose_ + more)) {
        units_ = utf16_length(text_);
        loose_ = 0;
    }
    refused_ = !text_fits_cell(units_ + loose_ + more);
    return !refused_;
}

bool TextJoin::append_counted(std::string_view piece) {
    return !refused_ && append_counted(piece, utf16_length(piece));
}

bool TextJoin::append_counted(std::string_view piece, std::size_t units) {
    if (!fits(units)) return false;
    units_ += units;
    text_.append(piece);
    return true;
}

bool TextJoin::append_repeated(std::string_view piece, std::size_t units, double times) {
    if (piece.empty() || times < 1) return !refused_;
    // Each copy adds a unit at least, so a count past the limit is refused before the product
    // of the two could overflow.
    if (times > static_cast<double>(kMaxCellChars)) {
        refused_ = true;
        return false;
    }
    const auto n = static_cast<std::size_t>(times);
    if (!fits(n * units)) return false;
    text_.reserve(text_.size() + n * piece.size());
    for (std::size_t i = 0; i < n; ++i)
        text_.append(piece);
    units_ += n * units;
    return true;
}

EvalResult TextJoin::take() {
    if (refused_) return std::unexpected(ErrorKind::Value);
    if (loose_ == 0) return Value::joined_text(text_, {}, units_);
    return Value::text(text_);
}

}  // namespace belvo::calc

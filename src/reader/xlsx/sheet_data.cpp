// One-pass reader of `<sheetData>`. The scan only ever moves forward: find the next '<'
// (memchr), read the tag name, walk its attributes; text between tags is skipped by the same
// search, so formulas and unknown elements cost nothing beyond the search. Only `<v>`, `<t>`
// inside `<is>`, and `<rPh>` (whose phonetic text is skipped whole) look at content.
//
// Coordinates come from `r` attributes when present, else follow the previous row or cell.
// Anything beyond the grid is refused as soon as it is read, before a cell is stored.
#include "reader/xlsx/sheet_data.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "turbo/decode/xml.hpp"
#include "turbo/scan/a1.hpp"
#include "turbo/scan/shared_strings.hpp"
#include "util/strcat.hpp"

namespace belvo::reader::xlsx {

namespace {

constexpr std::size_t npos = std::string_view::npos;
// Integral numbers up to 2^53 in magnitude are exact in a double and read as integers.
constexpr double kMaxExactInteger = 9007199254740992.0;

bool is_space(char c) {
    return turbo::is_xml_space(c);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

std::optional<CellErrorType> error_from_text(std::string_view t) {
    if (t == "#DIV/0!") return CellErrorType::Div0;
    if (t == "#N/A") return CellErrorType::NA;
    if (t == "#NAME?") return CellErrorType::Name;
    if (t == "#NULL!") return CellErrorType::Null;
    if (t == "#NUM!") return CellErrorType::Num;
    if (t == "#REF!") return CellErrorType::Ref;
    if (t == "#VALUE!") return CellErrorType::Value;
    if (t == "#GETTING_DATA" || t == "#DATA!") return CellErrorType::GettingData;
    return std::nullopt;
}

// Plain decimal text of at most 15 digits, read exactly: the digits form an integer below
// 2^53 and the power of ten is exact, so one division rounds correctly. Anything else
// (exponents, longer mantissas, signs other than a leading '-') goes to the full parser.
std::optional<double> fast_decimal(std::string_view s) {
    std::size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) i = 1;
    std::uint64_t mantissa = 0;
    int digits = 0, fraction = -1;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            if (++digits > 15) return std::nullopt;
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            if (fraction >= 0) ++fraction;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    double v = static_cast<double>(mantissa);
    if (fraction > 0) v /= kPow10[fraction];
    return negative ? -v : v;
}

enum class CellType : std::uint8_t { Number, Shared, Str, Inline, Bool, Error, Date };

std::optional<CellType> cell_type(std::string_view t) {
    if (t == "n") return CellType::Number;
    if (t == "s") return CellType::Shared;
    if (t == "str") return CellType::Str;
    if (t == "inlineStr") return CellType::Inline;
    if (t == "b") return CellType::Bool;
    if (t == "e") return CellType::Error;
    if (t == "d") return CellType::Date;
    return std::nullopt;
}

class Scanner {
  public:
    Scanner(std::string_view in, const SheetDataOptions& options, RangeBuilder& out)
        : in_(in), opt_(options), out_(out) {}

    std::expected<void, std::string> run();

  private:
    using Result = std::expected<void, std::string>;

    // The start tag at `lt`: its local name and where its attributes begin.
    struct TagName {
        std::string_view local;
        std::size_t after;
    };
    TagName tag_name(std::size_t lt) const;

    // Walks the attributes from `i` to the tag's end, calling `on(name, value)`; returns the
    // offset of the closing '>' and whether the tag closed itself.
    template <class F>
    std::expected<std::pair<std::size_t, bool>, std::string> attributes(std::size_t i, F on) const;

    Result row_tag(std::size_t lt);
    Result cell(std::size_t lt);
    Result store(std::uint32_t row, std::uint32_t col, CellType type, std::uint32_t style,
                 std::string_view value, bool has_value, bool has_inline);
    std::string_view clean_text(std::string_view raw);
    std::string where(std::uint32_t row, std::uint32_t col) const {
        return turbo::a1_cell_text(row, col);
    }
    static std::string truncated() { return "worksheet XML ends inside a tag"; }

    std::string_view in_;
    const SheetDataOptions& opt_;
    RangeBuilder& out_;
    std::size_t pos_ = 0;
    // Current row, 1-based (0 before the first row), and the last cell's 0-based column
    // (-1 at the start of a row).
    std::uint32_t row_ = 0;
    std::int64_t col_ = -1;
    std::string scratch_;
    std::string text_;
    std::string lossy_;
};

Scanner::TagName Scanner::tag_name(std::size_t lt) const {
    std::size_t i = lt + 1;
    std::size_t colon = npos;
    while (i < in_.size()) {
        const char c = in_[i];
        if (is_space(c) || c == '/' || c == '>') break;
        if (c == ':' && colon == npos) colon = i;
        ++i;
    }
    const std::size_t start = colon == npos ? lt + 1 : colon + 1;
    return {in_.substr(start, i - start), i};
}

template <class F>
std::expected<std::pair<std::size_t, bool>, std::string> Scanner::attributes(std::size_t i,
                                                                             F on) const {
    const std::size_t n = in_.size();
    while (true) {
        while (i < n && is_space(in_[i]))
            ++i;
        if (i >= n) return std::unexpected(truncated());
        const char c = in_[i];
        if (c == '>') return std::pair{i, false};
        if (c == '/') {
            if (i + 1 < n && in_[i + 1] == '>') return std::pair{i + 1, true};
            ++i;
            continue;
        }
        const std::size_t name_start = i;
        while (i < n && !is_space(in_[i]) && in_[i] != '=' && in_[i] != '>' && in_[i] != '/')
            ++i;
        const std::string_view name = in_.substr(name_start, i - name_start);
        while (i < n && is_space(in_[i]))
            ++i;
        if (i >= n) return std::unexpected(truncated());
        if (in_[i] != '=') continue;
        ++i;
        while (i < n && is_space(in_[i]))
            ++i;
        if (i >= n) return std::unexpected(truncated());
        const char q = in_[i];
        if (q == '"' || q == '\'') {
            const std::size_t close = in_.find(q, i + 1);
            if (close == npos) return std::unexpected(truncated());
            on(name, in_.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            const std::size_t v = i;
            while (i < n && !is_space(in_[i]) && in_[i] != '>')
                ++i;
            on(name, in_.substr(v, i - v));
        }
    }
}

std::expected<void, std::string> Scanner::run() {
    const auto start = turbo::find_start_tag(in_, 0, "sheetData");
    if (!start) return {};
    const auto head = attributes(tag_name(*start).after, [](std::string_view, std::string_view) {});
    if (!head) return std::unexpected(head.error());
    if (head->second) return {};
    pos_ = head->first + 1;

    while (true) {
        const std::size_t lt = in_.find('<', pos_);
        if (lt == npos || lt + 1 >= in_.size()) {
            return std::unexpected("worksheet XML ends before the end of its cells");
        }
        const char next = in_[lt + 1];
        if (next == '/' || next == '!' || next == '?') {
            if (next == '/') {
                const TagName close = tag_name(lt + 1);
                if (close.local == "sheetData") return {};
            }
            const std::size_t gt = in_.find('>', lt + 1);
            if (gt == npos) return std::unexpected(truncated());
            pos_ = gt + 1;
            continue;
        }
        const TagName tag = tag_name(lt);
        if (tag.local == "c") {
            if (auto r = cell(lt); !r) return r;
        } else if (tag.local == "row") {
            if (auto r = row_tag(lt); !r) return r;
        } else {
            const auto end = attributes(tag.after, [](std::string_view, std::string_view) {});
            if (!end) return std::unexpected(end.error());
            pos_ = end->first + 1;
        }
    }
}

Scanner::Result Scanner::row_tag(std::size_t lt) {
    std::optional<std::string_view> r;
    const auto end = attributes(tag_name(lt).after, [&](std::string_view name, std::string_view v) {
        if (name == "r") r = v;
    });
    if (!end) return std::unexpected(end.error());
    if (r) {
        const std::string_view digits = trim(*r);
        std::uint64_t value = 0;
        const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc::result_out_of_range ||
            (ec == std::errc() && p == digits.data() + digits.size() && value > turbo::kMaxRows)) {
            return std::unexpected(
                cat("row number ", digits, " is beyond the last row ", turbo::kMaxRows));
        }
        if (ec != std::errc() || p != digits.data() + digits.size() || value == 0) {
            return std::unexpected(cat("invalid row number \"", *r, "\""));
        }
        row_ = static_cast<std::uint32_t>(value);
    } else {
        if (row_ >= turbo::kMaxRows) {
            return std::unexpected(
                cat("a row after row ", turbo::kMaxRows, " is beyond the last row"));
        }
        ++row_;
    }
    col_ = -1;
    pos_ = end->first + 1;
    return {};
}

Scanner::Result Scanner::cell(std::size_t lt) {
    std::optional<std::string_view> ref, type_text, style_text;
    const auto head =
        attributes(tag_name(lt).after, [&](std::string_view name, std::string_view v) {
            if (name == "r") {
                ref = v;
            } else if (name == "t") {
                type_text = v;
            } else if (name == "s") {
                style_text = v;
            }
        });
    if (!head) return std::unexpected(head.error());

    // Position first: a reference beyond the grid is refused even for a cell without value.
    std::uint32_t row, col;
    if (ref) {
        const std::string_view r = trim(*ref);
        std::size_t letters = 0;
        std::uint64_t c = 0;
        while (letters < r.size()) {
            const char ch = static_cast<char>(r[letters] | 0x20);
            if (ch < 'a' || ch > 'z') break;
            c = c * 26 + static_cast<std::uint64_t>(ch - 'a' + 1);
            if (c > turbo::kMaxCols) {
                return std::unexpected(
                    cat("cell reference \"", *ref, "\" is beyond the last column XFD"));
            }
            ++letters;
        }
        const std::string_view digits = r.substr(letters);
        std::uint64_t rn = 0;
        const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), rn);
        if (letters == 0 || digits.empty() || p != digits.data() + digits.size() ||
            ec == std::errc::invalid_argument) {
            return std::unexpected(cat("invalid cell reference \"", *ref, "\""));
        }
        if (ec == std::errc::result_out_of_range || rn > turbo::kMaxRows) {
            return std::unexpected(
                cat("cell reference \"", *ref, "\" is beyond the last row ", turbo::kMaxRows));
        }
        if (rn == 0) return std::unexpected(cat("invalid cell reference \"", *ref, "\""));
        row = static_cast<std::uint32_t>(rn);
        col = static_cast<std::uint32_t>(c - 1);
        row_ = row;
    } else {
        if (row_ == 0) row_ = 1;
        if (col_ + 1 >= static_cast<std::int64_t>(turbo::kMaxCols)) {
            return std::unexpected(
                cat("a cell after column XFD in row ", row_, " is beyond the last column"));
        }
        row = row_;
        col = static_cast<std::uint32_t>(col_ + 1);
    }
    col_ = col;

    CellType type = CellType::Number;
    if (type_text) {
        const auto t = cell_type(*type_text);
        if (!t) {
            return std::unexpected(
                cat("unknown cell type \"", *type_text, "\" in cell ", where(row - 1, col)));
        }
        type = *t;
    }
    std::uint32_t style = 0;
    if (style_text) style = turbo::parse_u32(trim(*style_text)).value_or(0);

    pos_ = head->first + 1;
    if (head->second) return {};

    // Content: `<v>` text, `<is>` runs; everything else is skipped.
    std::string_view value;
    bool has_value = false, in_inline = false, has_inline = false;
    // Nearly every cell is exactly `<v>text</v></c>`: take that without the general walk.
    if (in_.substr(pos_, 3) == "<v>") {
        const std::size_t text_end = in_.find('<', pos_ + 3);
        if (text_end != npos && in_.substr(text_end, 8) == "</v></c>") {
            value = in_.substr(pos_ + 3, text_end - pos_ - 3);
            pos_ = text_end + 8;
            return store(row - 1, col, type, style, value, true, false);
        }
    }
    text_.clear();
    while (true) {
        const std::size_t t = in_.find('<', pos_);
        if (t == npos || t + 1 >= in_.size()) return std::unexpected(truncated());
        if (in_[t + 1] == '/') {
            const TagName close = tag_name(t + 1);
            const std::size_t gt = in_.find('>', close.after);
            if (gt == npos) return std::unexpected(truncated());
            pos_ = gt + 1;
            if (close.local == "c") break;
            if (close.local == "is") in_inline = false;
            continue;
        }
        if (in_[t + 1] == '!' || in_[t + 1] == '?') {
            const std::size_t gt = in_.find('>', t + 1);
            if (gt == npos) return std::unexpected(truncated());
            pos_ = gt + 1;
            continue;
        }
        const TagName tag = tag_name(t);
        const auto end = attributes(tag.after, [](std::string_view, std::string_view) {});
        if (!end) return std::unexpected(end.error());
        pos_ = end->first + 1;
        const bool self_closing = end->second;
        if (tag.local == "v") {
            has_value = true;
            if (!self_closing) {
                const std::size_t text_end = in_.find('<', pos_);
                if (text_end == npos) return std::unexpected(truncated());
                value = in_.substr(pos_, text_end - pos_);
                pos_ = text_end;
            }
        } else if (tag.local == "is") {
            has_inline = true;
            in_inline = !self_closing;
        } else if (tag.local == "t" && in_inline) {
            if (!self_closing) {
                const std::size_t text_end = in_.find('<', pos_);
                if (text_end == npos) return std::unexpected(truncated());
                text_.append(turbo::decode_xml_text(in_.substr(pos_, text_end - pos_), scratch_));
                pos_ = text_end;
            }
        } else if (tag.local == "rPh" && !self_closing) {
            // Phonetic guide text is never part of the cell's text.
            const auto close = turbo::find_close_tag(in_, pos_, "rPh");
            if (!close) return std::unexpected(truncated());
            pos_ = *close;
        } else if (tag.local == "c") {
            return std::unexpected(cat("cell ", where(row - 1, col), " is not closed"));
        }
    }
    return store(row - 1, col, type, style, value, has_value, has_inline);
}

// Cell text as stored: entity-decoded, and valid UTF-8 (each ill-formed sequence replaced).
std::string_view Scanner::clean_text(std::string_view raw) {
    const std::string_view decoded = turbo::decode_xml_text(raw, scratch_);
    if (is_valid_utf8(decoded)) return decoded;
    lossy_ = turbo::utf8_lossy(decoded);
    return lossy_;
}

Scanner::Result Scanner::store(std::uint32_t row, std::uint32_t col, CellType type,
                               std::uint32_t style, std::string_view value, bool has_value,
                               bool has_inline) {
    if (opt_.keep) {
        const CellArea& a = *opt_.keep;
        if (row < a.first_row || row > a.last_row || col < a.first_col || col > a.last_col) {
            return {};
        }
    }
    switch (type) {
        case CellType::Inline:
            if (has_inline) {
                std::string_view text = text_;
                if (!is_valid_utf8(text)) {
                    lossy_ = turbo::utf8_lossy(text);
                    text = lossy_;
                }
                out_.add(row, col, Cell::from_string(text));
            } else if (has_value) {
                out_.add(row, col, Cell::from_string(clean_text(value)));
            }
            return {};
        case CellType::Str:
            if (has_value) out_.add(row, col, Cell::from_string(clean_text(value)));
            return {};
        case CellType::Date:
            if (has_value) out_.add(row, col, Cell::from_iso_datetime(clean_text(trim(value))));
            return {};
        default:
            break;
    }
    const std::string_view v = trim(value);
    // An empty `<v/>` (a formula whose result was never computed) holds no value.
    if (!has_value || v.empty()) return {};

    switch (type) {
        case CellType::Shared: {
            const auto index = turbo::parse_u32(v);
            const turbo::SharedStrings* table = opt_.shared_strings;
            const std::size_t count = table ? table->size() : 0;
            if (!index) {
                return std::unexpected(
                    cat("invalid shared string index \"", value, "\" in cell ", where(row, col)));
            }
            if (*index >= count) {
                return std::unexpected(cat("shared string index ", *index, " in cell ",
                                           where(row, col), " is out of range (", count,
                                           " shared strings)"));
            }
            if (opt_.shared_by_reference) {
                out_.add(row, col, Cell::from_shared_text(*index, {}));
            } else {
                const std::string_view text = *table->get(*index);
                if (is_valid_utf8(text)) {
                    out_.add(row, col, Cell::from_string(text));
                } else {
                    lossy_ = turbo::utf8_lossy(text);
                    out_.add(row, col, Cell::from_string(lossy_));
                }
            }
            return {};
        }
        case CellType::Bool:
            if (v == "1" || v == "true") {
                out_.add(row, col, Cell::from_bool(true));
            } else if (v == "0" || v == "false") {
                out_.add(row, col, Cell::from_bool(false));
            } else {
                return std::unexpected(
                    cat("invalid boolean \"", value, "\" in cell ", where(row, col)));
            }
            return {};
        case CellType::Error: {
            // Error kinds this model has no name for (#SPILL!, #CALC!, ...) read as #VALUE!.
            out_.add(row, col, Cell::from_error(error_from_text(v).value_or(CellErrorType::Value)));
            return {};
        }
        default:
            break;
    }

    double number = 0.0;
    if (const auto quick = fast_decimal(v)) {
        number = *quick;
    } else {
        std::string_view digits = v;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (digits.empty() || p != digits.data() + digits.size() ||
            (ec != std::errc() && ec != std::errc::result_out_of_range)) {
            return std::unexpected(cat("invalid number \"", value, "\" in cell ", where(row, col)));
        }
        if (ec == std::errc::result_out_of_range) {
            // from_chars leaves the value alone out of range; strtod gives 0 or infinity.
            number = std::strtod(std::string(digits).c_str(), nullptr);
        }
    }

    NumberFormatClass cls = NumberFormatClass::Number;
    if (opt_.format_classes && style < opt_.format_classes->size()) {
        cls = (*opt_.format_classes)[style];
    }
    if (cls != NumberFormatClass::Number && std::isfinite(number)) {
        const DateTimeKind kind =
            cls == NumberFormatClass::Duration ? DateTimeKind::TimeDelta : DateTimeKind::DateTime;
        out_.add(row, col, Cell::from_datetime({number, kind, opt_.date1904}));
        return {};
    }
    if (std::trunc(number) == number && std::fabs(number) <= kMaxExactInteger) {
        out_.add(row, col, Cell::from_int(static_cast<std::int64_t>(number)));
    } else {
        out_.add(row, col, Cell::from_float(number));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> read_sheet_data(std::string_view worksheet,
                                                 const SheetDataOptions& options,
                                                 RangeBuilder& out) {
    return Scanner(worksheet, options, out).run();
}

std::string_view after_sheet_data(std::string_view worksheet) {
    const auto close = turbo::find_close_tag(worksheet, 0, "sheetData");
    if (!close) return worksheet;
    return worksheet.substr(*close);
}

}  // namespace belvo::reader::xlsx

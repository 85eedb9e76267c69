// The reference walk: the operands of the token stream, each read as the parser reads it, and
// those that are A1 areas offered to the mapping, or to a reader that writes nothing. Output
// is built only from the first rewrite on, as the input with the rewritten numbers spliced in.
#include "package/formula/ref_walk.hpp"

#include <charconv>
#include <vector>

#include "base/cell_error.hpp"
#include "package/decode/character_data.hpp"
#include "package/decode/xml.hpp"
#include "package/formula/reference_text.hpp"
#include "package/formula/tokens.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

void append_column_letters(std::string& out, std::uint32_t column) {
    char buf[8];
    std::size_t n = 0;
    while (column > 0) {
        const std::uint32_t rem = (column - 1) % 26;
        buf[n++] = static_cast<char>('A' + rem);
        column = (column - 1) / 26;
    }
    while (n > 0)
        out.push_back(buf[--n]);
}

void append_decimal(std::string& out, std::uint32_t value) {
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

// Formula text as a part stores it, decoded as the XML readers decode it, with the stored
// bytes each decoded byte comes from: [begin[i], end[i]). A character reference gives all its
// bytes the whole reference; one that decodes to nothing leaves a gap that stays stored. The
// text may be an element's content as written, read as its character data (decode/
// character_data.hpp's pieces): the markup between the pieces (comments, instructions, foreign
// elements, a CDATA section's delimiters) is a gap that stays stored where it stands.
struct StoredText {
    std::string_view raw;
    std::string text;
    std::vector<std::size_t> begin, end;

    explicit StoredText(std::string_view stored) : raw(stored) {
        text.reserve(raw.size());
        begin.reserve(raw.size());
        end.reserve(raw.size());
        for (const TextPiece& piece : text_pieces(raw)) {
            if (piece.verbatim)
                as_stored(piece.begin, piece.end);
            else
                decode(piece.begin, piece.end);
        }
    }

    // The markup standing between the read bytes [at, at + len) (len > 0), in order. A rewrite
    // of those bytes cannot keep it inside what it writes: it keeps it right after, where it
    // still reads as nothing and its comments, sections and elements stay whole.
    [[nodiscard]] std::string markup_inside(std::size_t at, std::size_t len) const {
        std::string markup;
        for (std::size_t i = at; i + 1 < at + len; ++i)
            if (end[i] < begin[i + 1]) markup.append(raw.substr(end[i], begin[i + 1] - end[i]));
        return markup;
    }

  private:
    void push(char c, std::size_t from, std::size_t to) {
        text.push_back(c);
        begin.push_back(from);
        end.push_back(to);
    }
    // XML's end-of-line handling: CR LF and a lone CR read as LF.
    static void append_lines(std::string& out, std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            out.push_back(s[i] == '\r' ? '\n' : s[i]);
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        }
    }
    // The escaped text [from, to): its references decoded.
    void decode(std::size_t from, std::size_t to) {
        const std::string_view piece = raw.substr(0, to);
        std::string scratch;
        std::size_t pos = from;
        for (std::size_t amp = piece.find('&', pos); amp != npos; amp = piece.find('&', pos)) {
            const std::size_t semi = piece.find(';', amp + 1);
            if (semi == npos) break;
            as_stored(pos, amp);
            const std::string_view reference = piece.substr(amp, semi + 1 - amp);
            const std::string_view decoded = decode_xml_text(RawText(reference), scratch);
            // A reference the decoder does not know stays as stored, line ends normalised.
            std::string kept;
            append_lines(kept, reference);
            if (decoded == kept) {
                as_stored(amp, semi + 1);
            } else {
                for (const char c : decoded)
                    push(c, amp, semi + 1);
            }
            pos = semi + 1;
        }
        as_stored(pos, to);
    }
    void as_stored(std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (raw[i] == '\r') {
                const std::size_t next = i + 1 < to && raw[i + 1] == '\n' ? i + 2 : i + 1;
                push('\n', i, next);
                i = next - 1;
            } else {
                push(raw[i], i, i + 1);
            }
        }
    }
};

// The area an operand reads as, when it is one the walk offers: an A1 area, unqualified or
// qualified by a sheet, a span of sheets or another workbook, with its offsets in the text.
std::optional<RefArea> area_of(const FormulaOperand& op) {
    if (op.call || op.glued) return std::nullopt;
    const ReferenceText& r = op.reading;
    const bool external =
        r.kind == ReferenceText::Kind::External && r.area.reading == A1AreaText::Reading::Area;
    if (r.kind != ReferenceText::Kind::Area && !external) return std::nullopt;
    RefArea area;
    area.qualifier = r.qualifier;
    area.first = r.area.first;
    area.first.at += op.begin;
    if (r.area.is_range()) {
        area.last = r.area.last;
        area.last.at += op.begin;
    }
    return area;
}

// Writes what the mapping makes of each area. Output goes through a splicer: the input up to
// an edit is copied once, then the edit.
class Rewriter {
  public:
    Rewriter(std::string_view src, const AreaMapping& map, std::string& out,
             const StoredText* stored = nullptr)
        : raw_(stored ? stored->raw : src), stored_(stored), map_(map), out_(out) {}

    // Offers `area`, read from the operand [begin, end) of the source, to the mapping.
    void area(const RefArea& area, std::size_t begin, std::size_t end);

    bool changed() const { return changed_; }
    // Appends the rest of the source when something changed.
    void finish() {
        if (!changed_) return;
        out_.append(markup_);
        out_.append(raw_.substr(copied_));
    }

  private:
    // Replaces the read bytes [at, at + len) (len > 0), whose replacement the caller appends
    // next: the stored bytes before them are copied as stored, theirs are left out but for the
    // markup between them, which follows the replacement.
    void splice(std::size_t at, std::size_t len) {
        const std::size_t from = stored_ ? stored_->begin[at] : at;
        out_.append(markup_);
        out_.append(raw_.substr(copied_, from - copied_));
        markup_ = stored_ ? stored_->markup_inside(at, len) : std::string();
        copied_ = stored_ ? stored_->end[at + len - 1] : at + len;
        changed_ = true;
    }
    bool write_side(const RefSide& s, const SideEdit& e);

    std::string_view raw_;      // the bytes copied to the output
    const StoredText* stored_;  // where each read byte lies in them; none when the same
    const AreaMapping& map_;
    std::string& out_;
    std::size_t copied_ = 0;  // into raw_
    std::string markup_;      // what stood inside the last bytes replaced, written after them
    bool changed_ = false;
};

// Whether stored text is read as it stands: no reference, line end or markup inside.
bool reads_as_stored(std::string_view stored) {
    return stored.find_first_of("&\r<") == npos;
}

bool Rewriter::write_side(const RefSide& s, const SideEdit& e) {
    bool wrote = false;
    if (e.col && s.side.letters_end > s.side.letters_at) {
        splice(s.at + s.side.letters_at, s.side.letters_end - s.side.letters_at);
        append_column_letters(out_, *e.col);
        wrote = true;
    }
    if (e.row && s.side.digits_end > s.side.digits_at) {
        splice(s.at + s.side.digits_at, s.side.digits_end - s.side.digits_at);
        append_decimal(out_, *e.row);
        wrote = true;
    }
    return wrote;
}

void Rewriter::area(const RefArea& area, std::size_t begin, std::size_t end) {
    const AreaEdit edit = map_(area);
    switch (edit.action) {
        case AreaEdit::Action::Keep:
            return;
        case AreaEdit::Action::RefError:
            splice(begin, end - begin);
            out_.append(cell_error_literal(CellErrorKind::Ref));
            return;
        case AreaEdit::Action::Write:
            write_side(area.first, edit.first);
            if (area.is_range()) write_side(area.last, edit.last);
            return;
    }
}

PackageResult<bool> walk(std::string_view text, FormulaTokenPolicy policy, Rewriter& w) {
    BELVO_CHECK(for_each_operand(
        text,
        [&](const FormulaOperand& op) {
            if (const auto area = area_of(op)) w.area(*area, op.begin, op.end);
        },
        policy));
    w.finish();
    return w.changed();
}

PackageResult<bool> rewrite_plain(std::string_view f, FormulaTokenPolicy policy,
                                  const AreaMapping& map, std::string& out) {
    Rewriter w(f, map, out);
    return walk(f, policy, w);
}

PackageResult<bool> rewrite_stored(std::string_view stored, FormulaTokenPolicy policy,
                                   const AreaMapping& map, std::string& out) {
    if (reads_as_stored(stored)) return rewrite_plain(stored, policy, map, out);
    const StoredText text(stored);
    Rewriter w(text.text, map, out, &text);
    return walk(text.text, policy, w);
}

}  // namespace

PackageResult<void> for_each_area(std::string_view formula,
                                  const std::function<void(const RefArea& area)>& visit,
                                  FormulaTokenPolicy policy) {
    return for_each_operand(
        formula,
        [&](const FormulaOperand& op) {
            if (const auto area = area_of(op)) visit(*area);
        },
        policy);
}

PackageResult<bool> rewrite_formula_refs(std::string_view f, const AreaMapping& map,
                                         std::string& out) {
    return rewrite_plain(f, FormulaTokenPolicy::Strict, map, out);
}

PackageResult<bool> rewrite_stored_formula_refs(std::string_view stored, const AreaMapping& map,
                                                std::string& out) {
    return rewrite_stored(stored, FormulaTokenPolicy::Strict, map, out);
}

bool rewrite_any_formula_refs(std::string_view f, const AreaMapping& map, std::string& out) {
    return rewrite_plain(f, FormulaTokenPolicy::Lenient, map, out).value();
}

bool rewrite_any_stored_formula_refs(std::string_view stored, const AreaMapping& map,
                                     std::string& out) {
    return rewrite_stored(stored, FormulaTokenPolicy::Lenient, map, out).value();
}

PackageResult<std::optional<std::string>> edit_stored_formula(std::string_view stored,
                                                              const DecodedEdits& find) {
    if (reads_as_stored(stored)) {
        auto edits = BELVO_TRY(find(stored));
        if (edits.empty()) return std::optional<std::string>();
        return std::optional<std::string>(splice_bytes(stored, edits));
    }
    const StoredText text(stored);
    auto edits = BELVO_TRY(find(text.text));
    if (edits.empty()) return std::optional<std::string>();
    for (ByteEdit& e : edits) {
        if (e.length != 0) e.replacement += text.markup_inside(e.offset, e.length);
        const std::size_t from = e.offset < text.text.size() ? text.begin[e.offset] : stored.size();
        const std::size_t to = e.length == 0 ? from : text.end[e.offset + e.length - 1];
        e.offset = from;
        e.length = to - from;
    }
    return std::optional<std::string>(splice_bytes(stored, edits));
}

}  // namespace belvo::package

// Tag balance of every XML part: start and end tags must pair up by name, no tag may
// have an empty name, none may hold a '<' before its '>' (the readers take such a tag for no
// element), and each attribute of a start tag has '=' and a value in quotes, as the worksheet
// walk refuses it otherwise. Entities and namespaces are not looked at. The stack of open names
// is explicit and holds slices of the part, so deep nesting costs memory in proportion to the
// part and nothing more.
//
// A large part is balanced in pieces on the pool. Each piece pairs the tags it holds and
// keeps what it could not pair: the end tags whose start lies before it and the start tags
// still open at its end. Joining the pieces in order pairs those exactly as one walk over the
// whole part would, so the first fault is the same. A piece whose cut was a bad guess (its
// predecessor ends inside markup) makes the part be balanced whole.
//
// A walk that takes elements whole itself (the worksheet walk's short cells) feeds a piece
// only the bytes between them: a short cell's tags balance, and the markup walk takes it in
// one step too, so skipping it changes nothing as long as each gap ends outside markup.
#include "validate/xml_check.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/sheet_walk.hpp"
#include "validate/scan.hpp"

namespace belvo::validate {

namespace {

constexpr std::size_t npos = std::string_view::npos;

std::string mismatch(std::string_view name, std::string_view expected) {
    return cat("mismatched close tag </", utf8_lossy(name), "> (expected </", utf8_lossy(expected),
               ">)");
}

std::string stray_close(std::string_view name) {
    return cat("close tag </", utf8_lossy(name), "> with no open tag");
}

// A tag that a '<' cuts off before its '>'. A tag without a name says so first, as it would
// whole.
std::string cut_tag(std::string_view bytes, const package::WalkedTag& tag) {
    if (tag.local.empty()) return tag.close ? "empty end tag name" : "empty tag name";
    return package::tag_fault_text(bytes, tag.lt, {package::TagFault::Cut, tag.stop});
}

// What XML refuses in the attributes of the start tag from `lt` to its '>' at `gt`.
std::optional<std::string> attribute_fault(std::string_view bytes, std::size_t lt, std::size_t gt) {
    const auto end =
        package::skip_attributes(bytes.substr(0, gt + 1), package::xml_tag_name(bytes, lt).after);
    if (end || end.error().kind == package::TagFault::Unended) return std::nullopt;
    return package::tag_fault_text(bytes, lt, end.error());
}

// Just past the worksheet cell at `lt` when it has one of the two short shapes (`<c attrs/>`,
// `<c attrs><v>text</v></c>`), whose tags balance, and attributes XML takes; npos otherwise.
// Nearly every tag of a worksheet belongs to one, taken here in one step rather than tag by
// tag.
std::size_t short_cell_end(std::string_view bytes, std::size_t lt) {
    if (lt + 2 >= bytes.size() || bytes[lt + 1] != 'c' || !package::ends_tag_name(bytes, lt + 2))
        return npos;
    package::ValueCell cell;
    if (!package::match_value_cell(bytes, lt, cell)) return npos;
    package::CellHead head;
    if (!read_plain_cell_head(cell.attrs, head) && !package::skip_attributes(bytes, lt + 2))
        return npos;
    return cell.after;
}

// Just past the shared-string item at `lt` when it is one plain run, `<si><t>text</t></si>`
// (the run's tag bare or with xml:space="preserve"), whose tags balance; npos otherwise. A
// large string table is nearly all such items.
std::size_t plain_item_end(std::string_view bytes, std::size_t lt) {
    constexpr std::string_view bare = "<si><t>";
    constexpr std::string_view preserve = "<si><t xml:space=\"preserve\">";
    constexpr std::string_view close = "</t></si>";
    const std::string_view rest = bytes.substr(lt);
    std::size_t text = npos;
    if (rest.starts_with(bare))
        text = lt + bare.size();
    else if (rest.starts_with(preserve))
        text = lt + preserve.size();
    else
        return npos;
    const std::size_t end = package::find_byte(bytes, text, '<');
    if (end == npos || bytes.substr(end, close.size()) != close) return npos;
    return end + close.size();
}

// An element at `lt` of a shape whose tags balance, taken whole: just past it, else npos.
std::size_t balanced_element_end(std::string_view bytes, std::size_t lt) {
    if (lt + 1 >= bytes.size()) return npos;
    if (bytes[lt + 1] == 'c') return short_cell_end(bytes, lt);
    if (bytes[lt + 1] == 's') return plain_item_end(bytes, lt);
    return npos;
}

}  // namespace

void TagBalance::feed(std::string_view bytes) {
    if (fault) return;
    if (!whole) {
        lost = true;
        return;
    }
    std::vector<std::string_view>& open = opens;
    whole = walk_markup(
        bytes,
        [&](const package::WalkedTag& tag) {
            // XML pairs the names as written, prefixes included.
            const std::string_view name = tag.qualified;
            if (tag.close) {
                if (name.empty()) {
                    fault = "empty end tag name";
                } else if (open.empty()) {
                    closes.push_back(name);
                } else {
                    if (open.back() != name) fault = mismatch(name, open.back());
                    open.pop_back();
                }
            } else {
                if (name.empty())
                    fault = "empty tag name";
                else if (auto refused = attribute_fault(bytes, tag.lt, tag.stop))
                    fault = std::move(refused);
                else if (!tag.self_closing(bytes))
                    open.push_back(name);
            }
            return !fault;
        },
        [](std::size_t, std::size_t) {},
        [&](const package::WalkedTag& tag) {
            fault = cut_tag(bytes, tag);
            return false;
        },
        [&](std::size_t lt) { return balanced_element_end(bytes, lt); });
}

void TagBalance::skip() {
    if (!whole && !fault) lost = true;
}

std::optional<TagBalance::Outcome> TagBalance::join(std::span<const TagBalance> pieces) {
    std::vector<std::string_view> open;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const TagBalance& piece = pieces[k];
        if (piece.lost) return std::nullopt;
        for (std::string_view name : piece.closes) {
            if (open.empty()) return Outcome{stray_close(name)};
            if (open.back() != name) return Outcome{mismatch(name, open.back())};
            open.pop_back();
        }
        if (piece.fault) return Outcome{piece.fault};
        if (!piece.whole) {
            if (k + 1 < pieces.size()) return std::nullopt;
            return Outcome{std::nullopt, true};
        }
        open.insert(open.end(), piece.opens.begin(), piece.opens.end());
    }
    if (!open.empty()) return Outcome{cat("unclosed element <", utf8_lossy(open.back()), ">")};
    return Outcome{};
}

namespace {

TagBalance::Outcome balance(std::string_view bytes, std::span<const std::size_t> cuts) {
    if (!cuts.empty()) {
        std::vector<TagBalance> pieces(cuts.size() + 1);
        parallel_for(pieces.size(), [&](std::size_t k) {
            const std::size_t from = k == 0 ? 0 : cuts[k - 1];
            const std::size_t to = k < cuts.size() ? cuts[k] : bytes.size();
            pieces[k].feed(bytes.substr(from, to - from));
        });
        if (auto joined = TagBalance::join(pieces)) return std::move(*joined);
    }
    TagBalance whole;
    whole.feed(bytes);
    return *TagBalance::join(std::span(&whole, 1));
}

}  // namespace

std::vector<std::size_t> markup_cuts(std::string_view bytes, std::size_t piece_bytes) {
    std::vector<std::size_t> cuts;
    if (piece_bytes == 0 || bytes.size() < 2 * piece_bytes) return cuts;
    for (std::size_t at = piece_bytes; at + piece_bytes / 2 < bytes.size(); at += piece_bytes) {
        // A start tag's '<' is the likeliest to lie outside comments and sections.
        std::size_t lt = std::max(at, cuts.empty() ? 1 : cuts.back() + 1);
        while ((lt = package::find_byte(bytes, lt, '<')) != npos && lt + 1 < bytes.size() &&
               !is_ascii_letter(bytes[lt + 1]))
            ++lt;
        if (lt == npos || lt + 1 >= bytes.size()) break;
        cuts.push_back(lt);
    }
    return cuts;
}

std::optional<std::string> xml_fault(std::string_view bytes) {
    return xml_fault(bytes, markup_cuts(bytes));
}

std::optional<std::string> xml_fault(std::string_view bytes, std::span<const std::size_t> cuts) {
    return balance(bytes, cuts).fault;
}

bool tags_balance(std::string_view bytes) {
    const TagBalance::Outcome b = balance(bytes, markup_cuts(bytes));
    return !b.fault && !b.cut;
}

}  // namespace belvo::validate

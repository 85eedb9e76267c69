// Shared-strings reader. The part is a flat list of `<si>` items whose text lives in `<t>`
// runs (one for plain text, several for rich text), so it is read with substring searches
// for the literal markers instead of tag-by-tag: find the item, then its runs, decode each
// run straight into the table's one text buffer through one reused scratch buffer. Phonetic
// guides (`<rPh>`) hold `<t>` runs too; they are skipped whole, since their text is a reading
// aid and not part of the string. Some producers qualify every element (`<x:sst>`, `<x:si>`,
// ...); the markers then carry the root element's prefix, so the search stays literal. A
// search passes over comments, CDATA sections and instructions (find_markup_text), whose text
// holds no elements, and a run's text is its character data (read_character_data): the two
// shapes read without searching hold no '<' in their text, so they need neither.
//
// The part is checked as UTF-8 once, up front; a damaged part is repaired as a whole before
// it is read, so every item holds valid UTF-8 and readers of the table trust it.
#include "package/scan/shared_strings.hpp"

#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/plain_text.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The literal openings and closings of the part's elements, with the root's prefix.
struct Markers {
    Markers(std::string_view prefix, TextMarks text)
        : text(text),
          item(cat("<", prefix, "si")),
          item_close(cat("</", prefix, "si>")),
          run(cat("<", prefix, "t")),
          run_close(cat("</", prefix, "t>")),
          phonetic(cat("<", prefix, "rPh")),
          phonetic_close(cat("</", prefix, "rPh>")),
          plain_run(run + ">"),
          plain_item_end(run_close + item_close),
          plain_item(item + ">" + plain_run) {}

    TextMarks text;  // what the part holds for the text decoder to act on
    std::string item, item_close, run, run_close, phonetic, phonetic_close;
    std::string plain_run;       // "<t>"
    std::string plain_item_end;  // "</t></si>"
    std::string plain_item;      // "<si><t>"
};

// The first `marker` at or after `from` that opens an element and begins before `end`. Like
// every search here, it passes over comments, CDATA sections and instructions, whose text
// holds no elements (find_markup_text): the literal markers stay exact.
std::size_t find_opening(std::string_view part, std::size_t from, std::size_t end,
                         std::string_view marker) {
    std::string_view region = part.substr(0, end);
    while (true) {
        std::size_t at = find_markup_text(region, from, marker);
        if (at == npos || ends_tag_name(part, at + marker.size())) return at;
        from = at + 1;
    }
}

// Scratch buffers of the item reading: one for the character data of a run that holds
// markup, one for its decoded text.
struct Scratch {
    std::string data, text;
};

// Appends the text of the runs in part[begin, end) to `out`.
void append_item_text(std::string_view part, std::size_t begin, std::size_t end, const Markers& m,
                      std::string& out, Scratch& scratch) {
    std::string_view content = part.substr(0, end);
    std::size_t pos = begin;
    std::size_t phonetic = find_opening(part, pos, end, m.phonetic);
    while (true) {
        // A run's text may have reached past the phonetic opening found before it.
        if (phonetic != npos && phonetic < pos) phonetic = find_opening(part, pos, end, m.phonetic);
        std::size_t run = find_opening(part, pos, end, m.run);
        if (run == npos) return;
        if (phonetic < run) {
            std::size_t gt = tag_end(content, phonetic);
            if (gt == npos) return;
            if (content[gt - 1] == '/') {
                pos = gt + 1;
            } else {
                std::size_t close = find_markup_text(content, gt + 1, m.phonetic_close);
                if (close == npos) return;
                pos = close + m.phonetic_close.size();
            }
            continue;
        }
        std::size_t gt = tag_end(content, run);
        if (gt == npos) return;
        pos = gt + 1;
        if (content[gt - 1] == '/') continue;
        const CharacterData text = read_character_data(content, pos, scratch.data);
        out.append(decode_xstring(text.raw, scratch.text, m.text));
        if (text.end == npos) return;
        std::size_t close = find_markup_text(content, text.end, m.run_close);
        if (close == npos) return;
        pos = close + m.run_close.size();
    }
}

// Where the root `sst` element starts (0 without one) and the prefix its name carries.
std::pair<std::size_t, std::string_view> root_of(std::string_view part) {
    const auto lt = find_start_tag(part, 0, "sst");
    if (!lt) return {0, {}};
    const std::string_view name = tag_name_at(part, *lt + 1).qualified;
    return {*lt, name.substr(0, name.size() - 3)};
}

// Walks the items of the part in document order, handing each to `items`: `plain(text)` for
// text that needs no decoding, `raw(text)` for the escaped text of one run, `runs(begin, end)`
// for content whose runs are read by append_item_text, `empty()` for an item without content.
template <class Items>
void walk_items(std::string_view part, const Markers& m, std::size_t root, Items& items) {
    std::size_t pos = root;
    const char* const end = part.data() + part.size();
    while (true) {
        // An item right where the last one ended, `<si><t>` and a short text that needs no
        // decoding, the shape of nearly every item a writer gives: read as the general
        // reading below reads it, without searching for the item or decoding its text.
        if (pos < part.size() && part.compare(pos, m.plain_item.size(), m.plain_item) == 0) {
            const std::size_t text_begin = pos + m.plain_item.size();
            const std::size_t lt = find_byte(part.substr(0, text_begin + 17), text_begin, '<');
            const std::string_view text = part.substr(text_begin, lt - text_begin);
            if (lt != npos && part.compare(lt, m.plain_item_end.size(), m.plain_item_end) == 0 &&
                short_text_is_plain(text, end)) {
                items.plain(text);
                pos = lt + m.plain_item_end.size();
                continue;
            }
        }
        std::size_t item = find_opening(part, pos, part.size(), m.item);
        if (item == npos) break;
        std::size_t gt = tag_end(part, item);
        if (gt == npos) break;
        if (part[gt - 1] == '/') {
            items.empty();
            pos = gt + 1;
            continue;
        }
        // The common item, one plain run: `<si><t>text</t></si>` with no '<' in the text. It
        // reads the same as the general walk below, in one byte search.
        if (part.substr(gt + 1, m.plain_run.size()) == m.plain_run) {
            std::size_t text_begin = gt + 1 + m.plain_run.size();
            std::size_t lt = find_byte(part, text_begin, '<');
            if (lt != npos && part.substr(lt, m.plain_item_end.size()) == m.plain_item_end) {
                items.raw(part.substr(text_begin, lt - text_begin));
                pos = lt + m.plain_item_end.size();
                continue;
            }
        }
        std::size_t close = find_markup_text(part, gt + 1, m.item_close);
        std::size_t content_end = close == npos ? part.size() : close;
        items.runs(gt + 1, content_end);
        if (close == npos) break;
        pos = close + m.item_close.size();
    }
}

// Each item's text appended to the table.
struct TableItems {
    std::string_view part;
    const Markers& m;
    SharedStrings table;
    Scratch scratch;

    void add(std::string_view text) {
        table.text.append(text);
        table.offsets.push_back(table.text.size());
    }
    void plain(std::string_view text) { add(text); }
    void raw(std::string_view text) { add(decode_xstring(text, scratch.text, m.text)); }
    void runs(std::size_t begin, std::size_t end) {
        append_item_text(part, begin, end, m, table.text, scratch);
        table.offsets.push_back(table.text.size());
    }
    void empty() { table.offsets.push_back(table.text.size()); }
};

struct CountedItems {
    std::size_t count = 0;
    void plain(std::string_view) { ++count; }
    void raw(std::string_view) { ++count; }
    void runs(std::size_t, std::size_t) { ++count; }
    void empty() { ++count; }
};

SharedStrings read_items(std::string_view part) {
    const auto [root, prefix] = root_of(part);
    const Markers m(prefix, text_marks(part));
    TableItems items{part, m, {}, {}};
    // Decoded text is never longer than the part (every reference and escape is at least as
    // long as what it stands for), so the text buffer never moves; pages it never writes are
    // never touched. A one-run item takes at least 16 bytes ("<si><t></t></si>").
    items.table.text.reserve(part.size());
    items.table.offsets.reserve(part.size() / 16 + 1);
    walk_items(part, m, root, items);
    return std::move(items.table);
}

}  // namespace

SharedStrings parse_shared_strings(std::string_view part) {
    if (is_utf8(part)) return read_items(part);
    return read_items(utf8_lossy(part));
}

std::size_t count_shared_strings(std::string_view part) {
    const auto [root, prefix] = root_of(part);
    // No text is decoded, so the line ends and escapes the markers carry are never asked.
    const Markers m(prefix, TextMarks{});
    CountedItems items;
    walk_items(part, m, root, items);
    return items.count;
}

}  // namespace belvo::package

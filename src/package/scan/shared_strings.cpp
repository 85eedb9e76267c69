// Shared-strings reader. The part is a flat list of `<si>` items whose text lives in `<t>`
// runs (one for plain text, several for rich text). Items and runs are found with the tag walk
// and end where element_end says, as XML reads them: an end tag may hold white space before its
// '>', an element of a foreign namespace is no item or run and is passed over with what it
// holds, and one branch of each alternative is read. A run's text is its character data
// (read_character_data), decoded straight into the table's one text buffer through one reused
// scratch buffer. Phonetic guides (`<rPh>`) hold `<t>` runs too; they are skipped whole, since
// their text is a reading aid and not part of the string.
//
// Nearly every item a writer gives is `<si><t>text</t></si>` with a short text: such an item
// right where the last one ended is compared byte for byte (with the root element's prefix)
// and read without the walk; anything else goes to the walk, which reads the same item alike.
//
// The part may come with its names left as written (part_text.hpp's NamesLeftText): an item
// read without the walk holds no tag, so the declarations are looked for only in what lies
// between such items, and a part that binds a prefix otherwise is settled and read again: a
// search of the whole part for "xmlns" would be one more pass over all of its bytes.
//
// The part is checked as UTF-8 once, up front; a damaged part is repaired as a whole before
// it is read, so every item holds valid UTF-8 and readers of the table trust it.
#include "package/scan/shared_strings.hpp"

#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/plain_text.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The literal markup of the one-run item the readings take without the walk, with the root's
// prefix.
struct Markers {
    Markers(std::string_view prefix, TextMarks text)
        : text(text),
          plain_run(cat("<", prefix, "t>")),
          plain_item_end(cat("</", prefix, "t></", prefix, "si>")),
          plain_item(cat("<", prefix, "si>", plain_run)) {}

    TextMarks text;              // what the part holds for the text decoder to act on
    std::string plain_run;       // "<t>"
    std::string plain_item_end;  // "</t></si>"
    std::string plain_item;      // "<si><t>"
};

// Scratch buffers of the item reading: one for the character data of a run that holds
// markup, one for its decoded text.
struct Scratch {
    std::string data, text;
};

// Where the root `sst` element starts (0 without one) and the prefix its name carries.
std::pair<std::size_t, std::string_view> root_of(std::string_view part) {
    const auto lt = find_start_tag(part, 0, "sst");
    if (!lt) return {0, {}};
    const std::string_view name = tag_name_at(part, *lt + 1).qualified;
    return {*lt, name.substr(0, name.size() - 3)};
}

// Walks the items of the part in document order, handing each to `items`: `plain(text)` for
// text that needs no decoding, `raw(text)` for the escaped text of one run, `runs(begin, end)`
// for content whose runs are read by append_run_text, `empty()` for an item without content.
// Each plain item read without the walk, which holds no tag, is reported to `names` as walked:
// the declarations are looked for in what lies between.
template <class Items>
void walk_items(std::string_view part, const Markers& m, std::size_t root, Items& items,
                NamesCheck* names = nullptr) {
    std::size_t pos = root;
    const char* const end = part.data() + part.size();
    TagWalk walk(part, root);
    while (true) {
        // An item right where the last one ended, `<si><t>` and a short text that needs no
        // decoding, the shape of nearly every item a writer gives: read as the general
        // reading below reads it, without the walk or decoding its text.
        if (pos < part.size() && part.compare(pos, m.plain_item.size(), m.plain_item) == 0) {
            const std::size_t text_begin = pos + m.plain_item.size();
            const std::size_t lt = find_byte(part.substr(0, text_begin + 17), text_begin, '<');
            const std::string_view text = part.substr(text_begin, lt - text_begin);
            if (lt != npos && part.compare(lt, m.plain_item_end.size(), m.plain_item_end) == 0 &&
                short_text_is_plain(text, end)) {
                items.plain(text);
                if (names) names->walked(pos, lt + m.plain_item_end.size(), true);
                pos = lt + m.plain_item_end.size();
                continue;
            }
        }
        walk.resume_at(pos);
        const auto item = walk.next_start("si", "sst");
        if (!item || !item->ended) break;
        const std::size_t gt = item->stop;
        if (item->self_closing(part)) {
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
                if (names && item->lt == pos && text_begin == pos + m.plain_item.size())
                    names->walked(pos, lt + m.plain_item_end.size(), true);
                pos = lt + m.plain_item_end.size();
                continue;
            }
        }
        const ElementEnd item_end = element_end(part, item->lt);
        items.runs(gt + 1, item_end.close == npos ? part.size() : item_end.close);
        if (!item_end.closed) break;
        pos = item_end.end;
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
    void raw(std::string_view text) { add(decode_xstring(RawText(text), scratch.text, m.text)); }
    void runs(std::size_t begin, std::size_t end) {
        append_run_text(part, begin, end, table.text, scratch.data, scratch.text, m.text);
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

// `names`: the check of a part whose names are left as written, none for a settled one.
SharedStrings read_items(std::string_view part, NamesCheck* names) {
    const auto [root, prefix] = root_of(part);
    const Markers m(prefix, text_marks(part));
    TableItems items{part, m, {}, {}};
    // Decoded text is never longer than the part (every reference and escape is at least as
    // long as what it stands for), so the text buffer never moves; pages it never writes are
    // never touched. A one-run item takes at least 16 bytes ("<si><t></t></si>").
    items.table.text.reserve(part.size());
    items.table.offsets.reserve(part.size() / 16 + 1);
    walk_items(part, m, root, items, names);
    return std::move(items.table);
}

// The part as valid UTF-8, read.
SharedStrings read_utf8_items(std::string_view part, NamesCheck* names) {
    if (is_utf8(part)) return read_items(part, names);
    std::string repaired = utf8_lossy(part);
    if (names) return read_items(names->reads_instead(std::move(repaired)), names);
    return read_items(repaired, names);
}

}  // namespace

void append_run_text(std::string_view part, std::size_t begin, std::size_t end, std::string& out,
                     std::string& data, std::string& decoded, TextMarks marks) {
    const std::string_view content = part.substr(0, end);
    TagWalk walk(content, begin);
    while (const auto tag = walk.next()) {
        if (tag->close || tag->cut) continue;
        if (!tag->ended) return;
        const bool run = tag->local == "t";
        if ((!run && tag->local != "rPh") || tag->self_closing(content)) continue;
        if (run) {
            const CharacterData text = read_character_data(content, tag->stop + 1, data);
            out.append(decode_xstring(text.raw, decoded, marks));
            if (text.end == npos) return;
            // Nearly always the tag that ends a run's text is its own whole close tag, where
            // element_end would end it: the walk goes on past it without the search.
            if (text.end + 1 < content.size() && content[text.end + 1] == '/' &&
                close_tag_name_at(content, text.end + 2).local == "t") {
                const std::size_t gt = tag_end(content, text.end);
                if (gt != npos) {
                    walk.resume_at(gt + 1);
                    continue;
                }
            }
        }
        walk.resume_at(element_end(content, tag->lt).end);
    }
}

SharedStrings parse_shared_strings(std::string_view part) {
    return read_utf8_items(part, nullptr);
}

SharedStrings parse_shared_strings(NamesLeftText part) {
    return std::move(part).read_settled(read_utf8_items).read;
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

// The shared-string table of a package (xl/sharedStrings.xml). Every item's decoded text sits
// in one byte buffer with one offset list beside it, so the table is two allocations however
// many items it holds, and the parallel sheet scan reads it without locks once built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/decode/xml.hpp"
#include "package/part_text.hpp"

namespace belvo::package {

struct SharedStrings {
    // Starts with 0; entry i + 1 is the length of `text` after item i was appended.
    std::vector<std::uint64_t> offsets = {0};
    // The decoded text of every item, back to back; valid UTF-8.
    std::string text;

    std::size_t size() const { return offsets.size() - 1; }

    // Item `index` (the value of a `t="s"` cell); no result past the end of the table.
    std::optional<std::string_view> get(std::size_t index) const {
        if (index >= size()) return std::nullopt;
        return std::string_view(text).substr(offsets[index], offsets[index + 1] - offsets[index]);
    }
};

// Reads the items of a shared-strings part in document order: each `si` item is its `t` runs
// joined, each run's character data (comments and instructions left out, a CDATA section's
// text as it stands) decoded as an escaped string (entities, line ends, `_xHHHH_`); phonetic
// runs (`rPh`) are left out; ill-formed UTF-8 reads as U+FFFD. Elements are read as the tag
// walk reads them: known by their local name, an element of a foreign namespace passed over
// with what it holds, one branch of each alternative taken, each ending where element_end
// says; nothing inside a comment, CDATA section or instruction is an element. Never fails;
// empty or foreign input gives an empty table.
SharedStrings parse_shared_strings(std::string_view part);
// The same of a part whose names were left as written, read as its settled text reads.
SharedStrings parse_shared_strings(NamesLeftText part);

// Appends to `out` the text of the runs in part[begin, end) as an item's text is read: the
// character data of each `t` element decoded as an escaped string (decode_xstring with
// `marks`), phonetic runs (`rPh`) left out with what they hold, elements as the tag walk finds
// them. For every reader of rich text's runs: items, comments, titles. `data` and `decoded`
// are the caller's scratch buffers; `out` holds ill-formed UTF-8 where the part does.
void append_run_text(std::string_view part, std::size_t begin, std::size_t end, std::string& out,
                     std::string& data, std::string& decoded, TextMarks marks = {});

// How many items parse_shared_strings reads from the part, without reading their text.
std::size_t count_shared_strings(std::string_view part);

}  // namespace belvo::package

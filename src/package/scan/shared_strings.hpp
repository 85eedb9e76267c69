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
// runs (`rPh`) are left out; ill-formed UTF-8 reads as U+FFFD. Elements may carry the root
// element's prefix; nothing inside a comment, CDATA section or instruction is an element.
// Never fails; empty or foreign input gives an empty table.
SharedStrings parse_shared_strings(std::string_view part);

// How many items parse_shared_strings reads from the part, without reading their text.
std::size_t count_shared_strings(std::string_view part);

}  // namespace belvo::package

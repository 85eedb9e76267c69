// Every formula cell's own text: plain, array and data-table records take their stored
// text, and each cell of a shared formula the text of the master its group reads, moved by
// the cell's distance from it. Translation is the costly step (a pass over every shared
// member), so the records are cut into fixed blocks translated in parallel, each into one
// growing buffer; the blocks are joined in order, so the result never depends on scheduling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "turbo/scan/chunk_scan.hpp"

namespace belvo::turbo {

inline constexpr std::size_t kFormulaBlock = 4096;

// Text i is bytes[offsets[i], offsets[i + 1]); one per record, in record order. The bytes
// are valid UTF-8 (invalid sequences replaced by U+FFFD).
struct FormulaTexts {
    std::vector<char> bytes;
    std::vector<std::uint64_t> offsets = {0};

    std::size_t size() const { return offsets.size() - 1; }
    std::string_view get(std::size_t i) const {
        return {bytes.data() + offsets[i], static_cast<std::size_t>(offsets[i + 1] - offsets[i])};
    }
};

// Never fails; the masters resolved (resolve_masters). A shared record whose group reads no
// master, or one whose text is not valid UTF-8, gets the empty text.
FormulaTexts translate_formula_cells(const FormulaSet& formulas);

// "plain", "shared", "array" or "dataTable".
std::string_view formula_kind_name(FormulaKind kind);

}  // namespace belvo::turbo

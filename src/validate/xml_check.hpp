// The tag balance of a part, whole or in pieces: the well-formedness finding's fault.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "validate/pieces.hpp"

namespace belvo::validate {

// Where a part is cut for its tag balance: about every `piece_bytes`, a '<' that begins a
// start tag; none for a part shorter than two pieces.
std::vector<std::size_t> markup_cuts(std::string_view bytes, std::size_t piece_bytes = kPieceBytes);
// The tag balance of one piece of a part, fed its bytes in order. A walk that takes an element
// whole itself feeds only the bytes around it and says so with `skip`: the element's tags
// balance, and the markup walk would take it in one step too when the bytes before it end
// outside markup; when they do not, the piece is `lost` and the part must be balanced again.
struct TagBalance {
    std::vector<std::string_view> closes;  // end tags whose start is before the piece, in order
    std::vector<std::string_view> opens;   // start tags open at its end, outermost first
    std::optional<std::string> fault;      // the first fault among its own tags
    bool whole = true;                     // false when the bytes fed end inside markup
    bool lost = false;                     // something followed bytes that ended inside markup

    void feed(std::string_view bytes);
    void skip();

    struct Outcome {
        std::optional<std::string> fault;
        bool cut = false;  // the bytes end inside markup before any fault
    };
    // The pieces of a part joined in order, as one walk over the whole part gives them; none
    // when one is lost or a piece but the last ends inside markup.
    static std::optional<Outcome> join(std::span<const TagBalance> pieces);
};

// The first fault of tag balance in `bytes`, as the well-formedness finding words it; none
// when the tags balance or the bytes end inside markup.
std::optional<std::string> xml_fault(std::string_view bytes);
// The same in the pieces `cuts` gives (rising offsets inside the bytes).
std::optional<std::string> xml_fault(std::string_view bytes, std::span<const std::size_t> cuts);
// Whether every tag of `bytes` is whole and closed within them.
bool tags_balance(std::string_view bytes);

}  // namespace belvo::validate

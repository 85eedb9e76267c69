// An element's children as readers read them, and the branches of `mc:AlternateContent` they
// pass over: what a rewrite of a list needs to edit the list readers read and to move each
// other branch on its own. A list's items may stand in alternatives (one item, a run of them,
// a branch in a branch) and a whole list may stand in one; a reader meets the items of the
// branch it takes, in their places among the others, and never an element of a foreign
// namespace. The rewrite edits those, and treats each branch passed over as the list a reader
// taking that branch would read: item by item against the items of the branch readers take in
// its place (as a positional list reads them), or whole, for a list standing in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "package/decode/element.hpp"
#include "package/decode/markup.hpp"

namespace belvo::package {

// An element directly inside another as a reader of values meets it, and the alternatives
// (inside that other) that hold it: their '<', npos when none does. Markup every reader must
// meet goes before the outermost's '<' (or the element's own), as ChosenElements::before_last.
struct ReadChild {
    static constexpr std::size_t npos = std::string_view::npos;
    Element element;
    std::string_view local;
    std::size_t outermost = npos;
};

// The children of `parent` (an element of `in`) a reader of values meets, in document order:
// those directly inside it and those of the branch it takes of each `mc:AlternateContent`
// there, in a branch in a branch too; none of a foreign namespace.
std::vector<ReadChild> read_children(std::string_view in, const Element& parent);

// A branch of an `mc:AlternateContent` readers pass over, the alternative holding it, and the
// start tags ('<') of the elements that hold the alternative, outermost first (those from
// where the search began; the branches and alternatives among them left out).
struct PassedBranch {
    Element branch;
    Span alternative;
    std::vector<std::size_t> holders;
};

// The branches readers pass over in the alternatives a reader meets in [from, to) of `in`
// (inside a branch it takes, never inside an element of a foreign namespace), passing over
// the element `skip` (one a caller reads apart: its '<' to its end); an empty span skips none.
// One inside a branch passed over is part of it. In document order.
std::vector<PassedBranch> passed_branches(std::string_view in, std::size_t from, std::size_t to,
                                          Span skip = {});

// The children of `parent` a reader taking the passed branch `branch` (found directly among
// them: none of its holders lies inside `parent`) meets in its place, given the children
// readers meet (`read`): the index among `read` of the first child the branch readers take
// holds, with how many it holds, when it holds as many as `branch` does; else none, and that
// branch is no list of the same items a reader could put in their places.
struct BranchPlace {
    std::size_t first = 0;
    std::size_t count = 0;
};
std::optional<BranchPlace> place_of_branch(const std::vector<ReadChild>& read,
                                           const PassedBranch& branch,
                                           const std::vector<ReadChild>& branch_children);

}  // namespace belvo::package

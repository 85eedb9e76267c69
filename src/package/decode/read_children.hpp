// The elements of a list as readers take them. A list's items may stand in alternatives (one
// item, a run of them, a branch in a branch) and a whole list may stand in one; a reader meets
// the items of the branch it takes, in their places among the others, never an element of a
// foreign namespace, and takes SpreadsheetML's own elements alone: another namespace the
// readers know may share an item's local name (`x14:cfRule` in a conditional format's
// extension, `x14:cacheField` in a field's), and such an element is none of the list's items.
// `ReadTags` is that reading for every reader of a list. `read_children` and the branches
// passed over are what a rewrite of a list needs to edit the list readers read and to move
// each other branch on its own: it treats each branch passed over as the list a reader taking
// that branch would read, item by item against the items of the branch readers take in its
// place (as a positional list reads them), or whole, for a list standing in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "package/decode/element.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/tag_walk.hpp"

namespace belvo::package {

// The tags of a part as a reader of values meets them (TagWalk: one branch of each alternative,
// or `Branches::EveryTag` for a check of every tag as written), and whether a start tag it
// gave is one of SpreadsheetML's own elements (spreadsheet_ml_name), `x` looked up once, when a
// tag first asks. A list's items by name come from `next_own`; a reader that keeps the others
// too (a check of the extension's look-alikes, a walk of an element's children that passes
// over each element it meets) asks `own`.
class ReadTags {
  public:
    explicit ReadTags(std::string_view in, std::size_t from = 0,
                      Branches branches = Branches::Chosen)
        : in_(in), walk_(in, from, branches) {}

    // The next start or close tag (TagWalk::next).
    std::optional<WalkedTag> next() { return walk_.next(); }
    // The next start tag named `local`, own or not, passing over every other tag and every
    // cut one (TagWalk::next_start).
    std::optional<WalkedTag> next_start(std::string_view local) {
        return walk_.next_start(local);
    }
    // The next item named `local` of a list of SpreadsheetML's: the next start tag of the name
    // that is SpreadsheetML's own, the others passed over.
    std::optional<WalkedTag> next_own(std::string_view local) {
        while (auto tag = walk_.next_start(local))
            if (own(*tag)) return tag;
        return std::nullopt;
    }
    // Whether a start tag this walk gave is SpreadsheetML's own.
    [[nodiscard]] bool own(const WalkedTag& tag) {
        return spreadsheet_ml_name(in_, tag.lt + 1, tag.local, [this] { return x_names_x(); });
    }
    // Whether the start tag of `in` whose '<' is at `lt` is SpreadsheetML's own, for a reader
    // that finds a tag by a search before it walks, and mostly need not walk.
    [[nodiscard]] static bool own_at(std::string_view in, std::size_t lt) {
        return spreadsheet_ml_name(in, lt + 1, tag_name_at(in, lt + 1).local,
                                   [in] { return x_names_spreadsheet_ml(in); });
    }
    // Goes on at `pos` (TagWalk::resume_at).
    void resume_at(std::size_t pos) { walk_.resume_at(pos); }

  private:
    bool x_names_x() {
        if (x_ < 0) x_ = x_names_spreadsheet_ml(in_) ? 1 : 0;
        return x_ == 1;
    }

    std::string_view in_;
    TagWalk walk_;
    signed char x_ = -1;
};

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

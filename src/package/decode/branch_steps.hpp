// How a walk of a part's markup steps through Markup Compatibility's alternatives: which
// branch of an `mc:AlternateContent` it steps into, where it goes once that branch ends, and
// which of the alternative's tags it meets. The tag walk (tag_walk.hpp) and the worksheet walk
// of cells (scan/sheet_xml.hpp) both step through them here, so that a mode means one thing on
// every walk. Which branch a reader takes is tag_walk.hpp's chosen_branch, which walks the
// alternative's tags. Nothing outside the package layer asks a name whether it is an
// alternative's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "package/decode/xml.hpp"

namespace belvo::package {

// Which branches of each `mc:AlternateContent` a walk steps into.
enum class Branches : std::uint8_t {
    // A reader's walk: the branch readers take (chosen_branch); the alternative's own tags come
    // to it, its branches' tags never do, and an element of a foreign namespace is passed over
    // with all it holds.
    Chosen,
    // Every branch in turn, as if each stood alone: an alternative and its branches are
    // stepped into, for an edit that moves references in every branch. An element of a
    // foreign namespace is still passed over with all it holds.
    Every,
    // No branch chosen and nothing passed over: every tag as written, an alternative's, its
    // branches' and a foreign element's alike, for a walk that rewrites or checks the markup.
    // The walk of a worksheet's cells, which reads SpreadsheetML's tags alone, passes an
    // alternative over whole, as any element not its own.
    EveryTag,
};

// The branch a reader takes of an alternative, as tag_walk.hpp's chosen_branch reads it.
struct ChosenBranch {
    bool found = false;       // a branch is taken
    std::size_t lt = 0;       // the '<' of that branch's start tag
    std::size_t begin = 0;    // its content: [begin, end), empty when it closes itself
    std::size_t end = 0;
    std::size_t close = 0;    // the alternative's close tag's '<', or the input's end
    std::size_t after = 0;    // just past the alternative, or the input's end
};
// Whether a name a walk read is Markup Compatibility's `AlternateContent`.
[[nodiscard]] inline bool is_alternate_content(std::string_view qualified) {
    return qualified == "mc:AlternateContent";
}

// Whether a name a walk read is one of an alternative's branches, `mc:Choice` or `mc:Fallback`.
[[nodiscard]] inline bool is_alternative_branch(std::string_view qualified) {
    return qualified == "mc:Choice" || qualified == "mc:Fallback";
}

// What a walk does at a start tag, as its mode says.
enum class AlternativeStep : std::uint8_t {
    Choose,  // an alternative a reader's walk meets: into the branch it takes (`enter`)
    Enter,   // an alternative or a branch on a walk of every branch: into what it holds
    Other,   // none of those: the walk treats it as any element of its namespace
};

// The branches a walk stands in, and the steps into and out of them. The walk keeps its own
// position and hands it in; outside every alternative nothing here is asked but `empty`.
class BranchSteps {
  public:
    // Where a walk goes on once the branch it took ends: at the alternative's close tag, which
    // it then meets (a walk that hands its tags on), or just past the alternative.
    enum class Leave : std::uint8_t { AtClose, Past };

    BranchSteps(Branches branches, Leave leave) : branches_(branches), leave_(leave) {}

    [[nodiscard]] Branches branches() const { return branches_; }

    // The step at the start tag written `qualified`.
    [[nodiscard]] AlternativeStep at(std::string_view qualified, bool self_closing) const {
        if (branches_ == Branches::Chosen)
            return !self_closing && is_alternate_content(qualified) ? AlternativeStep::Choose
                                                                    : AlternativeStep::Other;
        if (branches_ == Branches::Every &&
            (is_alternate_content(qualified) || is_alternative_branch(qualified)))
            return AlternativeStep::Enter;
        return AlternativeStep::Other;
    }

    // Steps into `chosen`, the branch readers take of the alternative whose start tag is at
    // `lt`: `pos` goes to its content, or, when none is taken, to where the walk leaves the
    // alternative.
    void enter(const ChosenBranch& chosen, std::size_t lt, std::size_t& pos) {
        const std::size_t to = leave_ == Leave::AtClose ? chosen.close : chosen.after;
        if (!chosen.found) {
            pos = to;
            return;
        }
        pos = chosen.begin;
        jumps_.push_back({chosen.end, to, lt, chosen.after});
    }

    // The '<' of the next markup of `in` at or past `pos` in the branches taken, leaving each
    // branch `pos` stands at the end of (down to `depth` branches still open); npos when none
    // is left.
    std::size_t next_lt(std::string_view in, std::size_t& pos, std::size_t depth = 0) {
        std::size_t lt = find_byte(in, pos, '<');
        while (jumps_.size() > depth && (lt == std::string_view::npos || lt >= jumps_.back().at)) {
            pos = std::max(pos, jumps_.back().to);
            jumps_.pop_back();
            lt = find_byte(in, pos, '<');
        }
        return lt;
    }

    [[nodiscard]] bool empty() const { return jumps_.empty(); }
    // How many branches the walk stands in.
    [[nodiscard]] std::size_t depth() const { return jumps_.size(); }
    // The '<' that ends the branch open at `level` (0: the outermost).
    [[nodiscard]] std::size_t branch_end(std::size_t level) const { return jumps_[level].at; }
    // The outermost alternative the walk stands in: its '<' and just past it; `at` when none.
    [[nodiscard]] std::size_t outermost_lt(std::size_t at) const {
        return jumps_.empty() ? at : jumps_.front().lt;
    }
    [[nodiscard]] std::size_t outermost_after(std::size_t at) const {
        return jumps_.empty() ? at : jumps_.front().after;
    }

  private:
    // A branch taken ends at `at` (its close tag's '<'); the walk goes on at `to`. Its
    // alternative runs from `lt` to `after`.
    struct Jump {
        std::size_t at = 0;
        std::size_t to = 0;
        std::size_t lt = 0;
        std::size_t after = 0;
    };

    Branches branches_;
    Leave leave_;
    std::vector<Jump> jumps_;
};

}  // namespace belvo::package

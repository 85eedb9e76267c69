// The one walk of a part's markup, '<' by '<', as XML reads it, and the end of an element
// found through it. Readers that take a part tag by tag (relationships, content types, the
// workbook's lists, drawings, charts, validation's checks, the sparkline splice) stand on it,
// and the tag searches of xml.hpp follow the same rules, so every road sees the same tags.
// Like the primitives it never fails and never reads outside the range it is given.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "package/decode/branch_steps.hpp"

namespace belvo::package {

// One piece of markup met by `TagWalk`.
struct WalkedTag {
    std::size_t lt = 0;      // its '<'
    std::size_t stop = 0;    // its '>'; else where it was cut off: a '<' or the end of the part
    std::string_view local;      // the local name as the scanners compare it; empty for other markup
    std::string_view qualified;  // the name as written, prefix included
    bool close = false;      // a close tag ("</")
    bool ended = false;      // `stop` is its '>'
    bool cut = false;        // a '<' stands before its '>'
    // A comment, CDATA section, processing instruction or declaration: `stop` is the '>' of
    // its terminator, or the end of the part when it is left open.
    bool other = false;
    // An alternative the walk stepped into (`Branches::Chosen`): the tags of the branch it
    // takes follow, then the alternative's close tag.
    bool stepped = false;

    // From its '<' up to its '>' or where it was cut off; a self-closing tag ends with '/'.
    [[nodiscard]] std::string_view bytes(std::string_view in) const {
        return in.substr(lt, stop - lt);
    }
    [[nodiscard]] bool self_closing(std::string_view in) const {
        return ended && !close && !other && in[stop - 1] == '/';
    }
};

// The one reading of Markup Compatibility's branches, for every road that reads a list and for
// the editor, which writes where readers read. Of the `mc:AlternateContent` whose start tag is
// at `lt` and ends at `gt` (not closing itself), a reader takes the first `mc:Choice` whose
// `Requires` names only namespaces the readers know, else the `mc:Fallback`, else nothing.
// Once a part is read as text its prefixes say which namespaces those are (namespaces.hpp).
ChosenBranch chosen_branch(std::string_view in, std::size_t lt, std::size_t gt);

// The tags of a part in document order, as XML reads them: a comment, CDATA section, processing
// instruction or declaration is passed over whole (nothing inside it is a tag, and one left
// open hides the rest of the part); a tag ends at its first '>' outside quotes (either
// quote). XML allows no '<' inside a tag, in a value or out of one, so a '<' before the '>'
// cuts the tag off there and the walk goes on with the '<': a damaged tag never swallows the
// tags after it (`tag_end`, `tag_cut`). A tag cut off by the end of the part runs to that end.
// Readers of an element pass over a cut tag.
class TagWalk {
  public:
    explicit TagWalk(std::string_view in, std::size_t from = 0,
                     Branches branches = Branches::Chosen)
        : in_(in), pos_(from), steps_(branches, BranchSteps::Leave::AtClose) {}

    // The next start or close tag; none at the end of the part.
    std::optional<WalkedTag> next();
    // The next start tag whose local name is `local`, passing over every other tag and every
    // cut one; none at the end of the part or at a close tag named `stop_at` (the end of the
    // list being read), which the walk then stands after.
    std::optional<WalkedTag> next_start(std::string_view local, std::string_view stop_at = {});
    // The next tag or other markup; none at the end of the part.
    std::optional<WalkedTag> next_markup();

    // The '<' of the next markup, npos when none is left; the walk stands there.
    std::size_t upcoming();
    // Goes on at `pos`, past an element a reader took whole; `pos` lies outside markup.
    void resume_at(std::size_t pos) { pos_ = pos; }
    // Whether the part ended inside markup: a tag or other markup that its end cut off, or a
    // '<' that is its last byte. Known once the walk has reached the end.
    [[nodiscard]] bool ended_inside_markup() const { return open_; }

    // Where markup that every reader must meet goes beside the tag the walk gave last: `at`
    // (that tag's '<', or the end of its element) where no `mc:AlternateContent` holds the tag,
    // else the '<' of the outermost alternative that does (`before_`) or just past it
    // (`after_`), so that no branch a reader passes over hides the markup and every reader
    // counts it alike. A walk that takes no one branch steps into none: `at` itself.
    [[nodiscard]] std::size_t before_alternatives(std::size_t at) const {
        return steps_.outermost_lt(at);
    }
    [[nodiscard]] std::size_t after_alternatives(std::size_t at) const {
        return steps_.outermost_after(at);
    }

  private:
    std::optional<WalkedTag> read_markup();

    std::string_view in_;
    std::size_t pos_ = 0;
    bool open_ = false;
    BranchSteps steps_;
};

// Where the element whose start tag is at `lt` ends, as the walk reads its tags: just past its
// own '>' when it closes itself, else just past the close tag that matches it, start tags of
// the same local name inside it counted (an extension may hold an element of its parent's
// name, which stays inside it). An element left open (its start tag or its close tag cut off,
// or no close tag before the input's end) runs to the input's end, where a reader of what it
// holds stops; `closed` says which, for a rewrite, which takes only a whole element.
struct ElementEnd {
    std::size_t end = 0;                       // just past the element, or the input's end
    std::size_t close = std::string_view::npos;  // its close tag's '<'; npos when none
    bool closed = false;
};
ElementEnd element_end(std::string_view in, std::size_t lt);

}  // namespace belvo::package

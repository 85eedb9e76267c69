// Scanning steps that readers walking a part '<' by '<' share on top of the XML primitives:
// the local names of the start tags met, the end of an element that may be cut off, and the
// walk of the package's structural parts (relationships, content types, the workbook) over
// their tags as XML reads them. Like the primitives they never fail and never read outside the
// range they are given; a cut-off element runs to the end of its range.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace belvo::package {

// Local names (after the first ':') of start tags, asked for at '<' offsets that never
// decrease. A name ends at XML white space, '/', '>' or the end of the range. The ends of
// names and the ':' last found are remembered, so a run of '<' inside one long name (only
// hostile parts have them) costs one pass, not one pass per '<'.
class StartTagNames {
  public:
    explicit StartTagNames(std::string_view in) : in_(in) {}

    // None for a close tag, a comment or declaration, a processing instruction, or a '<'
    // that ends the range.
    std::optional<std::string_view> at(std::size_t lt);

  private:
    std::string_view in_;
    std::size_t end_from_ = 1;  // the name end found searching from `end_from_`
    std::size_t end_ = 0;
    std::size_t colon_from_ = 1;  // the first ':' at or after `colon_from_` (npos: none)
    std::size_t colon_ = 0;
};

// One tag met by `TagWalk`.
struct WalkedTag {
    std::size_t lt = 0;      // its '<'
    std::size_t stop = 0;    // its '>'; else where it was cut off: a '<' or the end of the part
    std::string_view local;  // the local name (after the first ':')
    bool close = false;      // a close tag ("</")
    bool ended = false;      // `stop` is its '>'
    bool cut = false;        // a '<' stands before its '>'

    // From its '<' up to its '>' or where it was cut off; a self-closing tag ends with '/'.
    [[nodiscard]] std::string_view bytes(std::string_view in) const {
        return in.substr(lt, stop - lt);
    }
    [[nodiscard]] bool self_closing(std::string_view in) const {
        return ended && !close && in[stop - 1] == '/';
    }
};

// The tags of a part in document order, as XML reads them: a comment, CDATA section, processing
// instruction or declaration is passed over whole (nothing inside it is a tag, and one left
// open hides the rest of the part); a tag ends at its first '>' outside quotes (either
// quote). XML allows no '<' inside a tag, in a value or out of one, so a '<' before the '>'
// cuts the tag off there and the walk goes on with the '<': a damaged tag never swallows the
// tags after it. A tag cut off by the end of the part runs to that end. Readers of an element
// pass over a cut tag. Relationships, content types and the workbook's lists are read through
// it, so all stand on the same rules.
class TagWalk {
  public:
    explicit TagWalk(std::string_view in) : in_(in) {}

    // The next start or close tag; none at the end of the part.
    std::optional<WalkedTag> next();
    // The next start tag whose local name is `local`, passing over every other tag and every
    // cut one; none at the end of the part or at a close tag named `stop_at` (the end of the
    // list being read), which the walk then stands after.
    std::optional<WalkedTag> next_start(std::string_view local, std::string_view stop_at = {});

  private:
    std::string_view in_;
    std::size_t pos_ = 0;
};

// The end (one past) of the element `local_name` whose start tag is at `lt`: just after its
// own '>' (the first outside quotes) when self-closing, else just after its first close tag,
// else the end of `in` (no '>' or no close tag). Nesting is not counted.
std::size_t element_end(std::string_view in, std::size_t lt, std::string_view local_name);

}  // namespace belvo::package

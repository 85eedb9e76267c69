// Two scanning steps that readers walking a part '<' by '<' share on top of the XML
// primitives: the local names of the start tags met, and the end of an element that may be
// cut off. Like the primitives they never fail and never read outside the range they are
// given; a cut-off element runs to the end of its range.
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

// The end (one past) of the element `local_name` whose start tag is at `lt`: just after its
// own '>' (the first outside quotes) when self-closing, else just after its first close tag,
// else the end of `in` (no '>' or no close tag). Nesting is not counted.
std::size_t element_end(std::string_view in, std::size_t lt, std::string_view local_name);

}  // namespace belvo::package

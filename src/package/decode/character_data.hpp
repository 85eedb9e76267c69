// An element's character data as XML reads it under Markup Compatibility, over the tag walk: the
// text between tags with comments and processing instructions left out, CDATA sections taken
// as they stand, and an element of a foreign namespace passed over with all it holds. The
// readers of an element's text that xml.hpp declares (`read_character_data`, `element_text`,
// `element_character_data`, `character_data_text`) are defined here, a floor above the tag walk
// whose `element_end` they pass a foreign element over with; this header adds the pieces of
// content as written that a rewrite reads the same text from.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace belvo::package {

// One run of an element's content as written that its character data is read from: stored
// escaped text, or (`verbatim`) the text of a CDATA section, taken as it stands. What lies
// between the pieces (comments, instructions, foreign elements, a section's delimiters) is
// read as nothing.
struct TextPiece {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool verbatim = false;
};

// The pieces of `content` in order, up to the tag that ends its character data as
// read_character_data reads it (a close tag or an element of the format), or its end.
std::vector<TextPiece> text_pieces(std::string_view content);

}  // namespace belvo::package

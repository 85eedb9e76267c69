// Threaded comments (xl/threadedComments/*.xml) and the workbook's persons
// (xl/persons/person.xml): the records the comment reader and writer share with the editor,
// which moves a comment with its cell.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/grid.hpp"

namespace belvo::package {

// The element of one comment, and the attribute naming its cell.
inline constexpr std::string_view kThreadedCommentElement = "threadedComment";
inline constexpr std::string_view kThreadedCommentCell = "ref";

struct PersonEntry {
    std::string id;
    std::string display_name;
    std::optional<std::string> user_id;
    std::optional<std::string> provider_id;

    friend bool operator==(const PersonEntry&, const PersonEntry&) = default;
};

struct ThreadedCommentEntry {
    std::string ref;  // decoded, "A1" when absent
    CellCoord cell;   // the first cell of `ref`
    std::string id;
    std::string person_id;
    // The position in the persons list of the first person whose id equals `person_id`;
    // set by `resolve_thread_authors`.
    std::optional<std::size_t> person;
    std::optional<std::string> parent_id;
    bool done = false;
    std::string text;
    std::optional<std::string> datetime;  // `dT` as written

    friend bool operator==(const ThreadedCommentEntry&, const ThreadedCommentEntry&) = default;
};

}  // namespace belvo::package

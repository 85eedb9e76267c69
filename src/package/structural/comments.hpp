// The comment parts of a worksheet: legacy comments (xl/commentsN.xml), the workbook's
// persons (xl/persons/person.xml) and threaded comments (xl/threadedComments/*.xml). Bytes
// are scanned in place for the few elements involved; nothing fails, and what is missing
// takes its default.
//
// Hostile parts must not allocate beyond their size, so no reader copies one text into many
// records: a threaded comment names its author by an index into the persons list instead of
// carrying a copy of the name, and an element left unclosed ends where the next one of its
// kind begins rather than swallowing every later element into its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/grid.hpp"
#include "package/vocab/threaded_comment.hpp"

namespace belvo::package {

struct LegacyComment {
    std::string text;  // the `t` runs joined, phonetic runs left out
    CellCoord cell;    // the first cell of `ref` (A1 when absent)
    std::uint32_t author_id = 0;  // may lie past the author list

    friend bool operator==(const LegacyComment&, const LegacyComment&) = default;
};

struct LegacyComments {
    // Document order; an empty `author` element keeps its place as "" so that the authorId
    // of later comments still names the right one.
    std::vector<std::string> authors;
    std::vector<LegacyComment> comments;
    bool legacy_is_mirror = false;  // set by the caller: the sheet also has threaded comments

    friend bool operator==(const LegacyComments&, const LegacyComments&) = default;
};

LegacyComments read_legacy_comments(std::string_view part);

std::vector<PersonEntry> read_persons(std::string_view part);

std::vector<ThreadedCommentEntry> read_threaded_comment_part(std::string_view part);

// Gives each comment the position of the first person with its person id, or none.
void resolve_thread_authors(std::vector<ThreadedCommentEntry>& comments,
                            const std::vector<PersonEntry>& persons);

// The decoded text of every element whose local name is `t` in `span`, joined, whatever
// the prefix (`t`, `a:t`); phonetic runs (`rPh`) are left out. `scratch` is the caller's
// decode buffer.
std::string collect_text_runs(std::string_view span, std::string& scratch);

}  // namespace belvo::package

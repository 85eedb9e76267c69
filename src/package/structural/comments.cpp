// Comment readers. Elements are found by local name (any prefix the readers know) as a reader
// meets them (one branch of each `mc:AlternateContent`, no foreign element), and end where
// element_end says; a comment's text is its runs, read as
// a shared-string item's are. Each walk goes on past the element it took, so each part is read
// in linear time.
#include "package/structural/comments.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/utf8.hpp"
#include "package/decode/element.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/shared_strings.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Buffers for an element's character data and its decoding, reused across the part.
struct TextBuffers {
    std::string data;
    std::string decoded;
};

std::vector<std::string> read_authors(std::string_view part, TextBuffers& buffers) {
    std::vector<std::string> authors;
    const auto list = chosen_element(part, 0, "authors");
    if (!list || list->gt == npos || list->self_closing) return authors;
    const std::string_view region = part.substr(0, list->close == npos ? part.size() : list->close);
    TagWalk walk(region, list->gt + 1);
    while (const auto tag = walk.next_start("author")) {
        if (!tag->ended) break;
        std::string& author = authors.emplace_back();
        if (tag->self_closing(region)) continue;
        // Authors are escaped strings (`_xHHHH_`), as cell text is.
        const Element element = element_from(region, tag->lt);
        const auto raw = read_character_data(element.content(region), 0, buffers.data).raw;
        append_utf8_lossy(author, decode_xstring(raw, buffers.decoded));
        walk.resume_at(element.end);
    }
    return authors;
}

std::vector<LegacyComment> read_comment_list(std::string_view part, TextBuffers& buffers) {
    std::vector<LegacyComment> comments;
    TagWalk walk(part);
    while (const auto tag = walk.next_start("comment")) {
        const std::string_view start_tag = tag->bytes(part);
        LegacyComment& c = comments.emplace_back();
        const CellRange ref = parse_ref_range(attr_text(start_tag, "ref").value_or("A1"));
        c.cell = {ref.first_row, ref.first_col};
        c.author_id = attr_u32(start_tag, "authorId").value_or(0);
        if (!tag->ended) break;
        // A self-closing comment has no body; reading on would take the next one's text.
        if (tag->self_closing(part)) continue;
        const Element element = element_from(part, tag->lt);
        c.text = collect_text_runs(element.content(part), buffers.decoded);
        walk.resume_at(element.end);
    }
    return comments;
}

}  // namespace

LegacyComments read_legacy_comments(std::string_view part) {
    TextBuffers buffers;
    LegacyComments out;
    out.authors = read_authors(part, buffers);
    out.comments = read_comment_list(part, buffers);
    return out;
}

std::vector<PersonEntry> read_persons(std::string_view part) {
    std::vector<PersonEntry> persons;
    TagWalk walk(part);
    while (const auto found = walk.next_start("person")) {
        const std::string_view tag = found->bytes(part);
        PersonEntry p;
        p.id = attr_text(tag, "id").value_or(std::string());
        p.display_name = attr_text(tag, "displayName").value_or(std::string());
        p.user_id = attr_text(tag, "userId");
        p.provider_id = attr_text(tag, "providerId");
        persons.push_back(std::move(p));
        if (!found->ended) break;
    }
    return persons;
}

std::vector<ThreadedCommentEntry> read_threaded_comment_part(std::string_view part) {
    std::vector<ThreadedCommentEntry> entries;
    std::string scratch;
    // The content of the comment whose start tag the walk passed last, while it is open. A
    // comment ends at its close tag; one left open (which no well-formed part holds, since
    // comments do not nest) at the next comment's start tag, so the part is walked once.
    std::optional<std::size_t> body;
    const auto finish = [&](std::size_t end) {
        if (!body) return;
        const std::string_view content = part.substr(*body, end - *body);
        auto text = chosen_element_text(content, "text");
        entries.back().text = text ? std::move(*text) : collect_text_runs(content, scratch);
        body.reset();
    };
    TagWalk walk(part);
    while (const auto tag = walk.next()) {
        if (tag->cut || tag->local != "threadedComment") continue;
        finish(tag->lt);
        if (tag->close) continue;
        const std::string_view start_tag = tag->bytes(part);
        ThreadedCommentEntry& e = entries.emplace_back();
        e.ref = attr_text(start_tag, "ref").value_or("A1");
        const CellRange range = parse_ref_range(e.ref);
        e.cell = {range.first_row, range.first_col};
        e.id = attr_text(start_tag, "id").value_or(std::string());
        e.person_id = attr_text(start_tag, "personId").value_or(std::string());
        e.parent_id = attr_text(start_tag, "parentId");
        e.done = attr_flag(start_tag, "done");
        e.datetime = attr_text(start_tag, "dT");
        if (tag->ended && !tag->self_closing(part)) body = tag->stop + 1;
    }
    finish(part.size());
    return entries;
}

void resolve_thread_authors(std::vector<ThreadedCommentEntry>& comments,
                            const std::vector<PersonEntry>& persons) {
    if (comments.empty() || persons.empty()) return;
    std::unordered_map<std::string_view, std::size_t> first_with_id;
    for (std::size_t i = 0; i < persons.size(); ++i)
        first_with_id.try_emplace(persons[i].id, i);
    for (ThreadedCommentEntry& c : comments) {
        const auto it = first_with_id.find(c.person_id);
        if (it != first_with_id.end()) c.person = it->second;
    }
}

std::string collect_text_runs(std::string_view span, std::string& scratch) {
    std::string text, data;
    append_run_text(span, 0, span.size(), text, data, scratch);
    return is_utf8(text) ? text : utf8_lossy(text);
}

}  // namespace belvo::package

// Comment readers. Legacy comments are found by literal element names (their parts carry
// no prefixes in practice); persons and threaded comments by local name, any prefix. Every
// search resumes after what it consumed, and positions found ahead of the scan are kept
// until it passes them, so each part is scanned in linear time.
#include "package/structural/comments.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "package/decode/tag_walk.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Offset of the next `<name` whose name ends there, at or after `from`, none inside a
// comment, CDATA section or instruction.
std::size_t find_named(std::string_view in, std::size_t from, std::string_view open) {
    while (true) {
        const std::size_t at = find_markup_text(in, from, open);
        if (at == npos) return npos;
        if (ends_tag_name(in, at + open.size())) return at;
        from = at + 1;
    }
}

// Buffers for an element's character data and its decoding, reused across the part.
struct TextBuffers {
    std::string data;
    std::string decoded;
};

// Appends the character data of the element whose start tag ends at `gt`, up to `end` (its
// close tag, or the end of the input): authors and comment runs are escaped strings
// (`_xHHHH_`), as cell text is.
void append_run(std::string& text, std::string_view in, std::size_t gt, std::size_t end,
                std::string& data, std::string& decoded) {
    const auto raw = read_character_data(in.substr(0, end), gt + 1, data).raw;
    append_utf8_lossy(text, decode_xstring(raw, decoded));
}

std::vector<std::string> read_authors(std::string_view part, TextBuffers& buffers) {
    std::vector<std::string> authors;
    const std::size_t start = find_named(part, 0, "<authors");
    if (start == npos) return authors;
    const std::size_t start_gt = tag_end(part, start);
    if (start_gt == npos || part[start_gt - 1] == '/') return authors;
    std::size_t end = find_markup_text(part, start, "</authors>");
    const std::string_view region = part.substr(start, end == npos ? npos : end - start);
    std::size_t pos = 0;
    while (true) {
        const std::size_t lt = find_named(region, pos, "<author");
        if (lt == npos) break;
        const std::size_t gt = tag_end(region, lt);
        if (gt == npos) break;
        if (region[gt - 1] == '/') {
            authors.emplace_back();
            pos = gt + 1;
            continue;
        }
        const std::size_t close = find_markup_text(region, gt + 1, "</author>");
        append_run(authors.emplace_back(), region, gt, close == npos ? region.size() : close,
                   buffers.data, buffers.decoded);
        if (close == npos) break;
        pos = close + 9;
    }
    return authors;
}

// The legacy runs of one comment body: every `t` element outside a phonetic run.
std::string legacy_text(std::string_view body, TextBuffers& buffers) {
    std::string text;
    std::size_t pos = 0;
    std::size_t next_phonetic = find_named(body, 0, "<rPh");
    while (true) {
        std::size_t lt = find_markup_text(body, pos, "<t");
        if (lt == npos) break;
        if (next_phonetic != npos && next_phonetic < pos)
            next_phonetic = find_named(body, pos, "<rPh");
        if (next_phonetic != npos && next_phonetic < lt) {
            const std::size_t gt = tag_end(body, next_phonetic);
            if (gt == npos) break;
            if (body[gt - 1] == '/') {
                pos = gt + 1;
                continue;
            }
            const std::size_t close = find_markup_text(body, gt + 1, "</rPh>");
            if (close == npos) break;
            pos = close + 6;
            continue;
        }
        if (!ends_tag_name(body, lt + 2)) {
            pos = lt + 2;
            continue;
        }
        const std::size_t gt = tag_end(body, lt);
        if (gt == npos) break;
        if (body[gt - 1] == '/') {
            pos = gt + 1;
            continue;
        }
        const std::size_t close = find_markup_text(body, gt + 1, "</t>");
        append_run(text, body, gt, close == npos ? body.size() : close, buffers.data,
                   buffers.decoded);
        if (close == npos) break;
        pos = close + 4;
    }
    return text;
}

std::vector<LegacyComment> read_comment_list(std::string_view part, TextBuffers& buffers) {
    std::vector<LegacyComment> comments;
    const std::size_t list = find_markup_text(part, 0, "<commentList>");
    std::size_t pos = list == npos ? 0 : list + 13;
    while (true) {
        std::size_t lt = find_markup_text(part, pos, "<comment");
        while (lt != npos && !(lt + 8 < part.size() && is_xml_space(part[lt + 8])))
            lt = find_markup_text(part, lt + 1, "<comment");
        if (lt == npos) break;
        const std::size_t gt = tag_end(part, lt);
        const std::string_view tag = part.substr(lt, gt == npos ? npos : gt - lt);
        LegacyComment c;
        const CellRange ref = parse_ref_range(attr_text(tag, "ref").value_or("A1"));
        c.cell = {ref.first_row, ref.first_col};
        c.author_id = attr_u32(tag, "authorId").value_or(0);
        if (gt == npos) {
            comments.push_back(std::move(c));
            break;
        }
        // A self-closing comment has no body; reading on would take the next one's text.
        if (part[gt - 1] == '/') {
            comments.push_back(std::move(c));
            pos = gt + 1;
            continue;
        }
        const std::size_t close = find_markup_text(part, gt + 1, "</comment>");
        const std::size_t body_end = close == npos ? part.size() : close;
        c.text = legacy_text(part.substr(gt + 1, body_end - (gt + 1)), buffers);
        comments.push_back(std::move(c));
        if (close == npos) break;
        pos = close + 10;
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
    std::size_t pos = 0;
    while (const auto lt = find_start_tag(part, pos, "person")) {
        const std::size_t gt = tag_end(part, *lt);
        const std::string_view tag = part.substr(*lt, gt == npos ? npos : gt - *lt);
        PersonEntry p;
        p.id = attr_text(tag, "id").value_or(std::string());
        p.display_name = attr_text(tag, "displayName").value_or(std::string());
        p.user_id = attr_text(tag, "userId");
        p.provider_id = attr_text(tag, "providerId");
        persons.push_back(std::move(p));
        if (gt == npos) break;
        pos = gt + 1;
    }
    return persons;
}

std::vector<ThreadedCommentEntry> read_threaded_comment_part(std::string_view part) {
    std::vector<ThreadedCommentEntry> entries;
    std::string scratch;
    std::size_t pos = 0;
    // The next close tag and the next start tag after the scan position, kept until the
    // scan passes them; an unclosed comment ends where the next one begins.
    std::optional<std::size_t> next_close;
    bool close_known = false;
    while (const auto lt = find_start_tag(part, pos, "threadedComment")) {
        const std::size_t gt = tag_end(part, *lt);
        const std::string_view tag = part.substr(*lt, gt == npos ? npos : gt - *lt);
        ThreadedCommentEntry e;
        e.ref = attr_text(tag, "ref").value_or("A1");
        const CellRange range = parse_ref_range(e.ref);
        e.cell = {range.first_row, range.first_col};
        e.id = attr_text(tag, "id").value_or(std::string());
        e.person_id = attr_text(tag, "personId").value_or(std::string());
        e.parent_id = attr_text(tag, "parentId");
        e.done = attr_flag(tag, "done");
        e.datetime = attr_text(tag, "dT");
        if (gt == npos) {
            entries.push_back(std::move(e));
            break;
        }
        if (part[gt - 1] != '/') {
            if (!close_known || (next_close && *next_close <= gt)) {
                next_close = find_close_tag(part, gt + 1, "threadedComment");
                close_known = true;
            }
            std::size_t end = next_close ? *next_close : part.size();
            if (const auto next = find_start_tag(part, gt + 1, "threadedComment"))
                end = std::min(end, *next);
            const std::string_view content = part.substr(gt + 1, end - (gt + 1));
            auto text = element_text(content, "text");
            e.text = text ? std::move(*text) : collect_text_runs(content, scratch);
        }
        entries.push_back(std::move(e));
        pos = gt + 1;
    }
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
    TagWalk walk(span);
    while (const auto tag = walk.next()) {
        if (tag->close || tag->cut) continue;
        const std::string_view name = tag->local;
        const bool run = name == "t";
        if (!run && name != "rPh") continue;
        if (!tag->ended) break;
        const std::size_t gt = tag->stop;
        if (tag->self_closing(span)) continue;
        const auto close = find_close_tag(span, gt + 1, name);
        if (!close) break;
        if (run) append_run(text, span, gt, *close, data, scratch);
        walk.resume_at(*close + 1);
    }
    return text;
}

}  // namespace belvo::package

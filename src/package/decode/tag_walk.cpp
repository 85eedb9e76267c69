// Walking a part's markup.
#include "package/decode/tag_walk.hpp"

#include <algorithm>

#include "package/decode/start_tag.hpp"
#include "package/decode/xml.hpp"
#include "package/vocab/namespaces.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Whether the namespaces a branch's `Requires` names are all ones the readers know. Once a part
// is read as text, a prefix says that alone (xml.hpp's local_name_of).
bool requirements_known(std::string_view tag) {
    // A branch without the attribute counts as not known, while a blank list passes, since no
    // prefix in it fails.
    const auto requires_text = attr_text(tag, "Requires");
    if (!requires_text) return false;
    std::string_view rest = *requires_text;
    while (true) {
        rest = trim_xml_space(rest);
        if (rest.empty()) return true;
        std::size_t end = 0;
        while (end < rest.size() && !is_xml_space(rest[end]))
            ++end;
        if (!xmlns::is_format_prefix(rest.substr(0, end))) return false;
        rest.remove_prefix(end);
    }
}

}  // namespace

std::optional<WalkedTag> TagWalk::next_markup() {
    while (true) {
        auto tag = read_markup();
        // Only a whole start tag can open a foreign element or an alternative, so other markup,
        // close tags and tags without a '>' go out as read, as does everything when the walk takes
        // no one branch.
        if (!tag || steps_.branches() == Branches::EveryTag || tag->other || tag->close ||
            !tag->ended)
            return tag;
        const bool self_closing = in_[tag->stop - 1] == '/';
        // The close tag goes with the skipped element, and one left open ends the walk, since
        // element_end then gives the input's size. The max keeps the walk from moving back.
        if (is_foreign_name(tag->local)) {
            // A foreign element: nothing of it is the format's.
            if (!self_closing) pos_ = std::max(pos_, element_end(in_, tag->lt).end);
            continue;
        }
        if (steps_.at(tag->qualified, self_closing) == AlternativeStep::Choose) {
            steps_.enter(chosen_branch(in_, tag->lt, tag->stop), tag->lt, pos_);
            tag->stepped = true;
        }
        return tag;
    }
}

ChosenBranch chosen_branch(std::string_view in, std::size_t lt, std::size_t gt) {
    const ElementEnd alternative = element_end(in, lt);
    ChosenBranch out;
    out.close = alternative.close == npos ? in.size() : alternative.close;
    out.after = alternative.end;
    // Cutting the range at the alternative's close tag keeps a child left open from running past
    // it; offsets stay those of `in` because the range starts at 0.
    const std::string_view inside = in.substr(0, out.close);
    std::optional<ChosenBranch> choice, fallback;
    // Reads every tag: a walk that chooses branches would call back here for a nested alternative
    // and pass over foreign children.
    TagWalk children(inside, gt + 1, Branches::EveryTag);
    while (const auto child = children.next()) {
        if (child->close || child->cut || !child->ended) continue;
        const ElementEnd end = element_end(inside, child->lt);
        const bool self_closing = in[child->stop - 1] == '/';
        ChosenBranch branch = out;
        branch.found = true;
        branch.lt = child->lt;
        // A self-closing branch gets an empty range just past its tag; one left open runs to the
        // end of `inside`.
        branch.begin = self_closing ? end.end : child->stop + 1;
        branch.end = self_closing || end.close == npos ? end.end : end.close;
        const std::string_view name = child->qualified;
        if (name == "mc:Choice" && !choice && requirements_known(child->bytes(inside)))
            choice = branch;
        else if (name == "mc:Fallback" && !fallback)
            fallback = branch;
        // Jumps over the child's content, so that an mc:Choice of a nested alternative is not
        // taken for one of this alternative.
        children.resume_at(end.end);
    }
    if (choice) return *choice;
    if (fallback) return *fallback;
    return out;
}

std::optional<WalkedTag> TagWalk::read_markup() {
    const std::size_t n = in_.size();
    const std::size_t lt = steps_.next_lt(in_, pos_);
    if (lt == npos || lt + 1 >= n) {
        // Keeps what an earlier read found: an unended tag sets the flag and moves `pos_` to the
        // end, and the next call, finding no '<', must not clear it.
        open_ = open_ || lt != npos;
        pos_ = n;
        return std::nullopt;
    }
    WalkedTag tag;
    tag.lt = lt;
    const char first = in_[lt + 1];
    if (first == '!' || first == '?') {
        // The result holds a value for whatever starts with "<!" or "<?"; npos inside it means the
        // markup is left open.
        const std::size_t end = *special_markup_end(in_, lt);
        tag.other = true;
        tag.ended = end != npos;
        tag.stop = tag.ended ? end - 1 : n;
        open_ = !tag.ended;
        pos_ = tag.ended ? end : n;
        return tag;
    }
    tag.close = first == '/';
    const TagName name = tag.close ? close_tag_name_at(in_, lt + 2) : tag_name_at(in_, lt + 1);
    const std::size_t i = name.after;
    tag.local = name.local;
    tag.qualified = name.qualified;
    const std::size_t gt = tag_end(in_, lt);
    if (gt != npos) {
        tag.ended = true;
        tag.stop = gt;
        pos_ = gt + 1;
        return tag;
    }
    // The search starts at the name's end because a name stops at a '<' too. In "<row <c>" the
    // name ends at 4 and the cut is at 5, so `stop` and `pos_` become 5 and the next read gives
    // the c tag.
    const std::size_t cut = find_byte(in_, i, '<');
    tag.cut = cut != npos;
    tag.stop = tag.cut ? cut : n;
    open_ = !tag.cut;
    pos_ = tag.stop;
    return tag;
}

std::optional<WalkedTag> TagWalk::next() {
    while (auto tag = next_markup())
        if (!tag->other) return tag;
    return std::nullopt;
}

std::optional<WalkedTag> TagWalk::next_start(std::string_view local, std::string_view stop_at) {
    while (auto tag = next()) {
        if (tag->cut) continue;
        if (tag->close) {
            if (!stop_at.empty() && tag->local == stop_at) return std::nullopt;
            continue;
        }
        if (tag->local == local) return tag;
    }
    return std::nullopt;
}

std::size_t TagWalk::upcoming() {
    const std::size_t lt = steps_.next_lt(in_, pos_);
    // Moves up to the '<' and not past it, so the next read gives that same markup.
    if (lt != npos) pos_ = lt;
    return lt;
}

ElementEnd element_end(std::string_view in, std::size_t lt) {
    const ElementEnd open{in.size(), npos, false};
    const std::size_t gt = tag_end(in, lt);
    if (gt == npos) return open;
    if (in[gt - 1] == '/') return {gt + 1, npos, true};
    const std::string_view local = tag_name_at(in, lt + 1).local;
    // Each close tag of the name is found with the searches, and the start tags of the name
    // before it opened elements it closes first: every byte is searched once.
    std::size_t depth = 0;
    // In "<a><a></a></a>" read from 0, the first close tag is at 6 and the start tag at 3 before
    // it raises `depth` to 1. That close tag lowers it to 0, and the one at 10 ends the element:
    // `end` is 14 and `close` 10.
    std::size_t from = gt + 1;
    while (true) {
        const auto close = find_close_tag(in, from, local);
        if (!close) return open;
        const std::string_view before = in.substr(0, *close);
        for (auto start = find_start_tag(before, from, local); start;
             start = find_start_tag(before, from, local)) {
            const std::size_t start_gt = tag_end(before, *start);
            if (start_gt == npos) break;
            if (before[start_gt - 1] != '/') ++depth;
            from = start_gt + 1;
        }
        if (depth == 0) {
            const std::size_t close_gt = tag_end(in, *close);
            if (close_gt == npos) return open;
            return {close_gt + 1, *close, true};
        }
        --depth;
        from = *close + 2;
    }
}

}  // namespace belvo::package

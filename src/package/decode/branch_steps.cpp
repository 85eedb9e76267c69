// Stepping through Markup Compatibility's alternatives.
#include "package/decode/branch_steps.hpp"

#include <optional>

#include "package/decode/tag_walk.hpp"
#include "package/vocab/namespaces.hpp"

namespace belvo::package {

namespace {

// Picks the branch a reader takes of an alternative and moves a walk into it. chosen_branch scans
// the alternative's direct children and returns offsets into the same input; choose turns them
// into a new position and a pushed jump, which next_lt later pops to leave the branch.
constexpr std::size_t npos = std::string_view::npos;

// Whether the namespaces a branch's `Requires` names are all ones the readers know. Once a part
// is read as text, a prefix says that alone (xml.hpp's local_name_of).
bool requirements_known(std::string_view tag) {
    const auto requires_text = attr_text(tag, "Requires");
    if (!requires_text) return false;
    std::string_view rest = *requires_text;
    while (true) {
        rest = trim_xml_space(rest);
        // Reached once every prefix has passed, and at once for a blank value; a missing attribute
        // has already answered false.
        if (rest.empty()) return true;
        std::size_t end = 0;
        while (end < rest.size() && !is_xml_space(rest[end]))
            ++end;
        if (!xmlns::is_format_prefix(rest.substr(0, end))) return false;
        rest.remove_prefix(end);
    }
}

}  // namespace

ChosenBranch chosen_branch(std::string_view in, std::size_t lt, std::size_t gt) {
    const ElementEnd alternative = element_end(in, lt);
    ChosenBranch out;
    out.close = alternative.close == npos ? in.size() : alternative.close;
    out.after = alternative.end;
    // Cut at the alternative's close tag, so a branch left open ends there and not in the markup
    // behind it.
    const std::string_view inside = in.substr(0, out.close);
    std::optional<ChosenBranch> choice, fallback;
    TagWalk children(inside, gt + 1, Branches::EveryTag);
    while (const auto child = children.next()) {
        if (child->close || child->cut || !child->ended) continue;
        const ElementEnd end = element_end(inside, child->lt);
        const bool self_closing = in[child->stop - 1] == '/';
        ChosenBranch branch = out;
        branch.found = true;
        branch.lt = child->lt;
        // A self-closing branch gets begin equal to end, so its content is empty.
        branch.begin = self_closing ? end.end : child->stop + 1;
        branch.end = self_closing || end.close == npos ? end.end : end.close;
        const std::string_view name = child->qualified;
        if (name == "mc:Choice" && !choice && requirements_known(child->bytes(inside)))
            choice = branch;
        else if (name == "mc:Fallback" && !fallback)
            fallback = branch;
        // Skips all the branch holds, so the branches of a nested alternative are not taken for
        // this one's.
        children.resume_at(end.end);
    }
    // A usable choice wins even when the fallback is written before it.
    if (choice) return *choice;
    if (fallback) return *fallback;
    return out;
}

ChosenBranch BranchSteps::choose(std::string_view in, std::size_t lt, std::size_t gt,
                                 std::size_t& pos) {
    const ChosenBranch chosen = chosen_branch(in, lt, gt);
    const std::size_t to = leave_ == Leave::AtClose ? chosen.close : chosen.after;
    if (!chosen.found) {
        pos = to;
        return chosen;
    }
    pos = chosen.begin;
    // Innermost branch last: next_lt compares its position with the last jump alone.
    jumps_.push_back({chosen.end, to, lt, chosen.after});
    return chosen;
}

}  // namespace belvo::package

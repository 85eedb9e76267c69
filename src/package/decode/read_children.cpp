// An element's children as readers read them, and the branches they pass over (see
// read_children.hpp). Both are walks of the one tag walk: the reader's walk steps into the
// branch it takes and passes over foreign elements; the search for the branches passed over
// steps into every branch and asks the alternative it meets which branch readers take.
// Nesting is kept in explicit stacks, never in recursion.
#include "package/decode/read_children.hpp"

#include <algorithm>
#include <set>

#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The branches of the alternative whose start tag runs from `lt` to `gt` that readers pass
// over, each as an element of `in`.
std::vector<Element> branches_passed_over(std::string_view in, std::size_t lt, std::size_t gt) {
    std::vector<Element> out;
    const ChosenBranch chosen = chosen_branch(in, lt, gt);
    const std::string_view inside = in.substr(0, chosen.close);
    TagWalk children(inside, gt + 1, Branches::EveryTag);
    while (const auto child = children.next()) {
        if (child->close || child->cut || !child->ended) continue;
        const Element branch = element_from(inside, child->lt);
        children.resume_at(branch.end);
        if (!is_alternative_branch(child->qualified) || (chosen.found && child->lt == chosen.lt))
            continue;
        out.push_back(branch);
    }
    return out;
}

}  // namespace

std::vector<ReadChild> read_children(std::string_view in, const Element& parent) {
    std::vector<ReadChild> out;
    if (parent.gt == npos || parent.self_closing) return out;
    const std::string_view scope = in.substr(0, parent.close == npos ? in.size() : parent.close);
    TagWalk walk(scope, parent.gt + 1, Branches::Chosen);
    // The alternatives the walk stands in, outermost first: the walk gives their start and
    // close tags, and the tags of the branch it takes between them.
    std::vector<std::size_t> alternatives;
    while (const auto tag = walk.next()) {
        if (tag->cut || !tag->ended) continue;
        if (tag->close) {
            if (!alternatives.empty()) alternatives.pop_back();
            continue;
        }
        if (is_alternate_content(tag->qualified)) {
            if (!tag->self_closing(scope)) alternatives.push_back(tag->lt);
            continue;
        }
        ReadChild child{element_from(scope, tag->lt), tag->local,
                        alternatives.empty() ? npos : alternatives.front()};
        walk.resume_at(child.element.end);
        out.push_back(child);
    }
    return out;
}

std::vector<PassedBranch> passed_branches(std::string_view in, std::size_t from, std::size_t to,
                                          Span skip) {
    std::vector<PassedBranch> out;
    to = std::min(to, in.size());
    if (from >= to || find_bytes(in.substr(0, to), from, "AlternateContent") == npos) return out;
    TagWalk walk(in.substr(0, to), from, Branches::Every);
    // The open elements the walk stands in: their '<', and whether each is an alternative or
    // one of its branches.
    struct Open {
        std::size_t lt = 0;
        bool compatibility = false;
    };
    std::vector<Open> open;
    // The '<' of each branch met in an alternative readers pass over, passed over in turn.
    std::set<std::size_t> passed;
    while (const auto tag = walk.next()) {
        if (tag->cut || !tag->ended) continue;
        if (tag->close) {
            if (!open.empty()) open.pop_back();
            continue;
        }
        if (skip.size() > 0 && tag->lt == skip.begin) {
            walk.resume_at(skip.end);
            continue;
        }
        const bool self_closing = tag->self_closing(in);
        if (passed.erase(tag->lt) > 0) {
            if (!self_closing) walk.resume_at(element_end(in, tag->lt).end);
            continue;
        }
        if (self_closing) continue;
        const bool alternative = is_alternate_content(tag->qualified);
        if (alternative) {
            const Element whole = element_from(in, tag->lt);
            std::vector<std::size_t> holders;
            for (const Open& o : open)
                if (!o.compatibility) holders.push_back(o.lt);
            for (Element& branch : branches_passed_over(in, tag->lt, tag->stop)) {
                passed.insert(branch.lt);
                out.push_back({branch, Span{whole.lt, whole.end}, holders});
            }
        }
        open.push_back({tag->lt, alternative || is_alternative_branch(tag->qualified)});
    }
    // A branch in a branch taken is met before the branches after that one.
    std::ranges::sort(out, {}, [](const PassedBranch& b) { return b.branch.lt; });
    return out;
}

std::optional<BranchPlace> place_of_branch(const std::vector<ReadChild>& read,
                                           const PassedBranch& branch,
                                           const std::vector<ReadChild>& branch_children) {
    BranchPlace place;
    place.first = read.size();
    for (std::size_t i = 0; i < read.size(); ++i) {
        const std::size_t lt = read[i].element.lt;
        if (lt < branch.alternative.begin) continue;
        if (lt >= branch.alternative.end) {
            place.first = std::min(place.first, i);
            break;
        }
        place.first = std::min(place.first, i);
        ++place.count;
    }
    if (place.count != branch_children.size()) return std::nullopt;
    return place;
}

}  // namespace belvo::package

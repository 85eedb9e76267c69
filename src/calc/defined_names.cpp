// The lookup of a workbook's defined names (see defined_names.hpp).
#include "calc/defined_names.hpp"

#include <algorithm>
#include <utility>

#include "base/text.hpp"

namespace belvo::calc {

// Groups the definitions by folded name, then cuts each group to one definition per scope.
// Positions are kept instead of pointers, so the answers do not depend on where the caller's array
// lives.
DefinedNames::DefinedNames(std::span<const package::WorkbookDefinedName> names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!names[i].name.empty())
            by_key_[package::defined_name_key(names[i].name)].push_back({names[i].scope, i});
    for (auto& [key, definitions] : by_key_) {
        // Stable: of one scope's definitions the first in document order comes first.
        std::ranges::stable_sort(definitions, {}, &Definition::scope);
        // After the sort equal scopes are neighbours, so comparing with the last kept one is
        // enough. Scopes {1, none, 1} at positions 0, 1, 2 sort to 1, 0, 2: positions 1 and 0 are
        // kept, 2 is a repeat.
        std::vector<Definition> counted;
        for (const Definition& d : definitions) {
            if (!counted.empty() && counted.back().scope == d.scope)
                repeats_.push_back(d.at);
            else
                counted.push_back(d);
        }
        definitions = std::move(counted);
    }
    // The hash map is visited in no fixed order, so document order has to be restored here.
    std::ranges::sort(repeats_);
}

std::optional<std::size_t> DefinedNames::find(std::string_view name, Scope scope) const {
    const auto it = by_key_.find(package::defined_name_key(name));
    if (it == by_key_.end()) return std::nullopt;
    // The bound gives the first scope not below the one asked, which may be another sheet's; hence
    // the equality test.
    const auto found = std::ranges::lower_bound(it->second, scope, {}, &Definition::scope);
    if (found == it->second.end() || found->scope != scope) return std::nullopt;
    return found->at;
}

std::optional<std::size_t> DefinedNames::resolve(std::string_view name, std::uint32_t sheet) const {
    const auto it = by_key_.find(package::defined_name_key(name));
    if (it == by_key_.end()) return std::nullopt;
    const std::vector<Definition>& definitions = it->second;
    // With scopes none, 0 and 3, sheet 2 lands on 3, which is not its own, and falls back to the
    // front entry.
    const auto own = std::ranges::lower_bound(definitions, Scope(sheet), {}, &Definition::scope);
    if (own != definitions.end() && own->scope == Scope(sheet)) return own->at;
    // The workbook's own sorts first.
    if (!definitions.empty() && !definitions.front().scope) return definitions.front().at;
    return std::nullopt;
}

std::vector<std::size_t> DefinedNames::every(std::string_view name) const {
    std::vector<std::size_t> out;
    const auto it = by_key_.find(package::defined_name_key(name));
    if (it == by_key_.end()) return out;
    for (const Definition& d : it->second)
        out.push_back(d.at);
    // The group is ordered by scope, the answer by position.
    std::ranges::sort(out);
    return out;
}

// `book_` is declared before `lookup_` and so is filled first; the lookup's positions index its
// `defined_names`.
WorkbookNames::WorkbookNames(package::WorkbookPartInfo book)
    : book_(std::move(book)), lookup_(book_.defined_names) {}

// The first sheet whose name matches gives its position, which serves as the scope.
std::optional<std::uint32_t> WorkbookNames::sheet_scope(std::string_view sheet) const {
    for (std::size_t i = 0; i < book_.sheets.size(); ++i)
        if (equals_ignoring_case(book_.sheets[i].name, sheet)) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

// The pointer leads into `book_` and is good only while this object keeps it.
const package::WorkbookDefinedName* WorkbookNames::find(std::string_view name,
                                                        std::optional<std::uint32_t> scope) const {
    const auto at = lookup_.find(name, scope);
    return at ? &book_.defined_names[*at] : nullptr;
}

const package::WorkbookDefinedName* WorkbookNames::resolve(std::string_view name,
                                                           std::uint32_t sheet) const {
    const auto at = lookup_.resolve(name, sheet);
    return at ? &book_.defined_names[*at] : nullptr;
}

const package::WorkbookDefinedName* WorkbookNames::resolve_for_sheet(
    std::string_view name, std::optional<std::string_view> sheet) const {
    // A sheet name that matches no sheet is treated like no sheet at all: only the workbook's own
    // definition is asked.
    const std::optional<std::uint32_t> scope = sheet ? sheet_scope(*sheet) : std::nullopt;
    return scope ? resolve(name, *scope) : find(name, std::nullopt);
}

std::vector<const package::WorkbookDefinedName*> WorkbookNames::every(std::string_view name) const {
    std::vector<const package::WorkbookDefinedName*> out;
    for (const std::size_t at : lookup_.every(name))
        out.push_back(&book_.defined_names[at]);
    return out;
}

}  // namespace belvo::calc

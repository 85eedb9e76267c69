// Staged parts of one edit's fix-ups (see staged_parts.hpp).
#include "edit/fixup/staged_parts.hpp"

namespace belvo::edit {

using package::PackageResult;

PackageResult<const std::string*> StagedParts::get(std::string_view name) {
    // The stage is searched before the store, so a later unit builds on what an earlier one wrote.
    for (auto& [n, bytes] : staged_)
        if (n == name) return &bytes;
    return store_.get(name);
}

void StagedParts::stage(std::string_view name, std::string bytes) {
    for (auto& [n, b] : staged_) {
        if (n == name) {
            b = std::move(bytes);
            return;
        }
    }
    // Appending to a deque moves no existing element, so a pointer `get` gave to another staged
    // part stays valid.
    staged_.emplace_back(std::string(name), std::move(bytes));
}

std::vector<std::string> StagedParts::commit() {
    std::vector<std::string> names;
    for (auto& [name, bytes] : staged_) {
        names.push_back(name);
        store_.put(name, std::move(bytes));
    }
    // The bytes were moved out above; a leftover entry would hide the stored part.
    staged_.clear();
    return names;
}

}  // namespace belvo::edit

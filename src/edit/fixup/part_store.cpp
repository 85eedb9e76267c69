// The part store of a save (see part_store.hpp).
#include "edit/fixup/part_store.hpp"

#include <algorithm>
#include <utility>

#include "base/strcat.hpp"
#include "package/part_text.hpp"
#include "package/structural/workbook.hpp"

namespace belvo::edit {

// Keeps the bytes of a package's parts while a save rewrites them, and caches what has been read
// out of them. Bytes enter `parts_` on the first `get` or through `put`, and the readers of
// relationships, names, content types, tables and pivot caches take theirs from `get`. `put` drops
// the cached readings built from the part it replaces, so the next call builds them from the new
// bytes. Part names pass through `stored_name` before they serve as keys, since the maps compare
// them exactly.
std::optional<SheetTable> read_sheet_table(std::string part, std::string_view bytes) {
    auto def = package::read_table_part(bytes, 0);
    if (!def) return std::nullopt;
    const CellRange& ref = def->ref;
    // `ref` refers into `def`, so the range is worked out before `def` is moved from. Corners (5,
    // 3) and (2, 1) give rows 2 to 5 and columns 1 to 3.
    const CellRange range{std::min(ref.first_row, ref.last_row),
                          std::min(ref.first_col, ref.last_col),
                          std::max(ref.first_row, ref.last_row),
                          std::max(ref.first_col, ref.last_col)};
    return SheetTable{std::move(part), std::move(*def), range};
}

PartStore::PartStore(const package::MinWorkbook& package)
    : package_(package), budget_(package.package ? std::string_view(*package.package) : "") {
    for (const auto& [name, part] : package.sheet_parts)
        sheets_.push_back(Sheet{name, part});
}

std::optional<std::size_t> PartStore::find_sheet(std::string_view name) const {
    for (std::size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i].name == name) return i;
    return std::nullopt;
}

package::PackageResult<const std::string*> PartStore::get(std::string_view name) {
    name = package_.stored_name(name);
    // An entry with `present` false records that the part was not found: asking again gives null
    // without another lookup, until a `put` fills it.
    if (const auto it = parts_.find(name); it != parts_.end())
        return it->second.present ? &it->second.bytes : nullptr;
    Held held;
    if (const package::ZipEntry* entry = package_.entries.find(name); entry && package_.package) {
        // A part let go of and read again is charged once: the budget is for what the
        // package's entries hold, not for how often the save asks.
        const bool again = charged_.contains(name);
        // A read that fails returns here, before the name is marked as charged or an entry is
        // stored, so a later `get` tries again.
        auto bytes =
            BELVO_TRY(again ? package::read_indexed_part_text(*package_.package, *entry)
                            : package::read_indexed_part_text(*package_.package, *entry, budget_));
        if (!again) charged_.emplace(name);
        held.bytes = std::move(bytes);
        held.present = true;
    }
    const auto [it, inserted] = parts_.emplace(std::string(name), std::move(held));
    return it->second.present ? &it->second.bytes : nullptr;
}

void PartStore::put(std::string_view name, std::string bytes) {
    name = package_.stored_name(name);
    auto it = parts_.find(name);
    if (it == parts_.end()) it = parts_.emplace(std::string(name), Held{}).first;
    it->second.bytes = std::move(bytes);
    it->second.present = true;
    // Three puts of one part list it once. The flag also keeps `forget` from dropping bytes that
    // the package does not have.
    if (!it->second.put) {
        it->second.put = true;
        order_.emplace_back(name);
    }
    if (name == package_.stored_name(package_.workbook_part)) names_.reset();
    if (name == package_.stored_name(package::kContentTypesPart)) types_.reset();
    if (const auto readers = table_readers_.find(name); readers != table_readers_.end()) {
        // A key may be listed twice, or its tables may be gone already, because the other parts
        // they were read from still list it; erasing an absent key does nothing.
        for (const std::string& key : readers->second)
            tables_.erase(key);
        table_readers_.erase(readers);
    }
}

void PartStore::depends(std::string_view part, const std::string& key) {
    part = package_.stored_name(part);
    auto it = table_readers_.find(part);
    if (it == table_readers_.end()) it = table_readers_.try_emplace(std::string(part)).first;
    it->second.push_back(key);
}

void PartStore::forget(std::string_view name) {
    name = package_.stored_name(name);
    const auto it = parts_.find(name);
    if (it == parts_.end() || it->second.put) return;
    parts_.erase(it);
    // The content types reading goes with the bytes it was built from; names and tables already
    // read stay.
    if (name == package_.stored_name(package::kContentTypesPart)) types_.reset();
}

bool PartStore::rewritten(std::string_view name) const {
    const auto it = parts_.find(package_.stored_name(name));
    return it != parts_.end() && it->second.put;
}

package::PackageResult<package::RelationshipMap> PartStore::relationships(std::string_view part) {
    auto rels = BELVO_TRY(get(package::rels_path_of(part)));
    if (!rels) return package::RelationshipMap();
    return package::read_relationships(*rels);
}

package::PackageResult<std::vector<std::string>> PartStore::related(
    std::string_view part, package::RelationshipKind kind) {
    auto rels = BELVO_TRY(relationships(part));
    std::vector<std::string> out;
    const package::HoldsPart holds = this->holds();
    for (const auto& [id, rel] : rels) {
        if (rel.kind != kind) continue;
        if (auto target = package::related_part(rel, package::folder_of(part), holds))
            out.push_back(std::move(*target));
    }
    return out;
}

package::PackageResult<const calc::WorkbookNames*> PartStore::workbook_names() {
    if (!names_) {
        auto workbook = BELVO_TRY(get(package_.workbook_part));
        // Set only after `get` has succeeded, so an error is not cached. The outer optional now
        // says "read", and the inner one stays empty when there is no workbook part.
        names_.emplace();
        if (workbook) names_->emplace(package::read_workbook_sheets(*workbook));
    }
    return *names_ ? &**names_ : nullptr;
}

package::PackageResult<const package::ContentTypesRead*> PartStore::content_types() {
    if (!types_) {
        auto types = BELVO_TRY(get(package::kContentTypesPart));
        types_.emplace();
        if (types) types_->emplace(*types);
    }
    return *types_ ? &**types_ : nullptr;
}

package::PackageResult<const std::vector<SheetTable>*> PartStore::tables(
    std::string_view sheet_part) {
    const std::string key(package_.stored_name(sheet_part));
    if (const auto it = tables_.find(key); it != tables_.end()) return &it->second;
    // Registered before the read and even when the part is missing, so that a `put` creating the
    // relationships later drops the empty list cached here. The same holds for each table part
    // below.
    depends(package::rels_path_of(sheet_part), key);
    auto parts = BELVO_TRY(related(sheet_part, package::RelationshipKind::Table));
    std::vector<SheetTable> out;
    for (std::string& part : parts) {
        depends(part, key);
        auto bytes = BELVO_TRY(get(part));
        if (!bytes) continue;
        if (auto table = read_sheet_table(std::move(part), *bytes))
            out.push_back(std::move(*table));
    }
    // Map nodes stay where they are, so adding another sheet's tables leaves this pointer valid.
    return &tables_.emplace(key, std::move(out)).first->second;
}

package::PackageResult<std::vector<std::string>> PartStore::pivot_caches() {
    const std::string_view workbook_part = package_.workbook_part;
    std::vector<std::string> out;
    auto workbook = BELVO_TRY(get(workbook_part));
    if (!workbook) return out;
    // This may add an entry to `parts_`, which does not move the bytes `workbook` points to.
    auto rels = BELVO_TRY(relationships(workbook_part));
    std::set<std::string, std::less<>> seen;
    for (const auto& [id, part] :
         package::read_pivot_caches(*workbook, rels, package::folder_of(workbook_part), holds())) {
        if (seen.insert(part).second) out.push_back(part);
    }
    return out;
}

}  // namespace belvo::edit

// The parts validation and repair read by name: which are held, where the workbook and the
// parts it names lie, and the entry names the archive holds.
#include "validate/part_map.hpp"

#include "base/internal_error.hpp"
#include "base/strcat.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/workbook_opener.hpp"
#include "package/vocab/content_types.hpp"

namespace belvo::validate {

namespace {

// An answer of an opener over the map, whose reads do not fail: a part that does not inflate
// is one the map lacks.
template <class T>
T read_surely(package::PackageResult<T> answer) {
    // Checked before the dereference, because an answer that carries an error has no value to move
    // out.
    ensure(answer.has_value(), "a read of validation's part map failed");
    return std::move(*answer);
}

}  // namespace

bool is_held_part(std::string_view name) {
    return package::part_name_ends_with(name, ".rels") ||
           package::same_part_name(name, package::kContentTypesPart) ||
           package::same_part_name(name, package::kWorkbookPartPath) ||
           package::same_part_name(name, "xl/styles.xml");
}

// Gives the index of the part stored under exactly this name, appending an empty part when there
// is none. A repeated name gets its old index back, which keeps its first place in the order.
// Appending may move the vector's storage, so references to parts taken earlier do not survive a
// call.
std::size_t PartMap::place(std::string name) {
    const auto [it, inserted] = exact_.try_emplace(name, parts_.size());
    if (inserted) {
        // Does nothing when another spelling of the same part name is already indexed, so the
        // first spelling keeps answering inexact lookups.
        index_.try_emplace(name, parts_.size());
        parts_.push_back({std::move(name), nullptr, 0, 0});
    }
    return it->second;
}

std::optional<std::size_t> PartMap::lookup(std::string_view name) const {
    // The exact spelling goes first: with "xl/A.xml" and "xl/a.xml" both stored, each is found
    // under its own name, and "XL/A.XML" falls through to whichever was stored first.
    if (const auto it = exact_.find(std::string(name)); it != exact_.end()) return it->second;
    if (const auto it = index_.find(name); it != index_.end()) return it->second;
    return std::nullopt;
}

void PartMap::insert_or_assign(std::string name, std::string bytes) {
    // Must run before the move below, as it works on `bytes` in place and what it leaves there is
    // the text that gets held.
    const package::TextFault fault = package::take_part_text(bytes);
    insert_or_assign(std::move(name), std::make_shared<std::string>(std::move(bytes)), fault);
}

void PartMap::insert_or_assign(std::string name, std::shared_ptr<std::string> text,
                               package::TextFault fault) {
    Part& part = parts_[place(std::move(name))];
    part.fault = fault;
    // Read before the pointer is moved away on the next line; `text` must not be null.
    part.size = text->size();
    part.data = std::move(text);
}

void PartMap::insert_unheld(const package::ZipEntry& entry) {
    Part& part = parts_[place(entry.name)];
    // Drops the text of an earlier entry of the same name; otherwise load_text would keep
    // returning it instead of reading this entry.
    part.data = nullptr;
    // The size the entry's record declares, not one measured by inflating.
    part.size = entry.uncompressed_size;
    part.offset = entry.data_offset;
    part.compressed = entry.compressed_size;
    part.method = entry.method;
}

// None comes back both for a name the map lacks and for a part the loader could not give. Each
// call for an unheld part inflates it again, so a caller that needs the text twice should keep the
// pointer.
std::shared_ptr<const std::string> PartMap::find(std::string_view name) const {
    const auto at = lookup(name);
    return at ? load(parts_[*at]) : nullptr;
}

std::shared_ptr<const std::string> PartMap::load(const Part& part) const {
    return load_text(part).text;
}

PartMap::Text PartMap::load_text(const Part& part) const {
    // Shares the held string itself, not a copy, so a change made through the pointer changes the
    // map's part.
    if (part.data) return {part.data, part.fault};
    // The loader must be set by now: calling an empty std::function throws. Its bytes are turned
    // into text here on each load, and the result is not stored in the map.
    Text loaded{loader_(part)};
    if (loaded.text) loaded.fault = package::take_part_text(*loaded.text);
    return loaded;
}

std::string PartMap::stored_name(std::string_view name) const {
    const auto at = lookup(name);
    return std::string(at ? std::string_view(parts_[*at].name) : name);
}

void PartMap::locate_workbook(const EntryNames& names) {
    package::WorkbookOpener opener(
        {[this](std::string_view name) -> package::PackageResult<package::PartTextRef> {
             // Reads through the map, so an unheld part the opener asks for goes through the
             // loader, which has to be in place before this call.
             return find(name);
         },
         names.holds(), [this](std::string_view name) { return stored_name(name); }});
    layout_.parts = *read_surely(opener.parts());
    // The parts every check reads stay held wherever they lie.
    const auto hold = [&](std::string_view name) {
        const auto at = lookup(name);
        if (!at) return;
        Part& part = parts_[*at];
        if (part.data) return;
        Text loaded = load_text(part);
        // When the loader gives nothing, the pointer stays null and the part remains unheld.
        part.data = std::move(loaded.text);
        part.fault = loaded.fault;
    };
    // Held before the sheets are asked for, so that later reads of the workbook through the map
    // find its text in memory.
    hold(layout_.parts.workbook);
    if (layout_.parts.styles) hold(*layout_.parts.styles);
    // Emptied first, so that locating again after an edit leaves no sheet of the earlier layout
    // behind.
    layout_.sheets.clear();
    layout_.worksheets.clear();
    for (const package::WorkbookSheetPart& sheet : *read_surely(opener.sheets()))
        if (sheet.path) layout_.sheets.insert(*sheet.path);
    const std::vector<std::string> entries(names.ordered().begin(), names.ordered().end());
    for (package::WorksheetPart& part : read_surely(opener.worksheet_parts(entries)))
        layout_.worksheets.insert(std::move(part.path));
}

bool WorkbookLayout::beside(std::string_view name, std::string_view folder) const {
    const std::string prefix = cat(parts.folder, folder);
    // Longer than prefix and suffix together, which keeps both substr calls in range and demands a
    // name before the extension. With the prefix "xl/worksheets/" (14 characters) a name needs at
    // least 19: "xl/worksheets/.xml" has 18 and fails. Names in deeper folders pass too.
    return name.size() > prefix.size() + 4 &&
           package::same_part_name(name.substr(0, prefix.size()), prefix) &&
           package::same_part_name(name.substr(name.size() - 4), ".xml");
}

bool WorkbookLayout::is_worksheet(std::string_view name) const {
    // The folder test also takes in worksheets that no sheet of the workbook names.
    return worksheets.contains(name) || beside(name, "worksheets/");
}

bool WorkbookLayout::is_sheet(std::string_view name) const {
    return sheets.contains(name) || is_worksheet(name) || beside(name, "chartsheets/") ||
           beside(name, "dialogsheets/") || beside(name, "macrosheets/");
}

void PartMap::erase(std::string_view name) {
    const auto at = lookup(name);
    if (!at) return;
    parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(*at));
    // Every part behind the erased one moved down by one, so both indexes are rebuilt: after
    // erasing index 1 of three, the last part is at 1, not 2. Going in order makes the first
    // remaining spelling of a part name the one index_ answers with.
    exact_.clear();
    index_.clear();
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        exact_.try_emplace(parts_[i].name, i);
        index_.try_emplace(parts_[i].name, i);
    }
}

// Keeps views into the entries' names, so `entries` must outlive this object and stay unchanged.
// Spellings of one part name count as the same, and only the first is listed.
EntryNames::EntryNames(const std::vector<package::ZipEntry>& entries) {
    for (const package::ZipEntry& entry : entries)
        if (set_.emplace(entry.name, true).second) ordered_.push_back(entry.name);
}

bool EntryNames::contains(std::string_view name) const {
    return set_.contains(name);
}

package::HoldsPart EntryNames::holds() const {
    return [this](std::string_view name) { return contains(name); };
}

}  // namespace belvo::validate

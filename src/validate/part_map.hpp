// The parts of a package as validation holds them: where the workbook and the parts it names
// lie, the names the archive holds, and the XML parts by name, held or inflated when asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "package/decode/encoding.hpp"
#include "package/part_names.hpp"
#include "package/structural/worksheets.hpp"
#include "package/zipmin.hpp"

namespace belvo::validate {

// Where a package's workbook and the parts it names lie, as the readers find them: the
// workbook part the root relationships name, its relationships, shared strings and styles,
// and the parts its sheets name. Until the package's relationships are read (a map filled by
// hand), the usual names under "xl/", and no styles part.
struct WorkbookLayout {
    package::WorkbookParts parts = package::usual_workbook_parts();
    // The parts the workbook's sheets name and the worksheets by their usual name alone.
    std::unordered_set<std::string, package::PartNameHash, package::PartNameEqual> sheets,
        worksheets;

    bool is_workbook(std::string_view name) const {
        return package::same_part_name(name, parts.workbook);
    }
    // Whether `name` is an ".xml" part under `folder` ("drawings/") beside the workbook.
    bool beside(std::string_view name, std::string_view folder) const;
    bool is_worksheet(std::string_view name) const;
    // A worksheet, chartsheet, dialog sheet or macro sheet.
    bool is_sheet(std::string_view name) const;
};

class EntryNames;

// The ".xml" and ".rels" parts that inflated, by name, in central-directory order; a name that
// occurs twice keeps its first place and the later entry's bytes. Entries whose names differ
// only in case are each kept; a part is looked up as the readers look it up: the entry of
// that exact name, else the first whose name is the same part name. The parts every check asks
// for (relationships, content types, the workbook and its styles) and edited parts are held;
// every other part is inflated again each time it is asked for and let go by the asker, so
// that validation and repair hold a few parts at a time, never the whole package inflated.
class PartMap {
  public:
    struct Part {
        std::string name;
        std::shared_ptr<std::string> data;  // held text; none for a part read when asked for
        std::uint64_t size = 0;             // its held or inflated size
        // Where such a part's payload lies in the archive, and how it is compressed.
        std::uint64_t offset = 0;
        std::uint64_t compressed = 0;
        std::uint16_t method = 0;
        // What XML refuses in the bytes the held text was read from.
        package::TextFault fault = package::TextFault::None;
    };

    void insert_or_assign(std::string name, std::string bytes);
    // A part already read as its text, with what XML refuses in the bytes it was read from:
    // entries that share one payload share its text, read once.
    void insert_or_assign(std::string name, std::shared_ptr<std::string> text,
                          package::TextFault fault);
    // A part inflated from `entry` through the loader whenever it is asked for.
    void insert_unheld(const package::ZipEntry& entry);
    // What inflates an unheld part, set before one is asked for: validation takes an entry's
    // checksum from the first read of its bytes.
    using Loader = std::function<std::shared_ptr<std::string>(const Part&)>;
    void load_through(Loader loader) { loader_ = std::move(loader); }
    // The part's text (package/decode/encoding.hpp), held or inflated now; none when the map
    // has no such part.
    std::shared_ptr<const std::string> find(std::string_view name) const;
    std::shared_ptr<const std::string> load(const Part& part) const;
    // `load`, with what XML refuses in the bytes the text was read from.
    struct Text {
        std::shared_ptr<std::string> text;
        package::TextFault fault = package::TextFault::None;
    };
    Text load_text(const Part& part) const;
    bool contains(std::string_view name) const { return index_.find(name) != index_.end(); }
    void erase(std::string_view name);
    // The name the map holds part `name` under; `name` itself when it holds none.
    std::string stored_name(std::string_view name) const;
    const std::vector<Part>& parts() const { return parts_; }
    // Reads where the workbook lies from the relationships the map holds, among the entry
    // names `names`, and holds the workbook and its styles from then on.
    void locate_workbook(const EntryNames& names);
    const WorkbookLayout& layout() const { return layout_; }

  private:
    std::size_t place(std::string name);
    std::optional<std::size_t> lookup(std::string_view name) const;

    std::vector<Part> parts_;
    // By the name as stored, and by part name the first entry of any spelling of it.
    std::unordered_map<std::string, std::size_t> exact_;
    std::unordered_map<std::string, std::size_t, package::PartNameHash, package::PartNameEqual>
        index_;
    Loader loader_;
    WorkbookLayout layout_;
};

// Whether the part is held by the map once inflated: the parts the package checks read (the
// workbook and the styles by their usual names; `locate_workbook` holds them where the
// workbook's relationships put them).
bool is_held_part(std::string_view name);

// The names the archive holds (every entry, XML or not), for the checks of presence.
class EntryNames {
  public:
    explicit EntryNames(const std::vector<package::ZipEntry>& entries);
    bool contains(std::string_view name) const;
    // `contains`, for locating relationship targets; valid while the names are.
    package::HoldsPart holds() const;
    // Distinct names in central-directory order.
    const std::vector<std::string_view>& ordered() const { return ordered_; }

  private:
    std::vector<std::string_view> ordered_;
    std::unordered_map<std::string_view, bool, package::PartNameHash, package::PartNameEqual> set_;
};

}  // namespace belvo::validate

// Validation of anything at a path: the file read, the container's kind (compound file,
// ZIP, neither), every ZIP entry inflated and its CRC-32 checked, the required parts, then
// for a workbook package the XML, content-type, relationship and worksheet checks in that
// order. Nothing about the file makes it fail: every problem is a finding. Besides the
// report it keeps what repair needs: the plan the checks proposed, the entries, the XML
// parts and the file's bytes.
//
// Order is deterministic: parts are visited in central-directory order and elements in
// document order, so the same file always gives the same findings in the same order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "package/decode/encoding.hpp"
#include "package/part_names.hpp"
#include "package/structural/worksheets.hpp"
#include "package/vocab/content_types.hpp"
#include "package/zipmin.hpp"
#include "validate/findings.hpp"

namespace belvo::validate {

// A large part is checked in pieces on the pool, each from a cut up to the next. A cut is a
// guess that the walks confirm (the piece before must end exactly at it); where one is not,
// the part is checked whole. The findings are those of the whole part however it is cut.
inline constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
// Parts checked side by side hold at most this many inflated bytes beside the package's
// largest part: the checks' memory follows the largest part, not the package.
inline constexpr std::uint64_t kCheckWindowBytes = std::uint64_t{64} << 20;

// Where a package's workbook and the parts it names lie, as the readers find them: the
// workbook part the root relationships name, its relationships, shared strings and styles,
// and the parts its sheets name. Until the package's relationships are read (a map filled by
// hand), the usual names under "xl/", and no styles part.
struct WorkbookLayout {
    package::WorkbookParts parts = package::workbook_parts(package::kWorkbookPartPath, "",
                                                           [](std::string_view) { return false; });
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
    void insert_or_assign(std::string name, std::shared_ptr<std::string> bytes);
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

// An entry whose central record misstated its compressed size, found by its local header;
// the entry in `entries` holds the size that inflated to its CRC-32.
struct ResizedEntry {
    std::size_t index = 0;
    std::uint64_t stated = 0;  // the central record's size
};

// An entry whose local header names another entry than its central record does.
struct MisnamedEntry {
    std::size_t index = 0;
    std::string local_name;  // the local header's name bytes
};

struct PackageValidation {
    ValidationReport report;
    std::vector<RepairPlanItem> plan;
    std::vector<package::ZipEntry> entries;  // central-directory order
    std::vector<ResizedEntry> resized;
    std::vector<MisnamedEntry> misnamed;
    PartMap parts;
    std::shared_ptr<const std::string> bytes;  // the file as read; empty when unreadable
    bool is_package = false;                   // the workbook checks ran
    // Records share payloads past what the package may inflate in all: a copy of it would
    // write each of them whole, so nothing is written.
    bool over_budget = false;
};

// The CRC-32 of `bytes`, the pieces of a large part computed on the pool and joined.
[[nodiscard]] std::uint32_t crc32_of(std::string_view bytes, std::size_t piece_bytes = kPieceBytes);

// Without `with_plan` no repair plan is gathered (validation alone has no use for it).
[[nodiscard]] PackageValidation validate_package(const std::string& path, bool with_plan = true);
// The same over bytes already in memory (no io_error is possible).
[[nodiscard]] PackageValidation validate_bytes(std::shared_ptr<const std::string> bytes,
                                               bool with_plan = true);
[[nodiscard]] ValidationReport validate_path(const std::string& path);

// The checks of a workbook package, in the order the driver joins their findings (after the
// tag balance of every part, `xml_fault`). `plan` is none when only the report is wanted.
void check_content_types(const PartMap& parts, const EntryNames& names, ValidationReport& report,
                         std::vector<RepairPlanItem>* plan);
// The repair that removes the override `d` the content-types part `types` holds: that element,
// found by its `PartName` as the bytes spell it, where the check read it.
RepairOp override_removal(std::string_view types, const package::ContentTypeDeclaration& d);
// `sheet_uses` holds, for each part in the map's order, what `check_sheet_rel_ids` found in it.
void check_relationships(const PartMap& parts, const EntryNames& names, ValidationReport& report,
                         std::vector<RepairPlanItem>* plan,
                         std::span<const ValidationReport> sheet_uses);
// The relationship ids a worksheet or chartsheet part names, against its relationships; any
// other part names none.
void check_sheet_rel_ids(const PartMap& parts, const std::string& name, std::string_view bytes,
                         ValidationReport& report);
// What the worksheets are compared with, read once per package: the numbers of cell formats,
// differential formats and shared strings (0 switches the check that uses it off, and so does
// no count of cell formats) and the workbook's sheet names. Without a styles part, or one
// holding no cell format, every style index but the default's (0) names a format that is not
// there.
struct SheetContext {
    std::uint64_t shared_string_count = 0;
    // None when the styles part's cellXfs start tag is cut off.
    std::optional<std::uint64_t> cell_xf_count;
    std::uint64_t dxf_count = 0;
    std::vector<std::string> sheet_names;
    bool styles_part = true;
};
SheetContext sheet_context(const PartMap& parts);
// The same with the shared strings' bytes already in hand.
SheetContext sheet_context(const PartMap& parts, std::string_view shared_strings);

// Where a part is cut for its tag balance: about every `piece_bytes`, a '<' that begins a
// start tag; none for a part shorter than two pieces.
std::vector<std::size_t> markup_cuts(std::string_view bytes, std::size_t piece_bytes = kPieceBytes);
// Where a worksheet is cut for both of its walks: about every `piece_bytes` of its body, a
// row with a number; none for a body shorter than two pieces.
std::vector<std::size_t> worksheet_cuts(std::string_view bytes,
                                        std::size_t piece_bytes = kPieceBytes);

void check_worksheet(const std::string& name, std::string_view bytes, const SheetContext& context,
                     ValidationReport& report, std::vector<RepairPlanItem>* plan);
// The same in the pieces `cuts` gives (rising offsets of rows inside the body). With `fault`,
// the part's tag balance is found in the same walk and put there, as `xml_fault` gives it.
void check_worksheet(const std::string& name, std::string_view bytes,
                     std::span<const std::size_t> cuts, const SheetContext& context,
                     ValidationReport& report, std::vector<RepairPlanItem>* plan,
                     std::optional<std::string>* fault = nullptr);

// The tag balance of one piece of a part, fed its bytes in order. A walk that takes an element
// whole itself feeds only the bytes around it and says so with `skip`: the element's tags
// balance, and the markup walk would take it in one step too when the bytes before it end
// outside markup; when they do not, the piece is `lost` and the part must be balanced again.
struct TagBalance {
    std::vector<std::string_view> closes;  // end tags whose start is before the piece, in order
    std::vector<std::string_view> opens;   // start tags open at its end, outermost first
    std::optional<std::string> fault;      // the first fault among its own tags
    bool whole = true;                     // false when the bytes fed end inside markup
    bool lost = false;                     // something followed bytes that ended inside markup

    void feed(std::string_view bytes);
    void skip();

    struct Outcome {
        std::optional<std::string> fault;
        bool cut = false;  // the bytes end inside markup before any fault
    };
    // The pieces of a part joined in order, as one walk over the whole part gives them; none
    // when one is lost or a piece but the last ends inside markup.
    static std::optional<Outcome> join(std::span<const TagBalance> pieces);
};

// The first fault of tag balance in `bytes`, as the well-formedness finding words it; none
// when the tags balance or the bytes end inside markup.
std::optional<std::string> xml_fault(std::string_view bytes);
// The same in the pieces `cuts` gives (rising offsets inside the bytes).
std::optional<std::string> xml_fault(std::string_view bytes, std::span<const std::size_t> cuts);
// Whether every tag of `bytes` is whole and closed within them.
bool tags_balance(std::string_view bytes);

// One finding about a file that starts with the compound-file signature.
void classify_container(std::string_view bytes, ValidationReport& report);

}  // namespace belvo::validate

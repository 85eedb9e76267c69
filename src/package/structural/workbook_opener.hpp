// The one opener of a workbook package. Which part is the workbook, its relationships, where
// the parts it relates to lie (shared strings, styles, cell metadata) and its sheets' parts are
// decided here, and each of those parts is read, and parsed (the workbook into its sheets and
// defined names, the shared strings into their table, the styles into the index of their
// lists, the cell metadata into the cells it marks), once and only when a road asks for it.
// Every road opens a workbook through it, over what that road reads parts from (the archive,
// validation's part map, the editor's part store), so the roads cannot part on how a workbook
// opens and a new part kind is read in one place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_names.hpp"
#include "package/part_text.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/structural/cell_metadata.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/styles_index.hpp"
#include "package/structural/worksheets.hpp"

namespace belvo::package {

using PartTextRef = std::shared_ptr<const std::string>;

// A part's text as a source gives it: null for a part that is none.
[[nodiscard]] PackageResult<PartTextRef> shared_part_text(
    PackageResult<std::optional<std::string>> part);
[[nodiscard]] PackageResult<PartTextRef> shared_part_text(PackageResult<std::string> part);

// What an opener reads parts from.
struct PartSource {
    // A part's text (decode/encoding.hpp); null when the source holds no such part.
    std::function<PackageResult<PartTextRef>(std::string_view name)> read;
    // Whether the source holds part `name`: relationship targets are located through it.
    HoldsPart holds;
    // The name the source stores part `name` under, for a source that finds a part by any
    // spelling of its name; none for a source that takes names as given.
    std::function<std::string(std::string_view name)> stored_name;
    // A part's text with its names left as written, for the readers that settle them in their
    // own walk (the shared strings); none for a source that gives every part settled.
    std::function<PackageResult<std::optional<NamesLeftText>>(std::string_view name)>
        read_names_left;
};

// The parts of the ZIP package `archive` as `read_part_text` reads them, charged to `budget`
// when one is given; `archive` (and `budget`) must outlive the source.
[[nodiscard]] PartSource archive_parts(std::string_view archive);
[[nodiscard]] PartSource archive_parts(std::string_view archive, InflateBudget& budget);

// How a road opens the workbook.
struct WorkbookOpening {
    // The workbook part when the root relationships name none.
    std::string_view fallback = kWorkbookPartPath;
    // Of the shared strings' usual name (".bin" for a binary workbook).
    std::string_view extension = ".xml";
    // The workbook part, when the road has settled it already; the root relationships are
    // then not read.
    std::optional<std::string> workbook;
    // Whether a root relationships, workbook or workbook relationships part that the source
    // fails to read is read as absent rather than failing the open: the editor opens what it
    // can list, and lists what a damaged package still shows.
    bool unreadable_structure_absent = false;
};

// The styles part's text with the index of its lists (structural/styles_index.hpp); an empty
// text, and the index of one, without a styles part.
struct IndexedStyles {
    PartTextRef text;  // never null
    StylesIndex index;
};

// Each answer is read on the first request and kept, failures included; answers of different
// kinds may be asked for from different threads at once. The source must outlive the opener.
class WorkbookOpener {
  public:
    explicit WorkbookOpener(PartSource source, WorkbookOpening opening = {});
    WorkbookOpener(const WorkbookOpener&) = delete;
    WorkbookOpener& operator=(const WorkbookOpener&) = delete;

    // The workbook part (as stored): the root relationships' officeDocument target.
    [[nodiscard]] PackageResult<std::string> workbook_path();
    [[nodiscard]] PackageResult<const RelationshipMap*> relationships();
    // Where the parts the workbook relates to lie, each by its stored name.
    [[nodiscard]] PackageResult<const WorkbookParts*> parts();
    // The workbook part's text; null when the source holds none.
    [[nodiscard]] PackageResult<PartTextRef> workbook();
    // The workbook part's sheets and defined names (`read_workbook_sheets`); none without it.
    [[nodiscard]] PackageResult<const WorkbookPartInfo*> workbook_info();
    // The workbook's sheets with their parts, in tab order (`workbook_sheet_parts`).
    [[nodiscard]] PackageResult<const std::vector<WorkbookSheetPart>*> sheets();
    // The worksheet parts (`list_worksheet_parts`), with those among `entries` that are
    // worksheets by their usual name alone, in `order`.
    [[nodiscard]] PackageResult<std::vector<WorksheetPart>> worksheet_parts(
        std::span<const std::string> entries, WorksheetOrder order = WorksheetOrder::Tab);
    // The shared strings read into their table; null when the package holds no such part.
    [[nodiscard]] PackageResult<std::shared_ptr<const SharedStrings>> shared_strings();
    // The same, an empty table when the package holds no such part.
    [[nodiscard]] PackageResult<std::shared_ptr<const SharedStrings>> shared_strings_or_empty();
    // The styles part's text; null when the workbook relates to none or the source lacks it.
    [[nodiscard]] PackageResult<PartTextRef> styles();
    // The styles part indexed once for every reader of its lists.
    [[nodiscard]] PackageResult<std::shared_ptr<const IndexedStyles>> styles_index();
    // Which cells' `cm` marks a dynamic-array formula; none marked without cell metadata.
    [[nodiscard]] PackageResult<std::shared_ptr<const DynamicArrayCells>> dynamic_arrays();

  private:
    // One answer, settled once whichever thread asks first. Not std::call_once: an exception
    // (out of memory) leaving it through pthread_once ends the process.
    template <class T>
    class Once {
      public:
        template <class Make>
        const PackageResult<T>& get(Make&& make) {
            const std::lock_guard lock(mutex_);
            if (!value_) value_.emplace(make());
            return *value_;
        }

      private:
        std::mutex mutex_;
        std::optional<PackageResult<T>> value_;
    };

    [[nodiscard]] PackageResult<PartTextRef> read_structure(std::string_view name);
    // The workbook's relationships part's text; empty when absent.
    [[nodiscard]] PackageResult<std::string_view> relationships_text();
    [[nodiscard]] std::string stored(std::string_view name) const;

    PartSource source_;
    WorkbookOpening opening_;
    Once<std::string> workbook_path_;
    Once<PartTextRef> rels_text_;
    Once<RelationshipMap> rels_;
    Once<WorkbookParts> parts_;
    Once<PartTextRef> workbook_;
    Once<WorkbookPartInfo> workbook_info_;
    Once<std::vector<WorkbookSheetPart>> sheets_;
    Once<std::shared_ptr<const SharedStrings>> shared_strings_;
    Once<PartTextRef> styles_;
    Once<std::shared_ptr<const IndexedStyles>> styles_index_;
    Once<std::shared_ptr<const DynamicArrayCells>> dynamic_arrays_;
};

}  // namespace belvo::package

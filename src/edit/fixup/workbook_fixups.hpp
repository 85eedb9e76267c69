// What a row or column insert or delete changes outside the edited worksheet's own part: the
// formulas of every other worksheet that name the edited sheet (cells, shared groups,
// validations, conditional formats, hyperlink locations, extension lists), the workbook's
// defined names, the edited sheet's tables (ranges, columns, filters, sort state, column and
// totals formulas), the pivot caches sourcing the edited sheet and the pivot tables placed on
// it, every chart of the workbook (drawn on a worksheet or a chartsheet, or by no drawing),
// the structured references to table columns a delete removes, and the edited sheet's notes
// (comments, their note shapes and threads) and drawing anchors. The save owns a part store
// through which every step reads the current bytes of a part and puts rewritten ones, so each
// structural edit, replayed in call order, sees what the previous ones produced. A part is
// put only when something in it changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "edit/fixup/structured_refs.hpp"
#include "edit/refshift.hpp"
#include "edit/refusals.hpp"
#include "package/error.hpp"
#include "package/inflate_budget.hpp"
#include "package/structural/minimal_open.hpp"
#include "package/structural/relationships.hpp"

namespace belvo::edit {

// The parts of one save: the package as opened, and the bytes the save's steps have put.
// Every read of the package is charged to one inflate budget, and a part is inflated at most
// once. Not thread-safe; the save runs on one thread.
class PartStore {
  public:
    struct Sheet {
        std::string name;  // as the workbook names it
        std::string part;  // its part ("xl/worksheets/sheet1.xml")
    };

    // `package` must outlive the store.
    explicit PartStore(const package::MinWorkbook& package);

    // The workbook part, as the package's relationships name it.
    const std::string& workbook_part() const { return package_.workbook_part; }
    // The workbook's sheets in workbook order.
    const std::vector<Sheet>& sheets() const { return sheets_; }
    // The position of the sheet named exactly `name`.
    std::optional<std::size_t> find_sheet(std::string_view name) const;

    // Parts go by the names the package stores them under, whatever spelling of a part name
    // a caller gives (package/part_names.hpp).
    //
    // The current bytes of part `name`: as last put, else the package's entry inflated. Null
    // when neither holds it. The pointer stays valid for the store's life; the bytes it shows
    // change with the next put of that part.
    [[nodiscard]] package::PackageResult<const std::string*> get(std::string_view name);
    // Replaces the current bytes of part `name` (a part the package lacks is created).
    void put(std::string_view name, std::string bytes);
    // Lets go of the inflated copy of part `name` when nothing was put for it, so that a step
    // reading every part once (the stale results' scan) does not hold them all; a later `get`
    // inflates it again. A pointer `get` gave for it is no longer valid.
    void forget(std::string_view name);

    // Whether part `name` was put.
    bool rewritten(std::string_view name) const;
    // The names of the parts put, in the order each was first put.
    const std::vector<std::string>& rewritten_parts() const { return order_; }

    // The relationships of `part`, read from its relationships part through `get`; empty
    // when it has none.
    [[nodiscard]] package::PackageResult<package::RelationshipMap> relationships(
        std::string_view part);

    // What the store has inflated from the package so far.
    const package::InflateBudget& budget() const { return budget_; }

  private:
    struct Held {
        std::string bytes;
        bool present = false;
        bool put = false;
    };

    const package::MinWorkbook& package_;
    package::InflateBudget budget_;
    std::vector<Sheet> sheets_;
    std::map<std::string, Held, std::less<>> parts_;
    std::set<std::string, std::less<>> charged_;  // parts the budget has been charged for
    std::vector<std::string> order_;
};

// A cell of the edited sheet, 1-based, placed as the sheet reads after the edit, and the text
// it must hold.
struct HeaderCell {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::string text;

    friend bool operator==(const HeaderCell&, const HeaderCell&) = default;
};

struct WorkbookFixups {
    // The parts this edit put into the store, in the order first put.
    std::vector<std::string> parts;
    // What the edited sheet must write itself: the header cells of table columns the edit
    // inserted inside a table ("Column1", …), in table order, then left to right.
    std::vector<HeaderCell> header_cells;
    // The table columns of the edited sheet the edit deleted: the edited sheet's own formulas
    // are the caller's to pass through fix_up_deleted_columns.
    std::vector<DeletedColumns> deleted_columns;
};

// The formulas of the edited sheet's part `part` (after its own shift) with their structured
// references to `deleted` made #REF!; none when none names them. Refused as
// fix_up_sheet_formulas refuses.
[[nodiscard]] package::PackageResult<std::optional<std::string>> fix_up_deleted_columns(
    std::string_view part, std::string_view sheet, const AxisEdit& edit,
    const std::vector<DeletedColumns>& deleted);

// Every fix-up outside the edited worksheet's part for one insert or delete of rows or
// columns of sheet `edited_sheet` (a position in `store.sheets()`). The edited sheet's own
// part is never put (it is read only for the legacy drawing it names): its cells, and its
// ranges and formulas outside <sheetData>, are the caller's, and so are the header cells
// returned. Call it after the edited sheet's own shift of the same edit. A Refused error names what
// the edit would break (a table's header row or every column of it; a pivot table's location cut
// through or a cache's whole source deleted; formula text that cannot be read); after an error the
// store holds what it held before the call.
[[nodiscard]] package::PackageResult<WorkbookFixups> fix_up_workbook(PartStore& store,
                                                                     std::size_t edited_sheet,
                                                                     const AxisEdit& edit);

}  // namespace belvo::edit

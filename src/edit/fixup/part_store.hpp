// The part store of a save: every step of it reads the current bytes of a part and puts
// rewritten ones through it, so each structural edit, replayed in call order, sees what the
// previous ones produced.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/grid.hpp"
#include "calc/defined_names.hpp"
#include "package/error.hpp"
#include "package/inflate_budget.hpp"
#include "package/structural/minimal_open.hpp"
#include "package/structural/part_declarations.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/tables.hpp"
#include "package/structural/workbook.hpp"

namespace belvo::edit {

// A table of a sheet: its part, what the part holds, and its range with corners ordered.
struct SheetTable {
    std::string part;
    package::TableDef def;
    CellRange range;
};

// The table part `part` (bytes `bytes`) as a sheet's table; none when it holds no table.
std::optional<SheetTable> read_sheet_table(std::string part, std::string_view bytes);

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
    // Whether the package holds a part: relationship targets are located through it.
    package::HoldsPart holds() const { return package_.holds(); }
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

    // Every part of `kind` that the relationships of `part` name, resolved.
    [[nodiscard]] package::PackageResult<std::vector<std::string>> related(
        std::string_view part, package::RelationshipKind kind);

    // The pivot cache definitions the workbook lists, each once, in the workbook's order.
    [[nodiscard]] package::PackageResult<std::vector<std::string>> pivot_caches();

    // The workbook part read for its sheets and defined names, once, and again only after the
    // part is put; null when the package lacks it. The record stays valid until then.
    [[nodiscard]] package::PackageResult<const calc::WorkbookNames*> workbook_names();

    // The content types read, once, and again only after the part is put; null when the
    // package lacks them. The reading stays valid until then.
    [[nodiscard]] package::PackageResult<const package::ContentTypesRead*> content_types();

    // The tables the relationships of sheet part `sheet_part` name, in their relationships'
    // order; a missing part, or one holding no table, is left out. Read once, and again only
    // after those relationships or one of those parts is put; the vector stays valid until
    // then.
    [[nodiscard]] package::PackageResult<const std::vector<SheetTable>*> tables(
        std::string_view sheet_part);

    // What the store has inflated from the package so far.
    const package::InflateBudget& budget() const { return budget_; }

  private:
    // What was read from the parts `part` names lets go of it when that part is put.
    void depends(std::string_view part, const std::string& key);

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
    std::optional<std::optional<calc::WorkbookNames>> names_;  // once read: none for a missing part
    std::optional<std::optional<package::ContentTypesRead>> types_;               // the same
    std::map<std::string, std::vector<SheetTable>, std::less<>> tables_;          // by sheet part
    std::map<std::string, std::vector<std::string>, std::less<>> table_readers_;  // by part read
};

}  // namespace belvo::edit

// Where the cells a defined name's formula reads, and the cells its result may cover, can lie
// in its workbook, bounded from the text without evaluating it. The dependency graph bounds a
// formula too, but to one box on one sheet, through the arguments each function may choose;
// this bound keeps the ranges of every sheet apart, passes every argument of a function the
// engine knows through, and follows OFFSET's constant arguments, so that a caller asking
// whether an edit of some cells changes what a name gives (the editor, for the pivot caches a
// name sources) is told no only where that holds.
//
// OFFSET with constant arguments lands where they put it, with computed ones anywhere along
// the rows or columns they move; INDIRECT of constant text names what the text names;
// INDIRECT of computed text, a function the engine does not know, a LAMBDA, a name that names
// nothing and nesting beyond calc::kMaxReachDepth may reach any cell. A reference into another
// workbook reaches nothing of this one.
//
// A pivot cache's worksheet source is resolved here once, for what it spans (the editor moves
// a cache's fields with the columns of its one area) and for what it may read (the editor
// marks a cache whose cells change): its `ref`, an area without a sheet of its own, on its
// `sheet`; or its `name`, a defined name scoped to the source's sheet before the workbook's,
// else a table. A `ref` naming a sheet itself, and a name whose formula is an area on no
// sheet, span nothing: the application builds no pivot table on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/grid.hpp"
#include "calc/defined_names.hpp"
#include "calc/expr.hpp"
#include "package/structural/pivots.hpp"

namespace belvo::calc {

// Cells of a workbook as far as a formula's text bounds them: ranges on sheets of the
// workbook, ranges on whichever sheet reads them (an unqualified reference of a
// workbook-level name), or, where the text cannot bound them, every cell of the workbook.
struct CellReach {
    struct Range {
        std::optional<std::size_t> sheet;  // a position in the workbook's worksheets; none: any
        CellRange cells;                   // ordered
    };
    bool everywhere = false;
    std::vector<Range> ranges;

    static CellReach anywhere();
    // Adds what `more` reaches.
    void add(const CellReach& more);
    // Each range once, in order: a name read by many others would carry its ranges into each
    // many times.
    void settle();

    // Whether `reads` holds for one of the ranges, given with the position of its sheet: each
    // of `sheets` sheets for a range on any sheet, and the whole grid of each when everywhere.
    bool any(std::size_t sheets,
             const std::function<bool(std::size_t sheet, const CellRange&)>& reads) const;
};

// What a name's formula reads and what its result may cover.
struct NameReach {
    CellReach reads;
    CellReach result;
};

// Which sheet an unqualified reference is on, and which sheet's names a name looks up first.
struct ReachScope {
    std::optional<std::size_t> sheet;   // a position in the workbook's worksheets
    bool any_sheet = false;             // an unqualified reference may be on any sheet
    std::optional<std::uint32_t> book;  // the `localSheetId` of the names looked up first
};

// The sheet a cache source's `sheet` names: written bare, or quoted as a formula quotes it.
std::string cache_source_sheet(std::string_view written);

// The worksheet source of a pivot cache of this workbook; null for a source of another kind
// or in another workbook.
const package::WorksheetSource* local_worksheet_source(const package::CacheSource& source);

// The bounds of one workbook's names: each name's formula is bounded once, however many
// others read it.
class WorkbookReach {
  public:
    // The workbook's names, asked for each time a name is looked up until it gives them; null
    // while there are none.
    using NamesSource = std::function<const WorkbookNames*()>;
    // The range of the table named `name` (its `name` or its `displayName`), if any.
    using TableSource = std::function<std::optional<CellReach::Range>(std::string_view name)>;

    // `sheets`: the worksheets' names, in the order their positions count.
    WorkbookReach(const std::vector<std::string>& sheets, NamesSource names, TableSource tables);

    // The position of the worksheet named `name`, as formulas compare sheet names.
    std::optional<std::size_t> sheet_at(std::string_view name) const;

    // The one area a pivot cache's source spans: its `ref` on its `sheet`, or what its `name`
    // gives when that is a name whose formula is one area of a sheet or a whole table, or a
    // table. None for anything else, and for a source of no worksheet of this workbook.
    std::optional<CellReach::Range> source_area(const package::CacheSource& source);
    // Every cell a pivot cache's source may read: its area, or, for a name whose formula
    // computes its range, every cell the formula reads or its result may cover; nothing where
    // it names no cells of this workbook.
    CellReach source_cells(const package::CacheSource& source);
    // What a reference read in `scope` reads, and its result.
    NameReach reference(const Reference& ref, const ReachScope& scope, std::uint32_t depth = 0);
    // What a name's formula reads and its result may cover.
    const NameReach& definition(const package::WorkbookDefinedName& name, std::uint32_t depth = 0);

  private:
    // A cache source resolved: its one area, or the name whose formula computes it.
    struct FoundSource {
        std::optional<CellReach::Range> area;
        const package::WorkbookDefinedName* computed = nullptr;
    };
    FoundSource find_source(const package::CacheSource& source);
    // A name as a formula names it, from `scope`: its definitions' cells, else a table's,
    // else any cell (a name LET binds, or one that names nothing).
    NameReach named(const NameRef& ref, const ReachScope& scope, std::uint32_t depth);
    const WorkbookNames* names();
    // The `localSheetId` of the workbook part's sheet named `name`.
    std::optional<std::uint32_t> book_scope(std::string_view name);

    NamesSource names_source_;
    TableSource tables_;
    const WorkbookNames* names_ = nullptr;
    std::map<std::string, std::size_t, std::less<>> sheets_;  // folded name: position
    // Each name's cells once worked out; none while they are being worked out (a name that
    // reads itself may reach anything).
    std::map<const package::WorkbookDefinedName*, std::optional<NameReach>> named_;
};

}  // namespace belvo::calc

// The fix-ups of one row or column insert or delete or one range move, outside the edited
// worksheet's own part: one unit per part kind the edit reaches (tables, pivot tables, pivot
// caches, the pivot tables and records naming the fields of a cache a column edit changed,
// defined names, other worksheets' formulas, charts, comments, threaded comments, drawings,
// note shapes), each written once over the edit mapping. A unit finds the parts of
// its kind and rewrites one part's bytes; a kind an edit leaves alone finds none (a move
// moves no formula, so names, other sheets and charts keep their bytes). The units run in
// the order listed, each over the parts as the units before it left them, the edited sheet's
// own part last; what they rewrite is staged and put into the store only once every unit has
// run, so a refused edit leaves the store as it was.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/fixup/edit_mapping.hpp"
#include "edit/fixup/pivot_fields.hpp"
#include "edit/fixup/staged_parts.hpp"
#include "edit/fixup/stored_formula.hpp"
#include "edit/fixup/workbook_fixups.hpp"
#include "package/error.hpp"

namespace belvo::edit {

// One edit's run of the units: the parts as staged so far, the edited sheet, the mapping, and
// what the units find out for the caller.
struct FixupScope {
    StagedParts& parts;
    const PartStore::Sheet& sheet;
    const EditMapping& mapping;
    // The table columns a column delete removes (found before any unit runs).
    std::vector<DeletedColumns> deleted;
    // The header cells the edited sheet must write, in the order the units give them.
    std::vector<HeaderCell> header_cells;
    // The edited sheet's own part, when the caller hands it to be put with the rest.
    EditedPart* own = nullptr;
    // The pivot caches whose fields a column edit inside their source moved, each with where
    // its fields and its source's columns went.
    struct MovedFields {
        std::string cache;
        FieldMap fields;
        FieldMap columns;
    };
    std::vector<MovedFields> pivot_fields;
    // The parts that name those fields (pivot tables and records), with what moved.
    struct FieldsNamed {
        const MovedFields* moved = nullptr;
        bool records = false;
    };
    std::map<std::string, FieldsNamed, std::less<>> field_parts;

    // Whose formulas an insert or delete shifts, for text on `on` (none: text of no sheet).
    FormulaPlace place(std::optional<std::string_view> on) const;
};

// A part a unit rewrites, and the worksheet it belongs to (none for a part of no sheet).
struct FixupTarget {
    std::string part;
    const PartStore::Sheet* sheet = nullptr;
};

struct FixupUnit {
    std::string_view kind;
    // The parts of this kind the edit reaches, in the order they are rewritten.
    package::PackageResult<std::vector<FixupTarget>> (*find)(FixupScope& scope);
    // One part's bytes after the edit; none when nothing in them changed. A Refused error
    // names what the edit would break.
    package::PackageResult<std::optional<std::string>> (*apply)(std::string_view bytes,
                                                                const FixupTarget& target,
                                                                FixupScope& scope);
};

// Runs every unit for one edit of sheet `edited_sheet` (a position in `store.sheets()`), the
// edited sheet's own part (`own`, when given) last, and puts every part they rewrote into the
// store at once: the one commit of an edit's parts.
[[nodiscard]] package::PackageResult<WorkbookFixups> run_fixups(PartStore& store,
                                                                std::size_t edited_sheet,
                                                                const EditMapping& mapping,
                                                                EditedPart* own = nullptr);

}  // namespace belvo::edit

// The workbook fix-ups of one range move (see move_fixups.hpp): what the passes rewrite is
// staged and put into the store only once every pass has run, so a refused move leaves the
// store as it was.
#include "edit/fixup/move_fixups.hpp"

#include <utility>

#include "base/internal_error.hpp"
#include "base/strcat.hpp"
#include "edit/fixup/pivots.hpp"
#include "edit/fixup/staged_parts.hpp"
#include "edit/fixup/stored_formula.hpp"
#include "edit/range_text.hpp"
#include "edit/refusals.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/splice.hpp"

namespace belvo::edit {

namespace {

using package::attribute_value;
using package::ByteEdit;
using package::PackageResult;
using package::RelationshipKind;
using package::Span;

// The `ref` of the first start tag named `name`, as a span and as an ordered range.
struct FoundRef {
    Span value;
    CellRange range;
};
std::optional<FoundRef> first_ref(std::string_view part, std::string_view name) {
    const auto lt = package::find_start_tag(part, 0, name);
    if (!lt) return std::nullopt;
    const auto ref = attribute_value(part, *lt, "ref");
    if (!ref) return std::nullopt;
    const auto range = package::parse_a1_reference(part.substr(ref->begin, ref->size()));
    if (!range) return std::nullopt;
    return FoundRef{*ref, *range};
}

class MoveRun {
  public:
    MoveRun(PartStore& store, std::size_t edited, const RangeMove& move,
            const CellRange& destination)
        : store_(store), sheet_(store.sheets()[edited]), move_(move), dest_(destination) {}

    PackageResult<WorkbookFixups> run();

  private:
    PackageResult<const std::string*> get(std::string_view name) { return parts_.get(name); }

    // A range that moves whole with the source, or refuses the move when the source or the
    // destination cuts it or the destination covers it. The moved `ref`s of `names` in the
    // part are staged.
    PackageResult<void> carry(std::string_view part, std::string_view anchor,
                              std::initializer_list<std::string_view> names,
                              std::string_view what);

    PackageResult<void> tables();
    PackageResult<void> pivots();

    PartStore& store_;
    const PartStore::Sheet& sheet_;
    const RangeMove& move_;
    CellRange dest_;
    StagedParts parts_{store_};
};

PackageResult<void> MoveRun::carry(std::string_view name, std::string_view anchor,
                                   std::initializer_list<std::string_view> names,
                                   std::string_view what) {
    auto bytes = get(name);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (!*bytes) return {};
    const std::string_view part = **bytes;
    const auto found = first_ref(part, anchor);
    if (!found) return {};
    const CellRange& r = found->range;
    const bool taken = ranges_overlap(r, move_.source);
    if ((taken && !range_within(r, move_.source)) || (!taken && ranges_overlap(r, dest_))) {
        return std::unexpected(move_refusal(move_, sheet_.name, cat(what, " part '", name, "'"),
                                            "the move would split the table or overwrite it"));
    }
    if (!taken) return {};
    package::PartEdit edits(part);
    for (const std::string_view element : names) {
        for (auto lt = package::find_start_tag(part, 0, element); lt;
             lt = package::find_start_tag(part, *lt + 1, element)) {
            const auto ref = attribute_value(part, *lt, "ref");
            if (!ref) continue;
            if (auto text = translate_ref_if_inside(part.substr(ref->begin, ref->size()), move_))
                edits.replace(ref->begin, ref->size(), std::move(*text));
        }
    }
    if (edits.empty()) return {};
    parts_.stage(name, edits.bytes());
    return {};
}

PackageResult<void> MoveRun::tables() {
    auto parts = parts_.related(sheet_.part, RelationshipKind::Table);
    if (!parts) return std::unexpected(std::move(parts.error()));
    for (const std::string& part : *parts) {
        if (auto r = carry(part, "table", {"table", "autoFilter", "sortState", "sortCondition"},
                           "table");
            !r)
            return r;
    }
    return {};
}

PackageResult<void> MoveRun::pivots() {
    auto parts = parts_.related(sheet_.part, RelationshipKind::PivotTable);
    if (!parts) return std::unexpected(std::move(parts.error()));
    for (const std::string& part : *parts) {
        if (auto r = carry(part, "location", {"location"}, "pivot"); !r) return r;
    }
    // Every cache whose source on this sheet the move reads from or writes over, wherever
    // its pivot tables sit: its records no longer match the cells.
    return mark_caches_reading(parts_, sheet_.name, [&](const CellRange& source) {
        return ranges_overlap(source, move_.source) || ranges_overlap(source, dest_);
    });
}

PackageResult<WorkbookFixups> MoveRun::run() {
    WorkbookFixups out;
    if (auto r = tables(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = pivots(); !r) return std::unexpected(std::move(r.error()));
    // Drawings stay where they are; the note boxes with them.
    const CellMapping cells = move_mapping(move_);
    if (auto r = stage_comment_fixups(parts_, sheet_.part, cells); !r)
        return std::unexpected(std::move(r.error()));
    if (auto r = stage_note_shape_fixups(parts_, sheet_.part, cells, nullptr); !r)
        return std::unexpected(std::move(r.error()));
    out.parts = parts_.commit();
    return out;
}

}  // namespace

CellMapping move_mapping(const RangeMove& move) {
    return [move](CellCoord cell) -> CellShift {
        const std::int64_t r = cell.row;
        const std::int64_t c = cell.col;
        if (range_holds(move.source, r, c)) {
            return {true, CellCoord{static_cast<std::uint32_t>(r + move.rows),
                                    static_cast<std::uint32_t>(c + move.cols)}};
        }
        if (range_holds(move.source, r - move.rows, c - move.cols)) return {true, std::nullopt};
        return {false, cell};
    };
}

PackageResult<WorkbookFixups> fix_up_workbook_move(PartStore& store, std::size_t edited_sheet,
                                                   const RangeMove& move) {
    if (edited_sheet >= store.sheets().size())
        internal_failure("fix_up_workbook_move: the edited sheet is not a sheet of the store");
    if (move.rows == 0 && move.cols == 0) return WorkbookFixups{};
    const auto destination = move_destination(move);
    if (!destination) return std::unexpected(move_grid_refusal(move, store.sheets()[edited_sheet].name));
    return MoveRun(store, edited_sheet, move, *destination).run();
}

}  // namespace belvo::edit

// The fix-up units and their run (see registry.hpp).
#include "edit/fixup/registry.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <utility>

#include "base/internal_error.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "edit/fixup/move_fixups.hpp"
#include "edit/fixup/names_charts.hpp"
#include "edit/fixup/notes.hpp"
#include "edit/fixup/pivots.hpp"
#include "edit/fixup/ref_attribute.hpp"
#include "edit/fixup/relationship_id.hpp"
#include "edit/fixup/sheet_formulas.hpp"
#include "edit/fixup/tables.hpp"
#include "edit/range_text.hpp"
#include "edit/refusals.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/structural/tables.hpp"
#include "package/structural/workbook.hpp"

namespace belvo::edit {

namespace {

using package::ByteEdit;
using package::PackageResult;
using package::RelationshipKind;
using package::Span;
using Targets = std::vector<FixupTarget>;
using Fixed = PackageResult<std::optional<std::string>>;

constexpr std::string_view kChartType = package::content_type::kChart;

// The parts of `kind` the relationships of `host`'s part name, as targets on `host`.
PackageResult<void> add_related(FixupScope& scope, Targets& out, const PartStore::Sheet& host,
                                RelationshipKind kind) {
    auto parts = BELVO_TRY(scope.parts.store().related(host.part, kind));
    for (std::string& part : parts)
        out.push_back({std::move(part), &host});
    return {};
}

PackageResult<Targets> related_to_edited(FixupScope& scope, RelationshipKind kind) {
    Targets out;
    BELVO_CHECK(add_related(scope, out, scope.sheet, kind));
    return out;
}

// A range that a move carries whole with its source, or a refusal when the source or the
// destination cuts it or the destination covers it: the moved `ref`s of the elements `names`.
Fixed carry(std::string_view part, std::string_view name, const FixupScope& scope,
            std::string_view anchor, std::initializer_list<std::string_view> names,
            std::string_view what) {
    const RangeMove& move = *scope.mapping.move();
    const auto found = first_ref(part, anchor);
    if (!found) return std::optional<std::string>();
    const CellRange& r = found->range;
    const bool taken = ranges_overlap(r, move.source);
    if ((taken && !range_within(r, move.source)) ||
        (!taken && ranges_overlap(r, scope.mapping.destination()))) {
        return std::unexpected(
            scope.mapping.refusal(scope.sheet.name, cat(what, " part '", name, "'"),
                                  "the move would split the table or overwrite it"));
    }
    if (!taken) return std::optional<std::string>();
    std::vector<ByteEdit> edits;
    for (const std::string_view element : names) {
        for (auto lt = package::find_start_tag(part, 0, element); lt;
             lt = package::find_start_tag(part, *lt + 1, element)) {
            const auto ref = ref_text_at(part, *lt);
            if (!ref) continue;
            RefShift moved = scope.mapping.range_text(ref->text, DeletePolicy::Shrink);
            if (moved.fate == RefShift::Fate::Replaced)
                edits.push_back({ref->value.begin, ref->value.size(), std::move(moved.text)});
        }
    }
    return apply_edits(part, std::move(edits));
}

// --- Tables: the edited sheet's move or refuse with the edit; under an insert or delete,
// every sheet's have their column and totals formulas shifted too.

PackageResult<Targets> find_tables(FixupScope& scope) {
    if (!scope.mapping.moves_references()) return related_to_edited(scope, RelationshipKind::Table);
    Targets out;
    for (const PartStore::Sheet& sheet : scope.parts.store().sheets())
        BELVO_CHECK(add_related(scope, out, sheet, RelationshipKind::Table));
    return out;
}

Fixed apply_table(std::string_view bytes, const FixupTarget& target, FixupScope& scope) {
    if (scope.mapping.move()) {
        return carry(bytes, target.part, scope, "table",
                     {"table", "autoFilter", "sortState", "sortCondition"}, "table");
    }
    FormulaPlace at = scope.place(target.sheet->name);
    std::string table_name;
    if (!scope.deleted.empty()) {
        if (const auto def = package::read_table_part(bytes, 0))
            table_name = def->display_name.empty() ? def->name : def->display_name;
        at.table = table_name;
    }
    auto fixed = BELVO_TRY(fix_up_table(bytes, target.part, at));
    if (target.sheet == &scope.sheet) {
        scope.header_cells.insert(scope.header_cells.end(), fixed.header_cells.begin(),
                                  fixed.header_cells.end());
    }
    return std::move(fixed.part);
}

// --- Pivot tables placed on the edited sheet, and every pivot cache sourcing it, wherever
// its pivot tables sit.

PackageResult<Targets> find_pivot_tables(FixupScope& scope) {
    return related_to_edited(scope, RelationshipKind::PivotTable);
}

Fixed apply_pivot_table(std::string_view bytes, const FixupTarget& target, FixupScope& scope) {
    if (scope.mapping.move()) return carry(bytes, target.part, scope, "location", {"location"}, "pivot");
    return fix_up_pivot_location(bytes, target.part, scope.place(scope.sheet.name));
}

// Under a range move, only the caches whose source the move reads from or writes over: their
// records no longer match the cells.
PackageResult<Targets> find_pivot_caches(FixupScope& scope) {
    PartStore& store = scope.parts.store();
    std::vector<std::string> caches;
    if (const RangeMove* move = scope.mapping.move()) {
        const auto touched = [&](std::size_t sheet, const CellRange& s) {
            return &store.sheets()[sheet] == &scope.sheet &&
                   (ranges_overlap(s, move->source) ||
                    ranges_overlap(s, scope.mapping.destination()));
        };
        caches = BELVO_TRY(caches_reading(store, touched));
    } else {
        caches = BELVO_TRY(store.pivot_caches());
    }
    Targets out;
    for (std::string& part : caches)
        out.push_back({std::move(part), nullptr});
    return out;
}

Fixed apply_pivot_cache(std::string_view bytes, const FixupTarget& target, FixupScope& scope) {
    if (scope.mapping.move()) return mark_refresh_on_load(bytes);
    const FormulaPlace place = scope.place(scope.sheet.name);
    auto moved = BELVO_TRY(fix_up_pivot_cache(bytes, target.part, place));
    // A header the save writes over the edit's own names the column.
    const auto header = [&](CellCoord cell) -> std::optional<std::string> {
        if (scope.own && scope.own->written) {
            if (auto text = scope.own->written(cell)) return text;
        }
        for (const HeaderCell& h : scope.header_cells)
            if (h.row == cell.row && h.col == cell.col) return h.text;
        return std::nullopt;
    };
    auto fields = BELVO_TRY(fix_up_pivot_cache_fields(scope.parts.store(), bytes,
                                                      moved ? std::string_view(*moved) : bytes,
                                                      place, header));
    if (!fields) return moved;
    scope.pivot_fields.push_back(
        {target.part, std::move(fields->fields), std::move(fields->columns)});
    return std::move(fields->part);
}

// --- The pivot tables, wherever they sit, and the records of each cache whose fields moved.

PackageResult<Targets> find_pivot_fields(FixupScope& scope) {
    Targets out;
    PartStore& store = scope.parts.store();
    for (const FixupScope::MovedFields& moved : scope.pivot_fields) {
        auto tables = BELVO_TRY(pivot_tables_reading(store, moved.cache));
        for (std::string& table : tables) {
            if (!scope.field_parts.try_emplace(table, &moved, false).second) continue;
            out.push_back({std::move(table), nullptr});
        }
        auto cache = BELVO_TRY(scope.parts.get(moved.cache));
        if (!cache) continue;
        auto records = BELVO_TRY(cache_records_part(store, moved.cache, *cache));
        if (records && scope.field_parts.try_emplace(*records, &moved, true).second)
            out.push_back({std::move(*records), nullptr});
    }
    return out;
}

Fixed apply_pivot_fields(std::string_view bytes, const FixupTarget& target, FixupScope& scope) {
    const auto named = scope.field_parts.find(target.part);
    if (named == scope.field_parts.end()) return std::optional<std::string>();
    const FixupScope::MovedFields& moved = *named->second.moved;
    if (named->second.records) return fix_up_cache_records(bytes, moved.columns);
    return fix_up_pivot_table_fields(bytes, target.part, moved.fields, *scope.mapping.axis(),
                                     scope.sheet.name);
}

// --- Formula text: the workbook's defined names, the other worksheets, every chart.

PackageResult<Targets> find_workbook(FixupScope& scope) {
    if (!scope.mapping.moves_references()) return Targets{};
    return Targets{{scope.parts.store().workbook_part(), nullptr}};
}

Fixed apply_defined_names(std::string_view bytes, const FixupTarget&, FixupScope& scope) {
    return fix_up_defined_names(bytes, scope.place(std::nullopt));
}

PackageResult<Targets> find_other_sheets(FixupScope& scope) {
    Targets out;
    if (!scope.mapping.moves_references()) return out;
    for (const PartStore::Sheet& sheet : scope.parts.store().sheets())
        if (&sheet != &scope.sheet) out.push_back({sheet.part, &sheet});
    return out;
}

Fixed apply_sheet_formulas(std::string_view bytes, const FixupTarget& target, FixupScope& scope) {
    return fix_up_sheet_formulas(bytes, scope.place(target.sheet->name));
}

// The charts of every drawing, on worksheets and chartsheets alike, then every other part the
// package declares a chart, reached through a drawing or not; part names are compared
// without regard to ASCII case, so one chart is fixed up once.
PackageResult<Targets> find_charts(FixupScope& scope) {
    Targets out;
    if (!scope.mapping.moves_references()) return out;
    PartStore& store = scope.parts.store();
    std::set<std::string, std::less<>> seen;
    const auto add = [&](std::string chart) {
        std::string key = chart;
        for (char& c : key)
            c = ascii_lower(c);
        if (seen.insert(std::move(key)).second) out.push_back({std::move(chart), nullptr});
    };
    std::vector<std::string> hosts;
    for (const PartStore::Sheet& sheet : store.sheets())
        hosts.push_back(sheet.part);
    auto chartsheets =
        BELVO_TRY(scope.parts.store().related(store.workbook_part(), RelationshipKind::Chartsheet));
    hosts.insert(hosts.end(), chartsheets.begin(), chartsheets.end());
    for (const std::string& host : hosts) {
        auto drawings = BELVO_TRY(scope.parts.store().related(host, RelationshipKind::Drawing));
        for (const std::string& drawing : drawings) {
            auto charts = BELVO_TRY(scope.parts.store().related(drawing, RelationshipKind::Chart));
            for (std::string& chart : charts)
                add(std::move(chart));
        }
    }
    auto types = BELVO_TRY(scope.parts.store().content_types());
    if (!types) return out;
    for (const auto& d : types->declarations.declarations) {
        if (d.kind != package::ContentTypeKind::Override || !d.part_name ||
            d.content_type != kChartType || !d.part_name->starts_with('/'))
            continue;
        add(d.part_name->substr(1));
    }
    return out;
}

Fixed apply_chart(std::string_view bytes, const FixupTarget& target, FixupScope& scope) {
    return fix_up_chart(bytes, target.part, scope.place(std::nullopt));
}

// --- The edited sheet's notes and drawings: comments and threads follow their cells, the
// drawing's anchors follow an insert or delete (a move leaves drawings where they are, the
// note boxes with them), and so do the note shapes of its legacy drawing.

PackageResult<Targets> find_comments(FixupScope& scope) {
    return related_to_edited(scope, RelationshipKind::Comments);
}

Fixed apply_comments(std::string_view bytes, const FixupTarget&, FixupScope& scope) {
    return fix_up_comments(bytes, scope.mapping.cells());
}

PackageResult<Targets> find_threaded_comments(FixupScope& scope) {
    return related_to_edited(scope, RelationshipKind::ThreadedComment);
}

Fixed apply_threaded_comments(std::string_view bytes, const FixupTarget&, FixupScope& scope) {
    return fix_up_threaded_comments(bytes, scope.mapping.cells());
}

PackageResult<Targets> find_drawings(FixupScope& scope) {
    if (!scope.mapping.axis()) return Targets{};
    return related_to_edited(scope, RelationshipKind::Drawing);
}

Fixed apply_drawing(std::string_view bytes, const FixupTarget&, FixupScope& scope) {
    return fix_up_drawing_anchors(bytes, *scope.mapping.axis());
}

// The legacy drawing the worksheet names (a header and footer drawing is related with the
// same type, so the relationship alone does not tell).
PackageResult<Targets> find_note_shapes(FixupScope& scope) {
    Targets out;
    const std::string& sheet_part = scope.sheet.part;
    auto rels = BELVO_TRY(scope.parts.store().relationships(sheet_part));
    // A worksheet relating no part of the package names no legacy drawing: its cells, which
    // may run to hundreds of megabytes, are not searched past.
    if (std::ranges::none_of(rels, [](const auto& id_rel) { return !id_rel.second.external; }))
        return out;
    auto sheet = BELVO_TRY(scope.parts.get(sheet_part));
    if (!sheet) return out;
    const std::string_view bytes = *sheet;
    const auto data = package::find_sheet_data(bytes);
    const std::size_t from = data ? data->end : 0;
    const auto drawing = package::TagWalk(bytes, from).next_start("legacyDrawing");
    if (!drawing) return out;
    const std::optional<std::string> id = relationship_id(bytes, drawing->lt);
    if (!id) return out;
    const package::Relationship* rel = rels.find(*id);
    if (!rel) return out;
    if (auto target = package::related_part(*rel, package::folder_of(sheet_part),
                                            scope.parts.store().holds()))
        out.push_back({std::move(*target), &scope.sheet});
    return out;
}

Fixed apply_note_shapes(std::string_view bytes, const FixupTarget&, FixupScope& scope) {
    return fix_up_note_shapes(bytes, scope.mapping.cells(), scope.mapping.axis());
}

// --- The edited sheet's own part, as its own shift or move left it, with what the units
// before found for it written in.

PackageResult<Targets> find_edited_sheet(FixupScope& scope) {
    // A part its own edit left alone and the units found nothing for stays in the store as
    // read, for the save's later steps.
    if (!scope.own || (!scope.own->bytes && scope.deleted.empty() && scope.header_cells.empty()))
        return Targets{};
    return Targets{{scope.sheet.part, &scope.sheet}};
}

Fixed apply_edited_sheet(std::string_view bytes, const FixupTarget&, FixupScope& scope) {
    EditedPart& own = *scope.own;
    if (own.finish) {
        const std::string_view part = own.bytes ? std::string_view(*own.bytes) : bytes;
        auto finished = BELVO_TRY(own.finish(part, scope.deleted, scope.header_cells));
        if (finished) return finished;
    }
    return std::move(own.bytes);
}

constexpr std::array kUnits{
    FixupUnit{"table", &find_tables, &apply_table},
    FixupUnit{"pivot table", &find_pivot_tables, &apply_pivot_table},
    FixupUnit{"pivot cache", &find_pivot_caches, &apply_pivot_cache},
    FixupUnit{"pivot fields", &find_pivot_fields, &apply_pivot_fields},
    FixupUnit{"defined names", &find_workbook, &apply_defined_names},
    FixupUnit{"worksheet formulas", &find_other_sheets, &apply_sheet_formulas},
    FixupUnit{"chart", &find_charts, &apply_chart},
    FixupUnit{"comments", &find_comments, &apply_comments},
    FixupUnit{"threaded comments", &find_threaded_comments, &apply_threaded_comments},
    FixupUnit{"drawing", &find_drawings, &apply_drawing},
    FixupUnit{"note shapes", &find_note_shapes, &apply_note_shapes},
    FixupUnit{"edited sheet", &find_edited_sheet, &apply_edited_sheet},
};

// The table columns a column delete removes, before any unit reads a formula.
PackageResult<void> find_deleted_columns(FixupScope& scope) {
    const AxisEdit* edit = scope.mapping.axis();
    if (!edit || !edit->is_column || edit->delta >= 0) return {};
    auto tables = BELVO_TRY(scope.parts.store().tables(scope.sheet.part));
    const std::uint64_t n = std::uint64_t{0} - static_cast<std::uint64_t>(edit->delta);
    for (const SheetTable& table : *tables) {
        if (auto gone = deleted_columns(table, edit->first, n))
            scope.deleted.push_back(std::move(*gone));
    }
    return {};
}

}  // namespace

FormulaPlace FixupScope::place(std::optional<std::string_view> on) const {
    FormulaPlace out{sheet.name, *mapping.axis(), on};
    if (!deleted.empty()) out.deleted = &deleted;
    return out;
}

PackageResult<WorkbookFixups> run_fixups(PartStore& store, std::size_t edited_sheet,
                                         const EditMapping& mapping, EditedPart* own) {
    if (edited_sheet >= store.sheets().size())
        internal_failure("run_fixups: the edited sheet is not a sheet of the store");
    StagedParts parts(store);
    FixupScope scope{parts, store.sheets()[edited_sheet], mapping, {}, {}, own, {}, {}};
    BELVO_CHECK(find_deleted_columns(scope));
    for (const FixupUnit& unit : kUnits) {
        auto targets = BELVO_TRY(unit.find(scope));
        for (const FixupTarget& target : targets)
            BELVO_CHECK(parts.rewrite(target.part, [&](std::string_view bytes) {
                return unit.apply(bytes, target, scope);
            }));
    }
    WorkbookFixups out;
    out.parts = parts.commit();
    out.header_cells = std::move(scope.header_cells);
    out.deleted_columns = std::move(scope.deleted);
    return out;
}

PackageResult<std::optional<std::string>> fix_up_deleted_columns(
    std::string_view part, std::string_view sheet, const AxisEdit& edit,
    const std::vector<DeletedColumns>& deleted) {
    if (deleted.empty()) return std::optional<std::string>();
    FormulaPlace place{sheet, edit, sheet, &deleted};
    place.shift = false;
    return fix_up_sheet_formulas(part, place);
}

PackageResult<WorkbookFixups> fix_up_workbook(PartStore& store, std::size_t edited_sheet,
                                              const AxisEdit& edit, std::optional<EditedPart> own) {
    if (edited_sheet >= store.sheets().size())
        internal_failure("fix_up_workbook: the edited sheet is not a sheet of the store");
    if (edit.delta == 0) return WorkbookFixups{};
    return run_fixups(store, edited_sheet, EditMapping(edit), own ? &*own : nullptr);
}

PackageResult<WorkbookFixups> fix_up_workbook_move(PartStore& store, std::size_t edited_sheet,
                                                   const RangeMove& move,
                                                   std::optional<EditedPart> own) {
    if (edited_sheet >= store.sheets().size())
        internal_failure("fix_up_workbook_move: the edited sheet is not a sheet of the store");
    if (move.rows == 0 && move.cols == 0) return WorkbookFixups{};
    const auto destination = move_destination(move);
    if (!destination)
        return std::unexpected(move_grid_refusal(move, store.sheets()[edited_sheet].name));
    return run_fixups(store, edited_sheet, EditMapping(move, *destination), own ? &*own : nullptr);
}

}  // namespace belvo::edit

// The workbook fix-ups of one range move (see move_fixups.hpp): what the passes rewrite is
// staged and put into the store only once every pass has run, so a refused move leaves the
// store as it was.
#include "edit/fixup/move_fixups.hpp"

#include <deque>
#include <set>
#include <utility>

#include "base/internal_error.hpp"
#include "base/strcat.hpp"
#include "edit/fixup/pivots.hpp"
#include "edit/fixup/stored_formula.hpp"
#include "edit/mutate/move_range.hpp"
#include "edit/overlay/markup.hpp"
#include "package/decode/xml.hpp"
#include "package/formula/ref_walk.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/splice.hpp"
#include "package/structural/workbook.hpp"

namespace belvo::edit {

namespace {

using package::ByteEdit;
using package::PackageResult;
using package::RelationshipKind;

constexpr std::string_view kWorkbook = "xl/workbook.xml";

bool overlaps(const CellRange& a, const CellRange& b) {
    return a.first_row <= b.last_row && b.first_row <= a.last_row && a.first_col <= b.last_col &&
           b.first_col <= a.last_col;
}

bool within(const CellRange& inner, const CellRange& outer) {
    return inner.first_row >= outer.first_row && inner.last_row <= outer.last_row &&
           inner.first_col >= outer.first_col && inner.last_col <= outer.last_col;
}

bool contains(const CellRange& r, std::int64_t row, std::int64_t col) {
    return row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col;
}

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
    PackageResult<const std::string*> get(std::string_view name) {
        for (auto& [n, bytes] : staged_)
            if (n == name) return &bytes;
        return store_.get(name);
    }
    void stage(std::string_view name, std::string bytes) {
        for (auto& [n, b] : staged_) {
            if (n == name) {
                b = std::move(bytes);
                return;
            }
        }
        staged_.emplace_back(std::string(name), std::move(bytes));
    }

    PackageResult<std::vector<std::string>> related(std::string_view part, RelationshipKind kind) {
        auto rels = store_.relationships(part);
        if (!rels) return std::unexpected(std::move(rels.error()));
        std::vector<std::string> out;
        for (const auto& [id, rel] : *rels) {
            if (rel.kind != kind || rel.external) continue;
            out.push_back(package::resolve_part_target(package::folder_of(part), rel.target));
        }
        return out;
    }

    // A range that moves whole with the source, or refuses the move when the source or the
    // destination cuts it or the destination covers it. The moved `ref`s of `names` in the
    // part are staged.
    PackageResult<void> carry(std::string_view part, std::string_view anchor,
                              std::initializer_list<std::string_view> names,
                              std::string_view what);

    PackageResult<void> tables();
    PackageResult<void> pivots();
    PackageResult<void> notes();

    PartStore& store_;
    const PartStore::Sheet& sheet_;
    const RangeMove& move_;
    CellRange dest_;
    std::deque<std::pair<std::string, std::string>> staged_;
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
    const bool taken = overlaps(r, move_.source);
    if ((taken && !within(r, move_.source)) || (!taken && overlaps(r, dest_))) {
        return std::unexpected(move_refusal(move_, sheet_.name, cat(what, " part '", name, "'"),
                                            "the move would split the table or overwrite it"));
    }
    if (!taken) return {};
    std::vector<ByteEdit> edits;
    for (const std::string_view element : names) {
        for (auto lt = package::find_start_tag(part, 0, element); lt;
             lt = package::find_start_tag(part, *lt + 1, element)) {
            const auto ref = attribute_value(part, *lt, "ref");
            if (!ref) continue;
            if (auto text = translate_ref_if_inside(part.substr(ref->begin, ref->size()), move_))
                edits.push_back({ref->begin, ref->size(), std::move(*text)});
        }
    }
    if (edits.empty()) return {};
    std::sort(edits.begin(), edits.end(),
              [](const ByteEdit& a, const ByteEdit& b) { return a.offset < b.offset; });
    stage(name, package::splice_bytes(part, edits));
    return {};
}

PackageResult<void> MoveRun::tables() {
    auto parts = related(sheet_.part, RelationshipKind::Table);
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
    auto parts = related(sheet_.part, RelationshipKind::PivotTable);
    if (!parts) return std::unexpected(std::move(parts.error()));
    for (const std::string& part : *parts) {
        if (auto r = carry(part, "location", {"location"}, "pivot"); !r) return r;
    }
    // Every cache whose source on this sheet the move reads from or writes over, wherever
    // its pivot tables sit: its records no longer match the cells.
    auto workbook = get(kWorkbook);
    if (!workbook) return std::unexpected(std::move(workbook.error()));
    if (!*workbook) return {};
    auto rels = store_.relationships(kWorkbook);
    if (!rels) return std::unexpected(std::move(rels.error()));
    std::set<std::string> seen;
    for (const auto& [id, name] :
         package::read_pivot_caches(**workbook, *rels, package::folder_of(kWorkbook))) {
        if (!seen.insert(name).second) continue;
        auto bytes = get(name);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        if (!*bytes) continue;
        const std::string_view cache = **bytes;
        const auto lt = package::find_start_tag(cache, 0, "worksheetSource");
        if (!lt) continue;
        const std::size_t gt = package::tag_end(cache, *lt);
        if (gt == std::string_view::npos) continue;
        const std::string_view tag = cache.substr(*lt, gt - *lt);
        if (package::find_attr_value(tag, "r:id")) continue;
        std::string scratch;
        auto sheet = package::find_attr_text(tag, "sheet", scratch);
        if (!sheet) continue;
        std::string unquoted;
        if (sheet->size() >= 2 && sheet->front() == '\'' && sheet->back() == '\'') {
            unquoted = package::unquote_sheet_name(*sheet);
            sheet = unquoted;
        }
        if (!same_sheet_name(*sheet, sheet_.name)) continue;
        const auto source = first_ref(cache, "worksheetSource");
        if (!source) continue;
        if (!overlaps(source->range, move_.source) && !overlaps(source->range, dest_)) continue;
        if (auto marked = mark_refresh_on_load(cache)) stage(name, std::move(*marked));
    }
    return {};
}

PackageResult<void> MoveRun::notes() {
    const CellMapping cells = move_mapping(move_);
    for (const auto& [kind, fix] :
         {std::pair{RelationshipKind::Comments, &fix_up_comments},
          std::pair{RelationshipKind::ThreadedComment, &fix_up_threaded_comments}}) {
        auto parts = related(sheet_.part, kind);
        if (!parts) return std::unexpected(std::move(parts.error()));
        for (const std::string& part : *parts) {
            auto bytes = get(part);
            if (!bytes) return std::unexpected(std::move(bytes.error()));
            if (!*bytes) continue;
            if (auto fixed = fix(**bytes, cells)) stage(part, std::move(*fixed));
        }
    }
    // The note shapes of the legacy drawing the worksheet names.
    auto sheet = get(sheet_.part);
    if (!sheet) return std::unexpected(std::move(sheet.error()));
    if (!*sheet) return {};
    const std::string_view bytes = **sheet;
    std::size_t from = bytes.rfind("sheetData>");
    if (from == std::string_view::npos) from = 0;
    const auto lt = package::find_start_tag(bytes, from, "legacyDrawing");
    if (!lt) return {};
    std::optional<std::string> id;
    (void)package::walk_attributes(bytes, package::xml_tag_name(bytes, *lt).after,
                                   [&](std::string_view name, std::string_view value) {
                                       if (name.ends_with(":id")) id = std::string(value);
                                   });
    if (!id) return {};
    auto rels = store_.relationships(sheet_.part);
    if (!rels) return std::unexpected(std::move(rels.error()));
    const package::Relationship* rel = rels->find(*id);
    if (!rel || rel->external) return {};
    const std::string vml =
        package::resolve_part_target(package::folder_of(sheet_.part), rel->target);
    auto shapes = get(vml);
    if (!shapes) return std::unexpected(std::move(shapes.error()));
    if (!*shapes) return {};
    if (auto fixed = fix_up_note_shapes(**shapes, cells, nullptr)) stage(vml, std::move(*fixed));
    return {};
}

PackageResult<WorkbookFixups> MoveRun::run() {
    WorkbookFixups out;
    if (auto r = tables(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = pivots(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = notes(); !r) return std::unexpected(std::move(r.error()));
    for (auto& [name, bytes] : staged_) {
        out.parts.push_back(name);
        store_.put(name, std::move(bytes));
    }
    return out;
}

}  // namespace

CellMapping move_mapping(const RangeMove& move) {
    return [move](CellCoord cell) -> CellShift {
        const std::int64_t r = cell.row;
        const std::int64_t c = cell.col;
        if (contains(move.source, r, c)) {
            return {true, CellCoord{static_cast<std::uint32_t>(r + move.rows),
                                    static_cast<std::uint32_t>(c + move.cols)}};
        }
        if (contains(move.source, r - move.rows, c - move.cols)) return {true, std::nullopt};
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

// The workbook fix-ups of one row or column edit (see workbook_fixups.hpp): each pass reads
// its parts through the store, and what the passes rewrite is put into the store only once
// every pass has run, so that a refused edit leaves the store as it was.
#include "edit/fixup/workbook_fixups.hpp"

#include <deque>
#include <set>
#include <utility>

#include "base/internal_error.hpp"
#include "edit/fixup/names_charts.hpp"
#include "edit/fixup/notes.hpp"
#include "edit/fixup/pivots.hpp"
#include "edit/fixup/sheet_formulas.hpp"
#include "edit/fixup/staged_parts.hpp"
#include "edit/fixup/tables.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/structural/workbook.hpp"

namespace belvo::edit {

namespace {

using package::PackageResult;
using package::RelationshipKind;

class FixupRun {
  public:
    FixupRun(PartStore& store, std::size_t edited, const AxisEdit& edit)
        : store_(store), sheet_(store.sheets()[edited]), edit_(edit) {}

    PackageResult<WorkbookFixups> run();

  private:
    FormulaPlace place(std::optional<std::string_view> sheet) const {
        return FormulaPlace{sheet_.name, edit_, sheet};
    }

    // A part's current bytes; null when it is missing.
    PackageResult<const std::string*> get(std::string_view name) { return parts_.get(name); }
    void stage(std::string_view name, std::string bytes) { parts_.stage(name, std::move(bytes)); }
    PackageResult<std::vector<std::string>> related(std::string_view part, RelationshipKind kind) {
        return parts_.related(part, kind);
    }
    template <class Fix>
    PackageResult<void> rewrite(std::string_view name, Fix&& fix) {
        return parts_.rewrite(name, std::forward<Fix>(fix));
    }

    PackageResult<void> tables(WorkbookFixups& out);
    PackageResult<void> pivots();
    PackageResult<void> sheets();
    PackageResult<void> charts();
    PackageResult<void> notes();

    PartStore& store_;
    const PartStore::Sheet& sheet_;
    AxisEdit edit_;
    StagedParts parts_{store_};
};

PackageResult<void> FixupRun::tables(WorkbookFixups& out) {
    for (const PartStore::Sheet& sheet : store_.sheets()) {
        auto parts = related(sheet.part, RelationshipKind::Table);
        if (!parts) return std::unexpected(std::move(parts.error()));
        for (const std::string& part : *parts) {
            auto bytes = get(part);
            if (!bytes) return std::unexpected(std::move(bytes.error()));
            if (!*bytes) continue;
            auto fixed = fix_up_table(**bytes, part, place(sheet.name));
            if (!fixed) return std::unexpected(std::move(fixed.error()));
            if (&sheet == &sheet_) {
                out.header_cells.insert(out.header_cells.end(), fixed->header_cells.begin(),
                                        fixed->header_cells.end());
            }
            if (fixed->part) stage(part, std::move(*fixed->part));
        }
    }
    return {};
}

PackageResult<void> FixupRun::pivots() {
    auto tables = related(sheet_.part, RelationshipKind::PivotTable);
    if (!tables) return std::unexpected(std::move(tables.error()));
    for (const std::string& part : *tables) {
        if (auto r = rewrite(part,
                             [&](std::string_view bytes) {
                                 return fix_up_pivot_location(bytes, part, place(sheet_.name));
                             });
            !r)
            return r;
    }
    // Every cache sourcing the edited sheet, wherever its pivot tables sit.
    auto caches = parts_.pivot_caches();
    if (!caches) return std::unexpected(std::move(caches.error()));
    for (const std::string& part : *caches) {
        if (auto r = rewrite(part,
                             [&](std::string_view bytes) {
                                 return fix_up_pivot_cache(bytes, part, place(sheet_.name));
                             });
            !r)
            return r;
    }
    return {};
}

PackageResult<void> FixupRun::sheets() {
    for (const PartStore::Sheet& sheet : store_.sheets()) {
        if (&sheet == &sheet_) continue;
        if (auto r = rewrite(sheet.part,
                             [&](std::string_view bytes) {
                                 return fix_up_sheet_formulas(bytes, place(sheet.name));
                             });
            !r)
            return r;
    }
    return {};
}

PackageResult<void> FixupRun::charts() {
    std::set<std::string> seen;
    for (const PartStore::Sheet& sheet : store_.sheets()) {
        auto drawings = related(sheet.part, RelationshipKind::Drawing);
        if (!drawings) return std::unexpected(std::move(drawings.error()));
        for (const std::string& drawing : *drawings) {
            auto charts = related(drawing, RelationshipKind::Chart);
            if (!charts) return std::unexpected(std::move(charts.error()));
            for (const std::string& chart : *charts) {
                if (!seen.insert(chart).second) continue;
                if (auto r = rewrite(chart,
                                     [&](std::string_view bytes) {
                                         return fix_up_chart(bytes, chart, place(std::nullopt));
                                     });
                    !r)
                    return r;
            }
        }
    }
    return {};
}

PackageResult<void> FixupRun::notes() {
    const CellMapping cells = axis_mapping(edit_);
    if (auto r = stage_comment_fixups(parts_, sheet_.part, cells); !r) return r;
    const auto plain = [](std::optional<std::string> s) {
        return PackageResult<std::optional<std::string>>(std::move(s));
    };
    auto drawings = related(sheet_.part, RelationshipKind::Drawing);
    if (!drawings) return std::unexpected(std::move(drawings.error()));
    for (const std::string& part : *drawings) {
        if (auto r = rewrite(
                part, [&](std::string_view b) { return plain(fix_up_drawing_anchors(b, edit_)); });
            !r)
            return r;
    }
    return stage_note_shape_fixups(parts_, sheet_.part, cells, &edit_);
}

PackageResult<WorkbookFixups> FixupRun::run() {
    WorkbookFixups out;
    if (edit_.delta == 0) return out;
    if (auto r = tables(out); !r) return std::unexpected(std::move(r.error()));
    if (auto r = pivots(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = rewrite(
            store_.workbook_part(),
            [&](std::string_view b) { return fix_up_defined_names(b, place(std::nullopt)); });
        !r)
        return std::unexpected(std::move(r.error()));
    if (auto r = sheets(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = charts(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = notes(); !r) return std::unexpected(std::move(r.error()));
    out.parts = parts_.commit();
    return out;
}

}  // namespace

PackageResult<WorkbookFixups> fix_up_workbook(PartStore& store, std::size_t edited_sheet,
                                              const AxisEdit& edit) {
    if (edited_sheet >= store.sheets().size())
        internal_failure("fix_up_workbook: the edited sheet is not a sheet of the store");
    return FixupRun(store, edited_sheet, edit).run();
}

}  // namespace belvo::edit

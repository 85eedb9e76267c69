// The workbook fix-ups of one row or column edit (see workbook_fixups.hpp): each pass reads
// its parts through the store, and what the passes rewrite is put into the store only once
// every pass has run, so that a refused edit leaves the store as it was.
#include "edit/fixup/workbook_fixups.hpp"

#include <deque>
#include <set>
#include <utility>

#include "base/internal_error.hpp"
#include "base/text.hpp"
#include "edit/fixup/names_charts.hpp"
#include "edit/fixup/notes.hpp"
#include "edit/fixup/pivots.hpp"
#include "edit/fixup/sheet_formulas.hpp"
#include "edit/fixup/staged_parts.hpp"
#include "edit/fixup/tables.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/structural/content_types.hpp"
#include "package/structural/tables.hpp"
#include "package/structural/workbook.hpp"

namespace belvo::edit {

namespace {

using package::PackageResult;
using package::RelationshipKind;

constexpr std::string_view kContentTypes = "[Content_Types].xml";
constexpr std::string_view kChartType =
    "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

class FixupRun {
  public:
    FixupRun(PartStore& store, std::size_t edited, const AxisEdit& edit)
        : store_(store), sheet_(store.sheets()[edited]), edit_(edit) {}

    PackageResult<WorkbookFixups> run();

  private:
    FormulaPlace place(std::optional<std::string_view> sheet) const {
        FormulaPlace out{sheet_.name, edit_, sheet};
        if (!deleted_.empty()) out.deleted = &deleted_;
        return out;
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

    PackageResult<void> deleted_columns();
    PackageResult<void> tables(WorkbookFixups& out);
    PackageResult<void> pivots();
    PackageResult<void> sheets();
    PackageResult<void> charts();
    PackageResult<void> notes();

    PartStore& store_;
    const PartStore::Sheet& sheet_;
    AxisEdit edit_;
    StagedParts parts_{store_};
    std::vector<DeletedColumns> deleted_;
};

// The table columns a column delete removes, before any pass reads a formula.
PackageResult<void> FixupRun::deleted_columns() {
    if (!edit_.is_column || edit_.delta >= 0) return {};
    auto parts = related(sheet_.part, RelationshipKind::Table);
    if (!parts) return std::unexpected(std::move(parts.error()));
    const std::uint64_t n = std::uint64_t{0} - static_cast<std::uint64_t>(edit_.delta);
    for (const std::string& part : *parts) {
        auto bytes = get(part);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        if (!*bytes) continue;
        if (auto gone = edit::deleted_columns(**bytes, edit_.idx, n))
            deleted_.push_back(std::move(*gone));
    }
    return {};
}

PackageResult<void> FixupRun::tables(WorkbookFixups& out) {
    for (const PartStore::Sheet& sheet : store_.sheets()) {
        auto parts = related(sheet.part, RelationshipKind::Table);
        if (!parts) return std::unexpected(std::move(parts.error()));
        for (const std::string& part : *parts) {
            auto bytes = get(part);
            if (!bytes) return std::unexpected(std::move(bytes.error()));
            if (!*bytes) continue;
            FormulaPlace at = place(sheet.name);
            std::string table_name;
            if (!deleted_.empty()) {
                if (const auto def = package::read_table_part(**bytes, 0))
                    table_name = def->display_name.empty() ? def->name : def->display_name;
                at.table = table_name;
            }
            auto fixed = fix_up_table(**bytes, part, at);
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
    // Part names are compared without regard to ASCII case: one chart is fixed up once.
    std::set<std::string, std::less<>> seen;
    const auto fix = [&](const std::string& chart) -> PackageResult<void> {
        std::string key = chart;
        for (char& c : key)
            c = ascii_lower(c);
        if (!seen.insert(std::move(key)).second) return {};
        return rewrite(chart, [&](std::string_view bytes) {
            return fix_up_chart(bytes, chart, place(std::nullopt));
        });
    };
    // The charts of every drawing, on worksheets and chartsheets alike.
    std::vector<std::string> hosts;
    for (const PartStore::Sheet& sheet : store_.sheets())
        hosts.push_back(sheet.part);
    auto chartsheets = related(store_.workbook_part(), RelationshipKind::Chartsheet);
    if (!chartsheets) return std::unexpected(std::move(chartsheets.error()));
    hosts.insert(hosts.end(), chartsheets->begin(), chartsheets->end());
    for (const std::string& host : hosts) {
        auto drawings = related(host, RelationshipKind::Drawing);
        if (!drawings) return std::unexpected(std::move(drawings.error()));
        for (const std::string& drawing : *drawings) {
            auto charts = related(drawing, RelationshipKind::Chart);
            if (!charts) return std::unexpected(std::move(charts.error()));
            for (const std::string& chart : *charts)
                if (auto r = fix(chart); !r) return r;
        }
    }
    // Then every other part the package declares a chart, reached through a drawing or not.
    auto types = get(kContentTypes);
    if (!types) return std::unexpected(std::move(types.error()));
    if (!*types) return {};
    for (const auto& d : package::read_content_types(**types).declarations) {
        if (d.kind != package::ContentTypeKind::Override || !d.part_name ||
            d.content_type != kChartType || !d.part_name->starts_with('/'))
            continue;
        if (auto r = fix(d.part_name->substr(1)); !r) return r;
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
    if (auto r = deleted_columns(); !r) return std::unexpected(std::move(r.error()));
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
    out.deleted_columns = std::move(deleted_);
    return out;
}

}  // namespace

PackageResult<std::optional<std::string>> fix_up_deleted_columns(
    std::string_view part, std::string_view sheet, const AxisEdit& edit,
    const std::vector<DeletedColumns>& deleted) {
    if (deleted.empty()) return std::optional<std::string>();
    FormulaPlace place{sheet, edit, sheet, &deleted};
    place.shift = false;
    return fix_up_sheet_formulas(part, place);
}

PackageResult<WorkbookFixups> fix_up_workbook(PartStore& store, std::size_t edited_sheet,
                                              const AxisEdit& edit) {
    if (edited_sheet >= store.sheets().size())
        internal_failure("fix_up_workbook: the edited sheet is not a sheet of the store");
    return FixupRun(store, edited_sheet, edit).run();
}

}  // namespace belvo::edit

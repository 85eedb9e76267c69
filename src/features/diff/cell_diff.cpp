// The cell diff of two packages: the worksheets whose parts differ, compared row by row.
#include "features/diff/cell_diff.hpp"

#include <algorithm>
#include <utility>

#include "base/utf8.hpp"
#include "features/diff/sheet_cells.hpp"
#include "features/result.hpp"
#include "package/decode/xml.hpp"
#include "package/inflate_budget.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/structural/document_order_map.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/workbook.hpp"
#include "package/zipmin.hpp"
#include "turbo/scan/sheet_scan.hpp"

namespace belvo::features {

namespace {

using package::PackageError;
using package::PackageResult;

constexpr std::string_view kSheetPrefix = "xl/worksheets/sheet";
constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRels = "xl/_rels/workbook.xml.rels";

bool is_sheet_part(std::string_view name) {
    return name.size() > kSheetPrefix.size() && name.starts_with(kSheetPrefix) &&
           name.ends_with(".xml");
}

// One package as the diff reads it: its bytes, its shared strings, and a scratch buffer for
// entity decoding that every decode of this side reuses.
struct Side {
    std::string_view archive;
    package::SharedStrings shared;
    std::string scratch;
};

// Worksheet part path → sheet name, from workbook `a`.
using SheetNames = package::DocumentOrderMap<std::string, std::string>;

PackageResult<SheetNames> read_sheet_names(std::string_view archive,
                                           package::InflateBudget& budget) {
    SheetNames names;
    auto workbook = package::read_entry(archive, kWorkbookPart, budget);
    if (!workbook) return std::unexpected(std::move(workbook.error()));
    auto rels = package::read_entry(archive, kWorkbookRels, budget);
    if (!rels) return std::unexpected(std::move(rels.error()));
    if (!*workbook || !*rels) return names;
    const auto info = package::read_workbook_sheets(**workbook);
    const auto relationships = package::read_relationships(**rels);
    for (const auto& sheet : info.sheets) {
        if (!sheet.r_id) continue;
        const auto* rel = relationships.find(*sheet.r_id);
        if (!rel) continue;
        names.insert_or_assign(package::resolve_part_target("xl/", rel->target), sheet.name);
    }
    return names;
}

// The shared-strings part the workbook's relationships name, else the usual one.
PackageResult<std::string> shared_strings_path(std::string_view archive,
                                               package::InflateBudget& budget) {
    auto rels = FEAT_TRY(package::read_entry(archive, kWorkbookRels, budget));
    if (rels) {
        if (auto target = package::target_by_type(*rels, "/sharedStrings", "xl/")) return *target;
    }
    return std::string("xl/sharedStrings.xml");
}

// An empty table when the part is absent.
PackageResult<package::SharedStrings> read_shared_strings(std::string_view archive,
                                                          std::string_view path,
                                                          package::InflateBudget& budget) {
    auto part = FEAT_TRY(package::read_entry(archive, path, budget));
    if (!part) return package::SharedStrings{};
    return package::parse_shared_strings(*part);
}

// The worksheet parts to compare: those the part diff flags, and, when either side's
// shared-string table changed, every worksheet part of `a` as well, since a cell can
// change its text without a byte of its sheet changing.
PackageResult<std::vector<std::string>> sheets_to_compare(std::string_view a,
                                                          const std::vector<PartChange>& parts,
                                                          std::string_view strings_a,
                                                          std::string_view strings_b) {
    std::vector<std::string> sheets;
    bool strings_changed = false;
    for (const PartChange& change : parts) {
        if (is_sheet_part(change.name)) sheets.push_back(change.name);
        strings_changed |= change.name == strings_a || change.name == strings_b;
    }
    if (strings_changed) {
        const auto index = FEAT_TRY(package::index_entries(a));
        for (const auto& entry : index.entries) {
            if (is_sheet_part(entry.name)) sheets.push_back(entry.name);
        }
    }
    std::sort(sheets.begin(), sheets.end());
    sheets.erase(std::unique(sheets.begin(), sheets.end()), sheets.end());
    return sheets;
}

// "Sheet3" for "xl/worksheets/sheet3.xml" when workbook `a` does not name the part.
std::string fallback_sheet_name(std::string_view path) {
    while (path.starts_with("xl/worksheets/"))
        path.remove_prefix(14);
    while (path.ends_with(".xml"))
        path.remove_suffix(4);
    if (path.size() >= 5 && path.starts_with("sheet")) return "Sheet" + std::string(path.substr(5));
    return std::string(path);
}

// A value as the diff compares it: a shared-string cell's text from its side's table (the
// raw index when it names no item), any other value entity-decoded.
std::optional<std::string_view> cell_value(const DiffCell& cell, Side& side) {
    if (!cell.value) return std::nullopt;
    if (cell.t && *cell.t == "s") {
        if (const auto index = package::parse_u32(*cell.value)) {
            if (const auto text = side.shared.get(*index)) return text;
        }
    }
    return package::decode_xml_text(*cell.value, side.scratch);
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return utf8_lossy(*text);
}

class SheetDiff {
  public:
    SheetDiff(std::string sheet, std::vector<CellChange>& out)
        : sheet_(std::move(sheet)), out_(out) {}

    void one_sided(const DiffCell& cell, std::uint32_t row, DiffKind kind, Side& side) {
        auto value = owned(cell_value(cell, side));
        CellChange change{sheet_, package::a1_cell_text(row, cell.column), std::nullopt,
                          std::nullopt, kind};
        (kind == DiffKind::Removed ? change.before : change.after) = std::move(value);
        out_.push_back(std::move(change));
    }

    PackageResult<void> one_sided_row(const DiffRow& row, DiffKind kind, Side& side) {
        std::size_t offset = 0;
        std::uint32_t next_column = 0;
        while (true) {
            auto cell = next_diff_cell(row.body, offset, next_column);
            if (!cell) return std::unexpected(std::move(cell.error()));
            if (!*cell) return {};
            one_sided(**cell, row.row, kind, side);
        }
    }

    PackageResult<void> one_sided_sheet(std::string_view part, DiffKind kind, Side& side) {
        auto body = turbo::find_sheet_data(part);
        if (!body) return std::unexpected(std::move(body.error()));
        const std::string_view data = part.substr(body->start, body->end - body->start);
        std::size_t offset = 0;
        std::uint32_t next_row = 0;
        while (true) {
            auto row = next_diff_row(data, offset, next_row);
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) return {};
            FEAT_CHECK(one_sided_row(**row, kind, side));
            offset = (*row)->next;
        }
    }

    PackageResult<void> merge(std::string_view part_a, std::string_view part_b, Side& a, Side& b) {
        auto body_a = turbo::find_sheet_data(part_a);
        if (!body_a) return std::unexpected(std::move(body_a.error()));
        auto body_b = turbo::find_sheet_data(part_b);
        if (!body_b) return std::unexpected(std::move(body_b.error()));
        const std::string_view data_a = part_a.substr(body_a->start, body_a->end - body_a->start);
        const std::string_view data_b = part_b.substr(body_b->start, body_b->end - body_b->start);

        std::size_t offset_a = 0, offset_b = 0;
        std::uint32_t next_a = 0, next_b = 0;
        auto row_a = next_diff_row(data_a, offset_a, next_a);
        if (!row_a) return std::unexpected(std::move(row_a.error()));
        auto row_b = next_diff_row(data_b, offset_b, next_b);
        if (!row_b) return std::unexpected(std::move(row_b.error()));
        while (*row_a || *row_b) {
            const bool take_b = !*row_a || (*row_b && (*row_b)->row < (*row_a)->row);
            const bool take_a = !*row_b || (*row_a && (*row_a)->row < (*row_b)->row);
            if (take_b) {
                FEAT_CHECK(one_sided_row(**row_b, DiffKind::Added, b));
            } else if (take_a) {
                FEAT_CHECK(one_sided_row(**row_a, DiffKind::Removed, a));
            } else {
                FEAT_CHECK(merge_rows(**row_a, **row_b, a, b));
            }
            if (!take_b) {
                offset_a = (*row_a)->next;
                row_a = next_diff_row(data_a, offset_a, next_a);
                if (!row_a) return std::unexpected(std::move(row_a.error()));
            }
            if (!take_a) {
                offset_b = (*row_b)->next;
                row_b = next_diff_row(data_b, offset_b, next_b);
                if (!row_b) return std::unexpected(std::move(row_b.error()));
            }
        }
        return {};
    }

  private:
    PackageResult<void> merge_rows(const DiffRow& ra, const DiffRow& rb, Side& a, Side& b) {
        std::size_t offset_a = 0, offset_b = 0;
        std::uint32_t next_a = 0, next_b = 0;
        auto cell_a = next_diff_cell(ra.body, offset_a, next_a);
        if (!cell_a) return std::unexpected(std::move(cell_a.error()));
        auto cell_b = next_diff_cell(rb.body, offset_b, next_b);
        if (!cell_b) return std::unexpected(std::move(cell_b.error()));
        while (*cell_a || *cell_b) {
            const bool take_a = *cell_a && (!*cell_b || (*cell_a)->column < (*cell_b)->column);
            const bool take_b = *cell_b && (!*cell_a || (*cell_b)->column < (*cell_a)->column);
            if (take_a) {
                one_sided(**cell_a, ra.row, DiffKind::Removed, a);
            } else if (take_b) {
                one_sided(**cell_b, rb.row, DiffKind::Added, b);
            } else {
                compare(**cell_a, **cell_b, ra.row, a, b);
            }
            if (!take_b) {
                cell_a = next_diff_cell(ra.body, offset_a, next_a);
                if (!cell_a) return std::unexpected(std::move(cell_a.error()));
            }
            if (!take_a) {
                cell_b = next_diff_cell(rb.body, offset_b, next_b);
                if (!cell_b) return std::unexpected(std::move(cell_b.error()));
            }
        }
        return {};
    }

    // At most one record per position: a formula change hides a value change, and a value
    // change a type change.
    void compare(const DiffCell& ca, const DiffCell& cb, std::uint32_t row, Side& a, Side& b) {
        auto record = [&](DiffKind kind, std::optional<std::string> before,
                          std::optional<std::string> after) {
            out_.push_back({sheet_, package::a1_cell_text(row, ca.column), std::move(before),
                            std::move(after), kind});
        };
        auto decoded = [](std::optional<std::string_view> text, Side& side) {
            return text ? std::optional(package::decode_xml_text(*text, side.scratch))
                        : std::nullopt;
        };
        if (ca.formula || cb.formula) {
            const auto fa = decoded(ca.formula, a);
            const auto fb = decoded(cb.formula, b);
            if (fa != fb) return record(DiffKind::FormulaChanged, owned(fa), owned(fb));
        }
        const auto va = cell_value(ca, a);
        const auto vb = cell_value(cb, b);
        if (va != vb) return record(DiffKind::ValueChanged, owned(va), owned(vb));
        if (ca.t != cb.t) return record(DiffKind::TypeChanged, owned(ca.t), owned(cb.t));
    }

    std::string sheet_;
    std::vector<CellChange>& out_;
};

}  // namespace

PackageResult<WorkbookDiff> diff_workbook_files(std::string_view a, std::string_view b) {
    WorkbookDiff diff;
    diff.parts = FEAT_TRY(diff_part_lists(a, b));
    if (diff.parts.empty()) {
        diff.identical = true;
        return diff;
    }
    // Every read of a side counts against what that package can inflate to.
    package::InflateBudget budget_a(a), budget_b(b);
    const std::string strings_a = FEAT_TRY(shared_strings_path(a, budget_a));
    const std::string strings_b = FEAT_TRY(shared_strings_path(b, budget_b));
    const auto sheets = FEAT_TRY(sheets_to_compare(a, diff.parts, strings_a, strings_b));
    if (!sheets.empty()) {
        const SheetNames names = FEAT_TRY(read_sheet_names(a, budget_a));
        Side side_a{a, FEAT_TRY(read_shared_strings(a, strings_a, budget_a)), {}};
        Side side_b{b, FEAT_TRY(read_shared_strings(b, strings_b, budget_b)), {}};
        for (const std::string& path : sheets) {
            const std::string* named = names.find(path);
            SheetDiff sheet(named ? *named : fallback_sheet_name(path), diff.cells);
            auto part_a = FEAT_TRY(package::read_entry(a, path, budget_a));
            auto part_b = FEAT_TRY(package::read_entry(b, path, budget_b));
            if (part_a && part_b) {
                FEAT_CHECK(sheet.merge(*part_a, *part_b, side_a, side_b));
            } else if (part_b) {
                FEAT_CHECK(sheet.one_sided_sheet(*part_b, DiffKind::Added, side_b));
            } else if (part_a) {
                FEAT_CHECK(sheet.one_sided_sheet(*part_a, DiffKind::Removed, side_a));
            }
        }
    }
    diff.identical = diff.parts.empty() && diff.cells.empty();
    return diff;
}

}  // namespace belvo::features

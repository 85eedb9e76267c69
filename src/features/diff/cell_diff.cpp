// The cell diff of two packages: the worksheets whose parts differ, compared row by row.
#include "features/diff/cell_diff.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/utf8.hpp"
#include "features/diff/sheet_cells.hpp"
#include "features/result.hpp"
#include "package/decode/xml.hpp"
#include "package/inflate_budget.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/worksheets.hpp"
#include "package/zipmin.hpp"

namespace belvo::features {

namespace {

using package::PackageError;
using package::PackageResult;

// One package as the diff reads it: its bytes, its shared strings, and a scratch buffer for
// entity decoding that every decode of this side reuses.
struct Side {
    std::string_view archive;
    package::SharedStrings shared;
    std::string scratch;
};

// The shared-strings part the workbook's relationships name, else the usual one.
std::string shared_strings_path(const std::optional<std::string>& rels) {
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

// The worksheet parts to compare, by part path, with the names workbook `a` gives them: those
// among the parts the part diff flags, and, when either side's shared-string table changed,
// every worksheet part of `a` as well, since a cell can change its text without a byte of its
// sheet changing.
PackageResult<std::vector<package::WorksheetPart>> sheets_to_compare(
    std::string_view a, const std::optional<std::string>& rels_a,
    const std::vector<PartChange>& parts, std::string_view strings_a, std::string_view strings_b,
    package::InflateBudget& budget_a) {
    std::vector<std::string> changed;
    bool strings_changed = false;
    for (const PartChange& change : parts) {
        changed.push_back(change.name);
        strings_changed |= change.name == strings_a || change.name == strings_b;
    }
    if (strings_changed) {
        auto index = FEAT_TRY(package::index_entries(a));
        for (auto& entry : index.entries)
            changed.push_back(std::move(entry.name));
    }
    const auto workbook = FEAT_TRY(package::read_entry(a, package::kWorkbookPartPath, budget_a));
    auto sheets = package::list_worksheet_parts(workbook.value_or(""), rels_a.value_or(""), changed,
                                                package::WorksheetOrder::PartPath);
    // The workbook's own worksheets are compared only when they changed.
    const std::unordered_set<std::string_view> candidates(changed.begin(), changed.end());
    std::erase_if(sheets, [&](const package::WorksheetPart& sheet) {
        return !candidates.contains(sheet.path);
    });
    return sheets;
}

// A value as the diff compares it: a shared-string cell's text from its side's table (the
// raw index when it names no item), an inline string's decoded text, any other value
// entity-decoded.
std::optional<std::string_view> cell_value(const DiffCell& cell, Side& side) {
    if (!cell.value || cell.value_decoded) return cell.value;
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

    // The cells left in the row `reader` stands in.
    PackageResult<void> one_sided_row(DiffSheetReader& reader, std::uint32_t row, DiffKind kind,
                                      Side& side) {
        while (true) {
            const auto cell = FEAT_TRY(reader.next_cell());
            if (!cell) return {};
            one_sided(*cell, row, kind, side);
        }
    }

    PackageResult<void> one_sided_sheet(std::string_view part, DiffKind kind, Side& side) {
        auto reader = FEAT_TRY(DiffSheetReader::open(part));
        while (true) {
            const auto row = FEAT_TRY(reader.next_row());
            if (!row) return {};
            FEAT_CHECK(one_sided_row(reader, row->row, kind, side));
        }
    }

    PackageResult<void> merge(std::string_view part_a, std::string_view part_b, Side& a, Side& b) {
        auto reader_a = FEAT_TRY(DiffSheetReader::open(part_a));
        auto reader_b = FEAT_TRY(DiffSheetReader::open(part_b));
        auto row_a = FEAT_TRY(reader_a.next_row());
        auto row_b = FEAT_TRY(reader_b.next_row());
        while (row_a || row_b) {
            const bool take_b = !row_a || (row_b && row_b->row < row_a->row);
            const bool take_a = !row_b || (row_a && row_a->row < row_b->row);
            if (take_b) {
                FEAT_CHECK(one_sided_row(reader_b, row_b->row, DiffKind::Added, b));
            } else if (take_a) {
                FEAT_CHECK(one_sided_row(reader_a, row_a->row, DiffKind::Removed, a));
            } else {
                FEAT_CHECK(merge_rows(reader_a, reader_b, row_a->row, a, b));
            }
            if (!take_b) row_a = FEAT_TRY(reader_a.next_row());
            if (!take_a) row_b = FEAT_TRY(reader_b.next_row());
        }
        return {};
    }

  private:
    PackageResult<void> merge_rows(DiffSheetReader& ra, DiffSheetReader& rb, std::uint32_t row,
                                   Side& a, Side& b) {
        auto cell_a = FEAT_TRY(ra.next_cell());
        auto cell_b = FEAT_TRY(rb.next_cell());
        while (cell_a || cell_b) {
            const bool take_a = cell_a && (!cell_b || cell_a->column < cell_b->column);
            const bool take_b = cell_b && (!cell_a || cell_b->column < cell_a->column);
            if (take_a) {
                one_sided(*cell_a, row, DiffKind::Removed, a);
            } else if (take_b) {
                one_sided(*cell_b, row, DiffKind::Added, b);
            } else {
                compare(*cell_a, *cell_b, row, a, b);
            }
            if (!take_b) cell_a = FEAT_TRY(ra.next_cell());
            if (!take_a) cell_b = FEAT_TRY(rb.next_cell());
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
    const auto rels_a = FEAT_TRY(package::read_entry(a, package::kWorkbookRelsPath, budget_a));
    const auto rels_b = FEAT_TRY(package::read_entry(b, package::kWorkbookRelsPath, budget_b));
    const std::string strings_a = shared_strings_path(rels_a);
    const std::string strings_b = shared_strings_path(rels_b);
    const auto sheets =
        FEAT_TRY(sheets_to_compare(a, rels_a, diff.parts, strings_a, strings_b, budget_a));
    if (!sheets.empty()) {
        Side side_a{a, FEAT_TRY(read_shared_strings(a, strings_a, budget_a)), {}};
        Side side_b{b, FEAT_TRY(read_shared_strings(b, strings_b, budget_b)), {}};
        for (const package::WorksheetPart& sheet : sheets) {
            SheetDiff cells(sheet.name ? *sheet.name : package::worksheet_fallback_name(sheet.path),
                            diff.cells);
            auto part_a = FEAT_TRY(package::read_entry(a, sheet.path, budget_a));
            auto part_b = FEAT_TRY(package::read_entry(b, sheet.path, budget_b));
            if (part_a && part_b) {
                FEAT_CHECK(cells.merge(*part_a, *part_b, side_a, side_b));
            } else if (part_b) {
                FEAT_CHECK(cells.one_sided_sheet(*part_b, DiffKind::Added, side_b));
            } else if (part_a) {
                FEAT_CHECK(cells.one_sided_sheet(*part_a, DiffKind::Removed, side_a));
            }
        }
    }
    diff.identical = diff.parts.empty() && diff.cells.empty();
    return diff;
}

}  // namespace belvo::features

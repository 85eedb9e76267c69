// The cells of one workbook as the evaluator reads them during a recalculation: per sheet a
// vector sorted by (row, col) for binary searches and one-pass range reads, plus the values
// spilled by array formulas, which arrive after the build and live beside the sorted cells.
// Defined names that name a plain area of their own sheet resolve here, for the graph and the
// evaluator alike, so a name is read the same way it was ordered.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calc/eval.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::calc {

struct StoreCell {
    Value value;
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    bool is_formula = false;
};

struct UsedBounds {
    std::uint32_t min_row = 0;
    std::uint32_t max_row = 0;
    std::uint16_t min_col = 0;
    std::uint16_t max_col = 0;
};

struct SheetCells {
    std::vector<StoreCell> cells;  // ascending (row, col); equal positions keep input order
    std::map<std::uint64_t, Value> spilled;  // key (row << 16) | col
    std::optional<UsedBounds> bounds;
};

// The key under which sheet names are compared: one pair of enclosing quotes dropped, then
// full Unicode case folding, the rule by which the writer tells sheet names apart.
std::string fold_sheet_name(std::string_view name);

class SheetStore final : public EvalContext {
  public:
    explicit SheetStore(const write::WorkbookSpec& spec);

    std::optional<Value> cell_value(std::uint32_t sheet, std::uint32_t row,
                                    std::uint32_t col) const override;
    std::optional<std::uint32_t> sheet_index(std::string_view name) const override;
    EvalResult resolve_node(std::uint32_t sheet, const Expr& tree, NodeId node) const override;
    // Areas are read at their true positions; only the open far end of whole rows or columns
    // stops at the used area, so positions inside a result match the sheet's.
    EvalResult area_value(std::uint32_t sheet, const A1Area& area) const override;
    EvalResult range_values(std::uint32_t sheet, std::uint32_t first_row, std::uint32_t last_row,
                            std::uint16_t first_col, std::uint16_t last_col) const override;
    std::optional<bool> is_formula(std::uint32_t sheet, std::uint32_t row,
                                   std::uint32_t col) const override;
    std::optional<std::uint32_t> sheet_count() const override {
        return static_cast<std::uint32_t>(sheets_.size());
    }

    // The sheet and area a defined name stands for when it names a plain cell or range
    // (with or without '$') and nothing else: the name local to `sheet` first, then the
    // workbook's. `scope` given: only the name local to that sheet.
    struct NamedArea {
        std::uint32_t sheet;
        A1Area area;
    };
    std::optional<NamedArea> resolve_name(std::string_view name, std::uint32_t sheet,
                                          std::optional<std::string_view> scope) const;

    // Replaces the value of a formula cell; false (nothing changed) for any other position.
    bool set_value(std::uint32_t sheet, std::uint32_t row, std::uint16_t col, Value value);
    // A value spilled by an array formula; widens the sheet's used area.
    void add_spilled(std::uint32_t sheet, std::uint32_t row, std::uint16_t col, Value value);

    bool date1904() const { return date1904_; }
    const SheetCells& sheet(std::uint32_t i) const { return sheets_[i]; }

  private:
    const StoreCell* find(std::uint32_t sheet, std::uint32_t row, std::uint32_t col) const;
    const Value* spilled_at(std::uint32_t sheet, std::uint32_t row, std::uint32_t col) const;

    // Large areas read again and again (a column summed by every formula below it) are kept
    // as built, shared by every reader, until a value inside them changes.
    struct CachedArea {
        std::uint32_t sheet, first_row, last_row;
        std::uint16_t first_col, last_col;
        Value array;
    };
    void forget_areas_holding(std::uint32_t sheet, std::uint32_t row, std::uint16_t col);

    std::vector<SheetCells> sheets_;
    mutable std::vector<CachedArea> areas_;
    mutable std::size_t next_area_ = 0;
    std::unordered_map<std::string, std::uint32_t> sheet_names_;
    // Lowered name → refers-to text, one map per scope (index 0: workbook, i + 1: sheet i).
    std::vector<std::unordered_map<std::string, std::string>> names_;
    bool date1904_ = false;
};

}  // namespace belvo::calc

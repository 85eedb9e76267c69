// The cells of one workbook as the evaluator reads them during a recalculation. Per sheet,
// the cells of each column sit in one block ordered by row: a column filled from its first
// row on is indexed by the row alone, a sparse one through its sorted rows, so a single-cell
// read is a column find and an index, and a range read copies runs of values. Values spilled
// by array formulas arrive after the build and live beside the blocks. Defined names and
// table references resolve here, for the graph and the evaluator alike, so a name is read
// the same way it was ordered: a name of a plain area is that area, any other name's parsed
// formula is kept for the evaluator to compute where it is read.
//
// Work that many formulas repeat over the same cells is kept here and shared: large areas as
// read, the running totals of SUM over areas that start alike (SUM of A1:A10 and of A1:A11
// share the ten additions both direct sums make, in the same order), and value indexes for
// equality searches. Each is made on an area's second request, so areas read once cost
// nothing more. All of it relies on the recalculation's order: a formula reads an area only
// once every formula inside it has its final value, so what is kept stays true; a spilled
// value, which no formula's order covers, drops it.
//
// Threads: reads may run on several threads at once (the kept work is guarded by a lock);
// `set_value` may run beside reads of other cells (no formula of a recalculation level reads
// another's cell); `add_spilled` runs alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calc/defined_names.hpp"
#include "calc/eval.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::calc {

struct CellKey {
    std::uint32_t sheet = 0;
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    auto operator<=>(const CellKey&) const = default;
};

struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const noexcept {
        const std::uint64_t a = (std::uint64_t{k.row} << 16) | k.col;
        return std::hash<std::uint64_t>{}(a ^ (std::uint64_t{k.sheet} * 0x9E3779B97F4A7C15ull));
    }
};

// A formula cell as the store meets it while reading a sheet: its record and position.
struct FormulaCell {
    const write::cell::Formula* formula;
    CellKey key;
};

// The store reads each sheet in chunks of this many rows.
inline constexpr std::size_t kStoreChunkRows = 4096;

struct UsedBounds {
    std::uint32_t min_row = 0;
    std::uint32_t max_row = 0;
    std::uint16_t min_col = 0;
    std::uint16_t max_col = 0;
};

// The cells of one column. Dense: `rows` is empty and values[i] is row first_row + i (rows
// between cells hold Empty, which reads as no cell). Sparse: rows[i] is the row of values[i].
struct ColumnBlock {
    std::uint16_t col = 0;
    std::uint32_t first_row = 0;
    std::vector<std::uint32_t> rows;
    std::vector<Value> values;
    std::vector<std::uint8_t> formula;  // 1 where the cell holds a formula

    static constexpr std::size_t kNoSlot = SIZE_MAX;
    // The index of the cell at `row`, or kNoSlot. A plain index rather than an optional: every
    // read and write of a cell asks, and an optional returned through memory costs a stall.
    std::size_t slot_index(std::uint32_t row) const {
        if (!rows.empty()) return sparse_slot(row);
        if (row < first_row || row - first_row >= values.size()) return kNoSlot;
        return row - first_row;
    }
    std::size_t sparse_slot(std::uint32_t row) const;
};

struct SheetCells {
    std::vector<ColumnBlock> columns;        // ascending column
    std::vector<std::uint32_t> block_of;     // by column up to the last: its block, or none
    std::map<std::uint64_t, Value> spilled;  // key (row << 16) | col
    std::optional<UsedBounds> bounds;
};

// The key under which sheet names are compared: one pair of enclosing quotes dropped, then
// full Unicode case folding, the rule by which the writer tells sheet names apart.
std::string fold_sheet_name(std::string_view name);

class SheetStore final : public EvalContext {
  public:
    // `share_work` false: nothing is kept between reads, every read walks the cells.
    // `parallel`: large sheets are read into their blocks on the worker pool.
    // `formulas`, when given, gets the formula cells met (those whose 1-based column is at
    // most 65,536), a list for each chunk of kStoreChunkRows rows of each sheet in turn, each
    // in the order of the spec's rows and cells: what the graph would walk the rows again for.
    explicit SheetStore(const write::WorkbookSpec& spec, bool share_work = true,
                        bool parallel = false,
                        std::vector<std::vector<FormulaCell>>* formulas = nullptr);
    SheetStore(SheetStore&&) noexcept;
    SheetStore& operator=(SheetStore&&) noexcept;
    ~SheetStore() override;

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
    std::optional<Expected<double, ErrorKind>> reference_sum(std::uint32_t sheet, const Expr& tree,
                                                             NodeId node) const override;
    std::shared_ptr<const ValueIndex> value_index(std::uint32_t sheet, const Expr& tree,
                                                  NodeId node, IndexedPart part) const override;
    std::optional<NamedPlace> name_place(std::uint32_t sheet, const NameRef& name) const override;
    std::optional<NamedFormula> name_formula(std::uint32_t sheet,
                                             const NameRef& name) const override;
    Expected<NamedPlace, ErrorKind> table_place(std::uint32_t sheet, std::uint32_t row,
                                                std::uint32_t col,
                                                const StructuredRef& ref) const override;

    // The sheet and area a defined name stands for when it names a plain cell or range
    // (with or without '$') and nothing else, found as DefinedNames finds it: the name local
    // to `sheet` first, then the workbook's. `scope` given: only the name local to that sheet.
    struct NamedArea {
        std::uint32_t sheet;
        A1Area area;
    };
    std::optional<NamedArea> resolve_name(std::string_view name, std::uint32_t sheet,
                                          std::optional<std::string_view> scope) const;
    // The formula a defined name stands for where it names no plain area, found as
    // resolve_name finds a name, with the sheet its references without a sheet are on; none
    // for a name nothing defines and one whose text does not parse.
    struct NamedTree {
        const Expr* tree;
        std::uint32_t sheet;
    };
    std::optional<NamedTree> resolve_formula(std::string_view name, std::uint32_t sheet,
                                             std::optional<std::string_view> scope) const;
    // Every area a table reference of a formula on `sheet` may name, in whichever row it is
    // read (a reference without a table's name: in each table of the sheet that has its
    // columns); empty where none does.
    std::vector<NamedArea> table_areas(std::uint32_t sheet, const StructuredRef& ref) const;

    // Replaces the value of a formula cell; false (nothing changed) for any other position.
    bool set_value(std::uint32_t sheet, std::uint32_t row, std::uint16_t col, Value value) {
        ColumnBlock* block = column(sheet, col);
        if (block == nullptr) return false;
        const std::size_t at = block->slot_index(row);
        if (at == ColumnBlock::kNoSlot || block->formula[at] == 0) return false;
        block->values[at] = std::move(value);
        return true;
    }
    // A value spilled by an array formula; widens the sheet's used area.
    void add_spilled(std::uint32_t sheet, std::uint32_t row, std::uint16_t col, Value value);
    bool has_spilled(std::uint32_t sheet, std::uint32_t row, std::uint16_t col) const;
    // The value held at a position, stored or spilled; null where there is none (an Empty
    // stored reads as none too). What a single-cell reference reads, without a copy.
    const Value* value_at(std::uint32_t sheet, std::uint32_t row, std::uint32_t col) const {
        if (const ColumnBlock* block = column(sheet, col))
            if (const std::size_t at = block->slot_index(row);
                at != ColumnBlock::kNoSlot && !block->values[at].is_empty())
                return &block->values[at];
        // A stored cell never shares its position with a spilled value.
        if (sheet >= sheets_.size() || sheets_[sheet].spilled.empty()) return nullptr;
        return spilled_at(sheet, row, col);
    }

    bool date1904() const { return date1904_; }

  private:
    struct Rect {
        std::uint32_t sheet, first_row, last_row;
        std::uint16_t first_col, last_col;
        std::uint64_t cells() const {
            return (std::uint64_t{last_row} - first_row + 1) * (last_col - first_col + 1);
        }
    };
    // A defined name's refers-to text read once: the area it names, on its own sheet or
    // (`local`) on the asking formula's.
    struct NamedTarget {
        bool local = false;
        std::uint32_t sheet = 0;
        A1Area area;
    };
    struct Kept;
    // A workbook's table, on its sheet.
    struct KnownTable {
        std::uint32_t sheet;
        package::TableDef def;
    };
    // The definition `name` has read from `sheet` (`scope` given: only that sheet's own), with
    // the sheet its references without a sheet are on.
    std::optional<std::pair<std::size_t, std::uint32_t>> find_name(
        std::string_view name, std::uint32_t sheet, std::optional<std::string_view> scope) const;
    const KnownTable* table_named(std::string_view name) const;

    const ColumnBlock* column(std::uint32_t sheet, std::uint32_t col) const {
        if (sheet >= sheets_.size()) return nullptr;
        const SheetCells& s = sheets_[sheet];
        if (col >= s.block_of.size() || s.block_of[col] == UINT32_MAX) return nullptr;
        return &s.columns[s.block_of[col]];
    }
    ColumnBlock* column(std::uint32_t sheet, std::uint32_t col) {
        if (sheet >= sheets_.size()) return nullptr;
        SheetCells& s = sheets_[sheet];
        if (col >= s.block_of.size() || s.block_of[col] == UINT32_MAX) return nullptr;
        return &s.columns[s.block_of[col]];
    }
    const Value* spilled_at(std::uint32_t sheet, std::uint32_t row, std::uint32_t col) const;
    // The area a Ref node reads, as resolve_node and area_value find it; none for a single
    // cell and for whatever they refuse.
    std::optional<Rect> area_of(std::uint32_t sheet, const Expr& tree, NodeId node) const;
    EvalResult read_rect(const Rect& r) const;
    // Adds the numbers of row `row`, columns first..last, to `total`; an Error's kind ends it.
    std::optional<ErrorKind> fold_row(std::uint32_t sheet, std::uint32_t row,
                                      std::uint16_t first_col, std::uint16_t last_col,
                                      double& total) const;

    std::vector<SheetCells> sheets_;
    std::unordered_map<std::string, std::uint32_t> sheet_names_;
    std::vector<std::string> sheet_keys_;  // by index: the key sheet_names_ holds it under
    DefinedNames names_;
    // What each definition of names_ names, by its position: a plain area, else its parsed
    // formula (null for one that does not parse).
    std::vector<std::optional<NamedTarget>> targets_;
    std::vector<std::unique_ptr<Expr>> formulas_;
    std::vector<KnownTable> tables_;
    bool date1904_ = false;
    std::unique_ptr<Kept> kept_;  // null when nothing is shared
};

}  // namespace belvo::calc

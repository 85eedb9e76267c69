// The sorted cells of each sheet, their range reads, spills and defined names.
#include "calc/store/sheet_store.hpp"

#include <algorithm>

#include "base/calendar.hpp"
#include "base/grid.hpp"
#include "base/text.hpp"
#include "calc/parser.hpp"

namespace belvo::calc {

namespace {

constexpr std::uint64_t kCachedAreaCells = 1024;
constexpr std::size_t kCachedAreas = 16;

std::uint64_t spill_key(std::uint32_t row, std::uint32_t col) {
    return (static_cast<std::uint64_t>(row) << 16) | col;
}

// The value a cell input shows to formulas; none for inputs that hold no value. A date is
// the serial of the workbook's date system, as the functions read it and as it is written.
std::optional<Value> input_value(const write::CellInput& input, calendar::DateSystem dates) {
    using namespace write::cell;
    if (const auto* n = std::get_if<Number>(&input)) return Value::number(n->value);
    if (const auto* b = std::get_if<Bool>(&input)) return Value::boolean(b->value != 0);
    if (const auto* e = std::get_if<Error>(&input)) return Value::error(e->kind);
    if (const auto* t = std::get_if<Text>(&input)) return Value::text(t->text.view());
    if (const auto* d = std::get_if<DateSerial>(&input))
        return Value::number(calendar::rebase_serial_1900(d->serial, dates));
    if (const auto* f = write::formula_if(&input)) {
        const auto& c = f->cached;
        switch (c.kind) {
            case write::FormulaCache::Number:
                return Value::number(c.number);
            case write::FormulaCache::Bool:
                return Value::boolean(c.flag != 0);
            case write::FormulaCache::Error:
                return Value::error(c.error);
            case write::FormulaCache::Text:
                return Value::text(c.text);
            default:
                return Value();
        }
    }
    return std::nullopt;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool key_less(const StoreCell& c, std::uint32_t row, std::uint32_t col) {
    return c.row < row || (c.row == row && c.col < col);
}

}  // namespace

std::string fold_sheet_name(std::string_view name) {
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
        name = name.substr(1, name.size() - 2);
    return fold_case(name);
}

SheetStore::SheetStore(const write::WorkbookSpec& spec) : date1904_(spec.date1904) {
    sheets_.resize(spec.sheets.size());
    names_.resize(spec.sheets.size() + 1);
    const calendar::DateSystem dates = calendar::date_system(spec.date1904);
    for (std::uint32_t i = 0; i < spec.sheets.size(); ++i) {
        SheetCells& out = sheets_[i];
        for (const auto& row : spec.sheets[i].rows) {
            const std::uint32_t r = row.row == 0 ? 0 : row.row - 1;
            for (const auto& cell : row.cells) {
                const std::uint32_t c = cell.col == 0 ? 0 : cell.col - 1;
                if (c > 65535) continue;
                auto value = input_value(cell.value, dates);
                if (!value) continue;
                out.cells.push_back(StoreCell{std::move(*value), r, static_cast<std::uint16_t>(c),
                                              write::formula_if(&cell.value) != nullptr});
            }
        }
        std::ranges::stable_sort(out.cells, [](const StoreCell& a, const StoreCell& b) {
            return key_less(a, b.row, b.col);
        });
        if (!out.cells.empty()) {
            UsedBounds b{out.cells.front().row, out.cells.back().row, 65535, 0};
            for (const auto& c : out.cells) {
                b.min_col = std::min(b.min_col, c.col);
                b.max_col = std::max(b.max_col, c.col);
            }
            out.bounds = b;
        }
        sheet_names_.insert_or_assign(fold_sheet_name(spec.sheets[i].name), i);
    }
    for (const auto& name : spec.defined_names) {
        const std::size_t scope = name.scope ? std::size_t{*name.scope} + 1 : 0;
        if (scope >= names_.size()) continue;
        names_[scope].insert_or_assign(lowered(name.name), name.value);
    }
}

const StoreCell* SheetStore::find(std::uint32_t sheet, std::uint32_t row, std::uint32_t col) const {
    if (sheet >= sheets_.size() || col > 65535) return nullptr;
    const auto& cells = sheets_[sheet].cells;
    // The last cell at or before the key: of two inputs at one position, the later.
    auto it = std::partition_point(cells.begin(), cells.end(), [&](const StoreCell& c) {
        return c.row < row || (c.row == row && c.col <= col);
    });
    if (it == cells.begin()) return nullptr;
    --it;
    if (it->row != row || it->col != col) return nullptr;
    return &*it;
}

const Value* SheetStore::spilled_at(std::uint32_t sheet, std::uint32_t row,
                                    std::uint32_t col) const {
    if (sheet >= sheets_.size() || sheets_[sheet].spilled.empty()) return nullptr;
    const auto& spilled = sheets_[sheet].spilled;
    const auto it = spilled.find(spill_key(row, col));
    return it == spilled.end() ? nullptr : &it->second;
}

std::optional<Value> SheetStore::cell_value(std::uint32_t sheet, std::uint32_t row,
                                            std::uint32_t col) const {
    if (const StoreCell* c = find(sheet, row, col))
        return c->value.is_empty() ? std::nullopt : std::optional<Value>(c->value);
    if (const Value* v = spilled_at(sheet, row, col)) return *v;
    return std::nullopt;
}

std::optional<std::uint32_t> SheetStore::sheet_index(std::string_view name) const {
    const auto it = sheet_names_.find(fold_sheet_name(name));
    if (it == sheet_names_.end()) return std::nullopt;
    return it->second;
}

std::optional<bool> SheetStore::is_formula(std::uint32_t sheet, std::uint32_t row,
                                           std::uint32_t col) const {
    if (sheet >= sheets_.size()) return std::nullopt;
    const StoreCell* c = find(sheet, row, col);
    return c != nullptr && c->is_formula;
}

std::optional<SheetStore::NamedArea> SheetStore::resolve_name(
    std::string_view name, std::uint32_t sheet, std::optional<std::string_view> scope) const {
    const std::string key = lowered(name);
    const std::string* refers = nullptr;
    std::uint32_t home = sheet;
    if (scope) {
        const auto s = sheet_index(*scope);
        if (!s) return std::nullopt;
        home = *s;
        const auto it = names_[home + 1].find(key);
        if (it != names_[home + 1].end()) refers = &it->second;
    } else {
        if (sheet + 1 < names_.size()) {
            const auto it = names_[sheet + 1].find(key);
            if (it != names_[sheet + 1].end()) refers = &it->second;
        }
        if (refers == nullptr) {
            const auto it = names_[0].find(key);
            if (it != names_[0].end()) refers = &it->second;
        }
    }
    if (refers == nullptr) return std::nullopt;
    std::string_view text = trim_white_space(*refers);
    if (!text.empty() && text.front() == '=') text.remove_prefix(1);
    text = trim_white_space(text);
    if (text.empty()) return std::nullopt;
    auto tree = parse_formula(text);
    if (!tree || tree->size() == 0) return std::nullopt;
    const ExprNode& root = tree->node(tree->root());
    if (root.kind != ExprKind::Ref) return std::nullopt;
    const Reference& ref = tree->reference(root);
    if (const auto* local = std::get_if<LocalAreaRef>(&ref)) return NamedArea{home, local->area};
    if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
        const auto s = sheet_index(other->sheet);
        if (!s) return std::nullopt;
        return NamedArea{*s, other->area};
    }
    return std::nullopt;
}

EvalResult SheetStore::resolve_node(std::uint32_t sheet, const Expr& tree, NodeId node) const {
    const ExprNode& n = tree.node(node);
    if (n.kind != ExprKind::Ref) return std::unexpected(ErrorKind::Name);
    const Reference& ref = tree.reference(n);
    if (const auto* local = std::get_if<LocalAreaRef>(&ref)) return area_value(sheet, local->area);
    if (const auto* named = std::get_if<SheetAreaRef>(&ref)) {
        const auto s = sheet_index(named->sheet);
        if (!s) return std::unexpected(ErrorKind::Ref);
        return area_value(*s, named->area);
    }
    if (const auto* name = std::get_if<NameRef>(&ref)) {
        const auto found = resolve_name(
            name->name, sheet,
            name->scope ? std::optional<std::string_view>(*name->scope) : std::nullopt);
        if (!found) return std::unexpected(ErrorKind::Name);
        return area_value(found->sheet, found->area);
    }
    return std::unexpected(ErrorKind::Ref);
}

EvalResult SheetStore::area_value(std::uint32_t sheet, const A1Area& area) const {
    if (const auto* cell = std::get_if<A1Cell>(&area))
        return cell_value(sheet, cell->row, cell->col).value_or(Value());
    if (sheet >= sheets_.size()) return std::unexpected(ErrorKind::Ref);
    const auto& bounds = sheets_[sheet].bounds;
    if (const auto* range = std::get_if<A1Range>(&area)) {
        if (range->last.row < range->first.row || range->last.col < range->first.col)
            return std::unexpected(ErrorKind::Value);
        return range_values(sheet, range->first.row, range->last.row,
                            static_cast<std::uint16_t>(range->first.col),
                            static_cast<std::uint16_t>(range->last.col));
    }
    // The open end stops at the used area but never before the reference's own start.
    if (const auto* rows = std::get_if<A1Rows>(&area)) {
        if (rows->last < rows->first) return std::unexpected(ErrorKind::Value);
        const std::uint16_t last_col = bounds ? bounds->max_col : 0;
        return range_values(sheet, rows->first, rows->last, 0, last_col);
    }
    const auto& cols = std::get<A1Columns>(area);
    if (cols.last < cols.first) return std::unexpected(ErrorKind::Value);
    const std::uint32_t last_row = bounds ? bounds->max_row : 0;
    return range_values(sheet, 0, last_row, cols.first, cols.last);
}

EvalResult SheetStore::range_values(std::uint32_t sheet, std::uint32_t first_row,
                                    std::uint32_t last_row, std::uint16_t first_col,
                                    std::uint16_t last_col) const {
    if (last_row < first_row || last_col < first_col) return std::unexpected(ErrorKind::Value);
    const std::uint64_t rows = std::uint64_t{last_row} - first_row + 1;
    const std::uint64_t cols = std::uint64_t{last_col} - first_col + 1;
    if (rows * cols > kMaxArrayElements) return std::unexpected(ErrorKind::Value);
    const bool cacheable = rows * cols >= kCachedAreaCells;
    if (cacheable)
        for (const CachedArea& a : areas_)
            if (a.sheet == sheet && a.first_row == first_row && a.last_row == last_row &&
                a.first_col == first_col && a.last_col == last_col)
                return a.array;
    std::vector<Value> values(rows * cols);
    if (sheet < sheets_.size()) {
        const SheetCells& s = sheets_[sheet];
        auto it = std::partition_point(s.cells.begin(), s.cells.end(), [&](const StoreCell& c) {
            return key_less(c, first_row, first_col);
        });
        for (; it != s.cells.end() && it->row <= last_row; ++it) {
            if (it->col < first_col || it->col > last_col) continue;
            // Of two inputs at one position the later wins, as in a single-cell read.
            values[(it->row - first_row) * cols + (it->col - first_col)] = it->value;
        }
        if (!s.spilled.empty()) {
            for (std::uint32_t r = first_row; r <= last_row; ++r) {
                auto sp = s.spilled.lower_bound(spill_key(r, first_col));
                for (; sp != s.spilled.end() && sp->first <= spill_key(r, last_col); ++sp)
                    values[(r - first_row) * cols + ((sp->first & 0xFFFF) - first_col)] =
                        sp->second;
                if (sp == s.spilled.end()) break;
            }
        }
    }
    Value array = make_array_value(array_from_values(
        static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols), std::move(values)));
    if (cacheable) {
        CachedArea entry{sheet, first_row, last_row, first_col, last_col, array};
        if (areas_.size() < kCachedAreas) {
            areas_.push_back(std::move(entry));
        } else {
            areas_[next_area_] = std::move(entry);
            next_area_ = (next_area_ + 1) % kCachedAreas;
        }
    }
    return array;
}

void SheetStore::forget_areas_holding(std::uint32_t sheet, std::uint32_t row, std::uint16_t col) {
    std::erase_if(areas_, [&](const CachedArea& a) {
        return a.sheet == sheet && row >= a.first_row && row <= a.last_row && col >= a.first_col &&
               col <= a.last_col;
    });
    if (next_area_ >= areas_.size()) next_area_ = 0;
}

bool SheetStore::set_value(std::uint32_t sheet, std::uint32_t row, std::uint16_t col, Value value) {
    auto* c = const_cast<StoreCell*>(find(sheet, row, col));
    if (c == nullptr || !c->is_formula) return false;
    c->value = std::move(value);
    if (!areas_.empty()) forget_areas_holding(sheet, row, col);
    return true;
}

void SheetStore::add_spilled(std::uint32_t sheet, std::uint32_t row, std::uint16_t col,
                             Value value) {
    if (sheet >= sheets_.size()) return;
    SheetCells& s = sheets_[sheet];
    s.spilled.insert_or_assign(spill_key(row, col), std::move(value));
    if (!areas_.empty()) forget_areas_holding(sheet, row, col);
    if (!s.bounds) {
        s.bounds = UsedBounds{row, row, col, col};
        return;
    }
    s.bounds->min_row = std::min(s.bounds->min_row, row);
    s.bounds->max_row = std::max(s.bounds->max_row, row);
    s.bounds->min_col = std::min(s.bounds->min_col, col);
    s.bounds->max_col = std::max(s.bounds->max_col, col);
}

}  // namespace belvo::calc

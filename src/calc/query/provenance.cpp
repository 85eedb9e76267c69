// A workbook file's formula graph loaded for one query, and the query answered on it.
#include "calc/query/provenance.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <queue>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "calc/parser.hpp"
#include "package/file_read.hpp"
#include "package/formula/ref_walk.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_text.hpp"
#include "package/structural/minimal_open.hpp"
#include "package/zipmin.hpp"
#include "write/scanner/sheet_scanner.hpp"

namespace belvo::calc {

namespace {

const std::vector<CellKey> kNone;

const std::vector<CellKey>& list_of(
    const std::unordered_map<CellKey, std::vector<CellKey>, CellKeyHash>& map, const CellKey& key) {
    const auto it = map.find(key);
    return it == map.end() ? kNone : it->second;
}

// Every cell reachable from `start` through `map`, each expanded once.
void walk(const std::unordered_map<CellKey, std::vector<CellKey>, CellKeyHash>& map,
          std::vector<CellKey> stack, std::unordered_set<CellKey, CellKeyHash>& visited) {
    while (!stack.empty()) {
        const CellKey k = stack.back();
        stack.pop_back();
        if (!visited.insert(k).second) continue;
        const auto& next = list_of(map, k);
        stack.insert(stack.end(), next.begin(), next.end());
    }
}

}  // namespace

Provenance build_provenance(const DependencyGraph& g) {
    Provenance p;
    p.precedents.reserve(g.nodes.size());
    for (FormulaId id = 0; id < g.nodes.size(); ++id) {
        auto& list = p.precedents[g.nodes[id].key];
        for (const FormulaId q : g.precedents(id))
            list.push_back(g.nodes[q].key);
    }
    for (const auto& [cell, list] : p.precedents)
        for (const CellKey& q : list)
            p.dependents[q].push_back(cell);
    for (auto& [cell, list] : p.dependents)
        std::ranges::sort(list);
    // Kahn's order, smallest ready cell first, so the order does not depend on the maps.
    std::unordered_map<CellKey, std::size_t, CellKeyHash> remaining;
    std::priority_queue<CellKey, std::vector<CellKey>, std::greater<>> ready;
    for (const auto& [cell, list] : p.precedents) {
        remaining[cell] = list.size();
        if (list.empty()) ready.push(cell);
    }
    while (!ready.empty()) {
        const CellKey cell = ready.top();
        ready.pop();
        p.order.push_back(cell);
        for (const CellKey& d : list_of(p.dependents, cell))
            if (--remaining[d] == 0) ready.push(d);
    }
    std::vector<CellKey> held;
    for (const auto& [cell, count] : remaining)
        if (count > 0) held.push_back(cell);
    std::ranges::sort(held);
    p.order.insert(p.order.end(), held.begin(), held.end());
    return p;
}

std::vector<CellKey> run_query(const Provenance& p, std::span<const CellKey> seeds,
                               QueryMode mode) {
    std::vector<CellKey> out;
    switch (mode) {
        case QueryMode::Precedents:
        case QueryMode::Dependents: {
            const auto& map = mode == QueryMode::Precedents ? p.precedents : p.dependents;
            for (const CellKey& seed : seeds) {
                const auto& list = list_of(map, seed);
                out.insert(out.end(), list.begin(), list.end());
            }
            break;
        }
        case QueryMode::PrecedentsDeep:
        case QueryMode::DependentsDeep: {
            const auto& map = mode == QueryMode::PrecedentsDeep ? p.precedents : p.dependents;
            // One walk per seed: a seed is in its own answer only when a cycle leads back.
            for (const CellKey& seed : seeds) {
                std::unordered_set<CellKey, CellKeyHash> visited;
                walk(map, list_of(map, seed), visited);
                out.insert(out.end(), visited.begin(), visited.end());
            }
            break;
        }
        case QueryMode::Impact: {
            std::vector<CellKey> stack;
            for (const CellKey& seed : seeds) {
                const auto& list = list_of(p.dependents, seed);
                stack.insert(stack.end(), list.begin(), list.end());
            }
            std::unordered_set<CellKey, CellKeyHash> visited;
            walk(p.dependents, std::move(stack), visited);
            for (const CellKey& cell : p.order)
                if (visited.contains(cell)) out.push_back(cell);
            break;
        }
        default:
            for (const auto& [cell, list] : p.precedents)
                if (list.empty()) out.push_back(cell);
            break;
    }
    std::ranges::sort(out);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace {

// Only formulas are nodes of the graph and nothing in it reads a value: the scan keeps formula
// cells alone, and what a shared formula without its master leaves, and each formula's cached
// result, is dropped as soon as its sheet is read, so that what is held follows the formulas
// rather than the sheets.
void keep_formulas(write::SheetSpec& sheet) {
    for (write::RowSpec& row : sheet.rows) {
        std::erase_if(row.cells, [](const write::SheetCell& cell) {
            return write::formula_if(&cell.value) == nullptr;
        });
        for (write::SheetCell& cell : row.cells) {
            cell.pending_style.reset();
            std::string().swap(write::formula_if(&cell.value)->cached.text);
        }
        row.cells.shrink_to_fit();
    }
    std::erase_if(sheet.rows, [](const write::RowSpec& row) { return row.cells.empty(); });
    sheet.rows.shrink_to_fit();
}

// How far the moving parts of a formula's references reach from its cell (1-based rows and
// columns), and whether whole rows or columns move with it, so that a member of its group is
// known to read as its master's tree moved without making its text: on the grid, and along an
// axis that no whole row or column moves on (a moved tree keeps those where they are, the
// translation moves them).
struct Reach {
    std::int64_t lo_row = INT64_MAX, hi_row = INT64_MIN;
    std::int64_t lo_col = INT64_MAX, hi_col = INT64_MIN;
    bool whole_rows = false, whole_cols = false;

    bool moves_as_tree(std::int64_t dr, std::int64_t dc) const {
        if ((whole_rows && dr != 0) || (whole_cols && dc != 0)) return false;
        return (lo_row > hi_row || (lo_row + dr >= 1 && hi_row + dr <= kMaxRows)) &&
               (lo_col > hi_col || (lo_col + dc >= 1 && hi_col + dc <= kMaxCols));
    }
};

// Text that is no formula has no reach: its members fail to parse as it does.
Reach reach_of(std::string_view text) {
    if (text.starts_with('=')) text.remove_prefix(1);
    Reach reach;
    const auto note = [&](const package::A1Side& s) {
        if (s.shape == package::A1Shape::Row && !s.row_absolute) reach.whole_rows = true;
        if (s.shape == package::A1Shape::Column && !s.col_absolute) reach.whole_cols = true;
        if (s.shape != package::A1Shape::Column && !s.row_absolute) {
            reach.lo_row = std::min<std::int64_t>(reach.lo_row, s.row);
            reach.hi_row = std::max<std::int64_t>(reach.hi_row, s.row);
        }
        if (s.shape != package::A1Shape::Row && !s.col_absolute) {
            reach.lo_col = std::min<std::int64_t>(reach.lo_col, s.col);
            reach.hi_col = std::max<std::int64_t>(reach.hi_col, s.col);
        }
    };
    const auto read = package::for_each_area(text, [&](const package::RefArea& area) {
        note(area.first.side);
        if (area.is_range()) note(area.last.side);
    });
    if (!read) return Reach{};
    return reach;
}

// The members of the sheet's shared formulas by cell. A member whose tree is not its master's
// moved (a reference would leave the grid, where its text holds #REF!, or whole rows or
// columns move) has its text made.
SharedMembers list_members(write::SheetSpec& sheet, write::SharedFormulaCells shared,
                           std::uint32_t sheet_number) {
    SharedMembers listed;
    listed.cells.reserve(shared.cells.size());
    std::unordered_map<std::uint32_t, Reach> reaches;
    for (const write::SharedFormulaCell& c : shared.cells) {
        const write::RowSpec& row = sheet.rows[c.row_record];
        write::SheetCell& cell = sheet.rows[c.row_record].cells[c.cell];
        const auto* master = shared.texts.master(c.group);
        auto [reach, fresh] = reaches.try_emplace(c.group);
        if (fresh) reach->second = reach_of(master->text);
        if (!reach->second.moves_as_tree(std::int64_t{row.row} - master->row,
                                         std::int64_t{cell.col} - master->col)) {
            write::formula_if(&cell.value)->text =
                shared.texts.member_text(c.group, row.row, cell.col).value_or("");
            continue;
        }
        listed.cells.emplace_back(
            CellKey{sheet_number, row.row - 1, static_cast<std::uint16_t>(cell.col - 1)}, c.group);
    }
    listed.texts = std::move(shared.texts);
    return listed;
}

std::uint64_t area_hash(const SpanTemplate& t) {
    std::uint64_t h = (std::uint64_t{t.sheet_first} << 33) ^ (std::uint64_t{t.sheet_last} << 1) ^
                      std::uint64_t{t.fixed} ^ (std::uint64_t{t.area.index()} << 60);
    const auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0x9E3779B97F4A7C15ull; };
    const auto cell = [&](const A1Cell& c) {
        mix(std::uint64_t{c.row} << 32 | c.col);
        mix(std::uint64_t{c.row_absolute} << 1 | c.col_absolute);
    };
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A1Cell>) {
                cell(a);
            } else if constexpr (std::is_same_v<T, A1Range>) {
                cell(a.first);
                cell(a.last);
            } else {
                mix(std::uint64_t{a.first} << 32 | a.last);
            }
        },
        t.area);
    return h;
}

// The areas from `from` on, each kept once: a formula naming one cell a thousand times reads
// it once, and each of its members looks for it once.
void keep_each_area_once(std::vector<SpanTemplate>& spans, std::size_t from) {
    std::unordered_multimap<std::uint64_t, std::size_t> seen;
    std::size_t kept = from;
    for (std::size_t i = from; i < spans.size(); ++i) {
        const std::uint64_t h = area_hash(spans[i]);
        const auto [first, last] = seen.equal_range(h);
        const bool again = std::any_of(first, last, [&](const auto& k) {
            const SpanTemplate& t = spans[k.second];
            return t.sheet_first == spans[i].sheet_first && t.sheet_last == spans[i].sheet_last &&
                   t.fixed == spans[i].fixed && t.area == spans[i].area;
        });
        if (again) continue;
        spans[kept] = spans[i];
        seen.emplace(h, kept++);
    }
    spans.resize(kept);
}

// The shape of a group's master text parsed at the master's cell, added to the graph; none
// when the text does not parse.
ShapeId add_master_shape(DependencyGraph& g, const SheetStore& store, std::uint32_t sheet,
                         const package::SharedFormulaTexts::Master& master) {
    auto tree = parse_formula(master.text);
    if (!tree) return kNoShape;
    FormulaShape shape;
    shape.tree = std::move(*tree);
    shape.sheet = sheet;
    shape.row = master.row - 1;
    shape.col = static_cast<std::uint16_t>(master.col - 1);
    shape.moves = shape.tree.has_moving_references();
    shape.span_first = static_cast<std::uint32_t>(g.span_templates.size());
    shape.opaque = collect_expr_refs(shape.tree, sheet, store, g.span_templates).opaque;
    keep_each_area_once(g.span_templates, shape.span_first);
    shape.span_count = static_cast<std::uint32_t>(g.span_templates.size() - shape.span_first);
    g.shapes.push_back(std::move(shape));
    return static_cast<ShapeId>(g.shapes.size() - 1);
}

}  // namespace

package::PackageResult<write::WorkbookSpec> load_formula_sheets(
    const std::string& path, std::vector<SharedMembers>* members) {
    auto package = std::make_shared<const std::string>(BELVO_TRY(package::read_regular_file(path)));
    auto book = BELVO_TRY(package::open_workbook_min(package));
    std::vector<package::WorksheetPart> parts = book.worksheets;
    package::sort_worksheet_parts(parts, package::WorksheetOrder::PartNumber);
    // The default workbook's placeholder sheet would shift every sheet index by one.
    write::WorkbookSpec spec = write::default_workbook_spec();
    spec.sheets.clear();
    const std::string_view archive = *package;
    // Parts that share their bytes are each read in full: every read counts.
    package::InflateBudget budget(archive);
    for (const package::WorksheetPart& part : parts) {
        const package::ZipEntry* entry = book.entries.find(part.path);
        if (entry == nullptr) continue;
        static const package::SharedStrings kNoStrings{};
        static const package::DynamicArrayCells kNoMetadata{};
        write::SharedFormulaCells shared;
        auto sheet = BELVO_TRY([&]() -> package::PackageResult<write::SheetSpec> {
            auto xml = BELVO_TRY(package::read_indexed_part_text(archive, *entry, budget));
            return write::scan_sheet_cells(xml,
                                           book.shared_strings ? *book.shared_strings : kNoStrings,
                                           book.dynamic_arrays ? *book.dynamic_arrays : kNoMetadata,
                                           write::ScanKeep::Formulas, nullptr,
                                           members ? &shared : nullptr, part.path);
        }());
        if (members) {
            const auto number = static_cast<std::uint32_t>(spec.sheets.size());
            members->push_back(list_members(sheet, std::move(shared), number));
        }
        keep_formulas(sheet);
        sheet.name.clear();
        for (const auto& [name, target] : book.sheet_parts)
            if (target == part.path) {
                sheet.name = name;
                break;
            }
        spec.sheets.push_back(std::move(sheet));
    }
    return spec;
}

package::PackageResult<std::vector<CellKey>> dependency_query(const std::string& path,
                                                              std::span<const CellKey> seeds,
                                                              QueryMode mode) {
    // A shared formula's members read the areas of their master's tree moved to their cells,
    // so their texts are never made (but where their tree is not the master's moved).
    std::vector<SharedMembers> members;
    auto spec = BELVO_TRY(load_formula_sheets(path, &members));
    const SheetStore store(spec);
    DependencyGraph graph = build_dependency_graph(spec, store);
    for (std::uint32_t s = 0; s < members.size(); ++s) {
        std::unordered_map<std::uint32_t, ShapeId> shapes;
        for (const auto& [key, group] : members[s].cells) {
            const auto id = graph.id_of(key);
            if (!id) continue;
            auto [shape, fresh] = shapes.try_emplace(group, kNoShape);
            if (fresh)
                shape->second = add_master_shape(graph, store, s, *members[s].texts.master(group));
            FormulaNode& node = graph.nodes[*id];
            node.shape = shape->second;
            node.moved = true;
            node.opaque = node.shape == kNoShape || graph.shapes[node.shape].opaque;
        }
    }
    // Their precedents were looked for when they had no tree.
    if (std::ranges::any_of(members, [](const SharedMembers& m) { return !m.cells.empty(); }))
        build_precedents(graph);
    return run_query(build_provenance(graph), seeds, mode);
}

}  // namespace belvo::calc

// A workbook file's formula graph loaded for one query, and the query answered on it.
#include "calc/query/provenance.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <queue>
#include <unordered_set>

#include "base/file.hpp"
#include "base/strcat.hpp"
#include "package/inflate_budget.hpp"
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

}  // namespace

package::PackageResult<write::WorkbookSpec> load_formula_sheets(const std::string& path) {
    auto bytes = read_regular_file<std::string>(path);
    if (!bytes) {
        const auto& e = bytes.error();
        if (e.code) return std::unexpected(package::PackageError::io(e.code));
        return std::unexpected(
            package::PackageError{package::PackageError::Kind::Io, e.message(), {}});
    }
    auto package = std::make_shared<const std::string>(std::move(*bytes));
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
        auto sheet = BELVO_TRY([&]() -> package::PackageResult<write::SheetSpec> {
            auto xml = BELVO_TRY(package::read_indexed_entry(archive, *entry, budget));
            return write::scan_sheet_cells(xml,
                                           book.shared_strings ? *book.shared_strings : kNoStrings,
                                           book.dynamic_arrays ? *book.dynamic_arrays : kNoMetadata,
                                           write::ScanKeep::Formulas);
        }());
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
    auto spec = BELVO_TRY(load_formula_sheets(path));
    const DependencyGraph graph = [&] {
        const SheetStore store(spec);
        return build_dependency_graph(spec, store);
    }();
    return run_query(build_provenance(graph), seeds, mode);
}

}  // namespace belvo::calc

// `dependency_query(path, cells, mode)`: the arguments checked and converted, the query run
// with the interpreter lock released, the answer as (sheet, row, col) tuples.
#include "python/dependency_query_py.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "calc/query/provenance.hpp"
#include "python/errors.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/entry.hpp"

namespace belvo {

namespace {

using py::PyResult;
using py::Ref;

constexpr std::array<std::string_view, 6> kModes = {
    "precedents", "dependents", "precedents_deep", "dependents_deep", "impact", "roots"};

struct QueryCall {
    std::string path;
    std::vector<calc::CellKey> seeds;
    calc::QueryMode mode;
};

struct Seed {
    std::uint32_t sheet, row, col;
};

PyResult<std::vector<Seed>> read_seeds(PyObject* cells) {
    const auto items = BELVO_TRY(py::to_sequence(cells));
    std::vector<Seed> seeds;
    seeds.reserve(items.size());
    for (const Ref& item : items) {
        PyObject* t = item.get();
        if (!PyTuple_Check(t) || PyTuple_Size(t) != 3)
            return py::raise(PyExc_TypeError, "cells must hold (sheet_index, row, col) tuples");
        std::array<std::uint32_t, 3> parts{};
        for (Py_ssize_t i = 0; i < 3; ++i) {
            const std::uint64_t v = BELVO_TRY(py::to_u64(PyTuple_GetItem(t, i)));
            if (v > std::numeric_limits<std::uint32_t>::max())
                return py::raise(PyExc_OverflowError,
                                 cat(v, " does not fit an unsigned 32-bit integer"));
            parts[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(v);
        }
        seeds.push_back({parts[0], parts[1], parts[2]});
    }
    return seeds;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

PyResult<QueryCall> read_query_call(PyObject*, py::Args a) {
    QueryCall call;
    call.path = BELVO_TRY(py::argument("path", py::to_path(a[0])));
    const auto seeds = BELVO_TRY(py::argument("cells", read_seeds(a[1])));
    const std::string mode = BELVO_TRY(py::argument("mode", py::to_string(a[2])));
    const auto found = std::ranges::find(kModes, mode);
    if (found == kModes.end())
        return py::raise(PyExc_ValueError,
                         cat("mode must be 'precedents' | 'dependents' | 'precedents_deep' | "
                             "'dependents_deep' | 'impact' | 'roots'; got ",
                             quoted(mode)));
    call.mode = static_cast<calc::QueryMode>(found - kModes.begin());
    for (const Seed& s : seeds) {
        if (s.col >= kMaxCols)
            return py::raise(PyExc_ValueError,
                             cat("column index ", s.col, " exceeds the Excel limit of 16383"));
        if (s.row >= kMaxRows)
            return py::raise(PyExc_ValueError,
                             cat("row index ", s.row, " exceeds the Excel limit of 1048575"));
        call.seeds.push_back({s.sheet, s.row, static_cast<std::uint16_t>(s.col)});
    }
    return call;
}

package::PackageResult<std::vector<calc::CellKey>> run_query(QueryCall& call) {
    return calc::dependency_query(call.path, call.seeds, call.mode);
}

PyResult<Ref> answer_list(QueryCall&, package::PackageResult<std::vector<calc::CellKey>> answer) {
    if (!answer) return error_to_pyerr(ModuleError::package(std::move(answer.error())));
    std::vector<Ref> items;
    items.reserve(answer->size());
    for (const calc::CellKey& k : *answer) {
        std::vector<Ref> parts;
        parts.push_back(BELVO_TRY(py::make_uint(k.sheet)));
        parts.push_back(BELVO_TRY(py::make_uint(k.row)));
        parts.push_back(BELVO_TRY(py::make_uint(k.col)));
        items.push_back(BELVO_TRY(py::make_tuple(std::move(parts))));
    }
    return py::make_list(std::move(items));
}

constexpr py::Param kQueryParams[] = {{"path"}, {"cells"}, {"mode"}};
constexpr py::Signature kQuerySig{"dependency_query()", kQueryParams};

PyMethodDef g_dependency_query =
    py::released_function_def<kQuerySig, &read_query_call, &run_query, &answer_list>(
        "dependency_query",
        "dependency_query(path, cells, mode)\n--\n\n"
        "The sorted, deduplicated (sheet, row, col) tuples answering a precedent or dependent "
        "query over the formula graph of a workbook file. Sheets are numbered from 0 in the "
        "order of the worksheet part numbers.");

}  // namespace

PyMethodDef* dependency_query_method_def() {
    return &g_dependency_query;
}

}  // namespace belvo

// Cell and column data types. The fixed widening sets are constants of the bit-mask set,
// so nothing here needs initialising or locking.
#include "frame/dtype_infer.hpp"

#include <array>

#include "base/calendar.hpp"
#include "base/cell_error.hpp"
#include "base/log.hpp"
#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "frame/column_cells.hpp"

namespace belvo {

namespace {

const DTypeSet kIntWidening = DTypeSet::of({DType::Int, DType::Bool});
const DTypeSet kFloatWidening = DTypeSet::of({DType::Int, DType::Float, DType::Bool});
const DTypeSet kStringWidening = DTypeSet::of(
    {DType::Int, DType::Float, DType::String, DType::Bool, DType::DateTime, DType::Date});

// Below this many sampled cells the pool's wake-up costs more than it saves.
constexpr std::uint64_t kParallelMinCells = 1 << 16;

}  // namespace

std::string DTypeSet::debug_text() const {
    std::string out = "{";
    bool first = true;
    for (unsigned i = 0; i < 8; ++i) {
        const auto t = static_cast<DType>(i);
        if (!contains(t)) continue;
        if (!first) out += ", ";
        first = false;
        out += dtype_debug_name(t);
    }
    out += '}';
    return out;
}

bool is_null_like_text(std::string_view text) {
    static constexpr std::string_view kNA = cell_error_literal(CellErrorKind::NA);
    static constexpr std::array<std::string_view, 19> kNullLike = {
        "",     kNA,      "#N/A N/A", "#NA",  "-1.#IND", "-1.#QNAN", "-NaN",
        "-nan", "1.#IND", "1.#QNAN",  "<NA>", "N/A",     "NA",       "NULL",
        "NaN",  "None",   "n/a",      "nan",  "null"};
    if (text.size() > 8) return false;
    for (std::string_view candidate : kNullLike)
        if (candidate.size() == text.size() && candidate == text) return true;
    return false;
}

ModuleResult<DType> infer_cell_dtype(const reader::Cell& cell, bool whitespace_as_null) {
    using reader::CellKind;
    switch (cell.kind()) {
        case CellKind::Int:
            return DType::Int;
        case CellKind::Float:
            return DType::Float;
        case CellKind::Bool:
            return DType::Bool;
        case CellKind::DateTime:
            return cell.get_datetime().is_duration() ? DType::Duration : DType::DateTime;
        case CellKind::IsoDateTime:
            return calendar::parse_iso_datetime_ms(cell.get_text()) ? DType::DateTime : DType::Date;
        case CellKind::IsoDuration:
            return DType::Duration;
        case CellKind::Empty:
            return DType::Null;
        case CellKind::Error: {
            const auto e = cell.get_error();
            if (e == reader::CellErrorType::Name || e == reader::CellErrorType::GettingData)
                return std::unexpected(ModuleError::tessaron_cell(e));
            return DType::Null;
        }
        case CellKind::String:
        case CellKind::SharedText: {
            const std::string_view text = cell.get_text();
            if (is_null_like_text(text)) return DType::Null;
            if (whitespace_as_null && is_whitespace_only(text)) return DType::Null;
            return DType::String;
        }
    }
    return DType::Null;
}

std::optional<DType> dtype_set_is_subset(DTypeSet set) {
    if (set.size() == 1) return set.only();
    if (set.is_subset_of(kIntWidening)) return DType::Int;
    if (set.is_subset_of(kFloatWidening)) return DType::Float;
    if (set.is_subset_of(kStringWidening)) return DType::String;
    return std::nullopt;
}

std::vector<ModuleResult<DTypeSet>> collect_column_dtypes(const reader::Range& range,
                                                          std::uint64_t start, std::uint64_t end,
                                                          std::span<const std::uint64_t> columns,
                                                          bool whitespace_as_null) {
    std::vector<ModuleResult<DTypeSet>> out(columns.size(), DTypeSet{});
    if (start >= end) return out;
    const std::uint64_t height = range.height();
    const ColumnCells cells(range, columns,
                            RowSelection{RowSelection::Span{start, std::min(end, height)}});
    auto infer = [&](std::size_t j) {
        const std::uint64_t column = columns[j];
        if (column >= range.width()) {
            out[j] = std::unexpected(ModuleError::cannot_retrieve_cell_data(start, column));
            return;
        }
        DTypeSet set;
        std::optional<ModuleError> failure;
        cells.for_each(j, [&](std::uint64_t, const reader::Cell& cell) {
            if (failure) return;
            auto t = infer_cell_dtype(cell, whitespace_as_null);
            if (t)
                set.insert(*t);
            else
                failure = std::move(t.error());
        });
        if (failure)
            out[j] = std::unexpected(std::move(*failure));
        else if (end > height)
            out[j] = std::unexpected(
                ModuleError::cannot_retrieve_cell_data(std::max(start, height), column));
        else
            out[j] = set;
    };
    // Columns are independent: a wide sample reads them on the pool.
    const std::uint64_t rows = std::min(end, height) - std::min(start, height);
    if (columns.size() > 1 && rows * columns.size() >= kParallelMinCells) {
        parallel_for(columns.size(), infer);
    } else {
        for (std::size_t j = 0; j < columns.size(); ++j)
            infer(j);
    }
    return out;
}

ModuleResult<DType> dtype_from_cell_dtypes(DTypeSet set, bool sampled, std::uint64_t column,
                                           CoercionMode coercion) {
    set.erase(DType::Null);
    if (set.empty()) {
        if (!sampled) return DType::Null;
        log::warn("belvo::types::dtype", "Could not determine dtype for column ", column,
                  ", falling back to string");
        return DType::String;
    }
    if (set.size() == 1) return set.only();
    if (coercion == CoercionMode::Strict)
        return std::unexpected(ModuleError::unsupported_column_type_combination(
            cat("type coercion is strict and column contains ", set.debug_text())));
    if (auto widened = dtype_set_is_subset(set)) return *widened;
    return std::unexpected(ModuleError::unsupported_column_type_combination(set.debug_text()));
}

}  // namespace belvo

// Columns are converted on the worker pool, one task per column, in two rounds: first every
// column that needs nothing shared (Number, Empty, Mixed, and the keys of Text columns),
// while the string pool is still intact for the Mixed columns to read; then the pool is
// handed over as the sheet's one dictionary and the Text columns are finished over it.
#include "turbo/arrow/sheet_columns.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "arrow/builder.hpp"
#include "base/memory.hpp"
#include "base/number_text.hpp"
#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "base/utf8_parallel.hpp"

namespace belvo::turbo {

namespace {

using arrow::ArrayPtr;
using arrow::Buffer;
using arrow::TypeId;

constexpr std::uint64_t kMaxUtf8Bytes = std::numeric_limits<std::int32_t>::max();

std::string column_label(std::size_t c, const std::string& name) {
    return cat("column ", c, " (\"", name, "\")");
}

package::PackageError offset_overflow(std::size_t c, const std::string& name) {
    return package::PackageError::arrow(
        cat(column_label(c, name), ": text passes 2 GiB, beyond what 32-bit offsets address"));
}

// Validity words for `nrows` rows from a predicate; an empty buffer when every row is valid.
template <class Present>
Buffer validity_of(std::int64_t nrows, Present present) {
    std::vector<std::uint64_t> words(static_cast<std::size_t>((nrows + 63) / 64), 0);
    bool any_missing = false;
    for (std::int64_t i = 0; i < nrows; ++i) {
        if (present(i))
            words[static_cast<std::size_t>(i >> 6)] |= std::uint64_t{1} << (i & 63);
        else
            any_missing = true;
    }
    return any_missing ? Buffer::adopt(std::move(words)) : Buffer();
}

// A column whose entries cover less than this share of the rows (or a sparse one) writes only
// its cells into zeroed memory whose other pages are never touched; a fuller one is adopted
// as it stands, its tail padded.
bool written_cell_by_cell(const ScanColumn& col, std::int64_t nrows) {
    return col.sparse || col.size() < static_cast<std::size_t>(nrows) / 2;
}

arrow::Result<ArrayPtr> number_array(ScanColumn& col, std::int64_t nrows) {
    if (written_cell_by_cell(col, nrows)) {
        arrow::SparseFloat64Builder builder(nrows);
        col.for_each_present(static_cast<std::size_t>(nrows),
                             [&](std::size_t row, const MixedCell& cell) {
                                 builder.set(static_cast<std::int64_t>(row), cell.number);
                             });
        col.numbers = {};
        col.validity = {};
        col.rows = {};
        return builder.finish();
    }
    const auto n = static_cast<std::size_t>(nrows);
    col.numbers.resize(n, std::numeric_limits<double>::quiet_NaN());
    col.validity.resize((n + 63) / 64, 0);
    return arrow::Array::make(
        TypeId::Float64, nrows,
        {Buffer::adopt(std::move(col.validity)), Buffer::adopt(std::move(col.numbers))});
}

// The keys of a Text column, ready to be joined with the dictionary: [validity, ids].
std::vector<Buffer> text_key_buffers(ScanColumn& col, std::int64_t nrows) {
    if (written_cell_by_cell(col, nrows)) {
        // Rows without text keep the key 0 under a clear validity bit: untouched pages.
        arrow::detail::SparseBlock block(nrows, nrows * std::int64_t{sizeof(std::uint32_t)});
        auto* keys = reinterpret_cast<std::uint32_t*>(block.values());
        col.for_each_present(static_cast<std::size_t>(nrows),
                             [&](std::size_t row, const MixedCell& cell) {
                                 keys[row] = cell.id;
                                 block.set_valid(static_cast<std::int64_t>(row));
                             });
        col.ids = {};
        col.rows = {};
        return {block.validity(), block.values_buffer()};
    }
    col.ids.resize(static_cast<std::size_t>(nrows), kMissingId);
    const std::uint32_t* ids = col.ids.data();
    Buffer validity = validity_of(nrows, [&](std::int64_t i) { return ids[i] != kMissingId; });
    // A missing id reads as the int32 key -1 under a clear validity bit, so the u32 ids are
    // the keys as they stand.
    return {std::move(validity), Buffer::adopt(std::move(col.ids))};
}

struct PoolText {
    const StringPool* pool;
    bool valid_utf8;

    void append_to(std::string& out, std::uint32_t id) const {
        if (valid_utf8)
            out.append(pool->get(id));
        else
            append_utf8_lossy(out, pool->get(id));
    }
};

arrow::Result<ArrayPtr> mixed_array(const ScanColumn& col, std::int64_t nrows, PoolText text) {
    arrow::Utf8Builder builder;
    builder.reserve(nrows, 16 * static_cast<std::int64_t>(col.entries()));
    std::string scratch;
    std::int64_t next = 0;
    col.for_each_present(static_cast<std::size_t>(nrows),
                         [&](std::size_t row, const MixedCell& cell) {
                             for (; next < static_cast<std::int64_t>(row); ++next)
                                 builder.append_null();
                             scratch.clear();
                             if (cell.tag == MixedCell::kNumber)
                                 append_xml_number(scratch, cell.number);
                             else
                                 text.append_to(scratch, cell.id);
                             builder.append(scratch);
                             next = static_cast<std::int64_t>(row) + 1;
                         });
    for (; next < nrows; ++next)
        builder.append_null();
    return builder.finish();
}

// What the conversion commits beyond what the scan holds: dense columns and every Mixed
// column's offsets in full, sparse ones a page of values and one of validity per cell.
std::uint64_t conversion_bytes(const std::vector<ScanColumn>& columns, std::size_t n,
                               std::uint64_t nrows) {
    constexpr std::uint64_t kSparseBytesPerCell = 2 * 4096;
    const std::uint64_t validity = (nrows + 7) / 8;
    std::uint64_t total = 0;
    for (std::size_t c = 0; c < n; ++c) {
        const ScanColumn& col = columns[c];
        const auto rows = static_cast<std::int64_t>(nrows);
        switch (col.kind) {
            case ScanColumn::Kind::Empty:
                break;
            case ScanColumn::Kind::Mixed:
                total += (nrows + 1) * sizeof(std::int32_t) + validity + 24 * col.entries();
                break;
            case ScanColumn::Kind::Number:
            case ScanColumn::Kind::Text: {
                const std::uint64_t width = col.kind == ScanColumn::Kind::Number ? 8 : 4;
                const std::uint64_t dense = nrows * width + validity;
                total += written_cell_by_cell(col, rows)
                             ? std::min(dense, col.entries() * kSparseBytesPerCell)
                             : dense;
                break;
            }
        }
    }
    return total;
}

// The pool as one Utf8 array, adopting its bytes when they are valid UTF-8.
arrow::Result<ArrayPtr> dictionary_values(StringPool& pool, bool valid_utf8) {
    const std::size_t count = pool.size();
    if (!valid_utf8) {
        arrow::Utf8Builder builder;
        builder.reserve(static_cast<std::int64_t>(count),
                        static_cast<std::int64_t>(pool.bytes().size()));
        std::string scratch;
        for (std::size_t id = 0; id < count; ++id) {
            scratch.clear();
            append_utf8_lossy(scratch, pool.get(static_cast<std::uint32_t>(id)));
            builder.append(scratch);
        }
        return builder.finish();
    }
    std::vector<std::uint64_t> ends = pool.take_offsets();
    std::vector<std::int32_t> offsets(ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i)
        offsets[i] = static_cast<std::int32_t>(ends[i]);
    return arrow::Array::make(
        TypeId::Utf8, static_cast<std::int64_t>(count),
        {Buffer(), Buffer::adopt(std::move(offsets)), Buffer::adopt(pool.take_bytes())});
}

std::string column_name(const std::vector<std::string>& header, std::size_t c) {
    return c < header.size() ? utf8_lossy(header[c]) : std::string();
}

}  // namespace

package::PackageResult<ArrowColumns> columns_to_arrow(ChunkScan&& scan, std::uint64_t nrows,
                                                      std::uint64_t ncols) {
    ArrowColumns out;
    out.nrows = nrows;
    out.ncols = ncols;
    const auto rows = static_cast<std::int64_t>(nrows);
    const auto n = static_cast<std::size_t>(ncols);
    out.column_names.reserve(n);
    for (std::size_t c = 0; c < n; ++c)
        out.column_names.push_back(column_name(scan.header, c));
    if (scan.columns.size() < n) scan.columns.resize(n);
    const std::uint64_t needed = conversion_bytes(scan.columns, n, nrows);
    const std::uint64_t budget = memory_budget_bytes();
    if (needed > budget) {
        return std::unexpected(package::PackageError::memory(
            cat("its ", n, " columns of ", nrows, " rows need about ", byte_size_text(needed),
                ", more than the ", byte_size_text(budget),
                " this process can hold (a column of text and numbers holds an offset for "
                "every row); read_excel reads a part of the sheet with n_rows, skip_rows or "
                "use_columns")));
    }

    const bool pool_utf8 = is_utf8_parallel(
        std::string_view(scan.strings.bytes().data(), scan.strings.bytes().size()));
    const PoolText pool_text{&scan.strings, pool_utf8};

    std::optional<std::size_t> first_text;  // the column that names a dictionary overflow
    for (std::size_t c = 0; c < n && !first_text; ++c)
        if (scan.columns[c].kind == ScanColumn::Kind::Text) first_text = c;

    std::vector<arrow::Result<ArrayPtr>> built(n, ArrayPtr());
    std::vector<std::vector<Buffer>> keys(n);
    parallel_for(n, [&](std::size_t c) {
        ScanColumn& col = scan.columns[c];
        col.settle();
        switch (col.kind) {
            case ScanColumn::Kind::Empty:
                built[c] = arrow::all_null_array(TypeId::Float64, rows);
                break;
            case ScanColumn::Kind::Number:
                built[c] = number_array(col, rows);
                break;
            case ScanColumn::Kind::Mixed:
                built[c] = mixed_array(col, rows, pool_text);
                col.mixed = {};
                break;
            case ScanColumn::Kind::Text:
                keys[c] = text_key_buffers(col, rows);
                break;
        }
    });
    for (std::size_t c = 0; c < n; ++c) {
        if (!built[c]) {
            if (scan.columns[c].kind == ScanColumn::Kind::Mixed)
                return std::unexpected(offset_overflow(c, out.column_names[c]));
            return std::unexpected(package::PackageError::arrow(built[c].error().message));
        }
    }

    if (first_text) {
        if (scan.strings.bytes().size() > kMaxUtf8Bytes)
            return std::unexpected(offset_overflow(*first_text, out.column_names[*first_text]));
        auto values = dictionary_values(scan.strings, pool_utf8);
        if (!values) return std::unexpected(package::PackageError::arrow(values.error().message));
        const arrow::DataType type = arrow::dictionary_type(TypeId::Int32, TypeId::Utf8);
        parallel_for(n, [&](std::size_t c) {
            if (scan.columns[c].kind != ScanColumn::Kind::Text) return;
            built[c] = arrow::Array::make(type, rows, std::move(keys[c]), {}, *values);
        });
        for (std::size_t c = 0; c < n; ++c)
            if (!built[c])
                return std::unexpected(package::PackageError::arrow(built[c].error().message));
    }

    out.arrays.reserve(n);
    for (auto& array : built)
        out.arrays.push_back(std::move(*array));
    return out;
}

arrow::Result<arrow::RecordBatch> assemble_sheet_batch(const ArrowColumns& columns) {
    arrow::Schema schema;
    schema.fields.reserve(columns.arrays.size());
    for (std::size_t c = 0; c < columns.arrays.size(); ++c) {
        const arrow::Array& array = *columns.arrays[c];
        const bool nullable = array.null_count() > 0 || array.length() == 0;
        schema.fields.push_back({columns.column_names[c], array.type(), nullable});
    }
    return arrow::RecordBatch::make(std::move(schema), columns.arrays,
                                    static_cast<std::int64_t>(columns.nrows));
}

}  // namespace belvo::turbo

// Column building over the cells a column actually has. A column without a single cell
// is the shared all-null array; a sparse one writes only its cells into zeroed memory, so
// neither time nor resident memory follows the rows between them; a dense one appends
// row by row, nulls in runs, into heap memory the allocator reuses from batch to batch.
#include "frame/to_arrow.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "arrow/bits.hpp"
#include "arrow/buffer.hpp"
#include "arrow/builder.hpp"
#include "frame/dtype_infer.hpp"
#include "base/memory.hpp"
#include "base/pool.hpp"
#include "base/strcat.hpp"

namespace belvo {

namespace {

constexpr const char* kAssembleContext = "could not create RecordBatch from iterable";

ModuleError arrow_failure(const arrow::ArrowError& e) {
    return ModuleError::arrow(e.message).with_context(kAssembleContext);
}

// Fills a builder from the column's stored cells: `append(builder, cell)` appends the
// cell's value and returns true, or returns false and appends nothing.
template <class Builder, class Append>
ModuleResult<arrow::ArrayPtr> fill(Builder& builder, const ColumnCells& cells, std::size_t j,
                                   std::uint64_t length, Append&& append,
                                   const MisfitSink& on_misfit) {
    std::uint64_t next = 0;
    cells.for_each(j, [&](std::uint64_t position, const reader::Cell& cell) {
        for (; next < position; ++next)
            builder.append_null();
        if (!append(builder, cell)) {
            builder.append_null();
            if (on_misfit && !cell.is_empty()) on_misfit(position, cell);
        }
        next = position + 1;
    });
    for (; next < length; ++next)
        builder.append_null();
    auto array = builder.finish();
    if (!array) return std::unexpected(arrow_failure(array.error()));
    return std::move(*array);
}

template <class Builder, class Convert>
ModuleResult<arrow::ArrayPtr> fill_values(const ColumnCells& cells, std::size_t j,
                                          std::uint64_t length, Convert&& convert,
                                          const MisfitSink& on_misfit) {
    Builder builder;
    builder.reserve(static_cast<std::int64_t>(length));
    return fill(
        builder, cells, j, length,
        [&](Builder& b, const reader::Cell& cell) {
            auto v = convert(cell);
            if (!v) return false;
            b.append(*v);
            return true;
        },
        on_misfit);
}

// A column with fewer cells than one per this many rows is sparse. Below it nearly every
// page of a dense column is written anyway, and appending is then the faster road.
constexpr std::uint64_t kRowsPerCellWhenSparse = 8;

bool is_sparse(std::size_t cell_count, std::uint64_t length) {
    return cell_count < length / kRowsPerCellWhenSparse;
}

// Sets the column's stored cells into a builder of the whole length: `put(builder,
// position, cell)` sets the cell's value (or leaves the row null) and returns true, or
// returns false for a cell without a value of the builder's type.
template <class Builder, class Put>
ModuleResult<arrow::ArrayPtr> fill_sparse(const ColumnCells& cells, std::size_t j,
                                          std::uint64_t length, Put&& put,
                                          const MisfitSink& on_misfit) {
    Builder builder(static_cast<std::int64_t>(length));
    cells.for_each(j, [&](std::uint64_t position, const reader::Cell& cell) {
        if (!put(builder, static_cast<std::int64_t>(position), cell) && on_misfit &&
            !cell.is_empty())
            on_misfit(position, cell);
    });
    auto array = builder.finish();
    if (!array) return std::unexpected(arrow_failure(array.error()));
    return std::move(*array);
}

// A dense column of many rows converts in blocks of positions on the pool, each block
// writing its own slice of the column's buffers (zeroed pages, so rows left null cost no
// write); its misfits are handed to the sink afterwards in position order, as a serial
// pass hands them. A block is a multiple of 8 rows, so no two share a validity byte, and
// small enough that the cells of its rows stay in cache while every column of the batch
// is read from them.
constexpr std::uint64_t kBlockRows = std::uint64_t{1} << 13;
// What 32-bit text offsets address.
constexpr std::uint64_t kMaxTextBytes = std::numeric_limits<std::int32_t>::max();

bool converts_in_blocks(std::size_t cell_count, std::uint64_t length) {
    return length >= 2 * kBlockRows && !is_sparse(cell_count, length);
}

std::size_t block_count(std::uint64_t length) {
    return static_cast<std::size_t>((length + kBlockRows - 1) / kBlockRows);
}

struct Misfit {
    std::uint64_t position;
    reader::Cell cell;
};
using Misfits = std::vector<Misfit>;

void replay(const std::vector<Misfits>& misfits, const MisfitSink& on_misfit) {
    if (!on_misfit) return;
    for (const Misfits& list : misfits)
        for (const Misfit& m : list)
            on_misfit(m.position, m.cell);
}

// One column's buffers, filled block by block (blocks in any order, from any thread) and
// then finished once.
class BlockColumn {
  public:
    BlockColumn(const ColumnCells& cells, std::size_t j, std::uint64_t length, bool keep_misfits)
        : cells_(cells), j_(j), length_(length), keep_(keep_misfits) {}
    virtual ~BlockColumn() = default;
    // The cells at positions [from, to), those of block `b`; misfits into `misfits` when kept.
    virtual void fill(std::size_t b, std::uint64_t from, std::uint64_t to, Misfits& misfits) = 0;
    virtual ModuleResult<arrow::ArrayPtr> finish() = 0;

  protected:
    ModuleResult<arrow::ArrayPtr> make(arrow::DataType type, std::vector<arrow::Buffer> buffers) {
        auto array = arrow::Array::make(std::move(type), static_cast<std::int64_t>(length_),
                                        std::move(buffers));
        if (!array) return std::unexpected(arrow_failure(array.error()));
        return std::move(*array);
    }
    std::int64_t validity_bytes() const { return static_cast<std::int64_t>((length_ + 7) / 8); }

    const ColumnCells& cells_;
    std::size_t j_;
    std::uint64_t length_;
    bool keep_;
};

template <class T, class Convert>
class FixedColumn final : public BlockColumn {
  public:
    FixedColumn(const ColumnCells& cells, std::size_t j, std::uint64_t length, bool keep,
                arrow::DataType type, Convert convert)
        : BlockColumn(cells, j, length, keep),
          type_(std::move(type)),
          convert_(std::move(convert)),
          validity_(validity_bytes()),
          values_(static_cast<std::int64_t>(length * sizeof(T))) {}

    void fill(std::size_t, std::uint64_t from, std::uint64_t to, Misfits& misfits) override {
        std::uint8_t* valid = validity_.data();
        T* out = reinterpret_cast<T*>(values_.data());
        cells_.for_each_in(j_, from, to, [&](std::uint64_t p, const reader::Cell& cell) {
            const std::optional<T> v = convert_(cell);
            if (!v) {
                if (keep_) misfits.push_back({p, cell});
                return;
            }
            out[p] = *v;
            arrow::bits::set(valid, static_cast<std::int64_t>(p));
        });
    }

    ModuleResult<arrow::ArrayPtr> finish() override {
        return make(type_, {validity_.slice(0, validity_.size()),
                            values_.slice(0, values_.size())});
    }

  private:
    arrow::DataType type_;
    Convert convert_;
    arrow::ZeroedBytes validity_, values_;
};

class BoolColumn final : public BlockColumn {
  public:
    BoolColumn(const ColumnCells& cells, std::size_t j, std::uint64_t length, bool keep)
        : BlockColumn(cells, j, length, keep),
          validity_(validity_bytes()),
          values_(validity_bytes()) {}

    void fill(std::size_t, std::uint64_t from, std::uint64_t to, Misfits& misfits) override {
        std::uint8_t* valid = validity_.data();
        std::uint8_t* out = values_.data();
        cells_.for_each_in(j_, from, to, [&](std::uint64_t p, const reader::Cell& cell) {
            const std::optional<bool> v = cellval::to_bool(cell);
            if (!v) {
                if (keep_) misfits.push_back({p, cell});
                return;
            }
            if (*v) arrow::bits::set(out, static_cast<std::int64_t>(p));
            arrow::bits::set(valid, static_cast<std::int64_t>(p));
        });
    }

    ModuleResult<arrow::ArrayPtr> finish() override {
        return make(arrow::TypeId::Boolean, {validity_.slice(0, validity_.size()),
                                             values_.slice(0, values_.size())});
    }

  private:
    arrow::ZeroedBytes validity_, values_;
};

// Each block gathers its text apart, with offsets counted from the block's own start; at
// the finish the blocks' text is laid end to end and their offsets moved by where each
// block landed.
class TextColumn final : public BlockColumn {
  public:
    TextColumn(const ColumnCells& cells, std::size_t j, std::uint64_t length, bool keep,
               bool whitespace_as_null)
        : BlockColumn(cells, j, length, keep),
          whitespace_as_null_(whitespace_as_null),
          validity_(validity_bytes()),
          offsets_(static_cast<std::int64_t>((length + 1) * sizeof(std::int32_t))),
          texts_(block_count(length)),
          overflowed_(block_count(length), 0) {}

    void fill(std::size_t b, std::uint64_t from, std::uint64_t to, Misfits& misfits) override {
        std::uint8_t* valid = validity_.data();
        // offsets[p + 1] is where row p's text ends.
        std::int32_t* offsets = reinterpret_cast<std::int32_t*>(offsets_.data());
        std::string& text = texts_[b];
        std::string scratch;
        std::uint64_t next = from;
        auto end_rows_before = [&](std::uint64_t p) {
            const auto end = static_cast<std::int32_t>(text.size());
            for (; next < p; ++next)
                offsets[next + 1] = end;
        };
        cells_.for_each_in(j_, from, to, [&](std::uint64_t p, const reader::Cell& cell) {
            if (overflowed_[b]) return;
            end_rows_before(p);
            const auto t = cellval::to_text(cell, scratch);
            if (!t) {
                if (keep_) misfits.push_back({p, cell});
            } else if (!(whitespace_as_null_ && is_whitespace_only(*t))) {
                if (text.size() + t->size() > kMaxTextBytes) {
                    overflowed_[b] = 1;
                    return;
                }
                text.append(*t);
                arrow::bits::set(valid, static_cast<std::int64_t>(p));
            }
            end_rows_before(p + 1);
        });
        if (!overflowed_[b]) end_rows_before(to);
    }

    ModuleResult<arrow::ArrayPtr> finish() override {
        const std::size_t n = texts_.size();
        std::vector<std::uint64_t> at(n + 1, 0);
        for (std::size_t b = 0; b < n; ++b) {
            if (overflowed_[b]) return overflow();
            at[b + 1] = at[b] + texts_[b].size();
        }
        if (at[n] > kMaxTextBytes) return overflow();
        const arrow::ZeroedBytes data(static_cast<std::int64_t>(at[n]));
        std::int32_t* offsets = reinterpret_cast<std::int32_t*>(offsets_.data());
        parallel_for(n, [&](std::size_t b) {
            std::copy(texts_[b].begin(), texts_[b].end(), data.data() + at[b]);
            std::string().swap(texts_[b]);
            const auto shift = static_cast<std::int32_t>(at[b]);
            if (shift == 0) return;
            const std::uint64_t to = std::min<std::uint64_t>(length_, (b + 1) * kBlockRows);
            for (std::uint64_t p = b * kBlockRows; p < to; ++p)
                offsets[p + 1] += shift;
        });
        return make(arrow::TypeId::Utf8,
                    {validity_.slice(0, validity_.size()), offsets_.slice(0, offsets_.size()),
                     data.slice(0, data.size())});
    }

  private:
    static ModuleResult<arrow::ArrayPtr> overflow() {
        return std::unexpected(arrow_failure(arrow::ArrowError{"byte array offset overflow"}));
    }

    bool whitespace_as_null_;
    arrow::ZeroedBytes validity_, offsets_;
    std::vector<std::string> texts_;
    std::vector<std::uint8_t> overflowed_;
};

template <class T, class Convert>
std::unique_ptr<BlockColumn> fixed_column(const ColumnCells& cells, std::size_t j,
                                          std::uint64_t length, bool keep, DType dtype,
                                          Convert convert) {
    return std::make_unique<FixedColumn<T, Convert>>(cells, j, length, keep,
                                                     dtype_arrow_type(dtype), std::move(convert));
}

// The block writer of column j as `dtype`; none for the null type.
std::unique_ptr<BlockColumn> block_column(const ColumnCells& cells, std::size_t j,
                                          std::uint64_t length, DType dtype,
                                          bool whitespace_as_null, cellval::FloatToInt floats,
                                          bool keep) {
    switch (dtype) {
        case DType::Int:
            return fixed_column<std::int64_t>(
                cells, j, length, keep, dtype,
                [floats](const reader::Cell& c) { return cellval::to_int(c, floats); });
        case DType::Float:
            return fixed_column<double>(cells, j, length, keep, dtype, cellval::to_float);
        case DType::DateTime:
            return fixed_column<std::int64_t>(cells, j, length, keep, dtype,
                                              cellval::to_datetime_ms);
        case DType::Date:
            return fixed_column<std::int32_t>(cells, j, length, keep, dtype,
                                              cellval::to_date_days);
        case DType::Duration:
            return fixed_column<std::int64_t>(cells, j, length, keep, dtype,
                                              cellval::to_duration_ms);
        case DType::Bool:
            return std::make_unique<BoolColumn>(cells, j, length, keep);
        case DType::String:
            return std::make_unique<TextColumn>(cells, j, length, keep, whitespace_as_null);
        case DType::Null:
            break;
    }
    return nullptr;
}

// body(b, from, to) for every block of [0, length), on the pool.
template <class Body>
void for_blocks(std::uint64_t length, const Body& body) {
    parallel_for(block_count(length), [&](std::size_t b) {
        body(b, b * kBlockRows, std::min<std::uint64_t>(length, (b + 1) * kBlockRows));
    });
}

ModuleResult<arrow::ArrayPtr> build_in_blocks(BlockColumn& column, std::uint64_t length,
                                              const MisfitSink& on_misfit) {
    std::vector<Misfits> misfits(block_count(length));
    for_blocks(length, [&](std::size_t b, std::uint64_t from, std::uint64_t to) {
        column.fill(b, from, to, misfits[b]);
    });
    replay(misfits, on_misfit);
    return column.finish();
}

template <class Builder, class SparseBuilder, class Convert>
ModuleResult<arrow::ArrayPtr> build_values(const ColumnCells& cells, std::size_t j,
                                           std::uint64_t length, Convert&& convert,
                                           const MisfitSink& on_misfit) {
    if (!is_sparse(cells.count(j), length))
        return fill_values<Builder>(cells, j, length, convert, on_misfit);
    return fill_sparse<SparseBuilder>(
        cells, j, length,
        [&](SparseBuilder& b, std::int64_t position, const reader::Cell& cell) {
            auto v = convert(cell);
            if (!v) return false;
            b.set(position, *v);
            return true;
        },
        on_misfit);
}

ModuleResult<arrow::ArrayPtr> build_text(const ColumnCells& cells, std::size_t j,
                                         std::uint64_t length, bool whitespace_as_null,
                                         const MisfitSink& on_misfit) {
    std::string scratch;
    // Hands `put` the cell's text, or none for a blank read as null; false for a misfit.
    auto with_text = [&](const reader::Cell& cell, auto&& put) {
        auto text = cellval::to_text(cell, scratch);
        if (!text) return false;
        const bool blank = whitespace_as_null && is_whitespace_only(*text);
        put(blank ? std::nullopt : std::optional<std::string_view>(*text));
        return true;
    };
    if (is_sparse(cells.count(j), length)) {
        return fill_sparse<arrow::SparseUtf8Builder>(
            cells, j, length,
            [&](arrow::SparseUtf8Builder& b, std::int64_t position, const reader::Cell& cell) {
                return with_text(cell, [&](std::optional<std::string_view> text) {
                    if (text) b.set(position, *text);
                });
            },
            on_misfit);
    }
    arrow::Utf8Builder builder;
    builder.reserve(static_cast<std::int64_t>(length), 1024);
    return fill(
        builder, cells, j, length,
        [&](arrow::Utf8Builder& b, const reader::Cell& cell) {
            return with_text(cell, [&](std::optional<std::string_view> text) {
                text ? b.append(*text) : b.append_null();
            });
        },
        on_misfit);
}

}  // namespace

arrow::DataType dtype_arrow_type(DType dtype) {
    switch (dtype) {
        case DType::Null:
            return arrow::TypeId::Null;
        case DType::Int:
            return arrow::TypeId::Int64;
        case DType::Float:
            return arrow::TypeId::Float64;
        case DType::String:
            return arrow::TypeId::Utf8;
        case DType::Bool:
            return arrow::TypeId::Boolean;
        case DType::DateTime:
            return arrow::TypeId::TimestampMs;
        case DType::Date:
            return arrow::TypeId::Date32;
        case DType::Duration:
            return arrow::TypeId::DurationMs;
    }
    return arrow::TypeId::Null;
}

arrow::Field dtype_to_arrow_field(const ColumnInfo& column) {
    return arrow::Field{column.name, dtype_arrow_type(column.dtype), true};
}

arrow::Schema sheet_schema(const std::vector<ColumnInfo>& columns) {
    arrow::Schema schema;
    schema.fields.reserve(columns.size());
    for (const auto& c : columns)
        schema.fields.push_back(dtype_to_arrow_field(c));
    return schema;
}

std::string dtype_promotion_message(const PendingDtypeWarning& w, std::string_view source) {
    return cat("column \"", w.column, "\" of ", source, " was inferred as ", dtype_text(w.inferred),
               " from a sample of the column, but holds values that do not fit it; the column "
               "was read as ",
               dtype_text(w.read_as),
               " instead. Pass an explicit dtype, or raise schema_sample_rows, to silence this.");
}

std::vector<std::uint64_t> range_columns(const std::vector<ColumnInfo>& columns) {
    std::vector<std::uint64_t> indices;
    indices.reserve(columns.size());
    for (const auto& c : columns)
        indices.push_back(c.index);
    return indices;
}

const arrow::ArrayPtr& AllNullArrays::get(DType dtype) {
    std::lock_guard lock(mutex_);
    arrow::ArrayPtr& slot = arrays_[static_cast<std::size_t>(dtype)];
    if (!slot) slot = arrow::all_null_array(dtype_arrow_type(dtype), length_);
    return slot;
}

ModuleResult<arrow::ArrayPtr> build_typed_column(const ColumnCells& cells, std::size_t j,
                                                 AllNullArrays& empty, DType dtype,
                                                 bool whitespace_as_null,
                                                 cellval::FloatToInt floats,
                                                 const MisfitSink& on_misfit) {
    if (dtype == DType::Null || cells.count(j) == 0) return empty.get(dtype);
    const std::uint64_t length = empty.length();
    if (converts_in_blocks(cells.count(j), length)) {
        auto column = block_column(cells, j, length, dtype, whitespace_as_null, floats,
                                   static_cast<bool>(on_misfit));
        return build_in_blocks(*column, length, on_misfit);
    }
    switch (dtype) {
        case DType::Int:
            return build_values<arrow::Int64Builder, arrow::SparseInt64Builder>(
                cells, j, length, [&](const reader::Cell& c) { return cellval::to_int(c, floats); },
                on_misfit);
        case DType::Float:
            return build_values<arrow::Float64Builder, arrow::SparseFloat64Builder>(
                cells, j, length, cellval::to_float, on_misfit);
        case DType::Bool:
            return build_values<arrow::BooleanBuilder, arrow::SparseBooleanBuilder>(
                cells, j, length, cellval::to_bool, on_misfit);
        case DType::DateTime:
            return build_values<arrow::TimestampMsBuilder, arrow::SparseTimestampMsBuilder>(
                cells, j, length, cellval::to_datetime_ms, on_misfit);
        case DType::Date:
            return build_values<arrow::Date32Builder, arrow::SparseDate32Builder>(
                cells, j, length, cellval::to_date_days, on_misfit);
        case DType::Duration:
            return build_values<arrow::DurationMsBuilder, arrow::SparseDurationMsBuilder>(
                cells, j, length, cellval::to_duration_ms, on_misfit);
        case DType::String:
            return build_text(cells, j, length, whitespace_as_null, on_misfit);
        case DType::Null:
            break;
    }
    return empty.get(DType::Null);
}

namespace {

// What a sparse column commits per cell at most: a page of values and a page of validity.
constexpr std::uint64_t kSparseBytesPerCell = 2 * 4096;

std::uint64_t column_bytes(DType dtype, std::size_t count, std::uint64_t length) {
    if (dtype == DType::Null || count == 0) return 0;  // the shared all-null array
    const std::uint64_t validity = (length + 7) / 8;
    switch (dtype) {
        case DType::String:
            return (length + 1) * sizeof(std::int32_t) + validity;
        case DType::Bool:
            return 2 * validity;
        default: {
            const std::uint64_t width = dtype == DType::Date ? 4 : 8;
            const std::uint64_t dense = length * width + validity;
            if (!is_sparse(count, length)) return dense;
            return std::min<std::uint64_t>(dense, count * kSparseBytesPerCell);
        }
    }
}

}  // namespace

ModuleResult<void> check_conversion_fits(const ColumnCells& cells,
                                         const std::vector<ColumnInfo>& columns,
                                         std::uint64_t length, bool whitespace_as_null,
                                         bool widening) {
    const auto guessed = [&](std::size_t j) {
        return widening && columns[j].dtype_from == DTypeFrom::Guessed;
    };
    // First as if every guessed column widened to text, the widest it can become; only when
    // that does not fit are the guessed columns' cells read for the type they really take.
    std::uint64_t total = 0;
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const DType dtype = guessed(j) ? DType::String : columns[j].dtype;
        total += column_bytes(dtype, cells.count(j), length);
    }
    const std::uint64_t budget = memory_budget_bytes();
    if (total <= budget) return {};
    total = 0;
    for (std::size_t j = 0; j < columns.size(); ++j) {
        std::uint64_t bytes = column_bytes(columns[j].dtype, cells.count(j), length);
        if (guessed(j)) {
            const auto wider = full_column_dtype(cells, j, whitespace_as_null);
            if (wider) bytes = std::max(bytes, column_bytes(*wider, cells.count(j), length));
        }
        total += bytes;
    }
    if (total <= budget) return {};
    return std::unexpected(ModuleError::out_of_memory(
        cat("its ", columns.size(), " columns of ", length, " rows need about ",
            byte_size_text(total), ", more than the ", byte_size_text(budget),
            " this process can hold (a text column holds an offset for every row); read fewer "
            "rows or columns with n_rows, skip_rows or use_columns")));
}

std::optional<DType> full_column_dtype(const ColumnCells& cells, std::size_t j,
                                       bool whitespace_as_null) {
    DTypeSet set;
    cells.for_each(j, [&](std::uint64_t, const reader::Cell& cell) {
        if (auto t = infer_cell_dtype(cell, whitespace_as_null)) set.insert(*t);
    });
    set.erase(DType::Null);
    if (set.empty()) return std::nullopt;
    return dtype_set_is_subset(set).value_or(DType::String);
}

namespace {

struct ConvertedColumn {
    arrow::ArrayPtr array;
    std::optional<PendingDtypeWarning> warning;
};

// Whether the cells that do not fit a column's data type are looked at: for a guessed type,
// which they may widen. Every value has a text, so a string column is never widened.
bool checks_misfits(const ColumnInfo& column) {
    return column.dtype_from == DTypeFrom::Guessed && column.dtype != DType::String;
}

cellval::FloatToInt float_rule(const ColumnInfo& column) {
    return column.dtype_from == DTypeFrom::Guessed ? cellval::FloatToInt::WholeOnly
                                                   : cellval::FloatToInt::Truncate;
}

// One column of the batch: built as its data type says (by `build(sink)`, which hands the
// sink the cells that do not fit) and, for a guessed type that some cell does not fit,
// rebuilt with the wider type (or refused in strict mode).
template <class Build>
ModuleResult<ConvertedColumn> convert_column(const ColumnCells& cells, std::size_t j,
                                             const ColumnInfo& column, AllNullArrays& empty,
                                             bool whitespace_as_null, CoercionMode coercion,
                                             Build&& build) {
    const bool check = column.dtype_from == DTypeFrom::Guessed;
    bool misfit = false;
    MisfitSink note_misfit;
    if (checks_misfits(column)) {
        note_misfit = [&](std::uint64_t, const reader::Cell& cell) {
            if (misfit) return;
            auto t = infer_cell_dtype(cell, whitespace_as_null);
            misfit = t && *t != DType::Null;
        };
    }
    auto array = build(note_misfit);
    BELVO_CHECK(array);
    if (check && column.dtype == DType::Null)
        misfit = full_column_dtype(cells, j, whitespace_as_null).has_value();
    if (!misfit) return ConvertedColumn{std::move(*array), std::nullopt};
    const auto wider = full_column_dtype(cells, j, whitespace_as_null);
    if (!wider || *wider == column.dtype) return ConvertedColumn{std::move(*array), std::nullopt};
    if (coercion == CoercionMode::Strict)
        return std::unexpected(ModuleError::unsupported_column_type_combination(
            cat("type coercion is strict and column \"", column.name,
                "\" contains values that do not fit its inferred dtype ", dtype_text(column.dtype),
                " (holding them requires ", dtype_text(*wider),
                "). The dtype was inferred from a sample of the column: consider raising "
                "schema_sample_rows or specifying the dtype explicitly")));
    array = build_typed_column(cells, j, empty, *wider, whitespace_as_null,
                               cellval::FloatToInt::Truncate, nullptr);
    BELVO_CHECK(array);
    return ConvertedColumn{std::move(*array),
                           PendingDtypeWarning{column.name, column.dtype, *wider}};
}

// Below this many cells the pool's wake-up costs more than it saves.
constexpr std::uint64_t kParallelMinCells = 1 << 16;

}  // namespace

ModuleResult<arrow::RecordBatch> sheet_to_record_batch(
    const reader::Range& range, const std::vector<ColumnInfo>& columns, const RowSelection& rows,
    bool whitespace_as_null, CoercionMode coercion, DtypeWarnings& warnings) {
    const arrow::Schema schema = sheet_schema(columns);
    const std::uint64_t length = rows.size();
    const ColumnCells cells(range, range_columns(columns), rows);
    BELVO_CHECK(check_conversion_fits(cells, columns, length, whitespace_as_null, true));
    AllNullArrays empty(length);

    // Columns are independent, so they convert in parallel; results are taken in column
    // order, so the first failing column's error and the warnings' order match a serial run.
    std::vector<std::optional<ModuleResult<ConvertedColumn>>> converted(columns.size());
    // Long dense columns are filled together, one block of rows at a time, so that each
    // block's cells are read from memory once for all of them.
    std::vector<std::unique_ptr<BlockColumn>> blocked(columns.size());
    std::vector<std::vector<Misfits>> misfits(columns.size());
    std::vector<std::size_t> blocked_columns;
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const ColumnInfo& column = columns[j];
        if (column.dtype == DType::Null || cells.count(j) == 0 ||
            !converts_in_blocks(cells.count(j), length))
            continue;
        blocked[j] = block_column(cells, j, length, column.dtype, whitespace_as_null,
                                  float_rule(column), checks_misfits(column));
        misfits[j].resize(block_count(length));
        blocked_columns.push_back(j);
    }
    if (!blocked_columns.empty()) {
        for_blocks(length, [&](std::size_t b, std::uint64_t from, std::uint64_t to) {
            for (std::size_t j : blocked_columns)
                blocked[j]->fill(b, from, to, misfits[j][b]);
        });
    }
    auto convert = [&](std::size_t j) {
        const ColumnInfo& column = columns[j];
        converted[j] = convert_column(
            cells, j, column, empty, whitespace_as_null, coercion,
            [&](const MisfitSink& note_misfit) -> ModuleResult<arrow::ArrayPtr> {
                if (blocked[j]) {
                    replay(misfits[j], note_misfit);
                    std::vector<Misfits>().swap(misfits[j]);
                    auto array = blocked[j]->finish();
                    blocked[j].reset();
                    return array;
                }
                return build_typed_column(cells, j, empty, column.dtype, whitespace_as_null,
                                          float_rule(column), note_misfit);
            });
    };
    if (columns.size() > 1 && length * columns.size() >= kParallelMinCells) {
        parallel_for(columns.size(), convert);
    } else {
        for (std::size_t j = 0; j < columns.size(); ++j)
            convert(j);
    }

    std::vector<std::pair<std::string, arrow::ArrayPtr>> arrays;
    arrays.reserve(columns.size());
    for (std::size_t j = 0; j < columns.size(); ++j) {
        auto& result = *converted[j];
        BELVO_CHECK(result);
        if (result->warning) warnings.push_back(std::move(*result->warning));
        arrays.emplace_back(columns[j].name, std::move(result->array));
    }
    return assemble_record_batch(std::move(arrays), schema);
}

ModuleResult<arrow::RecordBatch> assemble_record_batch(
    std::vector<std::pair<std::string, arrow::ArrayPtr>> columns, const arrow::Schema& schema) {
    auto batch = columns.empty() ? arrow::RecordBatch::make(schema, {}, 0)
                                 : arrow::record_batch_of(std::move(columns));
    if (!batch) return std::unexpected(arrow_failure(batch.error()));
    return std::move(*batch);
}

}  // namespace belvo

// Record batches: a schema, one array per field, a row count. A batch exists only once
// RecordBatch::make has checked that the columns match the schema, so an exported batch
// always describes its buffers truthfully. Columns are shared, never copied.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "arrow/array.hpp"
#include "arrow/error.hpp"
#include "arrow/type.hpp"

namespace belvo::arrow {

class RecordBatch {
  public:
    // Checks one column per field, each of its field's type and `num_rows` long, and
    // that no non-nullable field holds a null. `num_rows` is what a batch without
    // columns reports.
    static Result<RecordBatch> make(Schema schema, std::vector<ArrayPtr> columns,
                                    std::int64_t num_rows);

    const Schema& schema() const { return schema_; }
    const std::vector<ArrayPtr>& columns() const { return columns_; }
    const ArrayPtr& column(std::size_t i) const { return columns_.at(i); }
    std::size_t num_columns() const { return columns_.size(); }
    std::int64_t num_rows() const { return num_rows_; }

    // The batch as one struct array without nulls, whose fields are the schema's.
    ArrayPtr to_struct_array() const;

  private:
    RecordBatch() = default;

    Schema schema_;
    std::vector<ArrayPtr> columns_;
    std::int64_t num_rows_ = 0;
};

// A field named `name` of the array's type, nullable exactly when the array holds a null.
Field field_of(std::string name, const Array& array);

// A batch from (name, array) pairs, each field made by field_of; the row count is the
// first array's length (0 without pairs).
Result<RecordBatch> record_batch_of(std::vector<std::pair<std::string, ArrayPtr>> columns);

}  // namespace belvo::arrow

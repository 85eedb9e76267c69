// Export through the Arrow C data and C stream interfaces. Every exported structure owns
// its private data: a schema owns its strings and children, an array owns a reference
// to its Array (so the buffers live as long as the consumer holds the structure, and
// no byte is copied), a stream owns its batches. Release callbacks free that data once,
// release the children that were not moved out, and set `release` to null; a child or a
// dictionary moved out by the consumer stays valid on its own, since each holds its own
// references.
#pragma once

#include <vector>

#include "arrow/array.hpp"
#include "arrow/c_abi.hpp"
#include "arrow/error.hpp"
#include "arrow/record_batch.hpp"
#include "arrow/type.hpp"

namespace belvo::arrow {

// The schema as a struct ("+s") whose children are its fields; the struct itself is
// unnamed and not nullable, as consumers expect of a record batch's schema.
ArrowSchema export_schema(const Schema& schema);

// The type of an array that travels on its own (unnamed, not nullable): the schema half
// of an exported struct array.
ArrowSchema export_type(const DataType& type);

ArrowArray export_array(const ArrayPtr& array);

// The batch as one struct array whose children are its columns.
ArrowArray export_batch(const RecordBatch& batch);

// A stream of the batches, in order, under `schema`. Fails when a batch has another
// schema: the consumer reads every batch with the stream's one.
Result<ArrowArrayStream> export_stream(Schema schema, std::vector<RecordBatch> batches);

// A stream holding the one batch, under its own schema.
ArrowArrayStream export_stream(const RecordBatch& batch);

}  // namespace belvo::arrow

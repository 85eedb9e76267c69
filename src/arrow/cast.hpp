// Casts between the layer's types, for data a consumer requests in another type than
// the one it was read as. Casts are safe: a value that the target cannot hold exactly
// (3.7 or 2^40 as an int32, 2^60 + 1 as a float64, "x" as a number) fails the cast with
// an error naming the value and its row; nothing is changed silently.
//
// Supported, beside the identity (which returns the array itself):
//   null -> any type (all null, sharing the zero block);
//   struct -> struct with the same field names in the same order, field by field;
//   boolean, int32, uint32, int64, float64 among themselves;
//   any flat type and dictionary -> utf8 (text as Arrow writes it);
//   utf8 -> boolean, int32, uint32, int64, float64, timestamp[ms], date32 (parsed);
//   timestamp[ms] <-> date32 (a time of day other than midnight is refused);
//   timestamp[ms], duration[ms] <-> int64; date32 <-> int32 (the same buffers).
#pragma once

#include "arrow/array.hpp"
#include "arrow/error.hpp"
#include "arrow/type.hpp"

namespace belvo::arrow {

Result<ArrayPtr> cast(const ArrayPtr& array, const DataType& to);

}  // namespace belvo::arrow

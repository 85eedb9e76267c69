// Reading a type description given to the system through the Arrow C data interface
// (the schema a consumer requests for exported data). Only the layer's own types are
// understood; any other format is an error naming it. The structure is read, never
// released: it stays its owner's.
#pragma once

#include "arrow/c_abi.hpp"
#include "arrow/error.hpp"
#include "arrow/type.hpp"

namespace belvo::arrow {

// Struct nesting deeper than this is refused rather than followed.
inline constexpr int kMaxImportDepth = 64;

Result<Field> import_field(const ArrowSchema& schema);

}  // namespace belvo::arrow

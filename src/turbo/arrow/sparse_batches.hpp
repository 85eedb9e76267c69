// The sparse record batches of a loaded sheet: one row per formula cell or per error cell,
// never one per sheet cell. Built without Python (the caller releases the interpreter
// lock); the formulas batch is the costly one, since it translates every shared formula.
#pragma once

#include <vector>

#include "arrow/record_batch.hpp"
#include "package/structural/comments.hpp"
#include "turbo/scan/chunk_scan.hpp"

namespace belvo::turbo {

// row UInt32, col UInt32, kind Dictionary(Int32, Utf8) of the kinds that occur in order of
// first occurrence, text Utf8, ref Utf8 (array formulas only, else null).
arrow::Result<arrow::RecordBatch> formulas_batch(const FormulaSet& formulas);

// ref Utf8 (the comment's cell, "B3"), author Dictionary(Int32, Utf8) ("" for an author
// index past the list), text Utf8: one row per legacy comment.
arrow::Result<arrow::RecordBatch> comments_batch(const package::LegacyComments& comments);

// row UInt32, col UInt32, code Utf8.
arrow::Result<arrow::RecordBatch> cell_errors_batch(const std::vector<ErrorCell>& errors);

}  // namespace belvo::turbo

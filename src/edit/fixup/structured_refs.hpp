// Structured references (`Table1[Qty]`, `Table1[[#This Row],[Qty]]`, `[@Qty]`) to table
// columns a column delete removes: each becomes #REF!, the whole reference, as the
// application writes it. A structured reference to a column that stays is left as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/fixup/part_store.hpp"
#include "package/splice.hpp"

namespace belvo::edit {

// The columns a delete removes from one table.
struct DeletedColumns {
    std::vector<std::string> table_names;  // its `displayName` and `name`
    std::vector<std::string> columns;      // as the table part names them
};

// Where the formula text (entities decoded) holds a structured reference naming a deleted
// column: each whole reference replaced by #REF!, in text order; empty when it names none.
// `own_table` is the table an unqualified reference (`[@Qty]`) means: the table whose own
// formula this is, else empty, and then unqualified references stay. String literals, quoted
// sheet names and references into other workbooks are passed over. The stored-formula shift
// (stored_formula.hpp) applies the edits to the text as the part stores it.
std::vector<package::ByteEdit> deleted_column_edits(std::string_view formula,
                                                    const std::vector<DeletedColumns>& deleted,
                                                    std::string_view own_table = {});

// The columns of `table` that a delete of `count` columns from column `from` (0-based)
// removes (none when it removes none, or its columns do not fill its range).
std::optional<DeletedColumns> deleted_columns(const SheetTable& table, std::uint32_t from,
                                              std::uint64_t count);

}  // namespace belvo::edit

// The parsed keyword arguments of a sheet or table load, and the column selection they
// carry from the text of `use_columns` to the list of columns a load actually returns.
//
// The records hold no Python object directly: the two callable forms (`skip_rows` and
// `use_columns` callables) are type-erased functions that the binding layer builds, so
// this file and everything that applies the options stays free of the interpreter. Those
// functions take the interpreter lock themselves, which lets a load call them from a
// stretch that runs without it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "frame/error.hpp"
#include "frame/dtype.hpp"
#include "frame/excelsheet/column_info.hpp"
#include "frame/idx_or_name.hpp"

namespace belvo {

enum class CoercionMode : std::uint8_t { Coerce, Strict };

// Which data rows a load drops.
struct RowSkipSpec {
    struct Count {
        std::uint64_t n = 0;
    };
    struct Indices {
        std::unordered_set<std::uint64_t> rows;
    };
    // Answers whether the data row at a window position is skipped; an error is the
    // callable's failure, already worded for the caller.
    struct RowCallable {
        std::function<ModuleResult<bool>(std::uint64_t)> is_skipped;
    };
    // The default: nothing skipped, and the sheet's range starts at its first filled row.
    struct LeadingEmptyRows {};

    std::variant<Count, Indices, RowCallable, LeadingEmptyRows> value = LeadingEmptyRows{};

    bool is_leading_empty_rows() const { return std::holds_alternative<LeadingEmptyRows>(value); }
    // The count of `Count`, 0 for the other forms.
    std::uint64_t skip_count() const;
};

// One element of a `use_columns` string whose extent depends on the sheet.
struct LetterRangeItem {
    struct Single {
        IdxOrName column;
    };
    struct FromIndexOn {
        std::uint64_t start = 0;
    };
    struct ThroughIndex {
        std::uint64_t end = 0;
    };
    std::variant<Single, FromIndexOn, ThroughIndex> value;
};

struct UseColumnsSpec {
    struct All {};
    struct Listed {
        std::vector<IdxOrName> columns;
    };
    // Answers whether an available column is kept; an error is the callable's failure.
    struct ByCallable {
        std::function<ModuleResult<bool>(const ColumnInfoNoDtype&)> accepts;
    };
    struct ByLetterRanges {
        std::vector<LetterRangeItem> items;
    };

    std::variant<All, Listed, ByCallable, ByLetterRanges> value = All{};
};

// `dtypes`: one data type for every column, or one per column designator. The per-column
// entries keep the order in which they were given, so everything that shows them back
// (`specified_dtypes`) is stable.
struct DTypeSpec {
    struct Uniform {
        DType dtype = DType::Null;
    };
    struct PerColumn {
        std::vector<std::pair<IdxOrName, DType>> entries;
    };
    std::variant<Uniform, PerColumn> value;
};

struct LoadOptions {
    std::optional<std::uint64_t> header_row = 0;
    std::optional<std::vector<std::string>> column_names;
    RowSkipSpec skip_rows;
    std::optional<std::uint64_t> n_rows;
    std::optional<std::uint64_t> schema_sample_rows = 1000;
    CoercionMode dtype_coercion = CoercionMode::Coerce;
    UseColumnsSpec selected_columns;
    std::optional<DTypeSpec> dtypes;
    bool skip_whitespace_tail_rows = false;
    bool whitespace_as_null = false;
};

// The same options with another column selection.
LoadOptions with_selected_columns(LoadOptions options, UseColumnsSpec selection);

// Refuses a sample size of 0, which would leave nothing to infer from.
ModuleResult<void> check_schema_sample_rows(const LoadOptions& options);

// The text form of `use_columns` ("A,C:E", "C:", ":B,D"). Letters are case-insensitive.
ModuleResult<UseColumnsSpec> parse_column_ranges(std::string_view text);

// Expands a deferred selection once the last available column is known.
std::vector<IdxOrName> expand_column_selectors(const std::vector<LetterRangeItem>& items,
                                               std::uint64_t last);

// The position of the first available column the designator names, or the
// column-not-found error listing the available columns.
ModuleResult<std::size_t> find_selected_column(const IdxOrName& designator,
                                               const std::vector<ColumnInfoNoDtype>& available);

// The columns a selection keeps, in output order.
ModuleResult<std::vector<ColumnInfoNoDtype>> resolve_selected_columns(
    const UseColumnsSpec& selection, const std::vector<ColumnInfoNoDtype>& available);

// Whether the data row at window position `row` is skipped.
ModuleResult<bool> row_is_skipped(const RowSkipSpec& spec, std::uint64_t row);

// The context lines of a `use_columns` value that could not be parsed.
ModuleError with_use_columns_context(ModuleError error, std::string_view object_str,
                                     std::string_view object_repr);

}  // namespace belvo

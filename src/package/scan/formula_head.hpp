// What a cell's `<f>` element says before its text is read as a formula: its kind, the
// shared group it belongs to, the range it fills and the inputs of a data table, every value
// raw as the part holds it. Every pass that reads or rewrites a cell's formula takes it from
// here, so an attribute is read one way everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace belvo::package {

enum class FormulaKind : std::uint8_t { Normal, Shared, Array, DataTable };

struct FormulaHead {
    std::size_t lt = std::string_view::npos;  // the '<' of the element's start tag
    FormulaKind kind = FormulaKind::Normal;   // a `t` of another value reads as Normal
    std::optional<std::string_view> t, si, ref, r1, r2;
    std::string_view text;  // the content, raw

    // The group of a shared formula whose `si` reads as a number.
    std::optional<std::uint32_t> group() const;
    // An array formula or a data table: the cells of `ref` are its.
    bool fills() const { return kind == FormulaKind::Array || kind == FormulaKind::DataTable; }
};

// The head of an `<f>` whose attribute bytes are `attrs` and whose content is `text`.
FormulaHead read_formula_head(std::string_view attrs, std::string_view text,
                              std::size_t lt = std::string_view::npos);

// The head of the `<f>` start tag whose '<' is at `lt` in `part`, its text read up to the
// next tag; none when the tag is cut off.
std::optional<FormulaHead> formula_head_at(std::string_view part, std::size_t lt);

// The `<f>` element whose '<' is at `lt` in `part` as a cell's own formula: the same prefix
// and attributes (as written) less `t`, `si` and `ref`, holding `escaped` (formula text
// already escaped for element content). None when the start tag is cut off.
std::optional<std::string> own_formula_element(std::string_view part, std::size_t lt,
                                               std::string_view escaped);

}  // namespace belvo::package

// How a normal formula is written. The engine computes a normal formula as a dynamic-array
// formula (it lifts and spills); the application reads a formula stored plainly the legacy
// way (implicit intersection, no spill). A formula is written plainly only where the text
// proves both readings alike: every operand and every parameter that takes one value gets
// one cell or value. Any other is written as a dynamic-array formula, which means what the
// engine computed whatever the cells hold: one that may give an array, one that passes
// several cells or an array where an operator or a parameter takes one value (the function
// rows' parameter shapes decide, as the call step's lifting does), and one that holds `@`.
// Where a function picks or computes its area from values (INDEX's indexes, XLOOKUP's return
// area, OFFSET's sizes, INDIRECT's text), only what the text fixes counts as one cell: an
// index written as a number or given by a position (MATCH), a one-row or one-column area.
// A LET or LAMBDA name is what its binding may hold, a lambda's parameter anything.
//
// A defined name is as wide as its definition: the workbook's names are read once per
// workbook (`NameShapes`), each definition walked as a formula is, so that a name of several
// cells, one whose formula computes an area or an array, and a name naming such a name count
// as several cells wherever a formula reads them. A name nothing defines is one value, as the
// application computes it (#NAME?). A name whose own formula's legacy reading could differ
// (`A1:A5*2`, which LibreOffice intersects in a plain formula) makes every formula reading it
// a dynamic-array formula.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "calc/defined_names.hpp"
#include "calc/expr.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::calc {

// The rows and columns of a value, where the text tells them.
struct NameExtent {
    std::uint64_t rows = 1;
    std::uint64_t cols = 1;
};

// Which of a workbook's defined names may give several cells or an array. Every definition is
// walked once, at construction; a name read through a cycle of names, or through more than
// kMaxReachDepth names, counts as several: the form that holds either way.
class NameShapes {
  public:
    // `names` must outlive this.
    explicit NameShapes(const WorkbookNames& names);

    // Whether `ref`, read in a formula of the sheet at position `sheet` among the workbook's
    // sheets (none: a workbook-level name's own formula), may give several cells or an array.
    [[nodiscard]] bool several(const NameRef& ref, std::optional<std::uint32_t> sheet) const;
    // The rows and columns of the area `ref` names, where its definition is a plain area (or a
    // name of one); none for any other.
    [[nodiscard]] std::optional<NameExtent> extent(const NameRef& ref,
                                                   std::optional<std::uint32_t> sheet) const;
    // Whether `ref`'s formula, read the legacy way where a formula reads it, may give another
    // value than the engine's.
    [[nodiscard]] bool differs(const NameRef& ref, std::optional<std::uint32_t> sheet) const;
    // Whether a word of `text` spells a name some definition of which may give several or
    // differ: most formulas name none, and they are told so without being parsed.
    [[nodiscard]] bool may_name_several(std::string_view text) const;

  private:
    enum class Shape : std::uint8_t { Unknown, Walking, One, Several };

    bool walk_definition(std::size_t at, std::uint32_t depth);
    // The definitions `ref` names in `sheet`'s scope: its own, else the workbook's; a bare
    // name a workbook-level formula reads that the workbook does not define is each sheet's.
    std::vector<std::size_t> definitions(const NameRef& ref,
                                         std::optional<std::uint32_t> sheet) const;

    const WorkbookNames& names_;
    std::vector<Shape> shapes_;              // by position among the defined names
    std::vector<std::optional<NameExtent>> extents_;  // likewise
    std::vector<std::uint8_t> differs_;               // likewise
    // The folded keys of names that may give several or differ.
    std::unordered_set<std::string> wide_;
};

// The names a formula of one sheet reads; without shapes, every name is one value.
struct SheetNames {
    const NameShapes* shapes = nullptr;
    std::optional<std::uint32_t> sheet;  // a position among the workbook's sheets
};

[[nodiscard]] bool needs_dynamic_array_form(const Expr& tree, const SheetNames& names = {});

// Parses `text` (a leading '=' allowed); a text that does not parse is written as given.
[[nodiscard]] bool needs_dynamic_array_form(std::string_view text, const SheetNames& names = {});

// Marks each normal formula of `spec` that needs it to be written as a dynamic-array formula
// over its own cell, with the workbook's defined names (settled) read as they are defined; a
// formula written over a range already keeps it. The recalculation widens the range of each
// whose result spills.
void choose_written_forms(write::WorkbookSpec& spec);

}  // namespace belvo::calc

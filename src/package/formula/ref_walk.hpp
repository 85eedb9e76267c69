// The one reading of the references in formula text, and the walk that rewrites them. Every
// rewrite of references inside formulas (a shared formula's text moved onto its cells, the
// editor's row and column shifts, a moved cell's formula) is a mapping handed to this walk:
// the walk finds each A1 area (a cell, a range, whole rows or whole columns, with its sheet
// qualifier) and writes the numbers the mapping gives, leaving every other byte as it was.
//
// The walk reads the formula's operands as the formula parser takes them
// (`reference_text.hpp`, over the token stream of `tokens.hpp`): "X : Y" is one operand when
// its whole text is a reference, white space around the ':' inside it; literals and names
// such as #N/A1 are never references; an operand written against a number or #N/ is left as
// written (rewritten, it could fuse with them). Text that is no token stream (an unterminated
// literal, quoted name or bracket, unbalanced parentheses or braces) fails the walk, or, read
// leniently, is read as far as the stream goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/formula/lexical.hpp"
#include "package/formula/tokens.hpp"
#include "package/splice.hpp"

namespace belvo::package {

// One A1 area of a formula: a cell (`last.side.shape` is Invalid), or a range of cells,
// whole rows or whole columns (both sides of that shape, inside the grid).
struct RefArea {
    RefQualifier qualifier;
    RefSide first;
    RefSide last;
    bool is_range() const { return last.side.shape != A1Shape::Invalid; }
};

// The numbers a mapping writes for one side; a number left empty keeps its text as written.
// A column is written in upper-case letters, a row in decimal; any '$' stays.
struct SideEdit {
    std::optional<std::uint32_t> col;
    std::optional<std::uint32_t> row;
};

struct AreaEdit {
    enum class Action : std::uint8_t {
        Keep,
        Write,     // write `first` and `last`
        RefError,  // the whole reference, qualifier included, becomes #REF!
    };
    Action action = Action::Keep;
    SideEdit first;
    SideEdit last;
};

// Calls `visit` on every area of `formula` in text order, the areas the rewrite below offers
// a mapping, and writes nothing: the walk of a caller that only reads. Fails as the rewrite
// fails, before any call; under the lenient policy it reads as `rewrite_any_formula_refs`
// does and never fails.
[[nodiscard]] PackageResult<void> for_each_area(
    std::string_view formula, const std::function<void(const RefArea& area)>& visit,
    FormulaTokenPolicy policy = FormulaTokenPolicy::Strict);

// A mapping: what becomes of one area. A mapping that learns something as it goes keeps it in
// what it captures.
using AreaMapping = std::function<AreaEdit(const RefArea& area)>;

// Walks `formula`, calls `map` on every area in text order, and when some area is rewritten
// appends the whole rewritten formula to `out` and returns true; returns false and leaves
// `out` as it was when nothing changed. An area the mapping cuts becomes #REF!, its qualifier
// included. Fails on text that is no token stream, with a format error naming what the token
// stream refuses and its byte offset; `out` then holds a partial text the caller discards.
[[nodiscard]] PackageResult<bool> rewrite_formula_refs(std::string_view formula,
                                                       const AreaMapping& map, std::string& out);

// As `rewrite_formula_refs`, for formula text as a part stores it (XML-escaped, or an
// element's content as written, `decode/markup.hpp`'s `formula_rewrite_text`): the walk reads
// the text as XML readers decode it (markup inside as read_character_data reads it), and the
// rewritten numbers are spliced into the stored bytes, so that every byte outside the
// references it rewrites (character references, line ends, characters the decoder drops,
// markup) stays as stored. Markup inside a reference the walk rewrites cannot stay inside it:
// it is kept right after the rewritten reference. Byte offsets in a failure count in the
// decoded text.
[[nodiscard]] PackageResult<bool> rewrite_stored_formula_refs(std::string_view stored,
                                                              const AreaMapping& map,
                                                              std::string& out);

// As the two above, reading every text: what the token stream refuses is read leniently
// (`FormulaTokenPolicy::Lenient`), so the walk never fails. Shared-formula translation reads
// so, as a member's text must be given whatever its master holds.
bool rewrite_any_formula_refs(std::string_view formula, const AreaMapping& map, std::string& out);
bool rewrite_any_stored_formula_refs(std::string_view stored, const AreaMapping& map,
                                     std::string& out);

// Byte edits found on formula text as XML readers decode `stored` (offsets into that text,
// sorted, not overlapping), applied to the stored bytes: each edit replaces the stored bytes
// its decoded bytes came from, and every other byte stays as stored; markup between the bytes
// an edit replaces follows its replacement, as in the rewrite above. A replacement is written
// as given, so it must read the same escaped or not. None when `find` gives no edit; its
// failure passes through.
using DecodedEdits = std::function<PackageResult<std::vector<ByteEdit>>(std::string_view text)>;
[[nodiscard]] PackageResult<std::optional<std::string>> edit_stored_formula(
    std::string_view stored, const DecodedEdits& find);

}  // namespace belvo::package

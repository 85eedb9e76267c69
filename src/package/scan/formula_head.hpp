// What a cell's `<f>` element says before its text is read as a formula: its kind, the
// shared group it belongs to, the range it fills, the inputs of a data table and its text.
// Every pass that reads or rewrites a cell's formula takes it from here (a house test holds
// them to it), so an attribute and the text are read one way everywhere, those of an element
// left open included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "package/decode/markup.hpp"
#include "package/scan/shared_group_key.hpp"

namespace belvo::package {

enum class FormulaKind : std::uint8_t { Normal, Shared, Array, DataTable };

struct FormulaHead {
    std::size_t lt = std::string_view::npos;  // the '<' of the element's start tag
    FormulaKind kind = FormulaKind::Normal;   // a `t` of another value reads as Normal
    // The attribute values as XML reads them: views into the part, or, for a value written
    // with a reference or white space XML reads otherwise (which writers almost never write),
    // into text the head owns and its copies share, valid while one of them lives.
    std::optional<std::string_view> t, si, ref, r1, r2;
    // The same values as written, views into the part: where a rewrite replaces one.
    std::optional<std::string_view> written_si, written_ref, written_r1, written_r2;
    // Its character data, raw (entities not decoded): the content itself, a view into the
    // part, unless a comment, instruction or CDATA section lay inside.
    std::string_view text;
    // The content as written, up to the tag that ends it: where a rewrite of the text goes,
    // which writes it plainly.
    std::string_view content;

    // The group of a shared formula (read_shared_group_key); none for another kind, and for
    // one whose `si` is absent or no index.
    std::optional<SharedGroupKey> group() const;
    // Whether the cell holds a formula: not a shared one of no group, which every road reads
    // as LibreOffice does, as a cell holding its value alone.
    bool holds_formula() const { return kind != FormulaKind::Shared || group().has_value(); }
    // A cell that can be its group's master: a shared formula with a `ref` and text. The
    // first such cell of a group in the sheet is its master, as readers take it; every other
    // cell of the group (one of these too, one with a `ref` and no text, one with text of its
    // own, one written before the master) stands for the master's text moved to its place.
    bool offers_master() const {
        return kind == FormulaKind::Shared && ref.has_value() && !text.empty();
    }
    // An array formula or a data table: the cells of `ref` are its.
    bool fills() const { return kind == FormulaKind::Array || kind == FormulaKind::DataTable; }
    // Whether the text is the content as it stands, so that a view of it lies in the part.
    bool text_is_content() const {
        return text.data() == content.data() && text.size() == content.size();
    }

    // Reads the values as written into the values as XML reads them, and the kind: once, by
    // the readers below, when the attributes were noted.
    void settle();

  private:
    // settle's reading of the values XML reads otherwise than they are written.
    void read_values();

    std::shared_ptr<const std::string> read_values_;
};

// The head of the `<f>` whose '<' is at `lt`, whose attribute bytes are `attrs`, whose
// character data is `text` and whose content as written is `content`.
FormulaHead read_formula_head(std::string_view attrs, std::string_view text, std::size_t lt,
                              std::string_view content);

// The head of the `<f>` start tag whose '<' is at `lt` in `part`, its text the character data
// up to the tag that ends it (built in `scratch` when markup lies inside); none when the tag
// is cut off.
std::optional<FormulaHead> formula_head_at(std::string_view part, std::size_t lt,
                                           std::string& scratch);

// A data table's text as the fast path gives it: its attributes (`attrs`, the bytes after the
// tag's name up to its '>') in the order written, each ` name="value"` with its value as XML
// reads it, and a closing '/' where the tag closed itself; one text however the same
// attributes are written.
std::string data_table_text(std::string_view attrs);

// The `<f>` element whose '<' is at `lt` in `cell` (a part cut at the end of the cell holding
// it): the element through "/>" or its close tag, or, left open in the cell, through its text,
// which runs to the next tag as every reader reads it; and that text (empty for a
// self-closing element; between the start tag and the last tag of a closed one). None when
// its start tag is cut off.
struct FormulaElement {
    Span element;
    Span text;
    bool self_closing = false;
};
std::optional<FormulaElement> formula_element(std::string_view cell, std::size_t lt);

// What a rewrite of an `<f>` element changes in its start tag: `ref` given anew where `ref` is
// set; for a cell's own formula (`own`), `t`, `si` and `ref` left out.
struct FormulaTagEdit {
    bool own = false;
    std::optional<std::string_view> ref;
};

// The `<f>` element whose '<' is at `lt` in `part` written anew holding `escaped` (formula
// text already escaped for element content), closed: the same prefix and attributes (each as
// written, quotes included, one blank apart) as `edit` leaves them; one that closed itself
// stays so while it holds nothing. Every rewrite of a cell's `<f>` writes it here, so an
// element left open is written closed. None when the start tag is cut off.
std::optional<std::string> write_formula_element(std::string_view part, std::size_t lt,
                                                 std::string_view escaped,
                                                 const FormulaTagEdit& edit = {});

// The element as a cell's own formula, holding `escaped`.
inline std::optional<std::string> own_formula_element(std::string_view part, std::size_t lt,
                                                      std::string_view escaped) {
    return write_formula_element(part, lt, escaped, {.own = true});
}

}  // namespace belvo::package

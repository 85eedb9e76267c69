// Comments, note shapes, threads and drawing anchors following their cells (see notes.hpp).
#include "edit/fixup/notes.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "edit/fixup/ref_attribute.hpp"
#include "edit/fixup/stored_formula.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/vocab/threaded_comment.hpp"

namespace belvo::edit {

namespace {

using package::attribute_value;
using package::ByteEdit;
using package::child_element;
using package::element_at;
using package::Span;

// The elements named `name` whose `ref` names a cell: moved, or removed with their cell.
std::optional<std::string> move_refs(std::string_view part, std::string_view name,
                                     const CellMapping& cells) {
    std::vector<ByteEdit> edits;
    for (auto lt = package::find_start_tag(part, 0, name); lt;
         lt = package::find_start_tag(part, *lt + 1, name)) {
        const auto element = element_at(part, *lt);
        if (!element) continue;
        const std::size_t at = *lt;
        // The next search starts at `*lt + 1`, which is now the element's end. Nothing nested in
        // this element is visited, so no edit can fall inside a span that is removed whole.
        lt = element->end - 1;
        const auto ref = ref_at(part, at);
        if (!ref) continue;
        // Only the top left cell of the `ref` decides where the element goes; a moved `ref` is
        // written back as that single cell.
        const CellShift shifted = cells(CellCoord{ref->range.first_row, ref->range.first_col});
        if (!shifted.moved) continue;
        if (!shifted.cell) {
            edits.push_back({element->begin, element->size(), {}});
        } else {
            edits.push_back({ref->value.begin, ref->value.size(),
                             package::a1_cell_text(shifted.cell->row, shifted.cell->col)});
        }
    }
    return apply_edits(part, std::move(edits));
}

// The text of the first child named `name` in [from, to) as stored escaped text, with the
// span of its content; none when it is missing or holds an element.
std::optional<package::StoredText> child_text(std::string_view part, std::size_t from,
                                              std::size_t to, std::string_view name,
                                              std::string& scratch) {
    // The search is bounded by `to`, and the prefix handed on starts at 0, so the returned content
    // span counts from the start of `part` and can be used directly in an edit.
    const auto child = child_element(part, from, to, name);
    if (!child) return std::nullopt;
    return package::element_stored_text(part.substr(0, to), child->begin, scratch);
}

// A note box's anchor: eight integers separated by commas, none when the text says other.
std::optional<std::array<std::int64_t, 8>> read_box(std::string_view escaped) {
    std::string scratch;
    std::string_view text = package::decode_xml_text(package::RawText(escaped), scratch);
    std::array<std::int64_t, 8> v{};
    for (std::size_t count = 0; count < 8; ++count) {
        const std::size_t comma = text.find(',');
        // A comma must follow each of the first seven pieces and none may follow the eighth. Seven
        // numbers fail at count 6, where the comma is missing, and nine fail at count 7, where one
        // is left over.
        if ((comma == std::string_view::npos) != (count == 7)) return std::nullopt;
        // The text is decoded already: a reference left in it is no digit.
        const std::string_view piece = text.substr(0, comma);
        // RawText is read as escaped text, so a piece that still holds '&' after the decoding
        // above is rejected here instead of being decoded a second time.
        const auto n = piece.find('&') == std::string_view::npos
                           ? package::read_xml_integer(package::RawText(piece))
                           : std::nullopt;
        if (!n || *n < 0) return std::nullopt;
        v[count] = *n;
        if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
    }
    return v;
}

}  // namespace

std::optional<std::string> fix_up_comments(std::string_view part, const CellMapping& cells) {
    return move_refs(part, "comment", cells);
}

std::optional<std::string> fix_up_threaded_comments(std::string_view part,
                                                    const CellMapping& cells) {
    return move_refs(part, package::kThreadedCommentElement, cells);
}

// Moves one edge of a box through an insert or delete. A marker before `edit.first` stays, and one
// that is moved whole keeps its offset. The offset becomes 0 when the marker's own row or column
// is deleted or when an insert would push it off the grid, since the line it was measured in is no
// longer the one it stands on.
Marker shift_marker(Marker marker, const AxisEdit& edit) {
    const std::uint64_t limit = edit.is_column ? kMaxCols : kMaxRows;
    const std::uint64_t p = marker.at;
    if (p < edit.first) return marker;
    if (edit.delta > 0) {
        const std::uint64_t moved = p + static_cast<std::uint64_t>(edit.delta);
        // The marker is held at the last row or column when the insert would carry it past the
        // grid. The second test catches a sum that wrapped around.
        if (moved >= limit || moved < p) return {static_cast<std::uint32_t>(limit - 1), 0};
        return {static_cast<std::uint32_t>(moved), marker.offset};
    }
    // Negating in unsigned arithmetic gives the number of deleted lines without overflowing, even
    // for the lowest value of `delta`.
    const std::uint64_t n = std::uint64_t{0} - static_cast<std::uint64_t>(edit.delta);
    // With 3 rows deleted from row 5, a marker at 6 is 1 past the start, which is under 3, so it
    // lands at row 5 with offset 0. A marker at 8 is outside the deleted rows and becomes 5 with
    // its offset kept.
    if (p - edit.first < n) return {edit.first, 0};
    return {static_cast<std::uint32_t>(p - n), marker.offset};
}

// Each note shape gets up to two independent changes: the cell it names follows `cells`, and its
// box follows `boxes`. With `boxes` null the box text is left alone, as a range move wants. A
// shape whose note data is missing or unreadable is skipped unchanged.
std::optional<std::string> fix_up_note_shapes(std::string_view vml, const CellMapping& cells,
                                              const AxisEdit* boxes) {
    std::vector<ByteEdit> edits;
    for (auto lt = package::find_start_tag(vml, 0, "shape"); lt;
         lt = package::find_start_tag(vml, *lt + 1, "shape")) {
        const auto shape = element_at(vml, *lt);
        if (!shape) continue;
        const std::size_t at = *lt;
        lt = shape->end - 1;
        // The text is cut at the shape's end so that a shape without client data does not pick up
        // that of the next shape.
        const auto data = package::find_start_tag(vml.substr(0, shape->end), at, "ClientData");
        if (!data) continue;
        const std::size_t gt = package::tag_end(vml, *data, shape->end);
        if (gt == std::string_view::npos) continue;
        if (!package::attr_is(vml.substr(*data, gt - *data), "ObjectType", "Note")) continue;
        // Row and column each have a scratch string because both texts are still in use when they
        // are parsed below.
        std::string row_scratch;
        std::string col_scratch;
        const auto row = child_text(vml, gt, shape->end, "Row", row_scratch);
        const auto col = child_text(vml, gt, shape->end, "Column", col_scratch);
        if (!row || !col) continue;
        const auto r = package::read_xml_u32(package::RawText(row->escaped));
        const auto c = package::read_xml_u32(package::RawText(col->escaped));
        if (!r || !c || *r >= kMaxRows || *c >= kMaxCols) continue;
        const CellShift shifted = cells(CellCoord{*r, *c});
        if (shifted.moved && !shifted.cell) {
            // The shape is removed whole, and the loop must go on at once: further edits to its
            // row, column or box would lie inside the removed span.
            edits.push_back({shape->begin, shape->size(), {}});
            continue;
        }
        if (shifted.moved) {
            if (shifted.cell->row != *r)
                edits.push_back(
                    {row->content.begin, row->content.size(), std::to_string(shifted.cell->row)});
            if (shifted.cell->col != *c)
                edits.push_back(
                    {col->content.begin, col->content.size(), std::to_string(shifted.cell->col)});
        }
        // The box: left column and offset, top row and offset, right, bottom.
        std::string box_scratch;
        const auto anchor =
            boxes ? child_text(vml, gt, shape->end, "Anchor", box_scratch) : std::nullopt;
        // `v` can hold a value only when `boxes` is not null, which is what allows `boxes` to be
        // dereferenced below.
        auto v = anchor ? read_box(anchor->escaped) : std::nullopt;
        if (!v) continue;
        // The eight numbers are four pairs of position and offset. A column edit touches the
        // positions at 0 and 4, a row edit those at 2 and 6, each with the offset just after it.
        const std::size_t first = boxes->is_column ? 0 : 2;
        bool changed = false;
        for (const std::size_t at : {first, first + 4}) {
            // A position outside the grid is left as written; the check also ensures that the cast
            // to 32 bits below loses nothing.
            if ((*v)[at] >= (boxes->is_column ? kMaxCols : kMaxRows)) continue;
            const Marker m{static_cast<std::uint32_t>((*v)[at]), (*v)[at + 1]};
            const Marker moved = shift_marker(m, *boxes);
            if (moved == m) continue;
            (*v)[at] = moved.at;
            (*v)[at + 1] = moved.offset;
            changed = true;
        }
        // The anchor is rewritten as one text, and only when a marker changed, so an unaffected
        // box keeps its original spacing.
        if (changed) {
            const auto& b = *v;
            edits.push_back({anchor->content.begin, anchor->content.size(),
                             cat(b[0], ", ", b[1], ", ", b[2], ", ", b[3], ", ", b[4], ", ", b[5],
                                 ", ", b[6], ", ", b[7])});
        }
    }
    return apply_edits(vml, std::move(edits));
}

std::optional<std::string> fix_up_drawing_anchors(std::string_view drawing, const AxisEdit& edit) {
    std::vector<ByteEdit> edits;
    const std::string_view at_name = edit.is_column ? "col" : "row";
    const std::string_view offset_name = edit.is_column ? "colOff" : "rowOff";
    const std::uint32_t limit = edit.is_column ? kMaxCols : kMaxRows;
    // A marker of the anchor: where its row or column and its offset are written.
    struct Found {
        Span at;
        std::optional<Span> off;
        Marker value;
    };
    std::string scratch;
    // Reads one end of an anchor. It gives none when the marker is missing, its position is
    // unreadable or outside the grid, or its offset is present but unreadable; a missing offset
    // counts as 0.
    const auto read_marker = [&](std::size_t lt, const Span& anchor,
                                 std::string_view name) -> std::optional<Found> {
        const std::string_view scope = drawing.substr(0, anchor.end);
        const auto m = package::find_start_tag(scope, lt + 1, name);
        if (!m) return std::nullopt;
        const auto element = element_at(scope, *m);
        if (!element) return std::nullopt;
        const auto at = child_text(drawing, *m, element->end, at_name, scratch);
        if (!at) return std::nullopt;
        // The position is parsed before the offset is fetched because both use the same `scratch`.
        // After that only the content span of the position is needed.
        const auto value = package::read_xml_u32(package::RawText(at->escaped));
        const auto off = child_text(drawing, *m, element->end, offset_name, scratch);
        const auto offset = off ? package::read_xml_integer(package::RawText(off->escaped))
                                : std::optional<std::int64_t>(0);
        if (!value || !offset || *value >= limit) return std::nullopt;
        return Found{at->content, off ? std::optional<Span>(off->content) : std::nullopt,
                     Marker{*value, *offset}};
    };
    // Only the numbers that changed are replaced. A marker stored without an offset element gets
    // no new one.
    const auto write = [&](const Found& found, Marker moved) {
        if (moved.at != found.value.at)
            edits.push_back({found.at.begin, found.at.size(), std::to_string(moved.at)});
        if (found.off && moved.offset != found.value.offset)
            edits.push_back({found.off->begin, found.off->size(), std::to_string(moved.offset)});
    };
    for (const std::string_view kind :
         {std::string_view("twoCellAnchor"), std::string_view("oneCellAnchor")}) {
        for (auto lt = package::find_start_tag(drawing, 0, kind); lt;
             lt = package::find_start_tag(drawing, *lt + 1, kind)) {
            const auto anchor = element_at(drawing, *lt);
            if (!anchor) continue;
            const auto edit_as = package::attr_text(package::start_tag_at(drawing, *lt), "editAs");
            // An anchor marked absolute is not tied to cells, so it keeps its markers under any
            // edit.
            if (edit_as == "absolute") continue;
            const auto from = read_marker(*lt, *anchor, "from");
            const auto to = read_marker(*lt, *anchor, "to");
            if (kind == "twoCellAnchor" && edit_as == "oneCell") {
                // Moves as a whole, keeping its size, when the edit is at or before its
                // start; an edit inside or after it leaves it where it is.
                if (!from || edit.first > from->value.at) continue;
                // The distance is taken from the start marker alone and applied to both ends. With
                // 4 rows deleted from row 8, a start at 10 lands at 8, so the amount is -2 and an
                // end at 14 goes to 12.
                std::int64_t amount = std::int64_t{shift_marker(from->value, edit).at} -
                                      std::int64_t{from->value.at};
                // An insert is cut short so that the end stays on the grid: with the end 4 rows
                // above the last one, an insert of 10 moves both ends by 4. A negative amount
                // passes through unchanged, as the room left is never below zero.
                if (to) amount = std::min<std::int64_t>(amount, limit - 1 - to->value.at);
                for (const auto& found : {from, to}) {
                    if (!found) continue;
                    write(*found, {static_cast<std::uint32_t>(found->value.at + amount),
                                   found->value.offset});
                }
                continue;
            }
            // Here each end moves on its own, so an edit between them resizes the drawing: with 3
            // rows inserted at 4, a start at 2 stays and an end at 6 goes to 9. An end that could
            // not be read is left as it is.
            for (const auto& found : {from, to})
                if (found) write(*found, shift_marker(found->value, edit));
        }
    }
    return apply_edits(drawing, std::move(edits));
}

}  // namespace belvo::edit

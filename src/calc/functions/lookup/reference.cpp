// INDEX, CHOOSE, WRAPROWS/WRAPCOLS and HYPERLINK pick from values; AREAS, FORMULATEXT, OFFSET
// and INDIRECT look at or build references; ADDRESS only writes reference text.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/grid.hpp"
#include "base/text.hpp"
#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/common/area.hpp"
#include "calc/functions/lookup/handlers.hpp"
#include "calc/functions/lookup/search.hpp"
#include "calc/refs.hpp"

namespace belvo::calc::lookup {

namespace {

// Picks cells, rows, columns or whole arguments out of values, and builds or describes references.
// Functions that can answer with a reference have a _place form that works on boxes and positions
// and hands the result to place_result; CHOOSE, OFFSET and INDIRECT get their plain value from
// that form, while INDEX has a separate path over a matrix. Positions come in counted from 1 and
// are turned to 0-based only after their range check, which is what makes the narrowing casts to
// 32 bits hold. The helpers report failure as an ErrorKind, which the handlers pass on as the
// result.
bool is_reference(const Arg& arg) {
    return arg.kind == Arg::Kind::Ref && arg.tree->node(arg.node).kind == ExprKind::Ref;
}

// The caller must set row or col: without a row, col is dereferenced unchecked. A row gives a 1 x
// cols array, a column a rows x 1 array.
Value line_array(const MatrixArg& a, std::optional<std::uint32_t> row,
                 std::optional<std::uint32_t> col) {
    std::vector<Value> out;
    if (row) {
        const Line line = row_line(a, *row);
        out.reserve(line.count);
        for (std::size_t i = 0; i < line.count; ++i)
            out.push_back(line[i]);
        return make_array_value(array_from_values(1, a.cols(), std::move(out)));
    }
    const Line line = column_line(a, *col);
    out.reserve(line.count);
    for (std::size_t i = 0; i < line.count; ++i)
        out.push_back(line[i]);
    return make_array_value(array_from_values(a.rows(), 1, std::move(out)));
}

Value whole_array(const MatrixArg& a) {
    const auto v = a.values();
    return make_array_value(array_from_values(a.rows(), a.cols(), {v.begin(), v.end()}));
}

// The text trimmed; a quoted name loses its quotes and its doubled quotes.
std::string sheet_name_from_text(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    // A single quote mark alone is too short to be a quoted pair and stays as it is.
    if (t.size() < 2 || t.front() != '\'' || t.back() != '\'') return std::string(t);
    std::string out;
    const std::string_view inner = t.substr(1, t.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out.push_back(inner[i]);
        // The first quote of a pair is already copied, so the second is stepped over: 'a''b' gives
        // a'b.
        if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
}

// One character outside ASCII letters, digits, dot and underscore is enough, so a space or a
// hyphen asks for quotes. An empty name gives false; address leaves before asking in that case.
bool sheet_name_needs_quotes(std::string_view name) {
    for (const char c : name)
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '.' && c != '_') return true;
    return false;
}

// One part of an R1C1 address: empty (the current line), digits (absolute) or [n] / [-n]
// (relative to the current line). `base` is the frame's 0-based row or column.
Expected<std::int64_t, ErrorKind> parse_r1c1_part(std::string_view text, std::size_t& at,
                                                  std::int64_t base) {
    // Gives the number and the position just after its last digit; nothing when there is no digit
    // or the number cannot be parsed.
    auto digits = [&](std::size_t from) -> std::optional<std::pair<std::int64_t, std::size_t>> {
        std::size_t end = from;
        while (end < text.size() && is_ascii_digit(text[end]))
            ++end;
        if (end == from) return std::nullopt;
        const auto n = parse_i64(text.substr(from, end - from));
        if (!n) return std::nullopt;
        return std::pair{*n, end};
    };
    // The base counts from 0 and the result from 1, hence the + 1 here and below.
    if (at >= text.size()) return base + 1;
    if (is_ascii_digit(text[at])) {
        const auto n = digits(at);
        if (!n) return std::unexpected(ErrorKind::Ref);
        at = n->second;
        return n->first;
    }
    // Not an error: `at` stays put and the caller judges the character. In RC the row part meets
    // the C, gives the current row, and r1c1_area then finds its C.
    if (text[at] != '[') return base + 1;
    std::size_t p = at + 1;
    const bool negative = p < text.size() && text[p] == '-';
    if (negative) ++p;
    const auto n = digits(p);
    // Refuses [], [-] and a bracket left open.
    if (!n || n->second >= text.size() || text[n->second] != ']')
        return std::unexpected(ErrorKind::Ref);
    at = n->second + 1;
    // With base 4, the fifth line, [-2] gives 3 and [2] gives 7. The result may lie off the sheet;
    // r1c1_area checks that.
    return negative ? base + 1 - n->first : base + 1 + n->first;
}

// Reads exactly one cell: R, a row part, C, a column part. `at` is carried through both parts, so
// each starts where the last one stopped.
Expected<A1Area, ErrorKind> r1c1_area(std::string_view address, const EvalFrame& frame) {
    std::size_t at = 0;
    if (address.empty() || (address[0] != 'R' && address[0] != 'r'))
        return std::unexpected(ErrorKind::Ref);
    ++at;
    const auto row = BELVO_TRY(parse_r1c1_part(address, at, frame.row));
    if (at >= address.size() || (address[at] != 'C' && address[at] != 'c'))
        return std::unexpected(ErrorKind::Ref);
    ++at;
    const auto col = BELVO_TRY(parse_r1c1_part(address, at, frame.col));
    // Nothing may follow the column part, so a range such as R1C1:R2C2 is #REF!.
    if (at != address.size()) return std::unexpected(ErrorKind::Ref);
    // Both numbers still count from 1 here, so the last row and column are allowed and 0 is not.
    if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols)
        return std::unexpected(ErrorKind::Ref);
    A1Cell cell;
    cell.row = static_cast<std::uint32_t>(row - 1);
    cell.col = static_cast<std::uint32_t>(col - 1);
    return A1Area{cell};
}

// The part of a rows x cols area INDEX picks: a row, a column, both (a cell) or neither
// (the whole area).
struct Pick {
    std::optional<std::uint32_t> row;
    std::optional<std::uint32_t> col;
};

// Turns INDEX's 1-based numbers into a 0-based Pick. A 0 means the whole extent in that direction,
// a negative number is #VALUE! and one past the end is #REF!. What it returns is within rows and
// cols, so callers index without checking again.
Expected<Pick, ErrorKind> index_pick(const EvalFrame& frame, std::span<const Arg> args,
                                     std::int64_t rows, std::int64_t cols) {
    const auto r = BELVO_TRY(integer_arg(frame, args[1]));
    const auto at = [](std::int64_t i) { return static_cast<std::uint32_t>(i - 1); };
    if (is_omitted(args, 2)) {
        if (r == 0) return Pick{};
        if (r < 0) return std::unexpected(ErrorKind::Value);
        // A one-row area is indexed along its length like a column.
        if (rows == 1 && cols > 1) {
            if (r > cols) return std::unexpected(ErrorKind::Ref);
            // In a 1 x 5 area, 3 picks row 0 and column 2.
            return Pick{0, at(r)};
        }
        if (r > rows) return std::unexpected(ErrorKind::Ref);
        // In a single column the row already fixes the cell; in a wider area it picks the whole
        // row.
        if (cols == 1) return Pick{at(r), 0};
        return Pick{at(r), std::nullopt};
    }
    const auto c = BELVO_TRY(integer_arg(frame, args[2]));
    if (r == 0 && c == 0) return Pick{};
    if (r == 0) {
        if (c < 0) return std::unexpected(ErrorKind::Value);
        if (c > cols) return std::unexpected(ErrorKind::Ref);
        return Pick{std::nullopt, at(c)};
    }
    // Tested before the upper bounds, so a negative number beside one that is too large gives
    // #VALUE!, not #REF!.
    if (r < 0 || c < 0) return std::unexpected(ErrorKind::Value);
    if (c == 0) {
        if (r > rows) return std::unexpected(ErrorKind::Ref);
        return Pick{at(r), std::nullopt};
    }
    if (r > rows || c > cols) return std::unexpected(ErrorKind::Ref);
    return Pick{at(r), at(c)};
}

// OFFSET's area, on the sheet of its base reference.
struct Moved {
    ArgArea base;
    AreaBox box;
};

Expected<Moved, ErrorKind> offset_area(const EvalFrame& frame, std::span<const Arg> args) {
    const auto rows = BELVO_TRY(integer_arg(frame, args[1]));
    const auto cols = BELVO_TRY(integer_arg(frame, args[2]));
    // A literal has no position to move from: an error literal passes on its own error and others
    // give #VALUE!. An argument that is no literal but has no area either gives #REF! below.
    if (args[0].kind == Arg::Kind::Literal) {
        if (args[0].value.is_error()) return std::unexpected(args[0].value.as_error());
        return std::unexpected(ErrorKind::Value);
    }
    const auto area = argument_area(args[0]);
    if (!area) return std::unexpected(ErrorKind::Ref);
    // Only a reference that names a sheet needs the lookup.
    if (area->qualified && !frame.context.sheet_index(area->sheet))
        return std::unexpected(ErrorKind::Ref);
    const AreaBox box = area_box(*area->area);
    // Widened to signed 64 bits first, so that a move above row 0 gives a negative number the
    // check can see instead of wrapping round.
    const std::int64_t top = static_cast<std::int64_t>(box.top) + rows;
    const std::int64_t left = static_cast<std::int64_t>(box.left) + cols;
    if (top < 0 || left < 0 || top >= kMaxRows || left >= kMaxCols)
        return std::unexpected(ErrorKind::Ref);
    // Without a size of its own the result keeps the base's height, and likewise its width below.
    const auto height =
        BELVO_TRY(optional_integer_arg(frame, args, 3, box.height, Fallback::IfEmpty));
    const auto width =
        BELVO_TRY(optional_integer_arg(frame, args, 4, box.width, Fallback::IfEmpty));
    // top + height is one past the last row, so an area may end exactly on the sheet's last row.
    if (height < 1 || width < 1 || top + height > kMaxRows || left + width > kMaxCols)
        return std::unexpected(ErrorKind::Ref);
    // An area can fit on the sheet and still hold more cells than an array may; the product is
    // taken in 64 bits so it is not cut short.
    if (static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(width) > kMaxArrayElements)
        return std::unexpected(ErrorKind::Value);
    return Moved{*area,
                 {static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(left),
                  static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(width)}};
}

// The argument CHOOSE's index picks among `count` arguments (the index's own included): its
// number truncated, 1 to count - 1.
Expected<std::size_t, ErrorKind> chosen_position(const Value& index, std::size_t count) {
    const auto x = BELVO_TRY(value_to_number(index));
    const std::int64_t k = truncate_count(x);
    // With an index and three choices count is 4, so 1 to 3 are valid and 2.9 picks args[2]. The
    // result can index args directly, as args[0] is the index itself.
    if (k < 1 || k >= static_cast<std::int64_t>(count)) return std::unexpected(ErrorKind::Value);
    return static_cast<std::size_t>(k);
}

// An argument's value; a reference to whole rows or columns with the cells its context cut
// put back, since a result broadcast over it takes its shape.
EvalResult value_with_cut_cells(const EvalFrame& frame, const Arg& arg) {
    EvalResult v = evaluate_argument(arg, frame);
    if (arg.kind != Arg::Kind::Ref) return v;
    return with_cut_cells(*arg.tree, arg.node, std::move(v));
}

// CHOOSE over an array of indexes: each element picks its argument's element at its position,
// over the shape the indexes and the arguments they pick broadcast to. Each argument some
// element picks is read once, and no other.
EvalResult choose_each(const EvalFrame& frame, std::span<const Arg> args, const Value& index) {
    // This first pass only marks what is needed. A bad index is passed over here and becomes the
    // error of its own element in the last loop.
    std::vector<bool> wanted(args.size(), false);
    for (const Value& e : index.as_array().values)
        if (const auto k = chosen_position(e, args.size())) wanted[*k] = true;
    // The grid must take the indexes and each picked value before its size is read, as each may
    // widen it.
    BroadcastGrid grid;
    grid.take(index);
    std::vector<Value> picked(args.size());
    for (std::size_t k = 1; k < args.size(); ++k) {
        if (!wanted[k]) continue;
        EvalResult v = value_with_cut_cells(frame, args[k]);
        // An argument that fails to evaluate fails the whole result, unlike a bad index, which
        // spoils one element.
        if (!v) return v;
        grid.take(*v);
        picked[k] = std::move(*v);
    }
    if (grid.too_large()) return std::unexpected(ErrorKind::Value);
    std::vector<Value> out;
    out.reserve(grid.size());
    for (std::size_t p = 0; p < grid.size(); ++p) {
        // With two choices, the indexes {1, 2, 9} give an element of each choice and then #VALUE!
        // for the 9.
        const auto k = chosen_position(grid.at(index, p), args.size());
        if (!k) {
            out.push_back(Value::error(k.error()));
            continue;
        }
        const EvalResult e = element_result(grid.at(picked[*k], p));
        out.push_back(e ? *e : Value::error(e.error()));
    }
    return grid.shaped(std::move(out));
}

}  // namespace

EvalResult index(const EvalFrame& frame, std::span<const Arg> args) {
    auto a = BELVO_TRY(matrix_arg(frame, args[0]));
    const auto pick = BELVO_TRY(index_pick(frame, args, a.rows(), a.cols()));
    // Values lie row by row: row 1, column 2 of a table 4 wide is entry 1 * 4 + 2 = 6.
    if (pick.row && pick.col) return element_result(a.values()[*pick.row * a.cols() + *pick.col]);
    if (!pick.row && !pick.col) return whole_array(a);
    return line_array(a, pick.row, pick.col);
}

// Works out the pick from the size of the reference alone. An argument with no area, such as a
// literal, goes to index and gives a plain value.
PlaceResult index_place(const EvalFrame& frame, std::span<const Arg> args) {
    const auto area = argument_area(args[0]);
    if (!area) return {index(frame, args)};
    AreaBox box = area_box(*area->area);
    const auto pick = index_pick(frame, args, box.height, box.width);
    if (!pick) return {std::unexpected(pick.error())};
    // The two cuts build on each other. From a box at top 2, left 1, of 5 x 4 cells, row 3 gives
    // {5, 1, 1, 4}; column 2 then gives {5, 3, 1, 1}, a single cell. With one of them unset the
    // box keeps its full extent that way.
    if (pick->row) box = {box.top + *pick->row, box.left, 1, box.width};
    if (pick->col) box = {box.top, box.left + *pick->col, box.height, 1};
    return place_result(frame, place_beside(*area, box_area(box)));
}

EvalResult choose(const EvalFrame& frame, std::span<const Arg> args) {
    return choose_place(frame, args).value;
}

PlaceResult choose_place(const EvalFrame& frame, std::span<const Arg> args) {
    EvalResult index = value_with_cut_cells(frame, args[0]);
    if (!index) return index;
    // An array of one element is treated as a single index, so the choice can still be given as a
    // reference.
    if (index->is_array() && index->as_array().values.size() == 1) {
        // Moved out by way of a local, because assigning to index destroys the array that holds
        // the element.
        Value only = index->as_array().values.front();
        index = std::move(only);
    }
    if (index->is_array()) return choose_each(frame, args, *index);
    const auto k = BELVO_TRY(chosen_position(*index, args.size()));
    // Only the chosen argument is looked at. If it is a reference it stays one; otherwise its
    // value is evaluated below.
    if (const Place place = argument_place(args[k])) return place_result(frame, place);
    const EvalResult v = evaluate_argument(args[k], frame);
    if (!v) return v;
    return element_result(*v);
}

// Looks at the form of the argument only and reads no cell: a direct reference counts as one area,
// anything else is #VALUE!.
EvalResult areas(const EvalFrame&, std::span<const Arg> args) {
    if (is_reference(args[0])) return Value::number(1);
    return std::unexpected(ErrorKind::Value);
}

EvalResult formulatext(const EvalFrame&, std::span<const Arg> args) {
    return std::unexpected(is_reference(args[0]) ? ErrorKind::NA : ErrorKind::Value);
}

EvalResult image(const EvalFrame&, std::span<const Arg>) {
    return std::unexpected(ErrorKind::Value);
}

// Shows the second argument when there is one, else the first; the one not shown is not evaluated
// here.
EvalResult hyperlink(const EvalFrame& frame, std::span<const Arg> args) {
    return evaluate_argument(args[is_omitted(args, 1) ? 0 : 1], frame);
}

PlaceResult offset_place(const EvalFrame& frame, std::span<const Arg> args) {
    const auto moved = offset_area(frame, args);
    if (!moved) return {std::unexpected(moved.error())};
    // Placed beside the base, so the moved area stays on the base's sheet.
    return place_result(frame, place_beside(moved->base, box_area(moved->box)));
}

EvalResult offset(const EvalFrame& frame, std::span<const Arg> args) {
    return offset_place(frame, args).value;
}

// Reads text as an address in three steps: split off the sheet name, parse the rest as A1 or R1C1,
// then make a place with or without a sheet. Text that does not parse and a sheet the context does
// not know both give #REF!.
PlaceResult indirect_place(const EvalFrame& frame, std::span<const Arg> args) {
    const auto text = text_arg(frame, args[0]);
    if (!text) return {std::unexpected(text.error())};
    const auto a1 = optional_bool_arg(frame, args, 1, true, kLookupSwitch, Fallback::IfAbsent);
    if (!a1) return {std::unexpected(a1.error())};
    std::string_view address = trim_white_space(*text);
    std::optional<std::string> sheet_name;
    // The last ! is the divider, since a quoted sheet name may hold one too: 'a!b'!C3 splits into
    // 'a!b' and C3.
    if (const std::size_t bang = address.rfind('!'); bang != std::string_view::npos) {
        sheet_name = sheet_name_from_text(address.substr(0, bang));
        address = trim_white_space(address.substr(bang + 1));
    }
    A1Area area;
    if (*a1) {
        const A1AreaParse parsed = parse_a1_area(address);
        const auto* found = std::get_if<A1Area>(&parsed);
        if (!found) return {std::unexpected(ErrorKind::Ref)};
        area = *found;
    } else {
        auto cell = r1c1_area(address, frame);
        if (!cell) return {std::unexpected(cell.error())};
        area = *cell;
    }
    if (!sheet_name) return place_result(frame, new_place(LocalAreaRef{area}));
    if (!frame.context.sheet_index(*sheet_name)) return {std::unexpected(ErrorKind::Ref)};
    return place_result(frame, new_place(SheetAreaRef{std::move(*sheet_name), area}));
}

EvalResult indirect(const EvalFrame& frame, std::span<const Arg> args) {
    return indirect_place(frame, args).value;
}

// Arguments are all converted before their ranges are checked, so a sheet argument that fails to
// convert gives its own error even when the row is out of range.
EvalResult address(const EvalFrame& frame, std::span<const Arg> args) {
    const auto row = BELVO_TRY(integer_arg(frame, args[0]));
    const auto col = BELVO_TRY(integer_arg(frame, args[1]));
    const auto abs = BELVO_TRY(optional_integer_arg(frame, args, 2, 1, Fallback::IfOmitted));
    const auto a1 =
        BELVO_TRY(optional_bool_arg(frame, args, 3, true, kLookupSwitch, Fallback::IfAbsent));
    auto sheet_text = BELVO_TRY(optional_text_arg(frame, args, 4, "", Fallback::IfAbsent));
    std::string& sheet = sheet_text;
    if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols || abs < 1 || abs > 4)
        return std::unexpected(ErrorKind::Value);
    // For row 3, column 2, the values 1 to 4 give $B$3, B$3, $B3 and B3.
    const bool col_absolute = abs == 1 || abs == 3;
    const bool row_absolute = abs == 1 || abs == 2;
    std::string out;
    if (a1) {
        A1Cell cell;
        cell.row = static_cast<std::uint32_t>(row - 1);
        cell.col = static_cast<std::uint32_t>(col - 1);
        cell.col_absolute = col_absolute;
        cell.row_absolute = row_absolute;
        out = reference_a1_text(cell);
    } else {
        // A relative part puts the given number itself in brackets, not a distance from the
        // formula's cell: row 3, column 2 with abs 2 gives R3C[2].
        const auto part = [](char letter, std::int64_t n, bool absolute) {
            const std::string digits = std::to_string(n);
            return absolute ? letter + digits : std::string(1, letter) + "[" + digits + "]";
        };
        out = part('R', row, row_absolute) + part('C', col, col_absolute);
    }
    if (sheet.empty()) return Value::text(out);
    // The name is escaped before the outer quotes go on, so those are not escaped with it.
    if (sheet_name_needs_quotes(sheet)) sheet = "'" + escape_sheet_name(sheet) + "'";
    return Value::text(sheet + "!" + out);
}

EvalResult wrap_vector(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool by_columns = static_cast<Lines>(variant) == Lines::Columns;
    auto v = BELVO_TRY(matrix_arg(frame, args[0]));
    Line entries;
    // An empty matrix has no line to take; it skips the vector test and is answered by the count
    // check below.
    if (v.rows() != 0 && v.cols() != 0) {
        const auto line = vector_line(v);
        if (!line) return std::unexpected(ErrorKind::Value);
        entries = *line;
    }
    const auto w = BELVO_TRY(integer_arg(frame, args[1]));
    Value pad = Value::error(ErrorKind::NA);
    if (!is_omitted(args, 2)) {
        // A pad that fails to evaluate fails the call even when no cell would need padding.
        EvalResult p = evaluate_argument(args[2], frame);
        if (!p) return p;
        pad = std::move(*p);
    }
    if (w < 1) return std::unexpected(ErrorKind::Value);
    if (entries.count == 0) return std::unexpected(ErrorKind::Calc);
    const auto width = static_cast<std::uint64_t>(w);
    // Rounds up: 7 entries at width 3 make (7 + 2) / 3 = 3 lines, the last one partly padding.
    const std::uint64_t k = (entries.count + width - 1) / width;
    // Must come before the casts to 32 bits, which a very large width would not fit.
    if (k * width > kMaxArrayElements) return std::unexpected(ErrorKind::Value);
    const auto rows = static_cast<std::uint32_t>(by_columns ? width : k);
    const auto cols = static_cast<std::uint32_t>(by_columns ? k : width);
    // Starts out full of padding, so the cells past the last entry need no step of their own.
    std::vector<Value> out(static_cast<std::size_t>(rows) * cols, pad);
    for (std::size_t i = 0; i < entries.count; ++i) {
        const std::size_t major = i / width, minor = i % width;
        // With 7 entries at width 3, entry 5 has major 1 and minor 2: by rows it lands at 1 * 3 +
        // 2 = 5, by columns at 2 * 3 + 1 = 7.
        const std::size_t at = by_columns ? minor * cols + major : major * cols + minor;
        out[at] = entries[i];
    }
    return make_array_value(array_from_values(rows, cols, std::move(out)));
}

}  // namespace belvo::calc::lookup

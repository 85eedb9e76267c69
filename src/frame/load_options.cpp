// Parsing of the `use_columns` text and resolution of a column selection against the
// columns a load has. Column letters are read right to left with checked arithmetic, and
// ranges never expand beyond one index past the widest sheet, so a text such as
// "A:ZZZZZZZZZZZZ" costs no more than "A:XFD" and fails at the same column.
#include "frame/load_options.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace belvo {

namespace {

// An index at or past the grid's last column names no column of any range, so a range is
// cut one index after it: the first index that fails to resolve stays the same, and the
// list stays small.
std::uint64_t capped_range_end(std::uint64_t start, std::uint64_t end) {
    return std::min(end, std::max(start, std::uint64_t{kMaxCols}));
}

std::string encode_utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s)
        append_utf8(out, c);
    return out;
}

// Upper-case mapping of the scripts a column text is realistically written in. Only the
// mappings that end in the letters A to Z select columns (ß -> SS, the Latin ligatures,
// dotless i, long s); the others only decide which character an error names.
void push_upper(char32_t c, std::u32string& out) {
    auto put = [&](std::u32string_view s) { out.append(s); };
    if (c < 0x80)
        return out.push_back(static_cast<unsigned char>(ascii_upper(static_cast<char>(c))));
    switch (c) {
        case 0x00B5:
            return out.push_back(0x039C);
        case 0x00DF:
            return put(U"SS");
        case 0x00FF:
            return out.push_back(0x0178);
        case 0x0131:
            return out.push_back(U'I');
        case 0x0149:
            return put(U"\u02BCN");
        case 0x017F:
            return out.push_back(U'S');
        case 0x03C2:
            return out.push_back(0x03A3);
        case 0x03AC:
            return out.push_back(0x0386);
        case 0x03CC:
            return out.push_back(0x038C);
        case 0xFB00:
            return put(U"FF");
        case 0xFB01:
            return put(U"FI");
        case 0xFB02:
            return put(U"FL");
        case 0xFB03:
            return put(U"FFI");
        case 0xFB04:
            return put(U"FFL");
        case 0xFB05:
            return put(U"ST");
        case 0xFB06:
            return put(U"ST");
        default:
            break;
    }
    if (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) return out.push_back(c - 32);
    const bool even_upper = (c >= 0x0100 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177);
    if (even_upper) return out.push_back(c & 1 ? c - 1 : c);
    const bool odd_upper = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
    if (odd_upper) return out.push_back(c & 1 ? c : c - 1);
    if (c >= 0x03AD && c <= 0x03AF) return out.push_back(c - 37);
    if ((c >= 0x03B1 && c <= 0x03C1) || (c >= 0x03C3 && c <= 0x03CB)) return out.push_back(c - 32);
    if (c >= 0x03CD && c <= 0x03CE) return out.push_back(c - 63);
    if (c >= 0x0430 && c <= 0x044F) return out.push_back(c - 32);
    if (c >= 0x0450 && c <= 0x045F) return out.push_back(c - 80);
    if (c >= 0xFF41 && c <= 0xFF5A) return out.push_back(c - 32);
    out.push_back(c);
}

std::u32string to_upper(std::string_view text) {
    std::u32string out;
    for (char32_t c : decode_utf8(text))
        push_upper(c, out);
    return out;
}

std::vector<std::u32string_view> split(std::u32string_view text, char32_t sep) {
    std::vector<std::u32string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        if (at == std::u32string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// "A" -> 0, "Z" -> 25, "AA" -> 26, "XFD" -> 16383, over text already upper-cased.
ModuleResult<std::uint64_t> column_letters(std::u32string_view text) {
    if (text.empty())
        return std::unexpected(ModuleError::invalid_parameters(
            "a column should have at least one character, got none"));
    const auto index = column_index_from_right(text, LetterCase::UpperOnly);
    if (!index) {
        std::string ch;
        append_utf8(ch, text[index.error()]);
        return std::unexpected(
            ModuleError::invalid_parameters(cat("Char is not a valid column name: ", ch)));
    }
    return *index;
}

std::string range_error(std::string_view what, std::u32string_view part) {
    return cat(what, ": \"", encode_utf8(part), '"');
}

ModuleResult<std::vector<std::u32string_view>> range_pieces(std::u32string_view part) {
    auto pieces = split(part, U':');
    if (pieces.size() != 2)
        return std::unexpected(ModuleError::invalid_parameters(
            cat("expected range to contain exactly 2 elements, got ", pieces.size(), ": \"",
                encode_utf8(part), '"')));
    return pieces;
}

ModuleResult<std::uint64_t> range_start(std::u32string_view piece, std::u32string_view part) {
    return with_context(column_letters(piece),
                        cat("invalid start element for range \"", encode_utf8(part), '"'));
}

ModuleResult<std::uint64_t> range_end(std::u32string_view piece, std::u32string_view part) {
    return with_context(column_letters(piece),
                        cat("invalid end element for range \"", encode_utf8(part), '"'));
}

// Start and end of a closed range, both present; refuses a range of one column and a
// reversed one.
ModuleResult<std::pair<std::uint64_t, std::uint64_t>> closed_bounds(std::u32string_view first,
                                                                    std::u32string_view second,
                                                                    std::u32string_view part) {
    auto start = BELVO_TRY(range_start(first, part));
    auto end = BELVO_TRY(range_end(second, part));
    if (start == end)
        return std::unexpected(ModuleError::invalid_parameters(range_error("empty range", part)));
    if (start > end)
        return std::unexpected(
            ModuleError::invalid_parameters(range_error("end of range is before start", part)));
    return std::pair{start, capped_range_end(start, end)};
}

ModuleResult<std::vector<std::uint64_t>> closed_range(std::u32string_view part) {
    auto pieces = BELVO_TRY(range_pieces(part));
    auto bounds = BELVO_TRY(closed_bounds(pieces[0], pieces[1], part));
    std::vector<std::uint64_t> out;
    out.reserve(bounds.second - bounds.first + 1);
    for (std::uint64_t i = bounds.first; i <= bounds.second; ++i)
        out.push_back(i);
    return out;
}

ModuleResult<std::vector<LetterRangeItem>> open_range(std::u32string_view part) {
    auto pieces = BELVO_TRY(range_pieces(part));
    const std::u32string_view first = pieces[0], second = pieces[1];
    std::vector<LetterRangeItem> out;
    if (!first.empty() && !second.empty()) {
        auto bounds = BELVO_TRY(closed_bounds(first, second, part));
        for (std::uint64_t i = bounds.first; i <= bounds.second; ++i)
            out.push_back({LetterRangeItem::Single{IdxOrName{i}}});
    } else if (!first.empty()) {
        auto start = BELVO_TRY(range_start(first, part));
        out.push_back({LetterRangeItem::FromIndexOn{start}});
    } else if (!second.empty()) {
        auto end = BELVO_TRY(range_end(second, part));
        out.push_back({LetterRangeItem::ThroughIndex{end}});
    } else {
        return std::unexpected(ModuleError::invalid_parameters(
            range_error("cannot have both start and end empty in range", part)));
    }
    return out;
}

bool is_open_ended(std::u32string_view part) {
    return part.find(U':') != std::u32string_view::npos &&
           (part.front() == U':' || part.back() == U':');
}

std::string available_columns_line(const std::vector<ColumnInfoNoDtype>& available) {
    return cat("available columns are: [",
               join(available, ", ", [](const ColumnInfoNoDtype& c) { return debug_render(c); }),
               "]");
}

}  // namespace

std::uint64_t RowSkipSpec::skip_count() const {
    if (const auto* c = std::get_if<Count>(&value)) return c->n;
    return 0;
}

LoadOptions with_selected_columns(LoadOptions options, UseColumnsSpec selection) {
    options.selected_columns = std::move(selection);
    return options;
}

ModuleResult<void> check_schema_sample_rows(const LoadOptions& options) {
    if (options.schema_sample_rows == std::uint64_t{0})
        return std::unexpected(ModuleError::invalid_parameters(
            "schema_sample_rows cannot be 0, as it would prevent dtype inferring"));
    return {};
}

ModuleResult<UseColumnsSpec> parse_column_ranges(std::string_view text) {
    const std::u32string upper = to_upper(text);
    const auto parts = split(upper, U',');
    const bool deferred = std::any_of(parts.begin(), parts.end(), is_open_ended);
    if (deferred) {
        UseColumnsSpec::ByLetterRanges ranges;
        for (auto part : parts) {
            if (part.find(U':') == std::u32string_view::npos) {
                auto index = BELVO_TRY(column_letters(part));
                ranges.items.push_back({LetterRangeItem::Single{IdxOrName{index}}});
            } else {
                auto items = BELVO_TRY(open_range(part));
                ranges.items.insert(ranges.items.end(), items.begin(), items.end());
            }
        }
        return UseColumnsSpec{std::move(ranges)};
    }
    std::vector<std::uint64_t> indices;
    for (auto part : parts) {
        if (part.find(U':') == std::u32string_view::npos) {
            auto index = BELVO_TRY(column_letters(part));
            indices.push_back(index);
        } else {
            auto range = BELVO_TRY(closed_range(part));
            indices.insert(indices.end(), range.begin(), range.end());
        }
    }
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    UseColumnsSpec::Listed listed;
    listed.columns.reserve(indices.size());
    for (std::uint64_t i : indices)
        listed.columns.push_back(IdxOrName{i});
    return UseColumnsSpec{std::move(listed)};
}

std::vector<IdxOrName> expand_column_selectors(const std::vector<LetterRangeItem>& items,
                                               std::uint64_t last) {
    std::vector<IdxOrName> out;
    for (const auto& item : items) {
        if (const auto* single = std::get_if<LetterRangeItem::Single>(&item.value)) {
            out.push_back(single->column);
        } else if (const auto* from = std::get_if<LetterRangeItem::FromIndexOn>(&item.value)) {
            for (std::uint64_t i = from->start; i <= last; ++i)
                out.push_back(IdxOrName{i});
        } else {
            const auto& through = std::get<LetterRangeItem::ThroughIndex>(item.value);
            const std::uint64_t end = std::min(through.end, last);
            for (std::uint64_t i = 0; i <= end; ++i)
                out.push_back(IdxOrName{i});
        }
    }
    return out;
}

ModuleResult<std::size_t> find_selected_column(const IdxOrName& designator,
                                               const std::vector<ColumnInfoNoDtype>& available) {
    for (std::size_t i = 0; i < available.size(); ++i) {
        const auto& c = available[i];
        if (designator.is_index() ? c.absolute_index == designator.index()
                                  : c.name == designator.name())
            return i;
    }
    return std::unexpected(
        ModuleError::column_not_found(designator).with_context(available_columns_line(available)));
}

namespace {

// Each designator resolved by hash lookups, so a selection of every column of a wide
// sheet stays linear; the first column of a name or index wins, as in a scan.
ModuleResult<std::vector<ColumnInfoNoDtype>> resolve_listed(
    const std::vector<IdxOrName>& designators, const std::vector<ColumnInfoNoDtype>& available) {
    std::unordered_map<std::uint64_t, std::size_t> by_index;
    std::unordered_map<std::string_view, std::size_t> by_name;
    for (std::size_t i = 0; i < available.size(); ++i) {
        by_index.try_emplace(available[i].absolute_index, i);
        by_name.try_emplace(available[i].name, i);
    }
    std::vector<bool> taken(available.size(), false);
    std::vector<ColumnInfoNoDtype> out;
    for (const auto& d : designators) {
        std::size_t pos;
        if (d.is_index()) {
            auto it = by_index.find(d.index());
            if (it == by_index.end())
                return std::unexpected(find_selected_column(d, available).error());
            pos = it->second;
        } else {
            auto it = by_name.find(d.name());
            if (it == by_name.end())
                return std::unexpected(find_selected_column(d, available).error());
            pos = it->second;
        }
        if (taken[pos]) continue;
        taken[pos] = true;
        out.push_back(available[pos]);
    }
    return out;
}

}  // namespace

ModuleResult<std::vector<ColumnInfoNoDtype>> resolve_selected_columns(
    const UseColumnsSpec& selection, const std::vector<ColumnInfoNoDtype>& available) {
    if (std::holds_alternative<UseColumnsSpec::All>(selection.value)) return available;
    if (const auto* listed = std::get_if<UseColumnsSpec::Listed>(&selection.value))
        return resolve_listed(listed->columns, available);
    if (const auto* ranges = std::get_if<UseColumnsSpec::ByLetterRanges>(&selection.value)) {
        const std::uint64_t last = available.empty() ? 0 : available.back().absolute_index;
        return resolve_listed(expand_column_selectors(ranges->items, last), available);
    }
    const auto& callable = std::get<UseColumnsSpec::ByCallable>(selection.value);
    std::vector<ColumnInfoNoDtype> kept;
    for (const auto& column : available) {
        auto accepted = BELVO_TRY(callable.accepts(column));
        if (accepted) kept.push_back(column);
    }
    return kept;
}

ModuleResult<bool> row_is_skipped(const RowSkipSpec& spec, std::uint64_t row) {
    struct Visit {
        std::uint64_t row;
        ModuleResult<bool> operator()(const RowSkipSpec::Count& c) const { return row < c.n; }
        ModuleResult<bool> operator()(const RowSkipSpec::Indices& s) const {
            return s.rows.contains(row);
        }
        ModuleResult<bool> operator()(const RowSkipSpec::RowCallable& f) const {
            return f.is_skipped(row);
        }
        ModuleResult<bool> operator()(const RowSkipSpec::LeadingEmptyRows&) const { return false; }
    };
    return std::visit(Visit{row}, spec.value);
}

ModuleError with_use_columns_context(ModuleError error, std::string_view object_str,
                                     std::string_view object_repr) {
    return std::move(error)
        .with_context(
            cat("could not determine selected columns from provided object: ", object_str))
        .with_context(cat("expected selected columns to be list[str] | list[int] | str | "
                          "Callable[[ColumnInfo], bool] | None, got Some(",
                          object_repr, ")"));
}

}  // namespace belvo

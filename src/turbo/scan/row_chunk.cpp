// The row-chunk scanner: a sink of the lenient general walk of worksheet XML over one chunk
// of <sheetData>, reading only the attributes and texts kept. No tree is built and nothing of
// the part is copied except the texts that are interned.
//
// Nearly every cell is `<c attrs><v>text</v></c>` or `<c attrs/>`, followed by the next cell
// or "</row>"; the walk's inner loop takes those shapes and hands each to `short_cell`, and
// every other cell comes whole to `cell`. Prefixed markup reads as plain markup.
//
// Rows are placed by position (see row_chunk.hpp), so markup out of order overwrites the
// same slot instead of shifting a column against the others.
#include "turbo/scan/row_chunk.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "base/calendar.hpp"
#include "base/grid.hpp"
#include "base/hot_path.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/formula_head.hpp"
#include "package/scan/plain_text.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/scan/sheet_walk.hpp"
#include "package/scan/sheet_xml.hpp"

namespace belvo::turbo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

using package::CellType;

// A style or shared-string index, read as the package reads one; a style that names no index
// is past every table, as one out of its range is.
std::optional<std::uint32_t> index_digits(std::string_view v) {
    std::string scratch;
    if (const auto n = package::read_table_index(package::RawText(v), scratch)) return n->value;
    return std::nullopt;
}

// The row number of an `r` value: at most ten digits within the grid (0 included); anything
// else is refused.
package::PackageResult<std::uint32_t> row_number(std::string_view v) {
    auto n = package::parse_row_attribute(v, {.zero = true, .max_digits = 10});
    if (n) return *n;
    if (n.error() == package::RowFault::Malformed)
        return std::unexpected(package::PackageError::format(
            "row number \"" + utf8_lossy(v.substr(0, 32)) + "\" does not read"));
    const std::size_t zeros = std::min(v.find_first_not_of('0'), v.size() - 1);
    return std::unexpected(package::PackageError::format("row " + std::string(v.substr(zeros)) +
                                                         " is beyond the sheet's 1048576 rows"));
}

// The `r`, `t` and `s` values of a cell as XML reads them (package::CellHead).
using CellAttrs = package::CellHead;

// The value of eight ASCII digits, the first in the lowest byte.
std::uint64_t eight_digits(std::uint64_t w) {
    w -= 0x3030303030303030ull;
    w = w * 10 + (w >> 8);
    w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    return w & 0xFFFFFFFFull;
}

// The leading ASCII digits of the eight bytes at `p` (at most `limit` of them): how many, and
// their value in `value`.
BELVO_HOT_PATH
std::size_t digit_run(const char* p, std::size_t limit, std::uint64_t& value) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
    // A byte's high bit set where it is not a digit; no carry crosses a byte.
    const std::uint64_t x = w ^ 0x3030303030303030ull;
    const std::uint64_t other =
        (((x & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | x) & 0x8080808080808080ull;
    std::size_t k = other == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(other)) / 8;
    k = std::min(k, limit);
    if (k == 0) {
        value = 0;
    } else if (k == 8) {
        value = eight_digits(w);
    } else {
        // Zeros in front: the digits move to the high bytes.
        value = eight_digits((w << (64 - 8 * k)) | (0x3030303030303030ull >> (8 * k)));
    }
    return k;
}

// A number's text read eight digits at a time when it is plain, `[-]digits[.digits]` with 1
// to 15 digits, which is the same exact division package::parse_double_text makes for such
// text; anything else goes to it. Eight bytes past the text must be readable (a short cell's
// close tag follows it).
BELVO_HOT_PATH
std::optional<double> short_cell_number(std::string_view v) {
    static constexpr std::uint64_t kScale[] = {1,      10,      100,      1000,     10000,
                                               100000, 1000000, 10000000, 100000000};
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = v.data();
    const std::size_t n = v.size();
    const bool negative = n != 0 && p[0] == '-';
    std::size_t i = negative ? 1 : 0;
    std::uint64_t mantissa = 0, part = 0;
    std::size_t digits = 0, fraction = 0;
    while (true) {
        const std::size_t k = digit_run(p + i, n - i, part);
        mantissa = mantissa * kScale[k] + part;
        digits += k;
        i += k;
        if (k < 8 || digits > 15) break;
    }
    if (i < n && p[i] == '.' && digits <= 15) {
        ++i;
        while (true) {
            const std::size_t k = digit_run(p + i, n - i, part);
            mantissa = mantissa * kScale[k] + part;
            digits += k;
            fraction += k;
            i += k;
            if (k < 8 || digits > 15) break;
        }
    }
    if (i != n || digits == 0 || digits > 15) return package::parse_double_text(v);
    double value = static_cast<double>(mantissa);
    if (fraction > 0) value /= kPow10[fraction];
    return negative ? -value : value;
}

// index_digits for a short cell's text, eight digits at a time: eight bytes past the
// text must be readable.
BELVO_HOT_PATH
std::optional<std::uint32_t> short_cell_index(std::string_view v) {
    std::uint64_t value = 0;
    if (v.empty() || v.size() > 8 || digit_run(v.data(), v.size(), value) != v.size())
        return index_digits(v);
    return static_cast<std::uint32_t>(value);
}

// An unknown type reads as a number.
CellType cell_kind(std::optional<std::string_view> t) {
    return t ? package::cell_type(*t).value_or(CellType::Number) : CellType::Number;
}

// An ISO 8601 date-time as a serial of the workbook's date system (local time as written;
// spreadsheets have no zones).
std::optional<double> iso_serial(std::string_view text, bool date1904) {
    auto ts = calendar::parse_iso_timestamp(text);
    if (!ts) return std::nullopt;
    return calendar::serial_from_timestamp(*ts, calendar::date_system(date1904));
}

class ChunkScanner {
  public:
    ChunkScanner(const ScanContext& c, ChunkRange r) : ctx_(c), s_(c.part), range_(r) {
        header_pending_ = r.is_first;
        watched_ = r.start;
    }

    package::PackageResult<RowChunk> run();

    // The walk's sink.
    static constexpr bool kShortInline = true;
    bool row(const package::SheetRowTag& tag);
    bool row_end();
    package::Take short_cell(const package::ValueCell& c);
    bool cell(const package::SheetCellTag& tag);

  private:
    // Between two short cells there is nothing to look at: kept inline, so that only a gap
    // costs a call.
    void watch_gap(std::size_t to) {
        if (to > watched_) watch_bytes(to);
    }
    void watch_bytes(std::size_t to);
    // A cell of either walk: a short one has its <v> text in `value`, a walked one its parts
    // in `walked`.
    // A short inline-string cell has its run's raw text in `run` (and an empty `value`).
    void store_cell(const CellAttrs& attrs, bool self_closing, const std::string_view* value,
                    const package::SheetCellTag* walked, const std::string_view* run,
                    std::uint32_t col);
    // `cell_metadata`: the cell's `cm`, kept with an array formula for the load to resolve.
    // `attrs`: the `<f>`'s attribute bytes, which a data table's text is made of.
    void formula(std::string_view attrs, const package::FormulaHead& head, std::uint32_t col,
                 std::uint32_t data_row, std::optional<std::uint32_t> cell_metadata);
    // A header cell holds no formula record, yet may be the master of its group's members.
    void header_master(const package::FormulaHead& head, std::uint32_t col);
    void reserve_rows(std::size_t row_start, std::size_t row_stop);
    void row_attributes(std::string_view attrs, std::optional<std::uint32_t> r);
    RowSegment& place(std::optional<std::uint32_t> r, std::uint64_t& local,
                      std::uint32_t& data_row);
    void ensure_column(RowSegment& seg, std::uint32_t col);
    void close_segment();
    // The column of a cell: its reference's, else the one after the row's previous cell.
    std::uint32_t next_column(std::optional<std::string_view> r) {
        std::uint32_t col = counter_;
        if (r)
            if (auto c = package::ref_column(*r)) col = *c;
        counter_ = col + 1;
        return col;
    }

    const ScanContext& ctx_;
    std::string_view s_;
    ChunkRange range_;
    RowChunk out_;
    bool header_pending_ = false;
    // Under watch_close: no close tag starts in the chunk's bytes before this offset.
    std::size_t watched_ = 0;
    bool reserved_ = false;
    std::string cell_scratch_, formula_scratch_;
    std::string head_text_;  // a cell's attribute values that hold a reference, decoded
    package::PackageResult<void> failed_ = {};
    // The row being walked: whether one is open, the header, and where its cells go.
    bool in_row_ = false;
    bool header_ = false;
    std::uint32_t header_row_ = 0;  // the header's data-row index: sheet row 1 wraps to -1
    std::uint64_t local_ = 0;
    std::uint32_t data_row_ = 0;
    std::uint32_t counter_ = 0;
    // The start of the first data row, until the columns are reserved by its size.
    std::size_t first_row_lt_ = npos;
};

// Looks for a close tag in the bytes from the last short cell to `to`. A short cell needs no
// search: its only '<'s are its own tags. So a sheet of short cells is searched only between
// rows, in bytes the walk has just read, instead of in a second pass over the whole chunk.
void ChunkScanner::watch_bytes(std::size_t to) {
    constexpr std::size_t kShortGap = 64;
    const std::string_view name = ctx_.sheet_data;
    if (to - watched_ <= kShortGap) {
        // A row's close and the next row's start.
        if (package::sheet_data_close_in(s_, watched_, to, name)) out_.close_inside = true;
    } else if (package::find_sheet_data_close(s_, watched_, to, name) != npos) {
        out_.close_inside = true;
    }
    watched_ = to;
}

void ChunkScanner::close_segment() {
    if (out_.segments.empty()) return;
    RowSegment& seg = out_.segments.back();
    seg.formulas_end = out_.formulas.records.size();
    seg.masters_end = out_.formulas.masters.size();
    seg.errors_end = out_.errors.size();
}

// The segment and local row of the next data row; a row number at or above the current
// absolute segment's base stays in it.
RowSegment& ChunkScanner::place(std::optional<std::uint32_t> r, std::uint64_t& local,
                                std::uint32_t& data_row) {
    auto& segs = out_.segments;
    if (!r) {
        if (!out_.has_data) {
            segs.emplace_back().relative = true;
            local = 0;
        } else {
            local = out_.last_local + 1;
            // A relative row after an absolute row follows it in the same segment.
        }
        RowSegment& seg = segs[out_.has_data ? out_.last_segment : segs.size() - 1];
        data_row = static_cast<std::uint32_t>(seg.base + local);
    } else {
        data_row = *r <= 2 ? 0 : *r - 2;
        if (segs.empty() || segs.back().relative || data_row < segs.back().base) {
            close_segment();
            segs.emplace_back().base = data_row;
        }
        local = data_row - segs.back().base;
    }
    out_.has_data = true;
    out_.last_segment = segs.size() - 1;
    out_.last_local = local;
    RowSegment& seg = segs.back();
    if (local + 1 > seg.row_count) seg.row_count = local + 1;
    return seg;
}

void ChunkScanner::ensure_column(RowSegment& seg, std::uint32_t col) {
    if (seg.columns.size() <= col) seg.columns.resize(col + 1);
    if (ctx_.flags.styles() && seg.style_columns.size() <= col) seg.style_columns.resize(col + 1);
}

// After the first data row: room in its columns for as many rows as the chunk holds at that
// row's size, so they grow once instead of doubling their way up, each step paging in fresh
// memory. Capacity never written is never paged in.
void ChunkScanner::reserve_rows(std::size_t row_start, std::size_t row_stop) {
    reserved_ = true;
    const std::size_t row_bytes = std::max<std::size_t>(row_stop - row_start, 1);
    const std::size_t rows =
        std::min<std::size_t>((range_.end - row_start) / row_bytes + 1, kMaxRows);
    for (ScanColumn& c : out_.segments[out_.last_segment].columns) {
        if (c.kind == ScanColumn::Kind::Number) {
            reserve_column(c.numbers, rows);
            c.validity.reserve(rows / 64 + 1);
        } else if (c.kind == ScanColumn::Kind::Text) {
            reserve_column(c.ids, rows);
        }
    }
    for (auto& styles : out_.segments[out_.last_segment].style_columns)
        if (!styles.empty()) styles.reserve(rows);
}

void ChunkScanner::row_attributes(std::string_view attrs, std::optional<std::uint32_t> r) {
    static constexpr std::string_view kNames[] = {
        "ht",           "hidden",   "outlineLevel", "collapsed", "s",
        "customFormat", "thickBot", "customHeight", "thickTop"};
    // One walk over the attributes, not one per name: most rows carry only `r` and `spans`.
    bool any = false;
    (void)package::for_each_attr_value(attrs, [&](std::string_view name, package::RawText) {
        any = std::ranges::find(kNames, name) != std::end(kNames);
        return !any;
    });
    if (!any) return;
    RowDimension d;
    d.row = r ? *r : package::attr_u32(attrs, "r").value_or(1);
    d.height = package::attr_double(attrs, "ht");
    d.style = package::attr_u32(attrs, "s");
    d.hidden = package::attr_bool(attrs, "hidden").value_or(false);
    d.collapsed = package::attr_bool(attrs, "collapsed").value_or(false);
    d.outline_level = package::attr_int<std::uint8_t>(attrs, "outlineLevel").value_or(0);
    out_.row_attributes.push_back(d);
}

BELVO_HOT_PATH
void ChunkScanner::store_cell(const CellAttrs& attrs, bool self_closing,
                              const std::string_view* value, const package::SheetCellTag* walked,
                              const std::string_view* run, std::uint32_t col) {
    const bool header = header_;
    const std::uint64_t local = local_;
    const std::uint32_t data_row = data_row_;
    if (out_.column_count < col + std::uint64_t{1}) out_.column_count = col + std::uint64_t{1};
    const CellType kind = cell_kind(attrs.t);
    RowSegment* seg = header ? nullptr : &out_.segments[out_.last_segment];
    if (seg) {
        ensure_column(*seg, col);
        if (ctx_.flags.styles()) {
            std::uint32_t style = 0;
            if (attrs.s) style = index_digits(*attrs.s).value_or(UINT32_MAX);
            // All-zero style columns stay empty; a zero never overwrites a style.
            auto& st = seg->style_columns[col];
            if (style != 0) {
                if (st.size() <= local) st.resize(local + 1, 0);
                st[local] = style;
            }
        }
    }
    // A cell without a value stores nothing: rows past a column's end read as missing. A short
    // cell's lone run is a value only in a cell of inline text: another holds none.
    if (self_closing || (run && kind != CellType::Inline)) return;
    // A short-shape cell's content is its <v> alone: it holds no formula.
    if (ctx_.flags.formulas() && walked && walked->has_formula) {
        if (seg)
            formula(walked->formula_attrs, walked->formula_head(), col, data_row,
                    package::attr_u32(walked->attrs, "cm"));
        else
            header_master(walked->formula_head(), col);
    }

    // A cell without a `<v>` holds no value, as one that closes itself holds none, but for the
    // runs of an `<is>` in a cell of inline text (a short one short_cell has settled).
    if (walked && !walked->has_value && !(kind == CellType::Inline && walked->has_inline)) return;
    const std::string_view v = value ? *value : walked->value;
    std::optional<double> number;
    std::optional<std::string_view> text;
    std::optional<std::uint32_t> shared_index;
    switch (kind) {
        case CellType::Number:
        case CellType::Bool:
            // A short cell's text is followed by its close tag.
            if (!v.empty()) number = walked ? package::parse_double_text(v) : short_cell_number(v);
            // A value holds an entity or white space around it only where a writer wrote
            // them: read again decoded and trimmed, so that the plain value costs nothing more.
            if (!number && !v.empty())
                if (const auto again =
                        package::value_text_again(package::RawText(v), cell_scratch_))
                    number = package::parse_double_text(*again);
            break;
        case CellType::Date:
            if (!v.empty())
                number = iso_serial(package::trim_xml_space(package::decode_xml_text(
                                        package::RawText(v), cell_scratch_)),
                                    ctx_.date1904);
            break;
        case CellType::Shared:
            if (auto idx = walked ? index_digits(v) : short_cell_index(v);
                idx && ctx_.shared && *idx < ctx_.shared->size()) {
                shared_index = idx;
                // A data cell keeps the index alone: reading the item's offsets here would
                // cost a miss a cell on a large table.
                text =
                    seg && *idx < kSharedIdBit - 1 ? std::string_view() : *ctx_.shared->get(*idx);
            }
            break;
        case CellType::Inline:
            // Its runs (a walked cell has them decoded, a short one has its lone run), else
            // the text of a `<v>` in their place.
            if (walked && walked->has_inline) {
                text = walked->inline_text;
            } else if (run) {
                text = package::decode_short_text(*run, s_.data() + s_.size(), cell_scratch_);
            } else {
                text = package::decode_xml_text(package::RawText(v), cell_scratch_);
            }
            break;
        case CellType::Str:
            // A formula's cached text is an escaped string, as inline and shared text are.
            text = package::decode_xstring(package::RawText(v), cell_scratch_);
            break;
        case CellType::Error:
            text = package::trim_xml_space(
                package::decode_xml_text(package::RawText(v), cell_scratch_));
            break;
    }
    if (!seg) {
        if (out_.header.size() <= col) out_.header.resize(col + 1);
        std::string& h = out_.header[col];
        h.clear();
        if (number) {
            append_positional(h, *number);
        } else if (text) {
            h.assign(text->data(), text->size());
        }
        return;
    }
    ScanColumn& column = seg->columns[col];
    if (number) {
        column.set_number(local, *number);
    } else if (text) {
        if (kind == CellType::Error)
            out_.errors.push_back(
                {parse_cell_error_literal(*text).value_or(CellErrorKind::Value), data_row, col});
        if (shared_index && *shared_index < kSharedIdBit - 1) {
            out_.has_shared = true;
            column.set_text_id(local, *shared_index | kSharedIdBit);
        } else {
            column.set_text_id(local, out_.strings.intern(*text));
        }
    }
}

void ChunkScanner::formula(std::string_view attrs, const package::FormulaHead& head,
                           std::uint32_t col, std::uint32_t data_row,
                           std::optional<std::uint32_t> cell_metadata) {
    const std::string_view text =
        package::decode_xml_text(package::RawText(head.text), formula_scratch_);
    FormulaSet& fs = out_.formulas;
    FormulaRecord rec;
    rec.row = data_row;
    rec.col = col;
    switch (head.kind) {
        case package::FormulaKind::Shared: {
            const auto group = head.group();
            if (!group) return;  // of no group: the cell holds its value alone
            rec.kind = FormulaKind::Shared;
            rec.si = fs.groups.number(*group);
            if (head.offers_master())
                fs.masters.push_back({rec.si, fs.texts.intern(text), data_row, col});
            break;
        }
        case package::FormulaKind::Array:
            rec.kind = FormulaKind::Array;
            if (head.ref) rec.ref = package::parse_ref_range(*head.ref);
            rec.cell_metadata = cell_metadata.value_or(0);
            rec.text_id = fs.texts.intern(text);
            break;
        case package::FormulaKind::DataTable:
            rec.kind = FormulaKind::DataTable;
            rec.text_id = fs.texts.intern(package::data_table_text(attrs));
            break;
        case package::FormulaKind::Normal:
            rec.text_id = fs.texts.intern(text);
            break;
    }
    fs.records.push_back(rec);
}

void ChunkScanner::header_master(const package::FormulaHead& head, std::uint32_t col) {
    if (!head.offers_master()) return;
    const auto group = head.group();
    if (!group) return;
    FormulaSet& fs = out_.formulas;
    const std::string_view text =
        package::decode_xml_text(package::RawText(head.text), formula_scratch_);
    out_.header_masters.push_back(
        {fs.groups.number(*group), fs.texts.intern(text), header_row_, col});
}

BELVO_HOT_PATH
package::PackageResult<RowChunk> ChunkScanner::run() {
    package::SheetWalk<package::WalkPolicy::Lenient> walk(s_.substr(0, range_.end));
    walk.start_at(range_.start);
    const package::WalkEnd end = walk.run(*this);
    BELVO_CHECK(failed_);
    out_.names_as_written = walk.names_as_written();
    if (ctx_.watch_close) watch_gap(range_.end);
    if (out_.column_count < out_.header.size()) out_.column_count = out_.header.size();
    close_segment();
    // A walk that the chunk's end cut off inside a tag, a cell or a row may have read the
    // next chunk's start otherwise than a serial walk would. A '<' that is the chunk's last
    // byte opens a tag the end cut off too, though the walk ends there as between elements:
    // serially, `<<row>` is one unknown tag, not a row.
    const bool lone_lt = range_.end > range_.start && s_[range_.end - 1] == '<';
    const bool clipped = end == package::WalkEnd::Truncated || in_row_ ||
                         (end == package::WalkEnd::Unfinished && lone_lt);
    out_.closed = end == package::WalkEnd::Closed;
    out_.clean = out_.closed || (!clipped && (!range_.is_first || out_.had_header));
    // Nothing past the tag is read: the merge refuses the sheet when it reaches this chunk.
    if (end == package::WalkEnd::Malformed) {
        out_.malformed = walk.malformed();
        out_.clean = true;
    }
    return std::move(out_);
}

BELVO_HOT_PATH
bool ChunkScanner::row(const package::SheetRowTag& tag) {
    if (!reserved_ && out_.has_data) {
        if (first_row_lt_ != npos) reserve_rows(first_row_lt_, tag.lt);
    }
    if (out_.column_count < out_.header.size()) out_.column_count = out_.header.size();
    std::optional<std::uint32_t> r;
    if (tag.r) {
        auto n = row_number(*tag.r);
        if (!n) {
            failed_ = std::unexpected(std::move(n.error()));
            return false;
        }
        r = *n;
    }
    if (ctx_.flags.sheet_meta()) row_attributes(tag.attrs, r);
    counter_ = 0;
    in_row_ = !tag.self_closing;
    header_ = header_pending_;
    if (header_) {
        header_pending_ = false;
        out_.had_header = true;
        header_row_ = r.value_or(1) - 2;
    } else {
        if (!out_.has_data) first_row_lt_ = tag.lt;
        place(r, local_, data_row_);
    }
    return true;
}

bool ChunkScanner::row_end() {
    in_row_ = false;
    return true;
}

// A cell outside any row has no place.
BELVO_HOT_PATH
package::Take ChunkScanner::short_cell(const package::ValueCell& c) {
    if (ctx_.watch_close) {
        watch_gap(c.gt - c.attrs.size() - 2);
        watched_ = c.after;
    }
    // Rebuilt from the tag's end rather than copied whole: the copy is a 16-byte load of two
    // 8-byte stores just made, which the processor cannot forward.
    const std::size_t at = c.gt - c.attrs.size();
    CellAttrs attrs;
    const auto plain = package::read_plain_cell_head(s_, at, attrs);
    if (!plain || plain->gt != c.gt) {
        // A head XML refuses is the general walk's to meet, which stops there; so is one the
        // walk must read itself (may_take_cell).
        if (!package::read_cell_head(s_, at, attrs, head_text_) || !package::may_take_cell(attrs))
            return package::Take::Declined;
    }
    if (!in_row_) return package::Take::Taken;
    const std::uint32_t col = next_column(attrs.r);
    if (c.inline_run) {
        const std::string_view none;
        store_cell(attrs, false, &none, nullptr, &c.value, col);
    } else {
        store_cell(attrs, c.self_closing, c.self_closing ? nullptr : &c.value, nullptr, nullptr,
                   col);
    }
    return package::Take::Taken;
}

bool ChunkScanner::cell(const package::SheetCellTag& tag) {
    if (!in_row_) return true;
    const CellAttrs attrs{tag.r, tag.t, tag.s};
    const std::uint32_t col = next_column(attrs.r);
    store_cell(attrs, tag.self_closing, nullptr, &tag, nullptr, col);
    return true;
}

}  // namespace

package::PackageResult<RowChunk> scan_row_chunk(const ScanContext& context, ChunkRange range) {
    return ChunkScanner(context, range).run();
}

}  // namespace belvo::turbo

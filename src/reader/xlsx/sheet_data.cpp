// The reader's scan of `<sheetData>`: a sink of the strict general walk of worksheet XML
// (package/scan/sheet_xml.hpp), which moves only forward and hands over rows and cells; the
// short cell shapes are taken through the walk's inner loop, and a cell whose attributes the
// strict walk would end elsewhere goes to the general one.
//
// Coordinates come from `r` attributes when present, else follow the previous row or cell.
// Anything beyond the grid is refused as soon as it is read, before a cell is stored.
//
// Large bodies are cut into chunks at row tags that carry their own row number, and the
// chunks are scanned in parallel, each into its own builder. A cut is only a guess: a "<row"
// may sit inside a comment or a cell, where a serial scan would not take it for a row. So
// the chunks are checked in document order: a chunk counts when the scan of the one before
// stopped exactly at its first tag (the serial scan would be there too, and a numbered row
// tag leaves nothing of the state before it); otherwise the scan before it simply goes on
// over it. The result, errors included, is therefore the serial scan's, byte for byte.
#include "reader/xlsx/sheet_data.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/hot_path.hpp"
#include "base/number_text.hpp"
#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/utf8_parallel.hpp"
#include "package/decode/encoding.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/plain_text.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/scan/sheet_walk.hpp"
#include "package/scan/sheet_xml.hpp"

namespace belvo::reader::xlsx {

namespace {

constexpr std::size_t npos = std::string_view::npos;
// A valued cell takes some 30 to 45 bytes of XML; reserving for the dense end of that spares
// the growth copies, and untouched capacity is never paged in.
constexpr std::size_t kMinBytesPerCell = 32;
// More chunks than threads even out chunks of unequal cost and threads that start late.
constexpr std::size_t kChunksPerThread = 4;
// Row tags looked at for a cut before the cut is given up: a sheet whose rows carry no
// numbers has no place where a chunk could start.
constexpr int kRowProbes = 8;
// A row tag whose `r` is not among its first bytes is not taken for a cut, so that a probe
// costs little whatever the tag holds.
constexpr std::size_t kMaxProbedTagBytes = 1024;

using package::CellType;
using package::is_xml_space;
using package::trim_xml_space;

// The shape nearly every writer gives a cell reference, "B12": one to three capital letters
// and a row number without sign, padding or leading zero, inside the grid. False (and the
// general parser, with its messages) for anything else.
bool plain_cell_ref(std::string_view ref, std::uint32_t& row, std::uint32_t& col) {
    std::size_t i = 0;
    std::uint32_t c = 0;
    for (; i < ref.size() && i < 3 && ref[i] >= 'A' && ref[i] <= 'Z'; ++i)
        c = c * 26 + static_cast<std::uint32_t>(ref[i] - 'A' + 1);
    constexpr std::size_t kMaxRowDigits = 7;
    if (i == 0 || i == ref.size() || ref[i] < '1' || ref[i] > '9' || ref.size() - i > kMaxRowDigits)
        return false;
    std::uint32_t r = 0;
    for (; i < ref.size(); ++i) {
        const char d = ref[i];
        if (d < '0' || d > '9') return false;
        r = r * 10 + static_cast<std::uint32_t>(d - '0');
    }
    if (c > kMaxCols || r > kMaxRows) return false;
    row = r;
    col = c - 1;
    return true;
}

std::unexpected<PlatformError> failure(std::string message) {
    return std::unexpected(PlatformError::xlsx(std::move(message)));
}

std::unexpected<PlatformError> walk_fault(package::WalkEnd end) {
    return failure(end == package::WalkEnd::Unfinished
                       ? "worksheet XML ends before the end of its cells"
                       : "worksheet XML ends inside a tag");
}

// Where the content of `<sheetData>` begins; nothing when the part has no cells.
PlatformResult<std::optional<std::size_t>> sheet_data_body(std::string_view in) {
    auto body = package::sheet_data_body(in);
    if (!body) return walk_fault(body.error());
    return *body;
}

// The reader's sink of the strict walk: places each cell by its reference or after the one
// before, refuses anything beyond the grid as soon as it is read, and stores the valued cells.
// A scan stops at the close of the body, at a failure, or at the first top-level tag at or
// beyond a boundary; a scan stopped at a boundary keeps its state and may go on to a later
// one, exactly as if it had never stopped.
class Scanner {
  public:
    enum class Stop : std::uint8_t { Closed, Boundary };

    Scanner(std::string_view in, const SheetDataOptions& options, RangeBuilder& out)
        : in_(in), opt_(options), out_(out), walk_(in) {}

    void start_at(std::size_t pos) { walk_.start_at(pos); }
    PlatformResult<Stop> scan(std::size_t boundary);
    // Where the tag that ended a `Boundary` stop begins.
    std::size_t stopped_at() const { return walk_.stopped_at(); }
    // Whether every namespace declaration the scan met binds as writers bind it.
    bool names_as_written() const { return walk_.names_as_written(); }

    // The walk's sink, which takes the inline string of one run in the inner loop too: the
    // shape streaming writers give every text cell.
    static constexpr bool kShortInline = true;
    bool row(const package::SheetRowTag& tag);
    bool cell_start(const package::SheetCellTag& tag);
    bool cell(const package::SheetCellTag& tag);
    package::Take short_cell(const package::ValueCell& c);

  private:
    using CellHead = package::CellHead;

    struct CellAt {
        std::uint32_t row = 0, col = 0;  // 1-based row, 0-based column
        CellType type = CellType::Number;
        std::uint32_t style = 0;
    };

    // Like the walk's callbacks, the per-cell steps keep a failure in `error_` and answer
    // false: a result object per cell would be set up on every success.
    bool place(const CellHead& head, CellAt& at);
    bool store(std::uint32_t row, std::uint32_t col, CellType type, std::uint32_t style,
               std::string_view value, bool has_value, const std::string_view* inline_text);
    std::string_view clean_text(std::string_view raw);
    std::string where(std::uint32_t row, std::uint32_t col) const {
        return package::a1_cell_text(row, col);
    }
    bool fail(std::string message) {
        error_ = PlatformError::xlsx(std::move(message));
        return false;
    }

    std::string_view in_;
    const SheetDataOptions& opt_;
    RangeBuilder& out_;
    package::SheetWalk<package::WalkPolicy::Strict> walk_;
    // Current row, 1-based (0 before the first row), and the last cell's 0-based column
    // (-1 at the start of a row).
    std::uint32_t row_ = 0;
    std::int64_t col_ = -1;
    // Where cell_start placed the cell being walked.
    CellAt at_;
    std::string scratch_, head_text_, run_text_;
    PlatformError error_;
};

PlatformResult<Scanner::Stop> Scanner::scan(std::size_t boundary) {
    using package::WalkEnd;
    switch (const WalkEnd end = walk_.run(*this, boundary)) {
        case WalkEnd::Closed:
            return Stop::Closed;
        case WalkEnd::Boundary:
            return Stop::Boundary;
        case WalkEnd::Stopped:
            return std::unexpected(std::move(error_));
        case WalkEnd::UnclosedCell:
            return failure(
                cat("cell ", where(row_ - 1, static_cast<std::uint32_t>(col_)), " is not closed"));
        case WalkEnd::Malformed:
            return failure(package::not_wellformed_message(opt_.part, walk_.malformed().text(in_)));
        default:
            return walk_fault(end);
    }
}

BELVO_HOT_PATH
bool Scanner::row(const package::SheetRowTag& tag) {
    if (tag.r) {
        auto number = package::parse_row_attribute(*tag.r, {});
        if (!number) {
            if (number.error() == package::RowFault::Beyond)
                return fail(cat("row number ", trim_xml_space(*tag.r), " is beyond the last row ",
                                kMaxRows));
            return fail(cat("invalid row number \"", *tag.r, "\""));
        }
        row_ = *number;
    } else {
        if (row_ >= kMaxRows)
            return fail(cat("a row after row ", kMaxRows, " is beyond the last row"));
        ++row_;
    }
    col_ = -1;
    return true;
}

// Position first: a reference beyond the grid is refused even for a cell without value.
BELVO_HOT_PATH
bool Scanner::place(const CellHead& head, CellAt& at) {
    if (head.r && plain_cell_ref(*head.r, at.row, at.col)) {
        row_ = at.row;
    } else if (head.r) {
        const std::string_view& ref = *head.r;
        const package::CellRefParts parts = package::parse_cell_ref(trim_xml_space(ref), {});
        if (parts.letters > 0 && (!parts.column || *parts.column >= kMaxCols)) {
            return fail(cat("cell reference \"", ref, "\" is beyond the last column XFD"));
        }
        if (parts.letters == 0 || (!parts.row && parts.row.error() == package::RowFault::Malformed))
            return fail(cat("invalid cell reference \"", ref, "\""));
        if (!parts.row) {
            return fail(cat("cell reference \"", ref, "\" is beyond the last row ", kMaxRows));
        }
        at.row = *parts.row;
        at.col = *parts.column;
        row_ = at.row;
    } else {
        if (row_ == 0) row_ = 1;
        if (col_ + 1 >= static_cast<std::int64_t>(kMaxCols)) {
            return fail(cat("a cell after column XFD in row ", row_, " is beyond the last column"));
        }
        at.row = row_;
        at.col = static_cast<std::uint32_t>(col_ + 1);
    }
    col_ = at.col;

    if (head.t) {
        const auto t = package::cell_type(*head.t);
        if (!t) {
            return fail(
                cat("unknown cell type \"", *head.t, "\" in cell ", where(at.row - 1, at.col)));
        }
        at.type = *t;
    }
    if (head.s) {
        // A style that names no index is past the table, as one out of its range is.
        const auto index = package::parse_table_index(*head.s);
        at.style = index ? index->value : UINT32_MAX;
    }
    return true;
}

BELVO_HOT_PATH
package::Take Scanner::short_cell(const package::ValueCell& c) {
    CellHead head;
    // The strict walk must end the tag where the short shape does; a '>' inside a quoted
    // value or an unquoted value leaves the cell to the general walk; so does a plain shape
    // that ends elsewhere.
    const std::size_t attrs = c.gt - c.attrs.size();
    const auto plain = package::read_plain_cell_head(in_, attrs, head);
    if (!plain || plain->gt != c.gt) {
        // So does a head the general walk must read itself (may_take_cell).
        const auto end = package::read_cell_head(in_, attrs, head, head_text_);
        if (!end || end->gt != c.gt || end->self_closing != c.self_closing ||
            !package::may_take_cell(head))
            return package::Take::Declined;
    }
    CellAt at;
    if (!place(head, at)) return package::Take::Stop;
    if (c.self_closing) return package::Take::Taken;
    if (c.inline_run) {
        // The run is the cell's text in a cell of inline text; any other holds no value.
        if (at.type != CellType::Inline) return package::Take::Taken;
        const std::string_view text =
            package::decode_short_text(c.value, in_.data() + in_.size(), run_text_);
        if (!store(at.row - 1, at.col, at.type, at.style, {}, false, &text))
            return package::Take::Stop;
        return package::Take::Taken;
    }
    if (!store(at.row - 1, at.col, at.type, at.style, c.value, true, nullptr))
        return package::Take::Stop;
    return package::Take::Taken;
}

bool Scanner::cell_start(const package::SheetCellTag& tag) {
    at_ = {};
    return place({tag.r, tag.t, tag.s}, at_);
}

bool Scanner::cell(const package::SheetCellTag& tag) {
    if (tag.self_closing) return true;
    return store(at_.row - 1, at_.col, at_.type, at_.style, tag.value, tag.has_value,
                 tag.has_inline ? &tag.inline_text : nullptr);
}

// Cell text as stored: entity-decoded (the part was made valid UTF-8 before the scan).
std::string_view Scanner::clean_text(std::string_view raw) {
    return package::decode_xml_text(package::RawText(raw), scratch_);
}

BELVO_HOT_PATH
bool Scanner::store(std::uint32_t row, std::uint32_t col, CellType type, std::uint32_t style,
                    std::string_view value, bool has_value, const std::string_view* inline_text) {
    if (opt_.keep) {
        const CellRange& a = *opt_.keep;
        if (row < a.first_row || row > a.last_row || col < a.first_col || col > a.last_col) {
            return true;
        }
    }
    switch (type) {
        case CellType::Inline:
            if (inline_text) {
                out_.add(row, col, Cell::from_string(*inline_text));
            } else if (has_value) {
                out_.add(row, col, Cell::from_string(clean_text(value)));
            }
            return true;
        case CellType::Str:
            // A formula's cached text is an escaped string, as inline and shared text are.
            if (has_value)
                out_.add(
                    row, col,
                    Cell::from_string(package::decode_xstring(package::RawText(value), scratch_)));
            return true;
        case CellType::Date:
            if (has_value)
                out_.add(row, col, Cell::from_iso_datetime(clean_text(trim_xml_space(value))));
            return true;
        default:
            break;
    }
    std::string_view v = trim_xml_space(value);
    // An empty `<v/>` (a formula whose result was never computed) holds no value.
    if (!has_value || v.empty()) return true;
    // A value holds an entity only where a writer wrote one: read again decoded when it does,
    // so that the plain value costs nothing more.
    const auto decoded = [&] {
        const auto again = package::value_text_again(package::RawText(v), scratch_);
        if (again) v = *again;
        return again.has_value();
    };

    switch (type) {
        case CellType::Shared: {
            const auto index = package::read_table_index(package::RawText(v), scratch_);
            const package::SharedStrings* table = opt_.shared_strings;
            const std::size_t count = table ? table->size() : 0;
            if (!index) {
                return fail(
                    cat("invalid shared string index \"", value, "\" in cell ", where(row, col)));
            }
            if (index->value >= count) {
                return fail(cat("shared string index ", index->digits, " in cell ", where(row, col),
                                " is out of range (", count, " shared strings)"));
            }
            if (opt_.shared_by_reference) {
                out_.add(row, col, Cell::from_shared_text(index->value, {}));
            } else {
                out_.add(row, col, Cell::from_string(*table->get(index->value)));
            }
            return true;
        }
        case CellType::Bool:
            if (v != "1" && v != "0" && v != "true" && v != "false") decoded();
            if (v == "1" || v == "true") {
                out_.add(row, col, Cell::from_bool(true));
            } else if (v == "0" || v == "false") {
                out_.add(row, col, Cell::from_bool(false));
            } else {
                return fail(cat("invalid boolean \"", value, "\" in cell ", where(row, col)));
            }
            return true;
        case CellType::Error: {
            // Error kinds this model has no name for (#SPILL!, #CALC!, ...) read as #VALUE!.
            auto error = cell_error_from_text(v);
            if (!error && decoded()) error = cell_error_from_text(v);
            out_.add(row, col, Cell::from_error(error.value_or(CellErrorType::Value)));
            return true;
        }
        default:
            break;
    }

    const auto number_of = [](std::string_view digits) {
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        return parse_decimal(digits);
    };
    auto parsed = number_of(v);
    if (!parsed && decoded()) parsed = number_of(v);
    if (!parsed) return fail(cat("invalid number \"", value, "\" in cell ", where(row, col)));
    const double number = parsed->value;

    NumberFormatClass cls = NumberFormatClass::Number;
    if (opt_.format_classes && style < opt_.format_classes->size()) {
        cls = (*opt_.format_classes)[style];
    }
    out_.add(row, col, number_cell(number, cls, opt_.date1904));
    return true;
}

// Whether the tag at `lt` is a row tag with an `r` attribute among its first bytes.
bool numbered_row_tag(std::string_view in, std::size_t lt) {
    const std::size_t after = lt + 4;
    if (after >= in.size()) return false;
    if (!package::ends_tag_name(in, after)) return false;
    bool numbered = false;
    const auto end = package::walk_attributes(
        in.substr(0, std::min(in.size(), after + kMaxProbedTagBytes)), after,
        [&](std::string_view name, package::RawText) { numbered |= name == "r"; });
    return end && numbered;
}

// How many chunks a body of `span` bytes is cut into; 1 for a serial scan.
std::size_t chunk_count(std::size_t span, const SheetDataOptions& options) {
    if (options.max_chunks == 1) return 1;
    const std::size_t count = span / std::max<std::size_t>(options.min_chunk_bytes, 1);
    if (count < 2) return 1;
    if (options.max_chunks != 0) return std::min(count, options.max_chunks);
    const std::size_t threads = pool_size();
    if (threads == 1) return 1;
    if (count <= threads) return count;
    // Equal shares per thread.
    const std::size_t capped = std::min(count, threads * kChunksPerThread);
    return capped - capped % threads;
}

// Where the chunks of a body beginning at `body` start: the body itself, then numbered row
// tags near equal shares of the bytes.
std::vector<std::size_t> chunk_starts(std::string_view in, std::size_t body,
                                      const SheetDataOptions& options) {
    const std::size_t count = chunk_count(in.size() - body, options);
    return package::row_cuts(in, body, in.size(), count, numbered_row_tag, kRowProbes);
}

// One chunk's scan and the cells it found. Not movable: the scanner holds on to `cells`.
struct Chunk {
    Chunk(std::string_view in, const SheetDataOptions& options, RangeBuilder part)
        : cells(std::move(part)), scanner(in, options, cells) {}
    RangeBuilder cells;
    Scanner scanner;
    PlatformResult<Scanner::Stop> end;
    // The chunk whose start is the boundary the scan stopped at.
    std::size_t next = 0;
};

// `names_as_written`: whether every declaration the scans whose cells count met binds as
// written.
PlatformResult<std::vector<RangeBuilder>> read_chunks(std::string_view in,
                                                      const std::vector<std::size_t>& starts,
                                                      const SheetDataOptions& options,
                                                      const RangeBuilder& like,
                                                      bool& names_as_written) {
    const std::size_t n = starts.size();
    const auto boundary = [&](std::size_t j) { return j < n ? starts[j] : npos; };
    std::vector<std::unique_ptr<Chunk>> chunks;
    chunks.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        chunks.push_back(std::make_unique<Chunk>(in, options, like.part()));
    parallel_for(n, [&](std::size_t i) {
        Chunk& c = *chunks[i];
        if (!options.keep)
            c.cells.reserve((std::min(boundary(i + 1), in.size()) - starts[i]) / kMinBytesPerCell);
        c.scanner.start_at(starts[i]);
        c.next = i + 1;
        c.end = c.scanner.scan(boundary(i + 1));
    });

    // In document order: a chunk whose scan failed or closed the body ends the read; one
    // that stopped at the next chunk's start hands over to it; one that ran past that start
    // goes on over the next chunk, whose own scan began at no real row and is dropped.
    std::vector<RangeBuilder> parts;
    for (std::size_t i = 0;;) {
        Chunk& c = *chunks[i];
        BELVO_CHECK(c.end);
        if (*c.end == Scanner::Stop::Closed) {
            names_as_written = names_as_written && c.scanner.names_as_written();
            parts.push_back(std::move(c.cells));
            break;
        }
        const std::size_t j = c.next;
        if (c.scanner.stopped_at() == starts[j]) {
            names_as_written = names_as_written && c.scanner.names_as_written();
            parts.push_back(std::move(c.cells));
            i = j;
            continue;
        }
        c.next = j + 1;
        c.end = c.scanner.scan(boundary(j + 1));
    }
    return parts;
}

// The cells of `worksheet`. Of a part whose names are left as written, what says how it reads
// settled goes to `names`: the declarations before the body are looked at first, as they say
// which <sheetData> readers take, and end the scan when one binds otherwise; the scan's walk
// looks at those on the tags it reads; what follows the body is never read. A part whose scan
// fails or that has no <sheetData> the settle searches whole, rarely enough to cost nothing.
PlatformResult<std::vector<RangeBuilder>> scan_cells(std::string_view worksheet,
                                                     const SheetDataOptions& options,
                                                     const RangeBuilder& like,
                                                     package::NamesCheck* names) {
    // One validating pass over the part lets every cell's text be taken as it is.
    std::string repaired;
    if (!is_utf8_parallel(worksheet)) {
        repaired = utf8_lossy(worksheet);
        worksheet = names ? names->reads_instead(std::move(repaired)) : std::string_view(repaired);
    }
    const auto body = BELVO_TRY(sheet_data_body(worksheet));
    if (!body) return std::vector<RangeBuilder>{};
    if (names && !names->as_written_before(*body)) return std::vector<RangeBuilder>{};
    const std::vector<std::size_t> starts = chunk_starts(worksheet, *body, options);
    bool walked_as_written = true;
    PlatformResult<std::vector<RangeBuilder>> parts;
    if (starts.size() > 1) {
        parts = read_chunks(worksheet, starts, options, like, walked_as_written);
    } else {
        std::vector<RangeBuilder> one;
        one.push_back(like.part());
        if (!options.keep) one[0].reserve((worksheet.size() - *body) / kMinBytesPerCell);
        Scanner scanner(worksheet, options, one[0]);
        scanner.start_at(*body);
        const auto end = scanner.scan(npos);
        walked_as_written = scanner.names_as_written();
        if (end)
            parts = std::move(one);
        else
            parts = std::unexpected(end.error());
    }
    if (names && parts) names->walked(*body, npos, walked_as_written);
    return parts;
}

}  // namespace

PlatformResult<std::vector<RangeBuilder>> scan_sheet_data(std::string_view worksheet,
                                                          const SheetDataOptions& options,
                                                          const RangeBuilder& like) {
    return scan_cells(worksheet, options, like, nullptr);
}

package::SettledRead<PlatformResult<std::vector<RangeBuilder>>> scan_sheet_data(
    package::NamesLeftText worksheet, const SheetDataOptions& options, const RangeBuilder& like) {
    return std::move(worksheet).read_settled(
        [&](std::string_view text, package::NamesCheck* names) {
            return scan_cells(text, options, like, names);
        });
}

PlatformResult<void> read_sheet_data(std::string_view worksheet, const SheetDataOptions& options,
                                     RangeBuilder& out) {
    auto parts = BELVO_TRY(scan_sheet_data(worksheet, options, out));
    out.append(std::move(parts));
    return {};
}

std::string_view after_sheet_data(std::string_view worksheet) {
    const package::SheetDataPlace place = package::locate_sheet_data(worksheet);
    if (place.close != package::SheetDataPlace::npos) return worksheet.substr(place.close);
    if (place.body == package::SheetDataPlace::npos && place.end != package::SheetDataPlace::npos)
        return worksheet.substr(place.end);
    return worksheet;
}

}  // namespace belvo::reader::xlsx

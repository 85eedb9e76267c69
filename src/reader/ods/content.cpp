// The outline and table walks over `content.xml`. Both take one tag after another from
// `next_tag` and keep the element depth in a counter; the few elements that matter are
// remembered by the depth they opened at (a row, a cell, a paragraph, a skipped subtree),
// so nesting of any depth costs no stack.
#include "reader/ods/content.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "base/grid.hpp"
#include "base/internal_error.hpp"
#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/xml.hpp"
#include "reader/ods/address.hpp"
#include "reader/ods/values.hpp"
#include "reader/ods/xml_walk.hpp"

namespace belvo::reader::ods {

namespace {

constexpr std::size_t npos = std::string_view::npos;

std::unexpected<PlatformError> failure(std::string message) {
    return std::unexpected(PlatformError::ods(std::move(message)));
}

// What one stored cell costs beside its text: the range's 16-byte cell and 4-byte column.
constexpr std::uint64_t kStoredCellBytes = 20;
// A repeated row's copies of fewer cells than this grow the builder as single cells do.
constexpr std::uint64_t kReserveFromCells = 4096;

// ODF repeat counts are positive integers; anything else counts once.
std::uint32_t repeat_count(std::optional<package::RawText> raw) {
    if (!raw) return 1;
    const auto n = package::read_xml_u32(*raw);
    return n && *n > 0 ? *n : 1;
}

bool is_open(const Tag& tag) {
    return tag.kind == TagKind::Open || tag.kind == TagKind::SelfClosing;
}

}  // namespace

namespace {

// The outline is read in two steps: a walk over the tags that keeps only the few that shape
// the outline (as events), then a replay of those events that decides what they mean. The
// walk may run on several pieces of the part at once, since it needs no state from the
// pieces before; the replay is cheap and runs in order.
//
// Depths in events count from the start of the piece walked (so they may go below 0). A
// walk keeps the close tags that can end an element the replay tracks: the close of an
// element it opened itself (found with a small stack), and any close that takes the depth
// below all depths met so far in the piece, which is how the close of an element opened in
// an earlier piece shows.
enum class EventKind : std::uint8_t {
    Close,
    Spreadsheet,
    Table,
    TableStyle,
    HiddenProperties,
    Name,
};

struct OutlineEvent {
    EventKind kind = EventKind::Close;
    bool open = false;       // an open tag, not a self-closing one
    std::int64_t depth = 0;  // before an open tag, after a close tag
    std::size_t begin = 0, end = 0;
    std::string first, second;  // table name and style, style name, or name and formula
    bool flag = false;          // a table hidden by its own attribute

    static OutlineEvent at(const Tag& tag, EventKind kind, std::int64_t depth) {
        OutlineEvent e;
        e.kind = kind;
        e.open = tag.kind == TagKind::Open;
        e.depth = depth;
        e.begin = tag.begin;
        e.end = tag.end;
        return e;
    }
};

struct OutlinePiece {
    std::vector<OutlineEvent> events;
    std::int64_t depth_change = 0;
    // False when the walk failed (with `error`), or a tag ran past the piece's end (a cut
    // that fell inside a comment, say); the whole part is then walked in one piece.
    bool clean = true;
    std::optional<PlatformError> error;
};

OutlinePiece walk_outline(std::string_view content, std::size_t begin, std::size_t end) {
    OutlinePiece piece;
    std::vector<std::int64_t> open_tracked;
    std::int64_t depth = 0, lowest = 0;
    for (std::size_t pos = begin;;) {
        auto next = next_tag(content, pos);
        if (!next) {
            piece.clean = false;
            piece.error = std::move(next.error());
            return piece;
        }
        if (!*next || (**next).begin >= end) break;
        const Tag& tag = **next;
        if (tag.end > end) {
            piece.clean = false;
            return piece;
        }
        pos = tag.end;
        if (tag.kind == TagKind::Close) {
            --depth;
            const bool tracked = !open_tracked.empty() && open_tracked.back() == depth;
            if (tracked) open_tracked.pop_back();
            if (tracked || depth < lowest) {
                piece.events.push_back(OutlineEvent::at(tag, EventKind::Close, depth));
            }
            lowest = std::min(lowest, depth);
            continue;
        }
        if (!is_open(tag)) continue;
        const bool open = tag.kind == TagKind::Open;
        const std::string_view local = package::local_part(tag.name);
        OutlineEvent event = OutlineEvent::at(tag, EventKind::Close, depth);
        bool keep = true;
        if (local == "spreadsheet") {
            event.kind = EventKind::Spreadsheet;
        } else if (local == "table") {
            event.kind = EventKind::Table;
            event.first = package::attr_text(tag.attrs, "table:name").value_or("");
            event.second = package::attr_text(tag.attrs, "table:style-name").value_or("");
            event.flag = package::attr_is(tag.attrs, "table:display", "false");
        } else if (local == "style" && package::attr_is(tag.attrs, "style:family", "table")) {
            event.kind = EventKind::TableStyle;
            event.first = package::attr_text(tag.attrs, "style:name").value_or("");
        } else if (local == "table-properties" &&
                   package::attr_is(tag.attrs, "table:display", "false")) {
            event.kind = EventKind::HiddenProperties;
        } else if (local == "named-range" || local == "named-expression") {
            const bool range = local == "named-range";
            auto name = package::attr_text(tag.attrs, "table:name");
            keep = name.has_value();
            if (keep) {
                const std::string text =
                    package::attr_text(tag.attrs,
                                       range ? "table:cell-range-address" : "table:expression")
                        .value_or("");
                event.kind = EventKind::Name;
                event.first = std::move(*name);
                event.second = range ? range_address_to_a1(text) : formula_to_a1(text);
            }
        } else {
            keep = false;
        }
        if (keep) {
            if (open && event.kind != EventKind::Name) open_tracked.push_back(depth);
            piece.events.push_back(std::move(event));
        }
        if (open) ++depth;
    }
    piece.depth_change = depth;
    return piece;
}

// Pieces of the part for the outline walk: near equal byte offsets moved on to a '<'.
std::vector<std::size_t> outline_cuts(std::string_view content) {
    const std::size_t n = std::min(content.size() / kChunkBytes, kMaxChunks);
    std::vector<std::size_t> cuts{0};
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t at = package::find_byte(content, k * (content.size() / n), '<');
        if (at == npos) break;
        if (at > cuts.back()) cuts.push_back(at);
    }
    cuts.push_back(content.size());
    return cuts;
}

std::vector<OutlinePiece> walk_outline_pieces(std::string_view content) {
    const std::vector<std::size_t> cuts = outline_cuts(content);
    std::vector<OutlinePiece> pieces(cuts.size() - 1);
    parallel_for(pieces.size(),
                 [&](std::size_t k) { pieces[k] = walk_outline(content, cuts[k], cuts[k + 1]); });
    const bool clean =
        std::all_of(pieces.begin(), pieces.end(), [](const OutlinePiece& p) { return p.clean; });
    if (pieces.size() > 1 && !clean) {
        pieces.clear();
        pieces.push_back(walk_outline(content, 0, content.size()));
    }
    return pieces;
}

}  // namespace

PlatformResult<ContentOutline> read_outline(std::string_view content) {
    const std::vector<OutlinePiece> pieces = walk_outline_pieces(content);
    ContentOutline out;
    struct StyleRef {
        std::string style;
        bool hidden_by_attribute = false;
    };
    std::vector<StyleRef> table_styles;
    std::vector<std::string> hidden_styles;
    std::string style_name;  // of the table-family style being read
    std::optional<std::int64_t> spreadsheet_depth, table_depth, style_depth;
    bool spreadsheet_seen = false;
    std::int64_t base = 0;  // the depth at the start of the piece
    for (const OutlinePiece& piece : pieces) {
        if (!piece.clean) {
            // Walked whole, only a failure leaves a piece unclean.
            ensure(piece.error.has_value(), "an ODS outline walked whole stopped unfailed");
            return std::unexpected(*piece.error);
        }
        for (const OutlineEvent& e : piece.events) {
            const std::int64_t depth = base + e.depth;
            switch (e.kind) {
                case EventKind::Close:
                    if (table_depth && depth == *table_depth) {
                        out.tables.back().body_end = e.begin;
                        table_depth.reset();
                    }
                    if (style_depth && depth == *style_depth) style_depth.reset();
                    if (spreadsheet_depth && depth == *spreadsheet_depth) spreadsheet_depth.reset();
                    break;
                case EventKind::Spreadsheet:
                    if (spreadsheet_seen) break;
                    spreadsheet_seen = true;
                    if (e.open) spreadsheet_depth = depth;
                    break;
                case EventKind::Table:
                    if (!spreadsheet_depth || table_depth || depth != *spreadsheet_depth + 1) break;
                    out.tables.push_back({e.first, false, e.end, e.end});
                    table_styles.push_back({e.second, e.flag});
                    if (e.open) table_depth = depth;
                    break;
                case EventKind::TableStyle:
                    if (table_depth) break;
                    style_name = e.first;
                    if (e.open) style_depth = depth;
                    break;
                case EventKind::HiddenProperties:
                    if (style_depth) hidden_styles.push_back(style_name);
                    break;
                case EventKind::Name:
                    out.names.push_back({e.first, e.second});
                    break;
            }
        }
        base += piece.depth_change;
    }
    if (table_depth) {
        return failure(cat("the XML ends inside the table \"", out.tables.back().name, "\""));
    }
    if (!spreadsheet_seen) return failure("no spreadsheet body");
    for (std::size_t i = 0; i < out.tables.size(); ++i) {
        const StyleRef& ref = table_styles[i];
        bool hidden = ref.hidden_by_attribute;
        for (const std::string& style : hidden_styles)
            hidden = hidden || (!ref.style.empty() && style == ref.style);
        out.tables[i].hidden = hidden;
    }
    return out;
}

namespace {

// One table body into a builder. The walk's state is the depth at which the current row,
// cell, paragraph and skipped subtree opened (none when not inside one); `row_` and `col_`
// are the next position, 0-based, counted in 64 bits so that repeats past the grid never
// wrap. The valued cells of the current row wait in `pending_` (text in `row_text_`) until
// the row closes and its repeat count is known.
class TableReader {
  public:
    // Cells go to `out`, or nowhere when it is null: a walk that only counts rows.
    TableReader(std::string_view body, RangeBuilder* out, std::uint64_t first_row = 0)
        : body_(body),
          out_(out),
          budget_(kRepeatAllowanceBytes + kBudgetBytesPerBodyByte * body.size()),
          row_(first_row) {}

    // Walks the whole body; a row or cell left open by missing close tags still counts.
    PlatformResult<void> run();
    // Walks the whole body and leaves the state as the body's end finds it.
    PlatformResult<void> walk();
    // Whether the walk stands between rows, as it does at every row start of a table.
    bool between_rows() const {
        return !row_depth_ && !cell_depth_ && !para_depth_ && !skip_depth_;
    }
    std::uint64_t next_row() const { return row_; }
    // One past the last row that received cells; 0 when none did.
    std::uint64_t stored_end() const { return stored_end_; }

  private:
    struct Pending {
        std::uint32_t col;
        std::uint32_t repeat;
        Cell value;           // the cell when it has no text
        CellKind text_kind;   // String, IsoDateTime or IsoDuration; Empty when no text
        std::size_t text_at;  // in row_text_
        std::size_t text_len;
    };
    // The value of a cell: a text kind with its text, or a cell without text.
    struct Value {
        Value() = default;
        explicit Value(Cell c) : cell(c) {}
        Value(CellKind kind, std::string_view t) : text_kind(kind), text(t) {}
        Cell cell;
        CellKind text_kind = CellKind::Empty;
        std::string_view text;
    };

    // The steps of the walk keep a failure in `error_` and answer false: a result object
    // per tag would be set up on every success.
    bool on_open(const Tag& tag);
    bool on_close();
    bool start_cell(const Tag& tag);
    bool finish_cell();
    bool finish_row();
    // Room in the builder for a repeated row's `cells` copies, reserved at once and at least
    // doubling the room: a row repeated a million times grows the builder once, not by
    // copies of all it holds, and many repeated rows grow it a few times.
    void reserve_copies(std::uint64_t cells);
    PlatformResult<Value> cell_value();
    void start_paragraph();
    // `literal`: a CDATA section, never indentation.
    void append_character_data(std::string_view text, bool literal = false);
    void flush_pending_blank();
    bool append_generated(char c, std::uint64_t count);
    bool charge(std::uint64_t bytes);
    bool fail(PlatformError error) {
        error_ = std::move(error);
        return false;
    }
    bool fail(std::string message) { return fail(PlatformError::ods(std::move(message))); }
    std::string where() const;

    std::string_view body_;
    RangeBuilder* out_;
    const std::uint64_t budget_;
    std::uint64_t spent_ = 0;

    std::size_t depth_ = 0;
    std::optional<std::size_t> row_depth_, cell_depth_, para_depth_, skip_depth_;
    std::uint64_t row_ = 0, col_ = 0;
    std::uint64_t stored_end_ = 0;
    std::uint32_t rows_repeat_ = 1;

    // The open cell: its value type, and the values as written, each read by its type once
    // the value type says it counts.
    enum class ValueType : std::uint8_t { None, Number, Date, Time, Boolean, String };
    struct Attrs {
        ValueType type = ValueType::None;
        bool error = false;  // LibreOffice's mark of an error result
        // As written: read by the package's readers once the type is known.
        std::optional<package::RawText> value, date_value, time_value, boolean_value, string_value;
        std::uint32_t repeat = 1;
    } cell_;
    std::string text_;
    // False when the cell's value attribute gives its value, so its paragraphs' character
    // data (most of a sheet's text) need not be decoded.
    bool needs_text_ = true;
    std::size_t paragraphs_ = 0;
    bool after_space_ = true;     // the paragraph's last character is white space, or none
    bool blank_pending_ = false;  // indentation seen since the paragraph's last text

    std::vector<Pending> pending_;
    std::string row_text_;
    // The cells of a repeated row being stored, column repeats spread out.
    std::vector<std::pair<std::uint32_t, Cell>> row_cells_;
    // The builder's cells up to which room is reserved.
    std::size_t reserved_end_ = 0;
    std::string scratch_;
    PlatformError error_;
};

PlatformResult<void> TableReader::run() {
    if (auto walked = walk(); !walked) return walked;
    // Close tags missing inside the table: what was read of the open row still counts.
    if ((cell_depth_ && !finish_cell()) || (row_depth_ && !finish_row()))
        return std::unexpected(std::move(error_));
    return {};
}

PlatformResult<void> TableReader::walk() {
    std::size_t pos = 0;
    while (true) {
        auto next = BELVO_TRY(next_tag(body_, pos));
        const std::size_t text_end = next ? (*next).begin : body_.size();
        if (out_ && para_depth_ && !skip_depth_ && needs_text_ && text_end > pos) {
            append_character_data(package::decode_xml_text(
                package::RawText(body_.substr(pos, text_end - pos)), scratch_));
        }
        if (!next) break;
        const Tag& tag = *next;
        pos = tag.end;
        if (tag.kind == TagKind::Close) {
            if (!on_close()) return std::unexpected(std::move(error_));
        } else if (tag.kind == TagKind::CData) {
            if (out_ && para_depth_ && !skip_depth_ && needs_text_) {
                append_character_data(tag.attrs, /*literal=*/true);
            }
        } else if (is_open(tag)) {
            if (!on_open(tag)) return std::unexpected(std::move(error_));
            if (tag.kind == TagKind::Open) ++depth_;
        }
    }
    return {};
}

bool TableReader::on_open(const Tag& tag) {
    const bool open = tag.kind == TagKind::Open;
    const std::string_view local = package::local_part(tag.name);
    if (skip_depth_) return true;
    if (para_depth_) {
        if (local == "s") {
            return append_generated(' ',
                                    repeat_count(package::find_attr_value(tag.attrs, "text:c")));
        }
        if (local == "tab") return append_generated('\t', 1);
        if (local == "line-break") return append_generated('\n', 1);
        // Their character data is not part of the paragraph's text.
        const bool excluded = local == "annotation" || local == "note-body" ||
                              local == "ruby-text" || tag.name.starts_with("draw:");
        if (excluded && open) skip_depth_ = depth_;
        return true;
    }
    if (cell_depth_) {
        if (depth_ == *cell_depth_ + 1 && (local == "p" || local == "h")) {
            start_paragraph();
            if (open) {
                para_depth_ = depth_;
            }
        }
        return true;
    }
    if (row_depth_) {
        if (local == "table-cell" || local == "covered-table-cell") {
            if (!start_cell(tag)) return false;
            if (open) {
                cell_depth_ = depth_;
                return true;
            }
            return finish_cell();
        }
        return true;
    }
    if (local == "table-row") {
        rows_repeat_ =
            repeat_count(package::find_attr_value(tag.attrs, "table:number-rows-repeated"));
        col_ = 0;
        if (open) {
            row_depth_ = depth_;
            return true;
        }
        return finish_row();
    }
    return true;
}

bool TableReader::on_close() {
    if (depth_ > 0) --depth_;
    if (skip_depth_) {
        if (depth_ == *skip_depth_) skip_depth_.reset();
        return true;
    }
    if (para_depth_) {
        if (depth_ == *para_depth_) para_depth_.reset();
        return true;
    }
    if (cell_depth_) {
        if (depth_ != *cell_depth_) return true;
        cell_depth_.reset();
        return finish_cell();
    }
    if (row_depth_ && depth_ == *row_depth_) {
        row_depth_.reset();
        return finish_row();
    }
    return true;
}

bool TableReader::start_cell(const Tag& tag) {
    cell_ = Attrs{};
    std::optional<package::RawText> value_type, calc_type;
    const auto fault =
        for_each_attr(body_, tag, [&](std::string_view name, package::RawText value) {
            if (name == "office:value-type") {
                value_type = value;
            } else if (name == "office:value") {
                cell_.value = value;
            } else if (name == "office:date-value") {
                cell_.date_value = value;
            } else if (name == "office:time-value") {
                cell_.time_value = value;
            } else if (name == "office:boolean-value") {
                cell_.boolean_value = value;
            } else if (name == "office:string-value") {
                cell_.string_value = value;
            } else if (name == "calcext:value-type") {
                calc_type = value;
            } else if (name == "table:number-columns-repeated") {
                cell_.repeat = repeat_count(value);
            }
        });
    if (fault)
        return fail(cat(package::tag_fault_text(body_, tag.begin, *fault), " in cell ", where()));
    text_.clear();
    paragraphs_ = 0;
    if (value_type) {
        const std::string_view type = package::attr_value_text(*value_type, scratch_);
        if (type == "float" || type == "percentage" || type == "currency")
            cell_.type = ValueType::Number;
        else if (type == "date")
            cell_.type = ValueType::Date;
        else if (type == "time")
            cell_.type = ValueType::Time;
        else if (type == "boolean")
            cell_.type = ValueType::Boolean;
        else if (type == "string")
            cell_.type = ValueType::String;
    }
    cell_.error = calc_type && package::attr_value_text(*calc_type, scratch_) == "error";
    const ValueType type = cell_.type;
    const bool valued = (type == ValueType::Number && cell_.value) ||
                        (type == ValueType::Date && cell_.date_value) ||
                        (type == ValueType::Time && cell_.time_value) ||
                        (type == ValueType::Boolean && cell_.boolean_value) ||
                        (type == ValueType::String && cell_.string_value);
    needs_text_ = !valued || cell_.error;
    return true;
}

void TableReader::start_paragraph() {
    if (paragraphs_++ > 0) text_.push_back('\n');
    after_space_ = true;
    blank_pending_ = false;
}

// Character data is the paragraph's text as written, runs of blanks included, as LibreOffice
// writes and reads it back. Only the indentation of pretty-printed XML (character data of
// white space alone, with a line break in it) collapses: into one blank between the text on
// either side, none at the paragraph's start or end or next to other white space.
void TableReader::append_character_data(std::string_view text, bool literal) {
    if (text.empty()) return;
    const bool blank = std::ranges::all_of(text, package::is_xml_space);
    if (!literal && blank && text.find_first_of("\r\n") != std::string_view::npos) {
        blank_pending_ = !text_.empty() && !after_space_;
        return;
    }
    flush_pending_blank();
    text_.append(text);
    after_space_ = package::is_xml_space(text.back());
}

void TableReader::flush_pending_blank() {
    if (blank_pending_) text_.push_back(' ');
    blank_pending_ = false;
}

// Characters that elements stand for (`text:s`, `text:tab`, `text:line-break`) never
// collapse.
bool TableReader::append_generated(char c, std::uint64_t count) {
    if (!out_) return true;
    if (!charge(count)) return false;
    flush_pending_blank();
    text_.append(count, c);
    after_space_ = true;
    return true;
}

bool TableReader::charge(std::uint64_t bytes) {
    if (bytes > budget_ - spent_) {
        return fail(cat("the table's repeated cells and spaces take more than ", budget_,
                        " bytes (near cell ", where(), ")"));
    }
    spent_ += bytes;
    return true;
}

std::string TableReader::where() const {
    if (col_ < kMaxCols && row_ < kMaxRows) {
        return cat(column_letters(static_cast<std::uint32_t>(col_) + 1), row_ + 1);
    }
    return cat("at row ", row_ + 1, ", column ", col_ + 1);
}

PlatformResult<TableReader::Value> TableReader::cell_value() {
    const Attrs& a = cell_;
    // Error results are string cells to ODF; LibreOffice marks them in its own attribute.
    if (a.error) {
        // Codes without an error kind of their own ("Err:502") read as #VALUE!.
        const auto kind =
            cell_error_from_text(package::trim_xml_space(text_)).value_or(CellErrorType::Value);
        return Value{Cell::from_error(kind)};
    }
    const auto read = [&](package::RawText raw) {
        return package::trim_xml_space(package::attr_value_text(raw, scratch_));
    };
    if (a.type == ValueType::Number && a.value) {
        const auto v = package::read_xml_double(*a.value);
        if (!v) return failure(cat("invalid number \"", a.value->bytes, "\" in cell ", where()));
        return Value{Cell::from_number(*v)};
    }
    // Dates and times become serials as the other formats store them; a form the serials
    // cannot hold (a year beyond four digits, a duration in months) stays ISO text.
    if (a.type == ValueType::Date && a.date_value) {
        const std::string_view iso = read(*a.date_value);
        if (const auto serial = date_serial(iso)) {
            return Value{Cell::from_datetime({*serial, DateTimeKind::DateTime, false})};
        }
        return Value{CellKind::IsoDateTime, iso};
    }
    if (a.type == ValueType::Time && a.time_value) {
        const std::string_view iso = read(*a.time_value);
        if (const auto days = duration_days(iso)) {
            return Value{Cell::from_datetime({*days, DateTimeKind::TimeDelta, false})};
        }
        return Value{CellKind::IsoDuration, iso};
    }
    if (a.type == ValueType::Boolean && a.boolean_value) {
        const std::string_view b = read(*a.boolean_value);
        if (b == "true" || b == "1") return Value{Cell::from_bool(true)};
        if (b == "false" || b == "0") return Value{Cell::from_bool(false)};
        return failure(cat("invalid boolean \"", a.boolean_value->bytes, "\" in cell ", where()));
    }
    if (a.type == ValueType::String) {
        if (a.string_value)
            return Value{CellKind::String, package::attr_value_text(*a.string_value, scratch_)};
        return Value{CellKind::String, text_};
    }
    // No value of its own (or none of its type): the paragraphs' text, if any.
    if (text_.empty()) return Value{};
    return Value{CellKind::String, text_};
}

bool TableReader::finish_cell() {
    if (!out_) {
        col_ += cell_.repeat;
        return true;
    }
    auto value = cell_value();
    if (!value) return fail(std::move(value.error()));
    const std::uint32_t repeat = cell_.repeat;
    if (value->text_kind != CellKind::Empty || !value->cell.is_empty()) {
        if (col_ + repeat > kMaxCols) {
            return fail(cat("cell ", where(), repeat > 1 ? " and its repeats lie" : " lies",
                            " beyond column XFD"));
        }
        pending_.push_back({static_cast<std::uint32_t>(col_), repeat, value->cell, value->text_kind,
                            row_text_.size(), value->text.size()});
        row_text_.append(value->text);
    }
    col_ += repeat;
    return true;
}

bool TableReader::finish_row() {
    const std::uint64_t rows = rows_repeat_;
    if (out_ && !pending_.empty()) {
        if (row_ + rows > kMaxRows) {
            return fail(cat("row ", row_ + 1, rows > 1 ? " and its repeats lie" : " lies",
                            " beyond row ", kMaxRows));
        }
        std::uint64_t per_row = 0;
        for (const Pending& p : pending_) {
            per_row += p.repeat * (kStoredCellBytes + p.text_len);
            if (per_row > budget_) break;
        }
        if (per_row > (budget_ - spent_) / rows) return charge(budget_ + 1);
        spent_ += per_row * rows;
        const auto cell_of = [&](const Pending& p) {
            const std::string_view text = std::string_view(row_text_).substr(p.text_at, p.text_len);
            Cell cell = p.value;
            if (p.text_kind == CellKind::String) cell = Cell::from_string(text);
            if (p.text_kind == CellKind::IsoDateTime) cell = Cell::from_iso_datetime(text);
            if (p.text_kind == CellKind::IsoDuration) cell = Cell::from_iso_duration(text);
            return cell;
        };
        if (rows == 1) {
            // A row stored once takes its cells as they are made.
            std::uint64_t cells = 0;
            for (const Pending& p : pending_)
                cells += p.repeat;
            reserve_copies(cells);
            const auto row = static_cast<std::uint32_t>(row_);
            for (const Pending& p : pending_) {
                const Cell cell = cell_of(p);
                for (std::uint32_t c = 0; c < p.repeat; ++c)
                    out_->add(row, p.col + c, cell);
            }
        } else {
            // A repeated row's cells are made once and copied to each of its rows.
            row_cells_.clear();
            for (const Pending& p : pending_) {
                const Cell cell = cell_of(p);
                for (std::uint32_t c = 0; c < p.repeat; ++c)
                    row_cells_.push_back({p.col + c, cell});
            }
            reserve_copies(rows * row_cells_.size());
            for (std::uint64_t r = 0; r < rows; ++r) {
                const auto row = static_cast<std::uint32_t>(row_ + r);
                for (const auto& [col, cell] : row_cells_)
                    out_->add(row, col, cell);
            }
        }
        pending_.clear();
        row_text_.clear();
        stored_end_ = row_ + rows;
    }
    row_ += rows;
    col_ = 0;
    return true;
}

void TableReader::reserve_copies(std::uint64_t cells) {
    const std::size_t stored = out_->size();
    if (cells <= kReserveFromCells || stored + cells <= reserved_end_) return;
    const std::size_t more = std::max(static_cast<std::size_t>(cells), stored);
    out_->reserve(more);
    reserved_end_ = stored + more;
}

}  // namespace

namespace {

// Where the chunks of a large body begin: near equal byte offsets, each moved on to the next
// row tag. A row tag inside a cell (of a table nested in it) may be taken for a cut; the
// walk of the chunk before shows that, as it then ends inside the cell.
std::vector<std::size_t> chunk_starts(std::string_view body) {
    const std::size_t n = std::min(body.size() / kChunkBytes, kMaxChunks);
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 1; k < n; ++k) {
        const auto at =
            package::find_start_tag(body, std::max(k * (body.size() / n), starts.back() + 1),
                                    "table-row");
        if (!at) break;
        starts.push_back(*at);
    }
    starts.push_back(body.size());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

}  // namespace

PlatformResult<void> read_table(std::string_view body, RangeBuilder& out) {
    const std::vector<std::size_t> starts = chunk_starts(body);
    const std::size_t n = starts.size() - 1;
    if (n <= 1) return TableReader(body, &out).run();
    const auto chunk = [&](std::size_t k) {
        return body.substr(starts[k], starts[k + 1] - starts[k]);
    };

    // Every chunk is read at once, its rows counted from 0, and moved to the row it begins
    // at once the chunks before it are counted. A chunk that does not end between rows began
    // at a false cut: then the table is read whole. A chunk that fails, or whose rows reach
    // past the grid once moved, is read again at its true rows for the message the reading
    // in order would give.
    struct Piece {
        PlatformResult<void> result;
        bool clean = false;
        std::uint64_t rows = 0, stored_end = 0;
    };
    std::vector<RangeBuilder> parts(n);
    std::vector<Piece> pieces(n);
    parallel_for(n, [&](std::size_t k) {
        // A stored cell takes at least this many bytes of markup, repeats aside: room
        // reserved once instead of grown by copies; what stays unused is never touched.
        constexpr std::size_t kMinCellMarkupBytes = 64;
        parts[k].reserve(chunk(k).size() / kMinCellMarkupBytes);
        TableReader reader(chunk(k), &parts[k]);
        Piece& piece = pieces[k];
        piece.result = reader.walk();
        if (!piece.result) {
            TableReader counter(chunk(k), nullptr);
            piece.clean = counter.walk().has_value() && counter.between_rows();
            piece.rows = counter.next_row();
            return;
        }
        piece.clean = reader.between_rows();
        piece.rows = reader.next_row();
        piece.stored_end = reader.stored_end();
    });
    if (!std::all_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.clean; })) {
        return TableReader(body, &out).run();
    }
    std::uint64_t first_row = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Piece& piece = pieces[k];
        if (!piece.result || first_row + piece.stored_end > kMaxRows) {
            RangeBuilder discard;
            auto again = TableReader(chunk(k), &discard, first_row).run();
            ensure(!again.has_value(), "an ODS table chunk read at its rows did not fail");
            return again;
        }
        if (piece.stored_end > 0) parts[k].shift_rows(static_cast<std::uint32_t>(first_row));
        first_row += piece.rows;
    }
    out.append(std::move(parts));
    return {};
}

}  // namespace belvo::reader::ods

// XLSB reader: package navigation over the in-memory ZIP reader and the XML relationship
// parts (the only XML an XLSB package needs), and the record streams of the workbook, shared
// strings, styles and worksheet parts read with the layouts of MS-XLSB. Record and field
// sizes are untrusted: a payload too short for its fields is a format error naming the
// record, never a read past it. Cell records come in two forms: the long ones name their
// column, the short ones (which the spreadsheet application writes) take the column after
// the previous cell of the row, so the loader keeps that column as it walks.
#include "reader/xlsb/xlsb_reader.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/grid.hpp"
#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "package/vocab/defined_name.hpp"
#include "reader/biff_values.hpp"
#include "reader/formula_tokens.hpp"
#include "reader/xlsb/records.hpp"

namespace belvo::reader {

OpenedReader open_xlsb(SharedBytes bytes) {
    return open_as<xlsb::XlsbReader>(std::move(bytes));
}

}  // namespace belvo::reader

namespace belvo::reader::xlsb {

namespace {

// BrtName flags.
constexpr std::uint32_t kNameBuiltin = 0x20;
// BrtWbProp flags.
constexpr std::uint32_t kWbDate1904 = 0x01;
// The style index is the low 24 bits of a cell's second field.
constexpr std::uint32_t kStyleMask = 0x00FFFFFF;
// The bytes of a typical cell record (BrtCellRk: 2 header bytes, 12 payload bytes), to size
// the builder once; a part of short records (from 7 bytes a cell) makes it grow again.
constexpr std::size_t kTypicalCellRecordBytes = 14;
// Below this many bytes a sheet part is decoded in one piece: the boundary pass and the join
// would cost more than they save.
constexpr std::size_t kMinChunkBytes = std::size_t{1} << 20;

PlatformError xlsb_error(std::string message) {
    return PlatformError::xlsb(std::move(message));
}

SheetVisibility visibility_of(std::uint32_t state) {
    return package::sheet_state_from_code(state).value_or(SheetVisibility::Visible);
}

// The class of every cell XF of styles.bin, by a cell's style index. Custom formats override
// the built-in meaning of their id. Never fails: what cannot be read counts as a number.
std::vector<NumberFormatClass> read_xf_classes(std::string_view styles) {
    std::unordered_map<std::uint16_t, NumberFormatClass> custom;
    std::vector<std::uint16_t> xf_formats;
    bool in_cell_xfs = false;
    RecordCursor cursor(styles);
    while (auto rec = cursor.next()) {
        FieldReader f(rec->data);
        switch (rec->type) {
            case record::kFmt: {
                std::uint16_t id = 0;
                std::string code;
                if (f.u16(id) && f.wide_string(code)) custom[id] = classify_format_code(code);
                break;
            }
            case record::kBeginCellXfs:
                in_cell_xfs = true;
                break;
            case record::kEndCellXfs:
                in_cell_xfs = false;
                break;
            case record::kXf: {
                std::uint16_t format = 0;
                if (in_cell_xfs && f.skip(2) && f.u16(format)) xf_formats.push_back(format);
                break;
            }
        }
    }
    std::vector<NumberFormatClass> classes;
    classes.reserve(xf_formats.size());
    for (const std::uint16_t id : xf_formats) {
        const auto it = custom.find(id);
        classes.push_back(it != custom.end() ? it->second : classify_builtin_format(id));
    }
    return classes;
}

PlatformResult<std::vector<std::string>> read_shared_strings(std::string_view part) {
    std::vector<std::string> items;
    RecordCursor cursor(part);
    while (auto rec = cursor.next()) {
        if (rec->type != record::kSstItem) continue;
        // Formatting runs and phonetic data follow the text; neither is cell text.
        FieldReader f(rec->data);
        std::uint8_t flags = 0;
        std::string text;
        if (!f.u8(flags) || !f.wide_string(text)) {
            return std::unexpected(
                xlsb_error(cat("the shared-string table ends inside item ", items.size())));
        }
        items.push_back(std::move(text));
    }
    if (cursor.damaged()) {
        return std::unexpected(
            xlsb_error(cat("the shared-string part is damaged at offset ", cursor.offset())));
    }
    return items;
}

// One worksheet part's cells into a builder.
class SheetLoader {
  public:
    SheetLoader(const std::vector<std::string>& sst, const std::vector<NumberFormatClass>& xf,
                bool date1904)
        : sst_(sst), xf_(xf), date1904_(date1904) {}

    // The records from the boundary `start` to `end` (a boundary or the part's end).
    PlatformResult<void> load(std::string_view part, std::size_t start, std::size_t end);
    RangeBuilder& builder() { return out_; }

  private:
    PlatformResult<void> cell(const Record& rec);
    void number(std::uint32_t col, std::uint32_t style, double v) {
        const NumberFormatClass cls = style < xf_.size() ? xf_[style] : NumberFormatClass::Number;
        out_.add(*row_, col, number_cell(v, cls, date1904_));
    }
    PlatformError truncated(const Record& rec) const {
        return row_ ? xlsb_error(cat("truncated record ", rec.type, " in row ", *row_ + 1))
                    : xlsb_error(cat("truncated record ", rec.type));
    }

    const std::vector<std::string>& sst_;
    const std::vector<NumberFormatClass>& xf_;
    bool date1904_;
    RangeBuilder out_;
    std::optional<std::uint32_t> row_;  // of the last row header
    std::uint32_t next_col_ = 0;        // the column a short cell record stands in
    std::string text_;                  // scratch for inline text
};

PlatformResult<void> SheetLoader::cell(const Record& rec) {
    FieldReader f(rec.data);
    const bool short_form = rec.type >= record::kShortBlank && rec.type <= record::kShortIsst;
    std::uint32_t col = next_col_, style = 0;
    if ((!short_form && !f.u32(col)) || !f.u32(style)) return std::unexpected(truncated(rec));
    if (!row_) return std::unexpected(xlsb_error("a cell record comes before any row header"));
    if (col >= kMaxCols) {
        return std::unexpected(xlsb_error(
            cat("cell column ", std::uint64_t{col} + 1, " lies beyond the last column")));
    }
    next_col_ = col + 1;
    style &= kStyleMask;
    const std::uint32_t row = *row_;
    switch (rec.type) {
        case record::kCellBlank:
        case record::kShortBlank:
            break;
        case record::kCellRk:
        case record::kShortRk: {
            std::uint32_t rk = 0;
            if (!f.u32(rk)) return std::unexpected(truncated(rec));
            number(col, style, rk_value(rk));
            break;
        }
        case record::kCellReal:
        case record::kShortReal:
        case record::kFmlaNum: {
            double v = 0;
            if (!f.f64(v)) return std::unexpected(truncated(rec));
            number(col, style, v);
            break;
        }
        case record::kCellError:
        case record::kShortError:
        case record::kFmlaError: {
            std::uint8_t code = 0;
            if (!f.u8(code)) return std::unexpected(truncated(rec));
            out_.add(row, col, Cell::from_error(error_of_code(code)));
            break;
        }
        case record::kCellBool:
        case record::kShortBool:
        case record::kFmlaBool: {
            std::uint8_t v = 0;
            if (!f.u8(v)) return std::unexpected(truncated(rec));
            out_.add(row, col, Cell::from_bool(v != 0));
            break;
        }
        case record::kCellIsst:
        case record::kShortIsst: {
            std::uint32_t index = 0;
            if (!f.u32(index)) return std::unexpected(truncated(rec));
            if (index >= sst_.size()) {
                return std::unexpected(
                    xlsb_error(cat("cell refers to shared string ", index, " of ", sst_.size())));
            }
            out_.add(row, col, Cell::from_string(sst_[index]));
            break;
        }
        case record::kCellRString:
        case record::kCellSt:
        case record::kShortSt:
        case record::kFmlaString: {
            // A rich string leads with a flag byte; its runs follow the text.
            text_.clear();
            if ((rec.type == record::kCellRString && !f.skip(1)) || !f.wide_string(text_)) {
                return std::unexpected(truncated(rec));
            }
            out_.add(row, col, Cell::from_string(text_));
            break;
        }
    }
    return {};
}

PlatformResult<void> SheetLoader::load(std::string_view part, std::size_t start, std::size_t end) {
    out_.reserve((end - start) / kTypicalCellRecordBytes);
    RecordCursor cursor(part.substr(0, end), start);
    while (auto rec = cursor.next()) {
        switch (rec->type) {
            case record::kRowHdr: {
                FieldReader f(rec->data);
                std::uint32_t row = 0;
                if (!f.u32(row)) return std::unexpected(truncated(*rec));
                if (row >= kMaxRows) {
                    return std::unexpected(xlsb_error(
                        cat("row ", std::uint64_t{row} + 1, " lies beyond the last row")));
                }
                row_ = row;
                next_col_ = 0;
                break;
            }
            case record::kCellBlank:
            case record::kCellRk:
            case record::kCellError:
            case record::kCellBool:
            case record::kCellReal:
            case record::kCellSt:
            case record::kCellIsst:
            case record::kFmlaString:
            case record::kFmlaNum:
            case record::kFmlaBool:
            case record::kFmlaError:
            case record::kCellRString:
            case record::kShortBlank:
            case record::kShortRk:
            case record::kShortError:
            case record::kShortBool:
            case record::kShortReal:
            case record::kShortSt:
            case record::kShortIsst:
                if (auto done = cell(*rec); !done) return done;
                break;
            case record::kEndSheetData:
                return {};
        }
    }
    if (cursor.damaged()) {
        return std::unexpected(
            xlsb_error(cat("a record at offset ", cursor.offset(), " runs past the part")));
    }
    return {};
}

// Where to cut a sheet part into about `n` pieces for decoding in parallel: record boundaries
// at row headers, so that every piece but the first begins with its row. The first start is
// 0 and the last end is the part's size. Only record headers are read here; damage is left
// for the piece that holds it to report.
std::vector<std::size_t> chunk_bounds(std::string_view part, std::size_t n) {
    std::vector<std::size_t> bounds{0};
    const std::size_t step = part.size() / n;
    RecordCursor cursor(part);
    for (std::size_t at = 0; bounds.size() < n;) {
        auto rec = cursor.next();
        if (!rec || rec->type == record::kEndSheetData) break;
        if (rec->type == record::kRowHdr && at >= bounds.back() + step) bounds.push_back(at);
        at = cursor.offset();
    }
    bounds.push_back(part.size());
    return bounds;
}

// The sheet part's cells, decoded in pieces on the worker pool when it is large. A piece's
// error is the sheet's error; the first piece in part order decides.
PlatformResult<RangeBuilder> load_sheet(std::string_view part, const std::vector<std::string>& sst,
                                        const std::vector<NumberFormatClass>& xf, bool date1904) {
    const std::size_t n = std::min(pool_size(), part.size() / kMinChunkBytes);
    const std::vector<std::size_t> bounds =
        n > 1 ? chunk_bounds(part, n) : std::vector<std::size_t>{0, part.size()};
    const std::size_t pieces = bounds.size() - 1;
    std::vector<RangeBuilder> builders(pieces);
    std::vector<PlatformResult<void>> results(pieces);
    parallel_for(pieces, [&](std::size_t i) {
        SheetLoader loader(sst, xf, date1904);
        results[i] = loader.load(part, bounds[i], bounds[i + 1]);
        builders[i] = std::move(loader.builder());
    });
    for (auto& result : results) {
        BELVO_CHECK(result);
    }
    if (pieces == 1) return std::move(builders[0]);
    RangeBuilder all;
    all.append(std::move(builders));
    return all;
}

}  // namespace

XlsbReader::XlsbReader(SharedBytes bytes)
    : parts_(std::move(bytes), PlatformError::Kind::Xlsb),
      opener_(package::archive_parts(parts_.archive()),
              {.fallback = "xl/workbook.bin", .extension = ".bin"}) {}

PlatformResult<std::unique_ptr<XlsbReader>> XlsbReader::open(SharedBytes bytes) {
    std::unique_ptr<XlsbReader> r(new XlsbReader(std::move(bytes)));
    const std::string workbook_path = BELVO_TRY(
        r->parts_.opened(package::kRootRelationshipsPart, r->opener_.workbook_path()));
    // An XLSX package's relationships lead to its XML workbook part.
    if (!workbook_path.ends_with(".bin")) {
        return std::unexpected(xlsb_error("not an XLSB package (no xl/workbook.bin)"));
    }
    auto workbook = BELVO_TRY(r->parts_.read(workbook_path));
    if (!workbook) {
        return std::unexpected(xlsb_error(cat("not an XLSB package (no ", workbook_path, ")")));
    }
    const std::string rels_path = rels_path_of(workbook_path);
    const package::WorkbookParts& located =
        *BELVO_TRY(r->parts_.opened(rels_path, r->opener_.parts()));
    const package::RelationshipMap& rels =
        *BELVO_TRY(r->parts_.opened(rels_path, r->opener_.relationships()));

    BELVO_CHECK(r->read_workbook(*workbook));
    const package::HoldsPart holds = r->parts_.holds();
    for (std::string& part : r->sheet_parts_) {
        const package::Relationship* rel = rels.find(part);
        r->chart_sheets_.push_back(rel != nullptr &&
                                   rel->kind == package::RelationshipKind::Chartsheet);
        part = rel != nullptr ? package::related_part(*rel, located.folder, holds).value_or("")
                              : std::string();
    }
    return r;
}

// Reads the sheet list (with each sheet's relationship id in `sheet_parts_`, resolved by the
// caller), the date system and the defined names.
PlatformResult<void> XlsbReader::read_workbook(std::string_view part) {
    struct RawName {
        std::string name;
        std::string_view rgce;
    };
    struct Xti {
        std::uint32_t supbook;
        std::int32_t first;
        std::int32_t last;
    };
    std::vector<std::string> all_sheets;  // every sheet, for 3-D references
    std::vector<bool> self_supbooks;      // per supporting link: this workbook?
    std::vector<Xti> xti;
    std::vector<RawName> raw_names;
    auto too_short = [](std::string_view what) {
        return std::unexpected(xlsb_error(cat("truncated ", what, " record in the workbook")));
    };

    RecordCursor cursor(part);
    while (auto rec = cursor.next()) {
        FieldReader f(rec->data);
        switch (rec->type) {
            case record::kWbProp: {
                std::uint32_t flags = 0;
                if (f.u32(flags)) date1904_ = (flags & kWbDate1904) != 0;
                break;
            }
            case record::kBundleSh: {
                std::uint32_t state = 0, tab = 0;
                std::string rel_id, name;
                bool has_rel = false;
                if (!f.u32(state) || !f.u32(tab) || !f.nullable_wide_string(rel_id, has_rel) ||
                    !f.wide_string(name)) {
                    return too_short("sheet");
                }
                all_sheets.push_back(name);
                sheets_.push_back({std::move(name), visibility_of(state)});
                sheet_parts_.push_back(std::move(rel_id));
                break;
            }
            case record::kSupSelf:
            case record::kSupSame:
            case record::kSupBookSrc:
            case record::kSupAddin:
                self_supbooks.push_back(rec->type == record::kSupSelf);
                break;
            case record::kExternSheet: {
                std::uint32_t count = 0;
                if (!f.u32(count) || f.remaining() / 12 < count) return too_short("external sheet");
                for (std::uint32_t i = 0; i < count; ++i) {
                    std::uint32_t supbook = 0, first = 0, last = 0;
                    f.u32(supbook);
                    f.u32(first);
                    f.u32(last);
                    xti.push_back({supbook, static_cast<std::int32_t>(first),
                                   static_cast<std::int32_t>(last)});
                }
                break;
            }
            case record::kName: {
                std::uint32_t flags = 0, scope = 0, cce = 0;
                std::uint8_t key = 0;
                RawName raw;
                if (!f.u32(flags) || !f.u8(key) || !f.u32(scope) || !f.wide_string(raw.name) ||
                    !f.u32(cce) || !f.bytes(cce, raw.rgce)) {
                    return too_short("defined name");
                }
                // Built-in names are stored bare ("Print_Area"); XLSX spells them with the
                // reserved prefix.
                if ((flags & kNameBuiltin) && !raw.name.starts_with(package::kReservedNamePrefix)) {
                    raw.name.insert(0, package::kReservedNamePrefix);
                }
                raw_names.push_back(std::move(raw));
                break;
            }
        }
    }
    if (cursor.damaged()) {
        return std::unexpected(
            xlsb_error(cat("the workbook part is damaged at offset ", cursor.offset())));
    }

    FormulaContext context;
    context.sheet_of_ixti = [&](std::uint32_t ixti) -> std::optional<std::string> {
        if (ixti >= xti.size()) return std::nullopt;
        const Xti& x = xti[ixti];
        if (x.supbook >= self_supbooks.size() || !self_supbooks[x.supbook]) return std::nullopt;
        if (x.first < 0 || x.last < 0) return std::nullopt;
        const auto first = static_cast<std::size_t>(x.first);
        const auto last = static_cast<std::size_t>(x.last);
        if (first >= all_sheets.size() || last >= all_sheets.size()) return std::nullopt;
        if (first == last) return all_sheets[first];
        return cat(all_sheets[first], ":", all_sheets[last]);
    };
    context.name_of = [&](std::uint32_t index) -> std::optional<std::string> {
        if (index == 0 || index > raw_names.size()) return std::nullopt;
        return raw_names[index - 1].name;
    };
    for (const RawName& raw : raw_names) {
        // "_xlfn." names only let token lists call functions newer than the format; a name
        // whose tokens cannot be read is left out.
        if (raw.rgce.empty() || raw.name.starts_with("_xlfn.")) continue;
        auto formula = decompile_formula(raw.rgce, TokenDialect::Xlsb, context);
        if (formula) names_.push_back({raw.name, std::move(*formula)});
    }
    return {};
}

PlatformResult<void> XlsbReader::load_shared_parts() {
    if (shared_parts_loaded_) return {};
    // The workbook's parts were located when it opened.
    const package::WorkbookParts& located = **opener_.parts();
    auto sst = BELVO_TRY(parts_.read(located.shared_strings));
    if (sst) {
        auto items = BELVO_TRY(read_shared_strings(*sst));
        sst_ = std::move(items);
    }
    if (located.styles) {
        auto styles = BELVO_TRY(parts_.read(*located.styles));
        if (styles) xf_classes_ = read_xf_classes(*styles);
    }
    shared_parts_loaded_ = true;
    return {};
}

PlatformResult<Range> XlsbReader::worksheet_range(std::string_view sheet_name,
                                                  HeaderRowSetting header_row) {
    auto index = BELVO_TRY(sheet_index(sheet_name));
    // A chart sheet holds no cells, and its records are not cell records.
    if (chart_sheets_[index]) return RangeBuilder().finish(header_row);
    const std::string& path = sheet_parts_[index];
    if (path.empty()) {
        return std::unexpected(
            xlsb_error(cat("worksheet \"", sheet_name, "\" has no part in the package")));
    }
    auto bin = BELVO_TRY(
        parts_.read_sheet_beside(path, sheet_name, [this] { return load_shared_parts(); }));
    auto cells = load_sheet(bin, sst_, xf_classes_, date1904_);
    if (!cells) return std::unexpected(std::move(cells.error()).within_worksheet(sheet_name));
    std::string().swap(bin);  // the part goes before the range is built
    return std::move(*cells).finish(header_row);
}

}  // namespace belvo::reader::xlsb

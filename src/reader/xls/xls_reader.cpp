// XLS reader: the compound file's workbook stream, its globals substream read once on open,
// and one sheet substream per range load. Record layouts follow MS-XLS; BIFF5/7 differs from
// BIFF8 only in its 8-bit, code-page strings and its lack of a shared-string table, so both
// share this walk. Untrusted lengths are checked before every read: a record whose payload is
// too short for its fields is a format error, never a read past it.
#include "reader/xls/xls_reader.hpp"

#include <cstring>
#include <unordered_map>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "package/crypto/cfb.hpp"
#include "package/vocab/defined_name.hpp"
#include "reader/biff_values.hpp"
#include "reader/formula_tokens.hpp"
#include "reader/xls/biff.hpp"

namespace belvo::reader {

OpenedReader open_xls(SharedBytes bytes) {
    return open_as<xls::XlsReader>(std::move(bytes));
}

}  // namespace belvo::reader

namespace belvo::reader::xls {

namespace {

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kBiff5 = 0x0500;
constexpr std::uint16_t kGlobalsSubstream = 0x0005;
// BOF record types of BIFF2, 3 and 4, whose workbooks we do not read.
constexpr std::uint16_t kOldBofTypes[] = {0x0009, 0x0209, 0x0409};
// Sheet types of BOUNDSHEET; VBA modules are code, not sheets.
constexpr std::uint8_t kVbaModule = 6;

PlatformError xls_error(std::string message) {
    return PlatformError::xls(std::move(message));
}

std::string hex4(std::uint16_t v) {
    constexpr char digits[] = "0123456789ABCDEF";
    return {'0',           'x', digits[v >> 12], digits[(v >> 8) & 15], digits[(v >> 4) & 15],
            digits[v & 15]};
}

// The data of `first` and of every CONTINUE record right after it.
std::vector<std::string_view> with_continues(const Record& first, RecordCursor& cursor) {
    std::vector<std::string_view> parts{first.data};
    while (cursor.peek_type() == record::kContinue) {
        if (auto next = cursor.next()) parts.push_back(next->data);
    }
    return parts;
}

}  // namespace

// What the globals substream holds beyond what the reader keeps.
struct XlsReader::Globals {
    struct RawName {
        std::uint16_t flags = 0;
        std::string name;
        std::string_view rgce;
    };
    struct Xti {
        std::uint16_t supbook;
        std::uint16_t first;
        std::uint16_t last;
    };
    std::vector<std::string> all_sheet_names;  // every BOUNDSHEET, for 3-D references
    std::vector<bool> internal_supbooks;
    std::vector<Xti> xti;
    std::vector<RawName> names;
    std::unordered_map<std::uint16_t, NumberFormatClass> formats;
    std::vector<std::uint16_t> xf_formats;
};

PlatformResult<std::unique_ptr<XlsReader>> XlsReader::open(SharedBytes bytes) {
    const std::string_view file(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto contents = package::read_compound_file(file);
    if (!contents) {
        for (const std::uint16_t bof : kOldBofTypes) {
            if (file.size() >= 4 && le16(file, 0) == bof) {
                return std::unexpected(xls_error(
                    "unsupported BIFF version: a BIFF2-4 worksheet outside a compound file"));
            }
        }
        return std::unexpected(
            xls_error(contents.error().message).caused_by(std::move(contents.error())));
    }
    switch (contents->kind) {
        case package::CompoundKind::EncryptedPackage:
        case package::CompoundKind::EncryptedLegacy: {
            package::PackageError refusal = package::encrypted_workbook_error(contents->kind);
            return std::unexpected(xls_error(refusal.message).caused_by(std::move(refusal)));
        }
        case package::CompoundKind::Other:
            return std::unexpected(xls_error("the compound file holds no Workbook stream"));
        case package::CompoundKind::LegacyWorkbook:
            break;
    }
    auto& stream = contents->workbook_stream;
    if (!stream)
        return std::unexpected(
            xls_error(stream.error().message).caused_by(std::move(stream.error())));

    std::unique_ptr<XlsReader> r(new XlsReader());
    r->stream_ = std::move(*stream);
    BELVO_CHECK(r->read_globals());
    return r;
}

PlatformResult<void> XlsReader::read_globals() {
    RecordCursor cursor(stream_, 0);
    const auto bof = cursor.next();
    if (!bof) return std::unexpected(xls_error("the workbook stream is empty"));
    for (const std::uint16_t old : kOldBofTypes) {
        if (bof->type == old)
            return std::unexpected(xls_error("unsupported BIFF version (BIFF2-4)"));
    }
    if (bof->type != record::kBof || bof->data.size() < 4) {
        return std::unexpected(xls_error("the workbook stream does not begin with a BOF record"));
    }
    const std::uint16_t vers = le16(bof->data, 0);
    if (vers == kBiff8) {
        version_ = BiffVersion::Biff8;
    } else if (vers == kBiff5) {
        version_ = BiffVersion::Biff5;
    } else {
        return std::unexpected(xls_error(cat("unsupported BIFF version ", hex4(vers))));
    }
    if (le16(bof->data, 2) != kGlobalsSubstream) {
        return std::unexpected(xls_error("the workbook stream does not begin with its globals"));
    }
    const bool biff8 = version_ == BiffVersion::Biff8;

    Globals g;
    auto too_short = [](std::string_view what) {
        return std::unexpected(xls_error(cat("truncated ", what, " record")));
    };
    // An 8-bit-count string: BIFF8 adds a flag byte and may store 16-bit characters; BIFF5
    // stores bytes in the workbook's code page.
    auto short_string = [&](std::string_view data, std::size_t count,
                            std::string& out) -> std::optional<std::size_t> {
        if (biff8) {
            if (data.empty()) return std::nullopt;
            const bool wide = (static_cast<std::uint8_t>(data[0]) & 1) != 0;
            const std::size_t size = count * (wide ? 2 : 1);
            if (data.size() - 1 < size) return std::nullopt;
            ContinuedReader chars({data.substr(1, size)});
            if (!chars.chars(count, wide, out)) return std::nullopt;
            return 1 + size;
        }
        if (data.size() < count) return std::nullopt;
        append_codepage_text(out, data.substr(0, count), codepage_);
        return count;
    };

    bool ended = false;
    while (auto rec = cursor.next()) {
        const std::string_view d = rec->data;
        switch (rec->type) {
            case record::kEof:
                ended = true;
                break;
            case record::kCodePage:
                if (d.size() >= 2) codepage_ = le16(d, 0);
                break;
            case record::kDateMode:
                if (d.size() >= 2) date1904_ = le16(d, 0) != 0;
                break;
            case record::kFormat: {
                if (d.size() < 3) return too_short("FORMAT");
                std::string code;
                bool ok;
                if (biff8) {
                    ok = ContinuedReader({d.substr(2)}).unicode_string(code);
                } else {
                    ok = short_string(d.substr(3), static_cast<std::uint8_t>(d[2]), code)
                             .has_value();
                }
                if (!ok) return too_short("FORMAT");
                g.formats[le16(d, 0)] = classify_format_code(code);
                break;
            }
            case record::kXf:
                if (d.size() < 4) return too_short("XF");
                g.xf_formats.push_back(le16(d, 2));
                break;
            case record::kBoundSheet: {
                if (d.size() < 7) return too_short("BOUNDSHEET");
                std::string name;
                if (!short_string(d.substr(7), static_cast<std::uint8_t>(d[6]), name)) {
                    return too_short("BOUNDSHEET");
                }
                g.all_sheet_names.push_back(name);
                if (static_cast<std::uint8_t>(d[5]) == kVbaModule) break;
                const std::uint8_t state = static_cast<std::uint8_t>(d[4]) & 3;
                sheets_.push_back({std::move(name), package::sheet_state_from_code(state).value_or(
                                                        SheetVisibility::VeryHidden)});
                sheet_offsets_.push_back(le32(d, 0));
                break;
            }
            case record::kSst: {
                ContinuedReader sst(with_continues(*rec, cursor));
                std::uint32_t total = 0, unique = 0;
                if (!sst.u32(total) || !sst.u32(unique)) return too_short("SST");
                // Each item takes at least three bytes, so the stream bounds the count.
                sst_.reserve(std::min<std::size_t>(unique, stream_.size() / 3));
                // Some writers overstate the count: the table ends where its bytes do.
                for (std::uint32_t i = 0; i < unique && !sst.at_end(); ++i) {
                    std::string text;
                    if (!sst.rich_string(text)) {
                        return std::unexpected(
                            xls_error(cat("the shared-string table ends inside item ", i)));
                    }
                    sst_.push_back(std::move(text));
                }
                break;
            }
            case record::kSupBook:
                g.internal_supbooks.push_back(d.size() >= 4 && le16(d, 2) == 0x0401);
                break;
            case record::kExternSheet: {
                if (!biff8 || d.size() < 2) break;
                const std::size_t count = le16(d, 0);
                if (d.size() - 2 < count * 6) return too_short("EXTERNSHEET");
                for (std::size_t i = 0; i < count; ++i) {
                    const std::size_t at = 2 + 6 * i;
                    g.xti.push_back({le16(d, at), le16(d, at + 2), le16(d, at + 4)});
                }
                break;
            }
            case record::kName: {
                if (d.size() < 14) return too_short("NAME");
                Globals::RawName raw;
                raw.flags = le16(d, 0);
                const std::size_t cch = static_cast<std::uint8_t>(d[3]);
                const std::size_t cce = le16(d, 4);
                const auto used = short_string(d.substr(14), cch, raw.name);
                if (!used || d.size() - 14 - *used < cce) return too_short("NAME");
                raw.rgce = std::string_view(stream_).substr(
                    static_cast<std::size_t>(d.data() - stream_.data()) + 14 + *used, cce);
                g.names.push_back(std::move(raw));
                break;
            }
            default:
                break;
        }
        if (ended) break;
    }
    if (!ended) return std::unexpected(xls_error("the workbook globals end without an EOF record"));

    xf_classes_.reserve(g.xf_formats.size());
    for (const std::uint16_t id : g.xf_formats) {
        const auto it = g.formats.find(id);
        xf_classes_.push_back(it != g.formats.end() ? it->second : classify_builtin_format(id));
    }

    // Defined names: built-in ones under their XLSX spelling, each formula decompiled. Only
    // BIFF8 token lists are read; a name whose tokens cannot be read is left out.
    std::vector<std::string> name_texts;
    for (const auto& raw : g.names) {
        std::string text = raw.name;
        if ((raw.flags & 0x20) && text.size() == 1) {
            if (auto builtin = package::builtin_name_from_code(static_cast<std::uint8_t>(text[0])))
                text = cat(package::kReservedNamePrefix, *builtin);
        }
        name_texts.push_back(std::move(text));
    }
    if (!biff8) return {};
    FormulaContext context;
    context.sheet_of_ixti = [&](std::uint32_t ixti) -> std::optional<std::string> {
        if (ixti >= g.xti.size()) return std::nullopt;
        const Globals::Xti& x = g.xti[ixti];
        if (x.supbook >= g.internal_supbooks.size() || !g.internal_supbooks[x.supbook]) {
            return std::nullopt;
        }
        if (x.first >= g.all_sheet_names.size() || x.last >= g.all_sheet_names.size()) {
            return std::nullopt;
        }
        if (x.first == x.last) return g.all_sheet_names[x.first];
        return cat(g.all_sheet_names[x.first], ":", g.all_sheet_names[x.last]);
    };
    context.name_of = [&](std::uint32_t index) -> std::optional<std::string> {
        if (index == 0 || index > name_texts.size()) return std::nullopt;
        return name_texts[index - 1];
    };
    for (std::size_t i = 0; i < g.names.size(); ++i) {
        // "_xlfn." names only let token lists call functions newer than BIFF8; the same
        // workbook saved as XLSX has no such defined names.
        if (g.names[i].rgce.empty() || name_texts[i].starts_with("_xlfn.")) continue;
        auto formula = decompile_formula(g.names[i].rgce, TokenDialect::Biff8, context);
        if (formula) names_.push_back({name_texts[i], std::move(*formula)});
    }
    return {};
}

namespace {

// One sheet substream's cells into a builder.
class SheetLoader {
  public:
    SheetLoader(const std::vector<std::string>& sst, const std::vector<NumberFormatClass>& xf,
                bool date1904, bool biff8, std::uint16_t codepage)
        : sst_(sst), xf_(xf), date1904_(date1904), biff8_(biff8), codepage_(codepage) {}

    PlatformResult<void> load(std::string_view stream, std::size_t offset);
    RangeBuilder& builder() { return out_; }

  private:
    PlatformResult<void> cell(const Record& rec, RecordCursor& cursor);
    void number(std::uint32_t row, std::uint32_t col, std::uint16_t xf, double v);
    static PlatformError short_record(const Record& rec) {
        return xls_error(cat("truncated record ", hex4(rec.type), " at offset ", rec.offset));
    }
    bool label_text(std::string_view data, const Record& first, RecordCursor& cursor,
                    std::string& out) const;

    const std::vector<std::string>& sst_;
    const std::vector<NumberFormatClass>& xf_;
    bool date1904_;
    bool biff8_;
    std::uint16_t codepage_;
    RangeBuilder out_;
    // The cell of a formula whose text result comes in the next STRING record.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pending_string_;
};

void SheetLoader::number(std::uint32_t row, std::uint32_t col, std::uint16_t xf, double v) {
    const NumberFormatClass cls = xf < xf_.size() ? xf_[xf] : NumberFormatClass::Number;
    out_.add(row, col, number_cell(v, cls, date1904_));
}

bool SheetLoader::label_text(std::string_view data, const Record& first, RecordCursor& cursor,
                             std::string& out) const {
    if (biff8_) {
        std::vector<std::string_view> parts = with_continues(first, cursor);
        parts[0] = data;
        return ContinuedReader(std::move(parts)).unicode_string(out);
    }
    if (data.size() < 2) return false;
    const std::size_t count = le16(data, 0);
    if (data.size() - 2 < count) return false;
    append_codepage_text(out, data.substr(2, count), codepage_);
    return true;
}

PlatformResult<void> SheetLoader::cell(const Record& rec, RecordCursor& cursor) {
    const std::string_view d = rec.data;
    if (d.size() < 6) return std::unexpected(short_record(rec));
    const std::uint32_t row = le16(d, 0);
    const std::uint32_t col = le16(d, 2);
    const std::uint16_t xf = le16(d, 4);
    if (col >= kMaxCols) {
        return std::unexpected(
            xls_error(cat("cell column ", col + 1, " lies beyond the last column")));
    }
    switch (rec.type) {
        case record::kNumber: {
            if (d.size() < 14) return std::unexpected(short_record(rec));
            double v;
            std::memcpy(&v, d.data() + 6, sizeof v);
            number(row, col, xf, v);
            break;
        }
        case record::kRk:
            if (d.size() < 10) return std::unexpected(short_record(rec));
            number(row, col, xf, rk_value(le32(d, 6)));
            break;
        case record::kMulRk: {
            // row, first column, (xf, rk) pairs, last column.
            if (d.size() < 6 || (d.size() - 6) % 6 != 0) return std::unexpected(short_record(rec));
            const std::size_t count = (d.size() - 6) / 6;
            if (col + count > kMaxCols) {
                return std::unexpected(xls_error("cell column lies beyond the last column"));
            }
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t at = 4 + 6 * i;
                number(row, static_cast<std::uint32_t>(col + i), le16(d, at),
                       rk_value(le32(d, at + 2)));
            }
            break;
        }
        case record::kLabelSst: {
            if (d.size() < 10) return std::unexpected(short_record(rec));
            const std::uint32_t index = le32(d, 6);
            if (index >= sst_.size()) {
                return std::unexpected(
                    xls_error(cat("cell refers to shared string ", index, " of ", sst_.size())));
            }
            out_.add(row, col, Cell::from_string(sst_[index]));
            break;
        }
        case record::kLabel:
        case record::kRString: {
            std::string text;
            if (!label_text(d.substr(6), rec, cursor, text)) {
                return std::unexpected(short_record(rec));
            }
            out_.add(row, col, Cell::from_string(text));
            break;
        }
        case record::kBoolErr: {
            if (d.size() < 8) return std::unexpected(short_record(rec));
            const auto value = static_cast<std::uint8_t>(d[6]);
            if (d[7] != 0) {
                out_.add(row, col, Cell::from_error(error_of_code(value)));
            } else {
                out_.add(row, col, Cell::from_bool(value != 0));
            }
            break;
        }
        case record::kFormula: {
            if (d.size() < 20) return std::unexpected(short_record(rec));
            if (le16(d, 12) != 0xFFFF) {
                double v;
                std::memcpy(&v, d.data() + 6, sizeof v);
                number(row, col, xf, v);
                break;
            }
            const auto value = static_cast<std::uint8_t>(d[8]);
            switch (static_cast<std::uint8_t>(d[6])) {
                case 0:
                    pending_string_.emplace(row, col);
                    break;
                case 1:
                    out_.add(row, col, Cell::from_bool(value != 0));
                    break;
                case 2:
                    out_.add(row, col, Cell::from_error(error_of_code(value)));
                    break;
                case 3:
                    out_.add(row, col, Cell::from_string(""));
                    break;
            }
            break;
        }
    }
    return {};
}

PlatformResult<void> SheetLoader::load(std::string_view stream, std::size_t offset) {
    if (offset >= stream.size()) {
        return std::unexpected(xls_error(cat("sheet offset ", offset, " lies outside the stream")));
    }
    RecordCursor cursor(stream, offset);
    const auto bof = cursor.next();
    if (!bof || bof->type != record::kBof) {
        return std::unexpected(xls_error(cat("no BOF record at sheet offset ", offset)));
    }
    // Embedded substreams (charts on a worksheet) nest BOF..EOF inside the sheet's own.
    std::size_t depth = 1;
    while (auto rec = cursor.next()) {
        switch (rec->type) {
            case record::kBof:
                ++depth;
                continue;
            case record::kEof:
                if (--depth == 0) return {};
                continue;
            case record::kString:
                if (depth == 1 && pending_string_) {
                    std::string text;
                    bool ok;
                    if (biff8_) {
                        ok = ContinuedReader(with_continues(*rec, cursor)).unicode_string(text);
                    } else {
                        ok = rec->data.size() >= 2 && rec->data.size() - 2 >= le16(rec->data, 0);
                        if (ok) {
                            append_codepage_text(text, rec->data.substr(2, le16(rec->data, 0)),
                                                 codepage_);
                        }
                    }
                    if (!ok) return std::unexpected(short_record(*rec));
                    out_.add(pending_string_->first, pending_string_->second,
                             Cell::from_string(text));
                    pending_string_.reset();
                }
                continue;
            case record::kNumber:
            case record::kRk:
            case record::kMulRk:
            case record::kLabelSst:
            case record::kLabel:
            case record::kRString:
            case record::kBoolErr:
            case record::kFormula:
                if (depth != 1) continue;
                pending_string_.reset();
                if (auto done = cell(*rec, cursor); !done) return done;
                continue;
            default:
                continue;
        }
    }
    if (cursor.truncated())
        return std::unexpected(xls_error("a sheet record runs past the stream"));
    // A sheet cut short without its EOF still yields the cells before the cut.
    return {};
}

}  // namespace

PlatformResult<Range> XlsReader::worksheet_range(std::string_view sheet_name,
                                                 HeaderRowSetting header_row) {
    auto index = BELVO_TRY(sheet_index(sheet_name));
    SheetLoader loader(sst_, xf_classes_, date1904_, version_ == BiffVersion::Biff8, codepage_);
    if (auto loaded = loader.load(stream_, sheet_offsets_[index]); !loaded)
        return std::unexpected(std::move(loaded.error()).within_worksheet(sheet_name));
    return std::move(loader.builder()).finish(header_row);
}

}  // namespace belvo::reader::xls

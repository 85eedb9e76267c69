// Fuzzes the writer through the reader: the input describes a workbook model (string mode,
// date system, up to three sheets with their visibility, and cells of every kind: numbers,
// booleans, errors, texts, dates, rich text and formulas with cached values) that is written
// to bytes and read back. Every model built here is valid, so it must be written; the
// workbook must read back with the sheets in order and every cell's value as written.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "fuzz_seeds.hpp"
#include "reader/workbook.hpp"
#include "write/writer/workbook_writer.hpp"

using namespace belvo;

namespace {

constexpr std::string_view kErrors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                        "#NAME?", "#NUM!",   "#N/A",    "#GETTING_DATA"};
constexpr std::string_view kFormulas[] = {"=1+1", "=A1", "=SUM(B1:B3)", "=\"x\"&A1"};
constexpr std::uint32_t kMaxRow = 1048576;
constexpr std::uint32_t kMaxCol = 16384;
constexpr std::size_t kMaxCells = 256;

// What the reader must report for one written cell.
struct Expect {
    enum Kind : std::uint8_t { Empty, Number, Bool, Error, Text, Date } kind = Empty;
    double number = 0;
    std::string text;
    bool flag = false;
    std::uint32_t row = 0;  // 0-based
    std::uint32_t col = 0;
};

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    bool peek_is(std::uint8_t b) const { return !done() && data_[at_] == b; }
    std::uint8_t u8() { return done() ? 0 : data_[at_++]; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t{u8()} << (8 * i);
        return v;
    }
    double f64() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= std::uint64_t{u8()} << (8 * i);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // Text as the Python layer hands it over: UTF-8, never empty (an empty text cell and an
    // empty cell read alike).
    std::string text() {
        const std::size_t n = u8();
        std::string raw;
        for (std::size_t i = 0; i < n && !done(); ++i)
            raw += static_cast<char>(u8());
        std::string t = utf8_lossy(raw);
        return t.empty() ? std::string("x") : t;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

Expect number_expect(double v) {
    if (std::isnan(v)) return {};
    if (std::isinf(v)) return {.kind = Expect::Error, .text = "#NUM!"};
    return {.kind = Expect::Number, .number = v};
}

// One cell's value from the input, and what reading it back must give.
std::pair<write::CellInput, Expect> cell_of(std::uint8_t op, Input& in, bool date1904) {
    const std::uint8_t arg = op >> 4;
    switch (op & 7) {
        case 0: {
            const double v = in.f64();
            return {write::cell::Number{v}, number_expect(v)};
        }
        case 1:
            return {write::cell::Bool{static_cast<std::uint8_t>(arg & 1)},
                    {.kind = Expect::Bool, .flag = (arg & 1) != 0}};
        case 2: {
            const std::string_view e = kErrors[arg % 8];
            return {write::cell::Error{*parse_cell_error_literal(e)},
                    {.kind = Expect::Error, .text = std::string(e)}};
        }
        case 3: {
            std::string t = in.text();
            return {write::cell::Text{t}, {.kind = Expect::Text, .text = t}};
        }
        case 4: {
            // From 1904-01-01 to 9999-12-31, so that the serial is positive in both systems.
            const double serial = 1462 + in.u32() % (2958465 - 1462) + arg / 16.0;
            return {write::cell::DateSerial{serial},
                    {.kind = Expect::Date, .number = date1904 ? serial - 1462 : serial}};
        }
        case 5: {
            write::RunFont bold;
            bold.b = true;
            std::string first = in.text(), second = in.text();
            Expect e{.kind = Expect::Text, .text = first + second};
            return {write::cell::RichText{
                        {{std::move(first), std::nullopt}, {std::move(second), bold}}},
                    std::move(e)};
        }
        case 6: {
            write::cell::Formula f{std::string(kFormulas[arg % 4]), write::NormalFormula{}, {}};
            Expect e;
            switch (in.u8() % 4) {
                case 0: {
                    double v = in.f64();
                    if (!std::isfinite(v)) v = 0;
                    f.cached = {.kind = write::FormulaCache::Number, .number = v};
                    e = number_expect(v);
                    break;
                }
                case 1: {
                    const bool b = in.u8() & 1;
                    f.cached = {.kind = write::FormulaCache::Bool, .flag = b};
                    e = {.kind = Expect::Bool, .flag = b};
                    break;
                }
                case 2: {
                    const std::string_view err = kErrors[in.u8() % 8];
                    f.cached = {.kind = write::FormulaCache::Error,
                                .error = *parse_cell_error_literal(err)};
                    e = {.kind = Expect::Error, .text = std::string(err)};
                    break;
                }
                default: {
                    std::string t = in.text();
                    f.cached = {.kind = write::FormulaCache::Text, .text = t};
                    e = {.kind = Expect::Text, .text = std::move(t)};
                    break;
                }
            }
            return {write::cell::BoxedFormula(std::move(f)), std::move(e)};
        }
        default:
            return {write::cell::Empty{}, {}};
    }
}

bool reads_as(const reader::Cell& got, const Expect& e) {
    switch (e.kind) {
        case Expect::Empty:
            return got.is_empty();
        case Expect::Number:
            return got == reader::Cell::from_number(e.number);
        case Expect::Bool:
            return got == reader::Cell::from_bool(e.flag);
        case Expect::Error: {
            const auto type = reader::cell_error_from_text(e.text);
            return type && got == reader::Cell::from_error(*type);
        }
        case Expect::Text:
            return got.is_text() && got.get_text() == e.text;
        case Expect::Date:
            return got.kind() == reader::CellKind::DateTime &&
                   got.get_datetime().serial == e.number;
    }
    return false;
}

reader::Cell cell_at(const reader::Range& r, std::uint32_t row, std::uint32_t col) {
    if (r.empty() || row < r.start_row() || col < r.start_col()) return reader::Cell::empty();
    const std::uint64_t i = row - r.start_row(), j = col - r.start_col();
    if (i >= r.height() || j >= r.width()) return reader::Cell::empty();
    return r.get(i, j);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    auto b = [](std::initializer_list<int> values) {
        std::string s;
        for (int v : values)
            s += static_cast<char>(v);
        return s;
    };
    auto d = [](double v) {
        std::string s(8, '\0');
        std::memcpy(s.data(), &v, 8);
        return s;
    };
    auto text = [&](std::string_view t) {
        return b({static_cast<int>(t.size())}) + std::string(t);
    };
    // Numbers, booleans, an error, texts, a date, rich text, formulas with each cached kind,
    // a NaN, an infinity and an empty cell, over a few rows.
    const std::string cells =
        b({0x00, 0x10}) + d(7) + b({0x00, 0x10}) + d(0.1) + b({0x11, 0x10, 0x62, 0x10}) +
        b({0x03, 0x10}) + text("caf\xC3\xA9") + b({0x0B, 0x01}) +
        text(" ctl\x01\r\n\x1F _x0041_ ") + b({0x34, 0x10, 0x40, 0xA3, 0x00, 0x00}) +
        b({0x05, 0x10}) + text("ab ") + text("cd") + b({0x06, 0x10, 0x00}) + d(2) +
        b({0x16, 0x10, 0x03}) + text("text") + b({0x26, 0x10, 0x02, 0x06}) +
        b({0x36, 0x10, 0x01, 0x01}) + b({0x08, 0x01}) + d(-1e300) + b({0x00, 0x10}) +
        d(std::nan("")) + b({0x00, 0x10}) + d(-HUGE_VAL) + b({0x07, 0x10});
    const std::string corner =
        b({0x04, 0xFF, 0xFF, 0x0F, 0x00, 0xFF, 0x3F, 0x00, 0x00, 0x03}) + text("z");
    fuzz::write_seeds(argc, argv,
                      {b({0x00, 0x00}) + cells,
                       b({0x15, 0x00}) + cells + b({0xFF, 0x01}) + cells + b({0xFF}) + corner,
                       b({0x16, 0x02}) + cells});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t head = in.u8();
    write::WorkbookSpec spec;
    spec.string_mode = static_cast<write::StringMode>(std::min(head & 3, 2));
    spec.date1904 = (head & 4) != 0;
    const std::size_t sheets = std::min(((head >> 3) & 3) + 1, 3);
    std::vector<std::vector<Expect>> expected(sheets);
    std::size_t cells = 0;
    for (std::size_t s = 0; s < sheets; ++s) {
        write::SheetSpec sheet = write::new_sheet_spec("S" + std::to_string(s + 1));
        sheet.has_style_input = true;  // dates get their number format
        const std::uint8_t flags = in.u8();
        sheet.visibility = static_cast<package::SheetState>((flags & 3) % 3);
        if (flags & 4) {
            // One cell anywhere on the grid, alone so that its range stays one cell.
            const std::uint32_t row = in.u32() % kMaxRow + 1, col = in.u32() % kMaxCol + 1;
            auto [value, e] = cell_of(in.u8(), in, spec.date1904);
            e.row = row - 1;
            e.col = col - 1;
            expected[s].push_back(std::move(e));
            write::RowSpec r;
            r.row = row;
            r.cells.push_back(write::SheetCell{.value = std::move(value), .col = col});
            sheet.rows.push_back(std::move(r));
        } else {
            std::uint32_t row = 1, col = 0;
            while (!in.done() && !in.peek_is(0xFF) && cells < kMaxCells) {
                const std::uint8_t op = in.u8();
                const std::uint8_t step = in.u8();
                if ((op & 8) || sheet.rows.empty()) {
                    row += sheet.rows.empty() ? (step & 7) : 1 + (step & 7);
                    col = 0;
                }
                col += 1 + (step >> 4);
                if (row > kMaxRow || col > kMaxCol) break;
                auto [value, e] = cell_of(op, in, spec.date1904);
                e.row = row - 1;
                e.col = col - 1;
                expected[s].push_back(std::move(e));
                if (sheet.rows.empty() || sheet.rows.back().row != row) {
                    write::RowSpec r;
                    r.row = row;
                    sheet.rows.push_back(std::move(r));
                }
                sheet.rows.back().cells.push_back(
                    write::SheetCell{.value = std::move(value), .col = col});
                ++cells;
            }
        }
        in.u8();  // the sheet's end mark
        spec.sheets.push_back(std::move(sheet));
    }

    auto bytes = write::write_workbook_to_bytes(spec);
    fuzz::require(bytes.has_value());
    auto book =
        reader::Workbook::open_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    fuzz::require(book.has_value() && book->sheets().size() == sheets);
    for (std::size_t s = 0; s < sheets; ++s) {
        const reader::SheetInfo& info = book->sheets()[s];
        fuzz::require(info.name == spec.sheets[s].name &&
                      static_cast<int>(info.visibility) ==
                          static_cast<int>(spec.sheets[s].visibility));
        auto range = book->worksheet_range(info.name);
        fuzz::require(range.has_value());
        for (const Expect& e : expected[s])
            fuzz::require(reads_as(cell_at(*range, e.row, e.col), e));
    }
    return 0;
}

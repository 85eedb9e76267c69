// Postfix tokens to formula text over an explicit stack. Every token's operands are checked
// to lie inside the token list before they are read, and every pop is checked against the
// stack, so damaged token lists end as error values.
#include "reader/formula_tokens.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/cell_error.hpp"
#include "base/grid.hpp"
#include "base/number_text.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"

namespace belvo::reader {

namespace {

// Workbook applications cap a formula at 8,192 characters; a text past that bound comes from
// a damaged list, and refusing it keeps the work per token bounded.
constexpr std::size_t kMaxFormulaChars = 8192;

struct FunctionInfo {
    std::uint16_t id;
    const char* name;
    // Operand count of the fixed-arity token (ptgFunc); -1 where only ptgFuncVar is used.
    std::int8_t fixed_args;
};

// The built-in function table (Ftab) for the functions defined names commonly hold.
constexpr FunctionInfo kFunctions[] = {
    {0, "COUNT", -1},       {1, "IF", -1},           {2, "ISNA", 1},
    {3, "ISERROR", 1},      {4, "SUM", -1},          {5, "AVERAGE", -1},
    {6, "MIN", -1},         {7, "MAX", -1},          {8, "ROW", -1},
    {9, "COLUMN", -1},      {10, "NA", 0},           {11, "NPV", -1},
    {12, "STDEV", -1},      {13, "DOLLAR", -1},      {14, "FIXED", -1},
    {15, "SIN", 1},         {16, "COS", 1},          {17, "TAN", 1},
    {18, "ATAN", 1},        {19, "PI", 0},           {20, "SQRT", 1},
    {21, "EXP", 1},         {22, "LN", 1},           {23, "LOG10", 1},
    {24, "ABS", 1},         {25, "INT", 1},          {26, "SIGN", 1},
    {27, "ROUND", 2},       {28, "LOOKUP", -1},      {29, "INDEX", -1},
    {30, "REPT", 2},        {31, "MID", 3},          {32, "LEN", 1},
    {33, "VALUE", 1},       {34, "TRUE", 0},         {35, "FALSE", 0},
    {36, "AND", -1},        {37, "OR", -1},          {38, "NOT", 1},
    {39, "MOD", 2},         {40, "DCOUNT", 3},       {41, "DSUM", 3},
    {42, "DAVERAGE", 3},    {43, "DMIN", 3},         {44, "DMAX", 3},
    {45, "DSTDEV", 3},      {46, "VAR", -1},         {47, "DVAR", 3},
    {48, "TEXT", 2},        {56, "PV", -1},          {57, "FV", -1},
    {58, "NPER", -1},       {59, "PMT", -1},         {60, "RATE", -1},
    {61, "MIRR", 3},        {62, "IRR", -1},         {63, "RAND", 0},
    {64, "MATCH", -1},      {65, "DATE", 3},         {66, "TIME", 3},
    {67, "DAY", 1},         {68, "MONTH", 1},        {69, "YEAR", 1},
    {70, "WEEKDAY", -1},    {71, "HOUR", 1},         {72, "MINUTE", 1},
    {73, "SECOND", 1},      {74, "NOW", 0},          {75, "AREAS", 1},
    {76, "ROWS", 1},        {77, "COLUMNS", 1},      {78, "OFFSET", -1},
    {82, "SEARCH", -1},     {83, "TRANSPOSE", 1},    {86, "TYPE", 1},
    {97, "ATAN2", 2},       {98, "ASIN", 1},         {99, "ACOS", 1},
    {100, "CHOOSE", -1},    {101, "HLOOKUP", -1},    {102, "VLOOKUP", -1},
    {105, "ISREF", 1},      {109, "LOG", -1},        {111, "CHAR", 1},
    {112, "LOWER", 1},      {113, "UPPER", 1},       {114, "PROPER", 1},
    {115, "LEFT", -1},      {116, "RIGHT", -1},      {117, "EXACT", 2},
    {118, "TRIM", 1},       {119, "REPLACE", 4},     {120, "SUBSTITUTE", -1},
    {121, "CODE", 1},       {124, "FIND", -1},       {125, "CELL", -1},
    {126, "ISERR", 1},      {127, "ISTEXT", 1},      {128, "ISNUMBER", 1},
    {129, "ISBLANK", 1},    {130, "T", 1},           {131, "N", 1},
    {140, "DATEVALUE", 1},  {141, "TIMEVALUE", 1},   {142, "SLN", 3},
    {143, "SYD", 4},        {144, "DDB", -1},        {148, "INDIRECT", -1},
    {162, "CLEAN", 1},      {163, "MDETERM", 1},     {164, "MINVERSE", 1},
    {165, "MMULT", 2},      {167, "IPMT", -1},       {168, "PPMT", -1},
    {169, "COUNTA", -1},    {183, "PRODUCT", -1},    {184, "FACT", 1},
    {189, "DPRODUCT", 3},   {190, "ISNONTEXT", 1},   {193, "STDEVP", -1},
    {194, "VARP", -1},      {195, "DSTDEVP", 3},     {196, "DVARP", 3},
    {197, "TRUNC", -1},     {198, "ISLOGICAL", 1},   {199, "DCOUNTA", 3},
    {212, "ROUNDUP", 2},    {213, "ROUNDDOWN", 2},   {216, "RANK", -1},
    {219, "ADDRESS", -1},   {220, "DAYS360", -1},    {221, "TODAY", 0},
    {227, "MEDIAN", -1},    {228, "SUMPRODUCT", -1}, {229, "SINH", 1},
    {230, "COSH", 1},       {231, "TANH", 1},        {232, "ASINH", 1},
    {233, "ACOSH", 1},      {234, "ATANH", 1},       {247, "DB", -1},
    {252, "FREQUENCY", 2},  {261, "ERROR.TYPE", 1},  {269, "AVEDEV", -1},
    {276, "COMBIN", 2},     {279, "EVEN", 1},        {285, "FLOOR", 2},
    {288, "CEILING", 2},    {298, "ODD", 1},         {312, "CORREL", 2},
    {318, "DEVSQ", -1},     {321, "SUMSQ", -1},      {325, "LARGE", 2},
    {326, "SMALL", 2},      {328, "PERCENTILE", 2},  {336, "CONCATENATE", -1},
    {337, "POWER", 2},      {342, "RADIANS", 1},     {343, "DEGREES", 1},
    {344, "SUBTOTAL", -1},  {345, "SUMIF", -1},      {346, "COUNTIF", 2},
    {347, "COUNTBLANK", 1}, {354, "ROMAN", -1},      {359, "HYPERLINK", -1},
    {361, "AVERAGEA", -1},  {362, "MAXA", -1},       {363, "MINA", -1},
};

const FunctionInfo* find_function(std::uint16_t id) {
    const auto it =
        std::lower_bound(std::begin(kFunctions), std::end(kFunctions), id,
                         [](const FunctionInfo& f, std::uint16_t v) { return f.id < v; });
    return it != std::end(kFunctions) && it->id == id ? it : nullptr;
}

std::string_view error_text(std::uint8_t code) {
    return cell_error_literal(cell_error_of_binary_code(code).value_or(CellErrorKind::Value));
}

// Reads the token list front to back; every read is bounds-checked.
class TokenReader {
  public:
    explicit TokenReader(std::string_view bytes) : bytes_(bytes) {}
    bool done() const { return pos_ >= bytes_.size(); }
    bool has(std::size_t n) const { return bytes_.size() - pos_ >= n; }
    std::uint8_t u8() { return static_cast<std::uint8_t>(bytes_[pos_++]); }
    std::uint16_t u16() {
        const std::uint16_t v = static_cast<std::uint16_t>(u8());
        return static_cast<std::uint16_t>(v | (u8() << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t lo = u16();
        return lo | (std::uint32_t{u16()} << 16);
    }
    double f64() {
        double v;
        std::memcpy(&v, bytes_.data() + pos_, 8);
        pos_ += 8;
        return v;
    }
    void skip(std::size_t n) { pos_ += n; }
    std::size_t pos() const { return pos_; }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// A cell reference's row and column with their relative flags, as the dialect lays them out.
struct RefPart {
    std::uint32_t row;
    std::uint32_t col;
    bool row_relative;
    bool col_relative;
};

class Decompiler {
  public:
    Decompiler(std::string_view rgce, TokenDialect dialect, const FormulaContext& context)
        : in_(rgce), dialect_(dialect), context_(context) {}

    PlatformResult<std::string> run() {
        while (!in_.done()) {
            const std::size_t at = in_.pos();
            const std::uint8_t ptg = in_.u8();
            if (!step(ptg)) {
                return failure(error_.empty()
                                   ? cat("unreadable token 0x", hex(ptg), " at byte ", at)
                                   : error_);
            }
            if (!stack_.empty() && stack_.back().size() > kMaxFormulaChars) {
                return failure(cat("formula text longer than ", kMaxFormulaChars));
            }
        }
        if (stack_.size() != 1) return failure("unbalanced token list");
        return std::move(stack_.back());
    }

  private:
    std::unexpected<PlatformError> failure(std::string message) const {
        return std::unexpected(dialect_ == TokenDialect::Biff8
                                   ? PlatformError::xls(std::move(message))
                                   : PlatformError::xlsb(std::move(message)));
    }

    static std::string hex(std::uint8_t v) {
        constexpr char digits[] = "0123456789ABCDEF";
        return {digits[v >> 4], digits[v & 15]};
    }

    bool pop(std::string& out) {
        if (stack_.empty()) return false;
        out = std::move(stack_.back());
        stack_.pop_back();
        return true;
    }

    bool binary(std::string_view op) {
        std::string a, b;
        if (!pop(b) || !pop(a)) return false;
        stack_.push_back(cat(a, op, b));
        return true;
    }

    bool call(std::string_view name, std::size_t argc) {
        if (argc > stack_.size()) return false;
        std::string text = cat(name, "(");
        for (std::size_t i = stack_.size() - argc; i < stack_.size(); ++i) {
            if (i != stack_.size() - argc) text += ',';
            text += stack_[i];
        }
        text += ')';
        stack_.resize(stack_.size() - argc);
        stack_.push_back(std::move(text));
        return true;
    }

    std::size_t row_bytes() const { return dialect_ == TokenDialect::Biff8 ? 2 : 4; }
    std::uint32_t max_row() const {
        return dialect_ == TokenDialect::Biff8 ? 0xFFFF : kMaxRows - 1;
    }

    // Rows first, then columns with their flags: the layout of both dialects' cell parts.
    RefPart read_ref() {
        RefPart r{};
        r.row = dialect_ == TokenDialect::Biff8 ? in_.u16() : in_.u32();
        const std::uint16_t col = in_.u16();
        r.col = col & 0x3FFF;
        r.col_relative = (col & 0x4000) != 0;
        r.row_relative = (col & 0x8000) != 0;
        return r;
    }

    static void append_col(std::string& out, const RefPart& r) {
        if (!r.col_relative) out += '$';
        out += column_letters(r.col + 1);
    }
    static void append_row(std::string& out, const RefPart& r) {
        if (!r.row_relative) out += '$';
        out += std::to_string(std::uint64_t{r.row} + 1);
    }

    static std::string ref_text(const RefPart& r) {
        std::string out;
        append_col(out, r);
        append_row(out, r);
        return out;
    }

    std::string area_text(RefPart a, RefPart b) const {
        std::string out;
        if (a.row == 0 && b.row == max_row()) {  // whole columns
            append_col(out, a);
            out += ':';
            append_col(out, b);
        } else if (a.col == 0 &&
                   b.col >= (dialect_ == TokenDialect::Biff8 ? 0xFFu : kMaxCols - 1)) {
            append_row(out, a);  // whole rows
            out += ':';
            append_row(out, b);
        } else {
            out = cat(ref_text(a), ":", ref_text(b));
        }
        return out;
    }

    bool read_area(std::string& out) {
        if (!in_.has(2 * row_bytes() + 4)) return false;
        RefPart a{}, b{};
        a.row = dialect_ == TokenDialect::Biff8 ? in_.u16() : in_.u32();
        b.row = dialect_ == TokenDialect::Biff8 ? in_.u16() : in_.u32();
        for (RefPart* p : {&a, &b}) {
            const std::uint16_t col = in_.u16();
            p->col = col & 0x3FFF;
            p->col_relative = (col & 0x4000) != 0;
            p->row_relative = (col & 0x8000) != 0;
        }
        out = area_text(a, b);
        return true;
    }

    bool sheet_prefix(std::uint32_t ixti, std::string& out) {
        if (!context_.sheet_of_ixti) return false;
        const auto sheet = context_.sheet_of_ixti(ixti);
        out = sheet ? cat(quote_sheet_name(*sheet), "!") : std::string();
        return sheet.has_value();
    }

    bool read_string() {
        std::vector<std::uint16_t> units;
        if (dialect_ == TokenDialect::Biff8) {
            if (!in_.has(2)) return false;
            const std::size_t cch = in_.u8();
            const bool wide = (in_.u8() & 1) != 0;
            if (!in_.has(cch * (wide ? 2 : 1))) return false;
            for (std::size_t i = 0; i < cch; ++i)
                units.push_back(wide ? in_.u16() : in_.u8());
        } else {
            if (!in_.has(2)) return false;
            const std::size_t cch = in_.u16();
            if (!in_.has(cch * 2)) return false;
            for (std::size_t i = 0; i < cch; ++i)
                units.push_back(in_.u16());
        }
        std::string text;
        append_utf16_lossy(text, units);
        std::string quoted = "\"";
        for (char c : text) {
            if (c == '"') quoted += '"';
            quoted += c;
        }
        quoted += '"';
        stack_.push_back(std::move(quoted));
        return true;
    }

    bool attr() {
        if (!in_.has(3)) return false;
        const std::uint8_t flags = in_.u8();
        const std::uint16_t data = in_.u16();
        if (flags & 0x04) {  // tAttrChoose: a jump table of data + 1 offsets follows
            const std::size_t skip = (std::size_t{data} + 1) * 2;
            if (!in_.has(skip)) return false;
            in_.skip(skip);
        }
        if (flags & 0x10) return call("SUM", 1);  // tAttrSum: SUM of one operand
        return true;
    }

    bool function(std::uint16_t id, std::size_t argc) {
        if (id == 255) {  // a user-defined function: its name is the first operand
            if (argc == 0 || argc > stack_.size()) return false;
            std::string name = std::move(stack_[stack_.size() - argc]);
            stack_.erase(stack_.end() - static_cast<std::ptrdiff_t>(argc));
            return call(name, argc - 1);
        }
        const FunctionInfo* f = find_function(id);
        if (f == nullptr) {
            error_ = cat("unknown function number ", id);
            return false;
        }
        return call(f->name, argc);
    }

    bool step(std::uint8_t ptg) {
        static constexpr std::array<std::string_view, 0x12> kBinary = {
            "",  "",   "",  "+",  "-", "*",  "/", "^", "&",
            "<", "<=", "=", ">=", ">", "<>", " ", ",", ":"};
        if (ptg >= 0x03 && ptg <= 0x11) return binary(kBinary[ptg]);
        switch (ptg) {
            case 0x12:
            case 0x13:
            case 0x14:
            case 0x15: {
                std::string a;
                if (!pop(a)) return false;
                if (ptg == 0x12) stack_.push_back(cat("+", a));
                if (ptg == 0x13) stack_.push_back(cat("-", a));
                if (ptg == 0x14) stack_.push_back(cat(a, "%"));
                if (ptg == 0x15) stack_.push_back(cat("(", a, ")"));
                return true;
            }
            case 0x16:
                stack_.emplace_back();
                return true;
            case 0x17:
                return read_string();
            case 0x19:
                return attr();
            case 0x1C:
                if (!in_.has(1)) return false;
                stack_.emplace_back(error_text(in_.u8()));
                return true;
            case 0x1D:
                if (!in_.has(1)) return false;
                stack_.emplace_back(in_.u8() != 0 ? "TRUE" : "FALSE");
                return true;
            case 0x1E:
                if (!in_.has(2)) return false;
                stack_.push_back(std::to_string(in_.u16()));
                return true;
            case 0x1F: {
                if (!in_.has(8)) return false;
                std::string text;
                const double v = in_.f64();
                if (!std::isfinite(v)) return false;
                append_shortest(text, v);
                stack_.push_back(std::move(text));
                return true;
            }
        }
        if (ptg < 0x20 || ptg >= 0x80) return false;
        // Operand classes (reference, value, array) share one layout per base token.
        const std::uint8_t base = static_cast<std::uint8_t>((ptg & 0x1F) | 0x20);
        switch (base) {
            case 0x21: {
                if (!in_.has(2)) return false;
                const std::uint16_t id = in_.u16();
                const FunctionInfo* f = find_function(id);
                if (f == nullptr || f->fixed_args < 0) {
                    error_ = cat("unknown fixed-arity function number ", id);
                    return false;
                }
                return call(f->name, static_cast<std::size_t>(f->fixed_args));
            }
            case 0x22: {
                if (!in_.has(3)) return false;
                const std::size_t argc = in_.u8() & 0x7F;
                return function(in_.u16() & 0x7FFF, argc);
            }
            case 0x23: {
                if (!in_.has(4)) return false;
                const std::uint32_t index = dialect_ == TokenDialect::Biff8 ? in_.u16() : in_.u32();
                if (dialect_ == TokenDialect::Biff8) in_.skip(2);
                const auto name = context_.name_of ? context_.name_of(index) : std::nullopt;
                if (!name) return false;
                stack_.push_back(*name);
                return true;
            }
            case 0x24:
            case 0x2C:
                if (!in_.has(row_bytes() + 2)) return false;
                stack_.push_back(ref_text(read_ref()));
                return true;
            case 0x25:
            case 0x2D: {
                std::string area;
                if (!read_area(area)) return false;
                stack_.push_back(std::move(area));
                return true;
            }
            case 0x26:
            case 0x27:
            case 0x28:
                // A memory area's header; the subexpression follows as ordinary tokens.
                if (!in_.has(6)) return false;
                in_.skip(6);
                return true;
            case 0x29:
            case 0x2E:
            case 0x2F:
                if (!in_.has(2)) return false;
                in_.skip(2);
                return true;
            case 0x2A:
                if (!in_.has(row_bytes() + 2)) return false;
                in_.skip(row_bytes() + 2);
                stack_.emplace_back(cell_error_literal(CellErrorKind::Ref));
                return true;
            case 0x2B:
                if (!in_.has(2 * row_bytes() + 4)) return false;
                in_.skip(2 * row_bytes() + 4);
                stack_.emplace_back(cell_error_literal(CellErrorKind::Ref));
                return true;
            case 0x39: {
                if (!in_.has(6)) return false;
                in_.u16();
                const std::uint32_t index = dialect_ == TokenDialect::Biff8 ? in_.u16() : in_.u32();
                if (dialect_ == TokenDialect::Biff8) in_.skip(2);
                const auto name = context_.name_of ? context_.name_of(index) : std::nullopt;
                if (!name) return false;
                stack_.push_back(*name);
                return true;
            }
            case 0x3A:
            case 0x3C: {
                if (!in_.has(2 + row_bytes() + 2)) return false;
                std::string prefix;
                const bool known = sheet_prefix(in_.u16(), prefix);
                const RefPart r = read_ref();
                stack_.push_back(known && base == 0x3A
                                     ? cat(prefix, ref_text(r))
                                     : std::string(cell_error_literal(CellErrorKind::Ref)));
                return true;
            }
            case 0x3B:
            case 0x3D: {
                if (!in_.has(2 + 2 * row_bytes() + 4)) return false;
                std::string prefix;
                const bool known = sheet_prefix(in_.u16(), prefix);
                std::string area;
                if (!read_area(area)) return false;
                stack_.push_back(known && base == 0x3B
                                     ? cat(prefix, area)
                                     : std::string(cell_error_literal(CellErrorKind::Ref)));
                return true;
            }
        }
        return false;
    }

    TokenReader in_;
    TokenDialect dialect_;
    const FormulaContext& context_;
    std::vector<std::string> stack_;
    std::string error_;
};

bool is_plain_identifier(std::string_view name) {
    if (name.empty()) return false;
    if (name[0] >= '0' && name[0] <= '9') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.';
    });
}

}  // namespace

std::string quote_sheet_name(std::string_view name) {
    if (is_plain_identifier(name)) return std::string(name);
    std::string out = "'";
    for (char c : name) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

PlatformResult<std::string> decompile_formula(std::string_view rgce, TokenDialect dialect,
                                              const FormulaContext& context) {
    return Decompiler(rgce, dialect, context).run();
}

}  // namespace belvo::reader

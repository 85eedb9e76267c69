// One cell of a loaded range, as the workbook reader reports it. `Cell` is a small value
// view handed out by `Range`: numbers, booleans, dates and error kinds are held inline;
// text is a view into storage the range owns (its own text arena, or the workbook's
// shared-string table for by-reference ranges), valid while the range lives.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "reader/cell_error.hpp"
#include "reader/number_formats.hpp"

namespace belvo::reader {

enum class CellKind : std::uint8_t {
    Empty,
    Int,
    Float,
    String,
    // Text held in the workbook's shared-string table (by-reference ranges only). Consumers
    // treat it exactly like `String`; `shared_index()` tells which item it is.
    SharedText,
    Bool,
    DateTime,
    IsoDateTime,
    IsoDuration,
    Error,
};

// Whether a date serial is a point in time or an elapsed time, from the cell's number format.
enum class DateTimeKind : std::uint8_t { DateTime, TimeDelta };

// A date serial as stored in the file: days since the epoch of its date system, the time of
// day as the fraction. The serial is not shifted between systems; `is_1904` says which one.
struct ExcelDateTime {
    double serial = 0.0;
    DateTimeKind kind = DateTimeKind::DateTime;
    bool is_1904 = false;

    bool is_duration() const { return kind == DateTimeKind::TimeDelta; }
    bool operator==(const ExcelDateTime&) const = default;
};

class Cell {
  public:
    static constexpr double kMaxExactInteger = 9007199254740992.0;

    Cell() = default;

    static Cell empty() { return Cell{}; }
    static Cell from_int(std::int64_t v) {
        Cell c(CellKind::Int);
        c.i_ = v;
        return c;
    }
    static Cell from_float(double v) {
        Cell c(CellKind::Float);
        c.f_ = v;
        return c;
    }
    // Integral numbers up to 2^53 in magnitude are exact in a double and read as integers;
    // every other number (NaN and the infinities included) stays a float.
    static Cell from_number(double v) {
        if (std::trunc(v) == v && std::fabs(v) <= kMaxExactInteger) {
            return from_int(static_cast<std::int64_t>(v));
        }
        return from_float(v);
    }
    static Cell from_bool(bool v) {
        Cell c(CellKind::Bool);
        c.i_ = v ? 1 : 0;
        return c;
    }
    // `text` must outlive the cell; `RangeBuilder::add` copies it into the range.
    static Cell from_string(std::string_view text) { return with_text(CellKind::String, text); }
    static Cell from_iso_datetime(std::string_view text) {
        return with_text(CellKind::IsoDateTime, text);
    }
    static Cell from_iso_duration(std::string_view text) {
        return with_text(CellKind::IsoDuration, text);
    }
    static Cell from_shared_text(std::uint32_t index, std::string_view text) {
        Cell c = with_text(CellKind::SharedText, text);
        c.index_ = index;
        return c;
    }
    static Cell from_datetime(ExcelDateTime dt) {
        Cell c(CellKind::DateTime);
        c.f_ = dt.serial;
        c.dt_kind_ = dt.kind;
        c.is_1904_ = dt.is_1904;
        return c;
    }
    static Cell from_error(CellErrorType e) {
        Cell c(CellKind::Error);
        c.error_ = e;
        return c;
    }

    CellKind kind() const { return kind_; }
    bool is_empty() const { return kind_ == CellKind::Empty; }
    // `String` or `SharedText`: the kinds whose payload is plain cell text.
    bool is_text() const { return kind_ == CellKind::String || kind_ == CellKind::SharedText; }

    // Each accessor is meaningful only for its kind(s); other kinds give a zero value.
    std::int64_t get_int() const { return kind_ == CellKind::Int ? i_ : 0; }
    double get_float() const { return kind_ == CellKind::Float ? f_ : 0.0; }
    bool get_bool() const { return kind_ == CellKind::Bool && i_ != 0; }
    // The text of `String`, `SharedText`, `IsoDateTime` and `IsoDuration` cells.
    std::string_view get_text() const { return text_; }
    ExcelDateTime get_datetime() const {
        return kind_ == CellKind::DateTime ? ExcelDateTime{f_, dt_kind_, is_1904_}
                                           : ExcelDateTime{};
    }
    CellErrorType get_error() const { return error_; }
    // The shared-string item of a `SharedText` cell.
    std::uint32_t shared_index() const { return index_; }

    // Same kind and payload; text compared by content.
    bool operator==(const Cell& o) const;

  private:
    explicit Cell(CellKind k) : kind_(k) {}
    static Cell with_text(CellKind k, std::string_view text) {
        Cell c(k);
        c.text_ = text;
        return c;
    }

    CellKind kind_ = CellKind::Empty;
    DateTimeKind dt_kind_ = DateTimeKind::DateTime;
    bool is_1904_ = false;
    CellErrorType error_ = CellErrorType::Value;
    std::uint32_t index_ = 0;
    union {
        std::int64_t i_ = 0;
        double f_;
    };
    std::string_view text_;
};

// A stored number as its style shows it: a date or a duration serial when the style's format
// is one (and the number finite), otherwise `Cell::from_number`.
inline Cell number_cell(double v, NumberFormatClass cls, bool date1904) {
    if (cls != NumberFormatClass::Number && std::isfinite(v)) {
        const DateTimeKind kind =
            cls == NumberFormatClass::Duration ? DateTimeKind::TimeDelta : DateTimeKind::DateTime;
        return Cell::from_datetime({v, kind, date1904});
    }
    return Cell::from_number(v);
}

}  // namespace belvo::reader

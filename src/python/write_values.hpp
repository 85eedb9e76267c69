// Python cell values to the writer's CellInput: the conversion every cell of a row list, a
// column sequence or an Arrow list fallback goes through, with the rich-text and
// error-literal readers it relies on. Non-finite numbers never reach the model as numbers
// (NaN becomes an empty cell, an infinity the error #NUM!). The missing values None, pd.NA,
// pd.NaT and NumPy's NaT are empty cells, a numpy.bool_ a boolean. Dates are serials of the
// 1900 system; the writer shifts them for a 1904 workbook, which cannot hold a date before
// 1904. A time of day is its fraction of a day and a duration (datetime.timedelta,
// pandas.Timedelta, numpy.timedelta64) its days, both serials the writer never shifts and
// shows with a time format where the cell has none. Any other object is written as its text.
//
// A value's kind is learned from its type; a conversion that raises (a user __float__,
// __index__ or __str__) fails the write with that exception.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "python/runtime/result.hpp"
#include "write/model/cell_input.hpp"

namespace belvo::py {

struct CellContext {
    bool* needs_styles = nullptr;  // set when a value needs style records (dates, rich text)
    bool date1904 = false;
    std::string_view sheet;  // named in the note added to a conversion's exception
};


PyResult<write::CellInput> convert_cell_value(PyObject* value, CellContext context);

// A text as a cell: an error literal becomes an Error, a text beyond 32,767 characters is
// cut after a UserWarning.
PyResult<write::CellInput> text_input(std::string text);

// A number as the model takes it: NaN empty, an infinity the error #NUM!.
[[nodiscard]] write::CellInput number_cell(double value);

// The serial unchanged, or ValueError for a date before 1904-01-01 in a 1904 workbook.
PyResult<double> workbook_serial(double serial_1900, bool date1904);

PyResult<std::vector<write::RichRun>> parse_rich_text(PyObject* value);

// A date cell of a 1900 serial, moved to the workbook's date system.
PyResult<write::CellInput> date_cell(double serial, CellContext context);

// A cell of a serial of `kind` (a date serial already checked against the date system).
[[nodiscard]] write::CellInput serial_cell(double serial, write::cell::SerialKind kind,
                                           CellContext context);

// A NumPy datetime64 unit: ticks of `count` units of `unit` (null for a unit no cell date
// is counted in, `name` then says which).
struct TickUnit {
    std::string_view name;
    std::int64_t per_day;  // 0 for the calendar units Y and M
    std::int64_t divisor;  // ticks of the unit per tick counted (below picoseconds)
};
struct Datetime64Unit {
    std::string name;
    std::int64_t count = 1;
    const TickUnit* unit = nullptr;
};
inline constexpr std::int64_t kNaT = std::numeric_limits<std::int64_t>::min();

// The unit of a datetime64 dtype, as numpy.datetime_data gives it.
PyResult<Datetime64Unit> datetime64_unit(PyObject* dtype);

// The 1900 serial of `raw` ticks since 1970 (not NaT), or none outside years 1 to 9999.
[[nodiscard]] std::optional<double> datetime64_ticks_serial(std::int64_t raw,
                                                            const Datetime64Unit& unit);

// `raw` ticks of a timedelta64 (not NaT) as days, or none for a unit of no fixed length
// (years, months) or a count beyond 64 bits.
[[nodiscard]] std::optional<double> timedelta64_ticks_days(std::int64_t raw,
                                                           const Datetime64Unit& unit);

// A hex colour text, "theme:N", or a dict of rgb, theme (with tint) or indexed.
PyResult<write::ColorSpec> parse_color_value(PyObject* value);

// Adds to the pending exception the cell (1-based row and column) and sheet it was raised
// for, and keeps it pending.
std::unexpected<PyFailure> at_cell(std::string_view sheet, std::uint32_t row, std::uint32_t column);

}  // namespace belvo::py

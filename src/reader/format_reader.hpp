// What every format reader of the workbook-reader platform provides (XLSX now; XLS, XLSB and
// ODS implement the same interface), and the plain records it hands out. `Workbook` owns one
// reader and forwards to it; the XLSX-only operations have defaults that refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/vocab/sheet_state.hpp"
#include "reader/platform_error.hpp"
#include "reader/range.hpp"

namespace belvo::reader {

enum class WorkbookFormat : std::uint8_t { Xlsx, Xlsb, Xls, Ods };

using SheetVisibility = package::SheetState;

// The read_excel spelling: the format's text in lower case ("veryhidden").
std::string sheet_visibility_text(SheetVisibility visibility);

struct SheetInfo {
    std::string name;
    SheetVisibility visibility = SheetVisibility::Visible;
    bool operator==(const SheetInfo&) const = default;
};

struct DefinedName {
    std::string name;
    std::string formula;
    bool operator==(const DefinedName&) const = default;
};

// A table of a worksheet with its data cells. `data` is the table's area without its header
// and totals rows, as a fixed area (its width is the table's column count even where cells
// are missing); it is empty when the table has no data row.
struct Table {
    std::string name;
    std::string sheet_name;
    std::vector<std::string> columns;
    Range data;
};

class FormatReader {
  public:
    virtual ~FormatReader() = default;

    virtual WorkbookFormat format() const = 0;
    virtual const std::vector<SheetInfo>& sheets() const = 0;
    virtual const std::vector<DefinedName>& defined_names() const = 0;
    virtual PlatformResult<Range> worksheet_range(std::string_view sheet_name,
                                                  HeaderRowSetting header_row) = 0;

    // XLSX only; the defaults refuse with the format's own error.
    virtual PlatformResult<Range> worksheet_range_ref(std::string_view sheet_name,
                                                      HeaderRowSetting header_row);
    virtual PlatformResult<void> load_tables();
    virtual bool tables_loaded() const { return false; }
    virtual PlatformResult<std::vector<std::string>> table_names(
        std::optional<std::string_view> sheet_name);
    virtual PlatformResult<Table> table_by_name(std::string_view table_name);

  protected:
    // The format's error with `message` ("Xls error: ..." for an XLS reader).
    PlatformError format_error(std::string message) const;
    // The position of `sheet_name` in `sheets()`, or the format's "worksheet not found".
    PlatformResult<std::size_t> sheet_index(std::string_view sheet_name) const;
};

}  // namespace belvo::reader

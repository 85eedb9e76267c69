// The workbook-reader platform: one opened workbook of any supported format, behind one
// handle. The format is chosen at open (by extension, or by trying each reader in turn);
// after that every operation goes to that format's reader (`FormatReader`). Operations that
// only XLSX packages have (ranges by reference to the shared strings, tables) fail with the
// format's error on the other formats.
//
// Threading: a `Workbook` is used by one thread at a time; the ranges and tables it returns
// own their cells (a by-reference range shares the immutable shared-string table) and may
// outlive it and cross threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/format_reader.hpp"
#include "reader/platform_error.hpp"
#include "reader/range.hpp"

namespace belvo::reader {

class Workbook {
  public:
    // Opens by extension, compared exactly: "xlsx", "xlsm", "xlam" are XLSX; "xlsb" XLSB;
    // "xls", "xla" XLS; "ods" ODS. Any other (or no) extension tries XLS, XLSX, XLSB, ODS in
    // that order and fails with "Cannot detect file format" when none opens (an encrypted
    // package with the XLSX error saying it is encrypted). A file that cannot be read is an
    // I/O error.
    static PlatformResult<Workbook> open_path(std::string_view path);
    // Takes ownership of the bytes and tries XLS, XLSX, XLSB, ODS in that order, failing as
    // `open_path` does without an extension.
    static PlatformResult<Workbook> open_bytes(std::vector<std::uint8_t> bytes);

    explicit Workbook(std::unique_ptr<FormatReader> reader);
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    WorkbookFormat format() const;
    bool is_xlsx() const { return format() == WorkbookFormat::Xlsx; }

    // Every sheet, worksheets and other kinds, in workbook order.
    const std::vector<SheetInfo>& sheets() const;
    // In workbook order; name and formula text as stored.
    const std::vector<DefinedName>& defined_names() const;

    // The worksheet's cells with owned text, from where `header_row` says the range begins.
    // A sheet that is not a worksheet (a chart sheet) gives an empty range.
    PlatformResult<Range> worksheet_range(std::string_view sheet_name,
                                          HeaderRowSetting header_row = {});
    // XLSX only: shared-string cells are `SharedText`, referring to the workbook's table.
    PlatformResult<Range> worksheet_range_ref(std::string_view sheet_name,
                                              HeaderRowSetting header_row = {});

    // XLSX only: reads the tables of every worksheet once; later calls do nothing.
    PlatformResult<void> load_tables();
    bool tables_loaded() const;
    // XLSX only; loads the tables first when needed. All tables in load order (worksheet
    // order, then each sheet's table parts in document order), or those on `sheet_name`.
    PlatformResult<std::vector<std::string>> table_names(
        std::optional<std::string_view> sheet_name = std::nullopt);
    // XLSX only; loads the tables first when needed, then reads the table's data cells.
    PlatformResult<Table> table_by_name(std::string_view table_name);

  private:
    std::unique_ptr<FormatReader> reader_;
};

}  // namespace belvo::reader

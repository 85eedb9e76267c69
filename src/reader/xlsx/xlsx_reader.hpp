// The XLSX/XLSM reader of the workbook-reader platform. Opening reads only the workbook part
// and its relationships (sheet list, defined names, date system); the shared strings and the
// styles are read once, on the first range load, and kept; a range load inflates only its
// own worksheet part; the tables of every worksheet are read once, on first request.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/formats.hpp"
#include "reader/number_formats.hpp"
#include "reader/package_parts.hpp"
#include "package/structural/tables.hpp"
#include "package/structural/workbook_opener.hpp"

namespace belvo::package {
struct SharedStrings;
}

namespace belvo::reader::xlsx {

class XlsxReader final : public FormatReader {
  public:
    static PlatformResult<std::unique_ptr<XlsxReader>> open(SharedBytes bytes);

    WorkbookFormat format() const override { return WorkbookFormat::Xlsx; }
    const std::vector<SheetInfo>& sheets() const override { return sheets_; }
    const std::vector<DefinedName>& defined_names() const override { return names_; }
    PlatformResult<Range> worksheet_range(std::string_view sheet_name,
                                          HeaderRowSetting header_row) override;
    PlatformResult<Range> worksheet_range_ref(std::string_view sheet_name,
                                              HeaderRowSetting header_row) override;
    PlatformResult<void> load_tables() override;
    bool tables_loaded() const override { return tables_.has_value(); }
    PlatformResult<std::vector<std::string>> table_names(
        std::optional<std::string_view> sheet_name) override;
    PlatformResult<Table> table_by_name(std::string_view table_name) override;

    bool date1904() const { return date1904_; }

  private:
    explicit XlsxReader(SharedBytes bytes);

    PlatformResult<void> load_shared_parts();
    PlatformResult<Range> load_range(std::string_view sheet_name, HeaderRowSetting header_row,
                                     bool by_reference);

    struct LoadedTable {
        package::TableDef def;
        std::size_t sheet = 0;
    };

    PackageParts parts_;
    package::WorkbookOpener opener_;
    std::vector<SheetInfo> sheets_;
    std::vector<std::string> sheet_parts_;  // package path per sheet; empty when unknown
    std::vector<DefinedName> names_;
    bool date1904_ = false;
    std::shared_ptr<const package::SharedStrings> shared_strings_;  // read on first range load
    std::vector<NumberFormatClass> format_classes_;
    bool shared_parts_loaded_ = false;
    std::optional<std::vector<LoadedTable>> tables_;
};

}  // namespace belvo::reader::xlsx

// The XLSB reader of the workbook-reader platform: the ZIP package of a binary
// workbook, whose parts are record streams instead of XML. Opening reads the workbook part
// and its relationships (sheets, visibility, defined names, date system); the shared strings
// and the cell styles are read once, on the first range load, and kept; a range load
// inflates only its own worksheet part.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/formats.hpp"
#include "reader/number_formats.hpp"
#include "reader/package_parts.hpp"
#include "package/structural/workbook_opener.hpp"

namespace belvo::reader::xlsb {

class XlsbReader final : public FormatReader {
  public:
    static PlatformResult<std::unique_ptr<XlsbReader>> open(SharedBytes bytes);

    WorkbookFormat format() const override { return WorkbookFormat::Xlsb; }
    const std::vector<SheetInfo>& sheets() const override { return sheets_; }
    const std::vector<DefinedName>& defined_names() const override { return names_; }
    PlatformResult<Range> worksheet_range(std::string_view sheet_name,
                                          HeaderRowSetting header_row) override;

  private:
    explicit XlsbReader(SharedBytes bytes);

    PlatformResult<void> read_workbook(std::string_view part);
    PlatformResult<void> load_shared_parts();

    PackageParts parts_;
    // Locates the binary parts; their records are read here.
    package::WorkbookOpener opener_;
    std::vector<SheetInfo> sheets_;
    std::vector<std::string> sheet_parts_;  // package path per sheet; empty when unknown
    std::vector<bool> chart_sheets_;
    std::vector<DefinedName> names_;
    bool date1904_ = false;
    bool shared_parts_loaded_ = false;
    std::vector<std::string> sst_;
    std::vector<NumberFormatClass> xf_classes_;  // per cell XF, in file order
};

}  // namespace belvo::reader::xlsb

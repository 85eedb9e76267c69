// The XLS reader of the workbook-reader platform: BIFF8 workbooks and the older BIFF5/7 ones
// inside a compound file. Opening copies the workbook stream out of the container and reads
// the globals substream once (sheets, shared strings, number formats and cell styles, date
// system, code page, external sheets, defined names); a range load walks only its own
// sheet's substream.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reader/formats.hpp"
#include "reader/number_formats.hpp"

namespace belvo::reader::xls {

enum class BiffVersion : std::uint8_t { Biff5, Biff8 };

class XlsReader final : public FormatReader {
  public:
    static PlatformResult<std::unique_ptr<XlsReader>> open(SharedBytes bytes);

    WorkbookFormat format() const override { return WorkbookFormat::Xls; }
    const std::vector<SheetInfo>& sheets() const override { return sheets_; }
    const std::vector<DefinedName>& defined_names() const override { return names_; }
    PlatformResult<Range> worksheet_range(std::string_view sheet_name,
                                          HeaderRowSetting header_row) override;

  private:
    XlsReader() = default;

    struct Globals;
    PlatformResult<void> read_globals();

    std::string stream_;  // the workbook stream
    BiffVersion version_ = BiffVersion::Biff8;
    std::vector<SheetInfo> sheets_;
    std::vector<std::size_t> sheet_offsets_;  // stream offset of each listed sheet's BOF
    std::vector<DefinedName> names_;
    std::vector<std::string> sst_;
    std::vector<NumberFormatClass> xf_classes_;  // per XF record, in file order
    std::uint16_t codepage_ = 1252;
    bool date1904_ = false;
};

}  // namespace belvo::reader::xls

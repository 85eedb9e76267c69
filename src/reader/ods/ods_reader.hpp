// The ODS reader of the workbook-reader platform (OpenDocument spreadsheets). Everything a
// spreadsheet holds is in one part, `content.xml`: opening inflates it to read the outline
// (tables, their visibility, defined names) and keeps it for the first range load, the load
// that nearly always follows; that load takes it, and later loads inflate the part again and
// walk only their table's span. Inflating a large part costs as much as walking it, so the
// common open-then-load pays for it once.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/formats.hpp"
#include "reader/package_parts.hpp"

namespace belvo::reader::ods {

class OdsReader final : public FormatReader {
  public:
    static PlatformResult<std::unique_ptr<OdsReader>> open(SharedBytes bytes);

    WorkbookFormat format() const override { return WorkbookFormat::Ods; }
    const std::vector<SheetInfo>& sheets() const override { return sheets_; }
    const std::vector<DefinedName>& defined_names() const override { return names_; }
    PlatformResult<Range> worksheet_range(std::string_view sheet_name,
                                          HeaderRowSetting header_row) override;

  private:
    explicit OdsReader(SharedBytes bytes) : parts_(std::move(bytes), PlatformError::Kind::Ods) {}

    PlatformResult<std::string> read_content() const;
    // The part inflated at open while no load has taken it; loads may run at once.
    PlatformResult<std::string> take_content();

    struct Span {
        std::size_t begin = 0, end = 0;
    };

    PackageParts parts_;
    std::vector<SheetInfo> sheets_;
    std::vector<Span> bodies_;  // per sheet, in the inflated content
    std::vector<DefinedName> names_;
    std::mutex content_mutex_;
    std::optional<std::string> content_;
};

}  // namespace belvo::reader::ods

// The part is fixed text: every dynamic-array formula shares its one cell metadata record,
// so nothing in it depends on the workbook.
#include "write/structural/cell_metadata.hpp"

#include "base/strcat.hpp"
#include "package/vocab/namespaces.hpp"

namespace belvo::write {

std::string write_cell_metadata_xml() {
    return cat(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<metadata xmlns=\"",
        package::xmlns::kSpreadsheetMain,
        "\" xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
        "<metadataTypes count=\"1\"><metadataType name=\"XLDAPR\" minSupportedVersion=\"120000\" "
        "copy=\"1\" pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" "
        "rowColShift=\"1\" clearFormats=\"1\" clearComments=\"1\" assign=\"1\" coerce=\"1\" "
        "cellMeta=\"1\"/></metadataTypes>"
        "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst>"
        "<ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\">"
        "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk>"
        "</futureMetadata>"
        "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata></metadata>");
}

}  // namespace belvo::write

// The part is fixed text: every dynamic-array formula shares its one cell metadata record,
// so nothing in it depends on the workbook.
#include "write/structural/cell_metadata.hpp"

#include "base/strcat.hpp"
#include "package/vocab/namespaces.hpp"

namespace belvo::write {

namespace {

constexpr std::string_view kDynamicArrayNamespace =
    "http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray";

}  // namespace

std::string dynamic_array_type_xml(std::string_view prefix) {
    return cat('<', prefix, "metadataType name=\"", kDynamicArrayType,
               "\" minSupportedVersion=\"120000\" copy=\"1\" pasteAll=\"1\" pasteValues=\"1\" "
               "merge=\"1\" splitFirst=\"1\" rowColShift=\"1\" clearFormats=\"1\" "
               "clearComments=\"1\" assign=\"1\" coerce=\"1\" cellMeta=\"1\"/>");
}

std::string dynamic_array_block_xml(std::string_view prefix, bool declare_namespace) {
    return cat('<', prefix, "bk><", prefix, "extLst><", prefix,
               "ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\"><xda:dynamicArrayProperties",
               declare_namespace ? cat(" xmlns:xda=\"", kDynamicArrayNamespace, '"') : "",
               " fDynamic=\"1\" fCollapsed=\"0\"/></", prefix, "ext></", prefix, "extLst></",
               prefix, "bk>");
}

std::string write_cell_metadata_xml() {
    return cat("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<metadata xmlns=\"",
               package::xmlns::kSpreadsheetMain, "\" xmlns:xda=\"", kDynamicArrayNamespace,
               "\"><metadataTypes count=\"1\">", dynamic_array_type_xml(""),
               "</metadataTypes><futureMetadata name=\"", kDynamicArrayType, "\" count=\"1\">",
               dynamic_array_block_xml("", false),
               "</futureMetadata><cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk>"
               "</cellMetadata></metadata>");
}

}  // namespace belvo::write

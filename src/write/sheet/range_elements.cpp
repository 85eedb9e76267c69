// The worksheet's autoFilter, mergeCells and hyperlinks elements.
#include "write/sheet/range_elements.hpp"

#include "base/strcat.hpp"
#include "package/scan/a1.hpp"
#include "write/xml/xml_element.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

void ref_attribute(std::string& out, const CellRange& ref) {
    attr(out, "ref", package::a1_range_text(ref));
}

}  // namespace

void write_auto_filter(std::string& out, const package::AutoFilter& filter) {
    out.append("<autoFilter");
    ref_attribute(out, filter.ref);
    if (filter.columns.empty()) {
        out.append("/>");
        return;
    }
    out.push_back('>');
    for (const package::FilterColumn& column : filter.columns) {
        out.append("<filterColumn");
        attr_unsigned(out, "colId", column.col_id);
        attr_flag(out, "hiddenButton", column.hidden_button);
        attr_flag(out, "showButton", column.show_button);
        if (column.values.empty() && !column.blank) {
            out.append("/>");
            continue;
        }
        out.append("><filters");
        attr_flag_if(out, "blank", column.blank);
        if (column.values.empty()) {
            out.append("/>");
        } else {
            out.push_back('>');
            for (const std::string& value : column.values) {
                out.append("<filter");
                attr_xstring(out, "val", value);
                out.append("/>");
            }
            out.append("</filters>");
        }
        out.append("</filterColumn>");
    }
    out.append("</autoFilter>");
}

void write_merge_cells(std::string& out, std::span<const CellRange> merges) {
    if (merges.empty()) return;
    out.append("<mergeCells");
    attr_unsigned(out, "count", merges.size());
    out.push_back('>');
    for (const CellRange& merge : merges) {
        out.append("<mergeCell");
        ref_attribute(out, merge);
        out.append("/>");
    }
    out.append("</mergeCells>");
}

void write_hyperlinks(std::string& out, const package::SheetHyperlinks& hyperlinks) {
    if (hyperlinks.links.empty()) return;
    out.append("<hyperlinks>");
    for (const package::HyperlinkEntry& link : hyperlinks.links) {
        out.append("<hyperlink");
        ref_attribute(out, link.ref);
        if (link.target) attr(out, "r:id", cat("rId", std::uint64_t{*link.target} + 1));
        if (link.location) attr_xstring(out, "location", *link.location);
        if (link.tooltip) attr_xstring(out, "tooltip", *link.tooltip);
        if (link.display) attr_xstring(out, "display", *link.display);
        out.append("/>");
    }
    out.append("</hyperlinks>");
}

}  // namespace belvo::write

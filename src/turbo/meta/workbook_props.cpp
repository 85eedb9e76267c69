// Workbook and document properties. The workbook's settings are its first `workbookPr` and
// `calcPr` as the structural parts' tag walk finds them, as every road finds them (any prefix;
// nothing inside a comment, CDATA section or instruction, no tag a '<' cuts off); a document
// property is the text of its element, found by local name whatever its prefix.
#include "turbo/meta/workbook_props.hpp"

#include "package/decode/tag_walk.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/structural/workbook.hpp"

namespace belvo::turbo {

WorkbookProps parse_workbook_pr(std::string_view xml) {
    WorkbookProps p;
    p.date1904 = package::read_date1904(xml);
    std::optional<package::WalkedTag> pr, calc;
    package::TagWalk walk(xml);
    while (!(pr && calc)) {
        const auto tag = walk.next();
        if (!tag) break;
        if (tag->close || tag->cut) continue;
        if (!pr && tag->local == "workbookPr") pr = tag;
        if (!calc && tag->local == "calcPr") calc = tag;
    }
    if (pr) p.code_name = package::attr_text(pr->bytes(xml), "codeName");
    if (calc) {
        p.full_calc_on_load = package::attr_bool(calc->bytes(xml), "fullCalcOnLoad");
        p.calc_id = package::attr_u32(calc->bytes(xml), "calcId");
    }
    return p;
}

package::CoreProperties parse_core_props(std::string_view xml) {
    package::CoreProperties p;
    p.title = package::element_text(xml, "title");
    p.creator = package::element_text(xml, "creator");
    p.description = package::element_text(xml, "description");
    p.subject = package::element_text(xml, "subject");
    p.last_modified_by = package::element_text(xml, "lastModifiedBy");
    p.created = package::element_text(xml, "created");
    p.modified = package::element_text(xml, "modified");
    p.category = package::element_text(xml, "category");
    p.keywords = package::element_text(xml, "keywords");
    p.revision = package::element_text(xml, "revision");
    p.version = package::element_text(xml, "version");
    return p;
}

package::AppProperties parse_app_props(std::string_view xml) {
    return {package::element_text(xml, "Application"), package::element_text(xml, "AppVersion")};
}

}  // namespace belvo::turbo

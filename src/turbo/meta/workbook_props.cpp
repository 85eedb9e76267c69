// Workbook and document properties. The workbook's settings are its first `workbookPr` and
// `calcPr` as the structural parts' tag walk finds them, as every road finds them (any prefix;
// nothing inside a comment, CDATA section or instruction, no tag a '<' cuts off); document
// property elements are found by local name whatever their prefix.
#include "turbo/meta/workbook_props.hpp"

#include "base/utf8.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/structural/workbook.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool ends_name(std::string_view s, std::size_t at) {
    return at >= s.size() || package::is_xml_space(s[at]) || s[at] == '/' || s[at] == '>';
}

}  // namespace

WorkbookProps parse_workbook_pr(std::string_view xml) {
    WorkbookProps p;
    std::string scratch;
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

std::optional<std::string> prop_element_text(std::string_view part, std::string_view name,
                                             std::string& scratch) {
    const std::string lt_name = "<" + std::string(name);
    const std::string colon_name = ":" + std::string(name);
    const std::string close_name = "</" + std::string(name);
    std::size_t pos = 0;
    while (pos < part.size()) {
        // Step 2: the candidate start tag.
        std::size_t cand = package::find_bytes(part, pos, lt_name);
        if (cand == npos) {
            std::size_t colon = package::find_bytes(part, pos, colon_name);
            if (colon == npos) return std::nullopt;
            std::size_t lt = colon;
            while (lt > pos && part[lt] != '<')
                --lt;
            if (part[lt] != '<') {
                // The name stands inside a rejected tag or in text: try the next occurrence.
                pos = colon + 1;
                continue;
            }
            cand = lt;
        }
        // Step 3: the name, unprefixed or after the first ':'.
        std::size_t name_end = npos;
        if (part.substr(cand + 1, name.size()) == name) {
            name_end = cand + 1 + name.size();
        } else {
            std::size_t colon = package::find_byte(part, cand, ':');
            if (colon == npos) return std::nullopt;
            if (part.substr(colon + 1, name.size()) == name) name_end = colon + 1 + name.size();
        }
        if (name_end == npos || !ends_name(part, name_end)) {
            pos = cand + 1;
            continue;
        }
        std::size_t gt = package::tag_end(part, cand);
        if (gt == npos) return std::nullopt;
        if (part[gt - 1] == '/') return std::string();
        // Steps 6 and 7: the closing tag, unprefixed first.
        std::size_t end = package::find_bytes(part, gt + 1, close_name);
        if (end == npos) {
            for (std::size_t at = package::find_bytes(part, gt + 1, colon_name); at != npos;
                 at = package::find_bytes(part, at + 1, colon_name)) {
                if (at >= 2 && part[at - 1] == '/') continue;
                std::size_t lt = at;
                while (lt > gt + 1 && part[lt] != '<')
                    --lt;
                if (part[lt] == '<' && lt + 1 < part.size() && part[lt + 1] == '/') {
                    end = lt;
                    break;
                }
            }
        }
        if (end == npos) {
            pos = cand + 1;
            continue;
        }
        return utf8_lossy(package::decode_xml_text(part.substr(gt + 1, end - gt - 1), scratch));
    }
    return std::nullopt;
}

package::CoreProperties parse_core_props(std::string_view xml) {
    std::string s;
    package::CoreProperties p;
    p.title = prop_element_text(xml, "title", s);
    p.creator = prop_element_text(xml, "creator", s);
    p.description = prop_element_text(xml, "description", s);
    p.subject = prop_element_text(xml, "subject", s);
    p.last_modified_by = prop_element_text(xml, "lastModifiedBy", s);
    p.created = prop_element_text(xml, "created", s);
    p.modified = prop_element_text(xml, "modified", s);
    p.category = prop_element_text(xml, "category", s);
    p.keywords = prop_element_text(xml, "keywords", s);
    p.revision = prop_element_text(xml, "revision", s);
    p.version = prop_element_text(xml, "version", s);
    return p;
}

package::AppProperties parse_app_props(std::string_view xml) {
    std::string s;
    return {prop_element_text(xml, "Application", s), prop_element_text(xml, "AppVersion", s)};
}

}  // namespace belvo::turbo

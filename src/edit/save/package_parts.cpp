// Package-level rewrites of a save (see package_parts.hpp).
#include "edit/save/package_parts.hpp"

#include "base/strcat.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/xml.hpp"
#include "package/splice.hpp"

namespace belvo::edit {

using package::attribute_value;
using package::element_at;
using package::prefix_at;
using package::prefixed;

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The workbook's children calcPr follows, and those it precedes, in the schema's order.
constexpr std::string_view kBeforeCalcPr[] = {"sheets", "functionGroups", "externalReferences",
                                              "definedNames"};
constexpr std::string_view kAfterCalcPr[] = {
    "oleSize",      "customWorkbookViews", "pivotCaches",       "smartTagPr", "smartTagTypes",
    "webPublishing", "fileRecoveryPr",     "webPublishObjects", "extLst"};

}  // namespace

package::PackageResult<std::optional<std::string>> mark_full_calc_on_load(
    std::string_view workbook, std::string_view part_name) {
    package::PartEdit edit(workbook);
    if (const auto calc = package::find_start_tag(workbook, 0, "calcPr")) {
        const std::size_t gt = package::tag_end(workbook, *calc);
        if (gt == npos) {
            return std::unexpected(package::PackageError::format(
                cat("unterminated <calcPr> tag in ", part_name)));
        }
        if (const auto value = attribute_value(workbook, *calc, "fullCalcOnLoad")) {
            if (workbook.substr(value->begin, value->size()) == "1") return std::nullopt;
            edit.replace(value->begin, value->size(), "1");
            return std::optional<std::string>(edit.bytes());
        }
        edit.insert(workbook[gt - 1] == '/' ? gt - 1 : gt, " fullCalcOnLoad=\"1\"");
        return std::optional<std::string>(edit.bytes());
    }
    std::string_view prefix;
    if (const auto root = package::find_start_tag(workbook, 0, "workbook"))
        prefix = prefix_at(workbook, *root);
    std::optional<std::size_t> at;
    for (std::string_view name : kBeforeCalcPr) {
        const auto lt = package::find_start_tag(workbook, 0, name);
        if (!lt) continue;
        const auto element = element_at(workbook, *lt);
        if (!element) {
            return std::unexpected(package::PackageError::format(
                cat("unterminated <", name, "> element in ", part_name)));
        }
        if (!at || element->end > *at) at = element->end;
    }
    for (std::size_t i = 0; !at && i < std::size(kAfterCalcPr); ++i) {
        if (const auto lt = package::find_start_tag(workbook, 0, kAfterCalcPr[i])) at = *lt;
    }
    if (!at) at = package::find_close_tag(workbook, 0, "workbook");
    if (!at) {
        return std::unexpected(
            package::PackageError::format(cat(part_name, " is missing </workbook>")));
    }
    edit.insert(*at, cat('<', prefix, "calcPr fullCalcOnLoad=\"1\"/>"));
    return std::optional<std::string>(edit.bytes());
}

package::PackageResult<std::optional<std::string>> remove_elements(
    std::string_view part, std::string_view part_name, std::string_view name,
    const std::function<bool(std::string_view tag)>& drop) {
    package::PartEdit edit(part);
    for (auto lt = package::find_start_tag(part, 0, name); lt;) {
        const std::size_t gt = package::tag_end(part, *lt);
        const auto element = gt == npos ? std::nullopt : element_at(part, *lt);
        if (!element) {
            return std::unexpected(package::PackageError::format(
                cat("unterminated <", name, "> element in ", part_name)));
        }
        if (drop(part.substr(*lt, gt + 1 - *lt))) edit.remove_element(element->begin, element->end);
        lt = package::find_start_tag(part, element->end, name);
    }
    if (edit.empty()) return std::nullopt;
    return std::optional<std::string>(edit.bytes());
}

std::optional<std::string> append_to_root(std::string_view part, std::string_view root,
                                          std::string_view markup) {
    const auto close = package::find_close_tag(part, 0, root);
    if (!close) return std::nullopt;
    // The close tag's name read as a start tag's from its '/'.
    const std::string_view prefix = prefix_at(part, *close + 1);
    package::PartEdit edit(part);
    edit.insert(*close, prefixed(std::string(markup), prefix));
    return edit.bytes();
}

}  // namespace belvo::edit

// Defined names and chart series under a row or column edit (see names_charts.hpp).
#include "edit/fixup/names_charts.hpp"

#include <vector>

#include "base/strcat.hpp"
#include "edit/refusals.hpp"
#include "package/decode/element.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/xml.hpp"

namespace belvo::edit {

namespace {

using package::ByteEdit;
using package::PackageResult;

}  // namespace

PackageResult<std::optional<std::string>> fix_up_defined_names(std::string_view workbook,
                                                               const FormulaPlace& name_place) {
    // The caller's place is copied because this pass needs `keep_qualifier` set, which is what
    // leaves the sheet name in front of a deleted reference.
    FormulaPlace place = name_place;
    place.keep_qualifier = true;
    std::vector<ByteEdit> edits;
    std::string scratch;
    PassedOver passed(workbook);
    // Every list moves, in whichever branch of an alternative it stands: the branch readers
    // take and the others then name the same cells after the edit as before it.
    for (auto list = package::find_element(workbook, 0, "definedNames"); list;
         list = package::find_element(workbook, list->end, "definedNames")) {
        // The scope ends where the list closes, so the inner search cannot run on into a later
        // list. It is cut as a prefix starting at 0, so positions found in it are also positions
        // in `workbook` and can go into the edits unchanged.
        const std::string_view scope = workbook.substr(
            0, list->close == std::string_view::npos ? workbook.size() : list->close);
        for (auto lt = package::find_start_tag(scope, list->lt, "definedName"); lt;
             lt = package::find_start_tag(scope, *lt + 1, "definedName")) {
            const auto text = package::element_stored_text(scope, *lt, scratch);
            if (!text) continue;
            // The tag's position is saved before `lt` jumps to the end of the content, because
            // both the excuse check and the name lookup below still need it.
            const std::size_t start = *lt;
            lt = text->content.end;
            auto shifted = shift_stored_formula(
                package::formula_rewrite_text(text->escaped, text->content.of(scope)), place);
            if (!shifted) {
                // Text that cannot be shifted refuses the whole edit unless `passed` excuses the
                // element at this position; an excused name is left as it is and the loop goes on.
                if (passed.excuses(start)) continue;
                // The slice from the tag to its content is the start tag alone. A name without a
                // `name` attribute is reported with empty quotes.
                const std::string name =
                    package::attr_xstring(scope.substr(start, text->content.begin - start), "name")
                        .value_or(std::string());
                return std::unexpected(unreadable_formula_refusal(
                    place.edit, place.edited_sheet, cat("the defined name '", name, "'"),
                    shifted.error()));
            }
            // There are two layers to the result: the outer one was the failure handled above, the
            // inner one is empty when the formula did not change, and then the stored bytes are
            // left untouched.
            if (*shifted)
                edits.push_back({text->content.begin, text->content.size(), std::move(**shifted)});
        }
    }
    return apply_edits(workbook, passed.kept(std::move(edits)));
}

PackageResult<std::optional<std::string>> fix_up_chart(std::string_view chart,
                                                       std::string_view chart_part,
                                                       const FormulaPlace& place) {
    std::vector<ByteEdit> edits;
    std::string scratch;
    PassedOver passed(chart);
    // `f` holds a series reference; `sqref` the whole reference of a filtered series.
    for (const std::string_view name : {std::string_view("f"), std::string_view("sqref")}) {
        // The whole part is searched once for each element name, so the edits are gathered name by
        // name and not in document order.
        for (auto lt = package::find_start_tag(chart, 0, name); lt;
             lt = package::find_start_tag(chart, *lt + 1, name)) {
            const auto text = package::element_stored_text(chart, *lt, scratch);
            if (!text) continue;
            const std::size_t start = *lt;
            lt = text->content.end;
            auto shifted = shift_stored_formula(
                package::formula_rewrite_text(text->escaped, text->content.of(chart)), place);
            if (!shifted) {
                // This follows the same rule as for defined names: an excused element is skipped,
                // and any other failure drops the edits gathered so far and returns the refusal.
                if (passed.excuses(start)) continue;
                return std::unexpected(unreadable_formula_refusal(
                    place.edit, place.edited_sheet,
                    cat("a series reference of chart part '", chart_part, "'"), shifted.error()));
            }
            if (*shifted)
                edits.push_back({text->content.begin, text->content.size(), std::move(**shifted)});
        }
    }
    return apply_edits(chart, passed.kept(std::move(edits)));
}

}  // namespace belvo::edit

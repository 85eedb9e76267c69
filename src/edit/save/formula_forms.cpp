// The formulas a save writes as dynamic-array formulas (see formula_forms.hpp).
#include "edit/save/formula_forms.hpp"

#include <optional>
#include <utility>

#include "calc/defined_names.hpp"
#include "calc/recalc/written_form.hpp"
#include "package/scan/a1.hpp"

namespace belvo::edit {

package::PackageResult<bool> form_dynamic_arrays(PartStore& store,
                                                 const std::vector<std::string_view>& names,
                                                 std::vector<SheetEdits>& edits,
                                                 std::deque<write::CellInput>& formed) {
    const calc::WorkbookNames* book = nullptr;
    std::optional<calc::NameShapes> shapes;
    // Tells "not asked yet" from "asked, and the store gave null". `book` alone could not: a
    // workbook without names would be asked again at every formula.
    bool read_names = false;
    bool any = false;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        for (auto& [row, cells] : edits[i]) {
            for (auto& [col, edit] : cells) {
                const write::cell::Formula* formula = write::formula_if(edit.value);
                const auto* normal =
                    formula ? std::get_if<write::NormalFormula>(&formula->kind) : nullptr;
                // Passes over values that are no formula, formulas of another kind, and normal
                // formulas that already have a spill range, so a formula this loop has formed is
                // left as it is if met again.
                if (normal == nullptr || !normal->spill.empty()) continue;
                if (!read_names) {
                    book = BELVO_TRY(store.workbook_names());
                    if (book) shapes.emplace(*book);
                    read_names = true;
                }
                const calc::SheetNames in_scope =
                    shapes ? calc::SheetNames{&*shapes, book->sheet_scope(names[i])}
                           : calc::SheetNames{};
                if (!calc::needs_dynamic_array_form(formula->text, in_scope)) continue;
                write::cell::Formula form = *formula;
                std::get<write::NormalFormula>(form.kind).spill = package::a1_cell_text(row, col);
                // The edit points at its value, so the new form needs an owner that outlives it. A
                // deque's emplace_back leaves earlier elements where they are, and the pointers
                // set for previous cells stay valid; a vector could move them.
                edit.value = &formed.emplace_back(write::cell::BoxedFormula(std::move(form)));
                any = true;
            }
        }
    }
    return any;
}

}  // namespace belvo::edit

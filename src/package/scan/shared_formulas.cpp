// Shared-formula texts kept once per group (see shared_formulas.hpp).
#include "package/scan/shared_formulas.hpp"

#include "package/formula/translate.hpp"

namespace belvo::package {

void SharedFormulaTexts::set_master(std::uint32_t group, std::string text, std::uint32_t row,
                                    std::uint32_t col) {
    masters_.insert_or_assign(group, Master{std::move(text), row, col});
}

const SharedFormulaTexts::Master* SharedFormulaTexts::master(std::uint32_t group) const {
    const auto it = masters_.find(group);
    return it == masters_.end() ? nullptr : &it->second;
}

bool SharedFormulaTexts::append_member_text(std::string& out, std::uint32_t group,
                                            std::uint32_t row, std::uint32_t col) const {
    const Master* m = master(group);
    if (m == nullptr) return false;
    std::string_view text = m->text;
    if (text.starts_with('=')) {
        out.push_back('=');
        text.remove_prefix(1);
    }
    // Rows and columns are within the grid, so the distances fit in 32 bits.
    translate_formula_into(out, text, std::int64_t{row} - m->row, std::int64_t{col} - m->col);
    return true;
}

std::optional<std::string> SharedFormulaTexts::member_text(std::uint32_t group, std::uint32_t row,
                                                           std::uint32_t col) const {
    std::string out;
    if (!append_member_text(out, group, row, col)) return std::nullopt;
    return out;
}

}  // namespace belvo::package

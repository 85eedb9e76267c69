// A sheet's visibility and its texts and codes in the formats.
#include "package/vocab/sheet_state.hpp"

#include "package/vocab/text_table.hpp"

namespace belvo::package {

namespace {
constexpr TextTable<SheetState, 3> kStates{{
    {SheetState::Visible, "visible"},
    {SheetState::Hidden, "hidden"},
    {SheetState::VeryHidden, "veryHidden"},
}};
}  // namespace

std::string_view sheet_state_text(SheetState state) {
    return text_of(kStates, state);
}

std::optional<SheetState> sheet_state_from_text(std::string_view text) {
    return value_of(kStates, text);
}

std::optional<SheetState> sheet_state_from_code(std::uint32_t code) {
    if (code > 2) return std::nullopt;
    return static_cast<SheetState>(code);
}

}  // namespace belvo::package

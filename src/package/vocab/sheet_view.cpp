// The texts of a pane's names and states, and the active pane of a frozen split.
#include "package/vocab/sheet_view.hpp"

#include "package/vocab/text_table.hpp"

namespace belvo::package {

namespace {
constexpr TextTable<PaneName, 4> kPaneNames{{
    {PaneName::BottomRight, "bottomRight"},
    {PaneName::TopRight, "topRight"},
    {PaneName::BottomLeft, "bottomLeft"},
    {PaneName::TopLeft, "topLeft"},
}};
constexpr TextTable<PaneState, 3> kPaneStates{{
    {PaneState::Split, "split"},
    {PaneState::Frozen, "frozen"},
    {PaneState::FrozenSplit, "frozenSplit"},
}};
}  // namespace

std::string_view pane_name_text(PaneName pane) {
    return text_of(kPaneNames, pane);
}
std::optional<PaneName> pane_name_from_text(std::string_view text) {
    return value_of(kPaneNames, text);
}
std::string_view pane_state_text(PaneState state) {
    return text_of(kPaneStates, state);
}
std::optional<PaneState> pane_state_from_text(std::string_view text) {
    return value_of(kPaneStates, text);
}

PaneName frozen_active_pane(bool split_columns, bool split_rows) {
    if (split_columns && split_rows) return PaneName::BottomRight;
    return split_columns ? PaneName::TopRight : PaneName::BottomLeft;
}

}  // namespace belvo::package

// The sheet layout a worksheet carries ahead of its cell data: sheet properties, format
// defaults, column definitions and the first sheet view. It is read from the head (the
// worksheet's children before <sheetData>), so its cost never grows with the number of rows;
// each section is the first child of its name, and whatever is not found is left unset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/scan/a1.hpp"
#include "package/vocab/dimensions.hpp"
#include "package/vocab/sheet_format.hpp"
#include "package/vocab/sheet_view.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

using package::SheetFormat;

struct SheetProperties {
    std::optional<std::string> code_name;
    // The rgb text as written, else "theme:N", else "indexed:N".
    std::optional<std::string> tab_color;
    std::optional<bool> fit_to_page;  // pageSetUpPr inside sheetPr
};

struct SheetLayout {
    SheetProperties properties;
    std::optional<SheetFormat> sheet_format;                  // no <sheetFormatPr
    std::vector<package::ColumnDimension> column_dimensions;  // document order
    std::optional<package::SheetView> sheet_view;             // no <sheetViews>
};

// `head` holds the worksheet's children before <sheetData>. Never fails. A pane without
// a known `activePane` is reported as bottomRight, a pane without a known `state` as split.
SheetLayout parse_sheet_layout(const ChildList& head);

// Only the sheet properties of `parse_sheet_layout`: what the page setup takes from the head.
SheetProperties parse_sheet_properties(const ChildList& head);

// The cell a frozen pane scrolls from: the pane's top-left cell when its state is frozen or
// frozenSplit; the split sizes are never turned into a cell.
std::optional<CellCoord> frozen_top_left(const package::SheetView& view);

}  // namespace belvo::turbo

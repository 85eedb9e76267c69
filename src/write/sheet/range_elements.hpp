// The worksheet elements that attach settings to ranges of cells: the auto filter, the
// merged cells and the hyperlinks. The worksheet emitter calls them in schema order.
#pragma once

#include <span>
#include <string>

#include "base/grid.hpp"
#include "package/structural/sheet_links.hpp"
#include "package/vocab/auto_filter.hpp"

namespace belvo::write {

void write_auto_filter(std::string& out, const package::AutoFilter& filter);
// Nothing for no merges.
void write_merge_cells(std::string& out, std::span<const CellRange> merges);
// Nothing for no links. A link's target k is the sheet's relationship rId(k + 1): the
// hyperlink targets are the first relationships of a sheet.
void write_hyperlinks(std::string& out, const package::SheetHyperlinks& hyperlinks);

}  // namespace belvo::write

// A worksheet's print layout: page setup, margins, print options, header and footer, each
// read from the first child of its name in the tail (the worksheet's children after the cell
// data). The print settings a custom view holds inside <customSheetViews> are no child of the
// worksheet, so they are never taken for the sheet's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/vocab/page_setup.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

using package::HeaderFooter;
using package::PageMargins;
using package::PageSetup;
using package::PrintOptions;

// No result when the element is missing or its start tag has no '>'. Never fail.
std::optional<PageSetup> parse_page_setup(const ChildList& tail);
std::optional<PageMargins> parse_page_margins(const ChildList& tail);
std::optional<PrintOptions> parse_print_options(const ChildList& tail);
std::optional<HeaderFooter> parse_header_footer(const ChildList& tail);

}  // namespace belvo::turbo

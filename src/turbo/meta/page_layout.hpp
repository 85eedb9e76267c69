// A worksheet's print layout: page setup, margins, print options, header and footer, each
// read from the first start tag of its element in the tail (the part after the cell data).
// Custom sheet views carry print settings of their own ahead of the sheet's, so the readers
// are given the sheet's own tail, with the <customSheetViews> element cut out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace belvo::turbo {

struct PageSetup {
    std::optional<std::string> orientation;
    std::optional<std::uint32_t> paper_size;
    std::optional<std::uint32_t> scale;
    std::optional<std::uint32_t> fit_to_width;
    std::optional<std::uint32_t> fit_to_height;
    // Never read from <pageSetup>: the load takes it from the sheet properties.
    std::optional<bool> fit_to_page;
    std::optional<std::uint32_t> first_page_number;
    std::optional<std::string> page_order;
    std::optional<bool> black_and_white;
    std::optional<bool> draft;
};

// Inches; the defaults stand in for a missing or unparsable attribute and a missing element.
struct PageMargins {
    double left = 0.75;
    double right = 0.75;
    double top = 1.0;
    double bottom = 1.0;
    double header = 0.5;
    double footer = 0.5;
};

struct PrintOptions {
    std::optional<bool> horizontal_centered;
    std::optional<bool> vertical_centered;
    std::optional<bool> headings;
    std::optional<bool> grid_lines;
    std::optional<bool> grid_lines_set;
};

// The texts are decoded and keep their formatting codes (&C, &P, ...).
struct HeaderFooter {
    std::optional<bool> different_odd_even;
    std::optional<bool> different_first;
    std::optional<bool> scale_with_doc;
    std::optional<bool> align_with_margins;
    std::optional<std::string> odd_header;
    std::optional<std::string> odd_footer;
    std::optional<std::string> even_header;
    std::optional<std::string> even_footer;
    std::optional<std::string> first_header;
    std::optional<std::string> first_footer;
};

// No result when the element is missing, its name runs on (<pageSetupX), or its start tag
// has no '>'. Never fail.
std::optional<PageSetup> parse_page_setup(std::string_view tail);
std::optional<PageMargins> parse_page_margins(std::string_view tail);
std::optional<PrintOptions> parse_print_options(std::string_view tail);
std::optional<HeaderFooter> parse_header_footer(std::string_view tail);

// `tail` without its <customSheetViews> elements: the tail itself when it has none, else a
// copy in `storage`. An element without its close tag takes the rest of the tail with it.
std::string_view sheet_own_tail(std::string_view tail, std::string& storage);

}  // namespace belvo::turbo

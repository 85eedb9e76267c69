// What every sheet-level feature step reads: the archive, the selected sheet's part and its
// two regions. The steps read the head or the tail only, never the <sheetData> body, so a
// sheet of millions of cells costs them nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "turbo/meta/attrs.hpp"
#include "turbo/mod/features.hpp"

namespace belvo::turbo {

struct StyleTable;

struct SheetContext {
    std::string_view package;    // the whole archive
    std::string_view part_name;  // the sheet's part path ("xl/worksheets/sheet1.xml")
    std::uint32_t sheet_index = 0;
    Features features;
    SheetKind kind = SheetKind::Worksheet;
    // A worksheet's children before <sheetData> (from past the root's start tag) and from its
    // close tag on, each walked once for every step that reads it; both empty for a
    // chartsheet, whose own part is never read.
    ChildList head;
    ChildList tail;
    const StyleTable* styles = nullptr;  // styles or cond_format requested
};

}  // namespace belvo::turbo

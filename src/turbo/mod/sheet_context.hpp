// What every sheet-level feature step reads: the archive, the selected sheet's part and its
// two regions. The steps read the head or the tail only, never the <sheetData> body, so a
// sheet of millions of cells costs them nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "turbo/meta/attrs.hpp"
#include "turbo/mod/features.hpp"

namespace belvo::turbo {

struct StyleTable;

// The children of a region (a ChildList), walked on the first read and kept for every later
// one: a load whose steps never read the region, like a values-only load, never walks it.
// The steps run one after another, so the first read needs no lock.
class LazyChildList {
  public:
    LazyChildList() = default;
    explicit LazyChildList(std::string_view in) : in_(in) {}

    const ChildList& operator*() const {
        if (!list_) list_.emplace(in_);
        return *list_;
    }
    const ChildList* operator->() const { return &**this; }

  private:
    std::string_view in_;
    mutable std::optional<ChildList> list_;
};

struct SheetContext {
    std::string_view package;    // the whole archive
    std::string_view part_name;  // the sheet's part path ("xl/worksheets/sheet1.xml")
    std::uint32_t sheet_index = 0;
    Features features;
    SheetKind kind = SheetKind::Worksheet;
    // A worksheet's children before <sheetData> (from past the root's start tag) and from its
    // close tag on, each walked once on the first read of a step that reads it; both empty for
    // a chartsheet, whose own part is never read.
    LazyChildList head;
    LazyChildList tail;
    const StyleTable* styles = nullptr;  // styles or cond_format requested
};

}  // namespace belvo::turbo

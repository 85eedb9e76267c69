// The one lookup of defined names: one name under full Unicode case folding and without the
// "_xlnm." prefix, a sheet's own before the workbook's, the first of a name defined twice in one
// scope; and the store, which resolves the names a recalculation reads through it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "calc/defined_names.hpp"
#include "calc/store/sheet_store.hpp"

namespace belvo::calc {
namespace {

using Scope = DefinedNames::Scope;

std::vector<package::WorkbookDefinedName> names() {
    const auto name = [](std::string n, std::string value, Scope scope) {
        package::WorkbookDefinedName d;
        d.name = std::move(n);
        d.value = std::move(value);
        d.scope = scope;
        return d;
    };
    return {
        name("ÄRGER", "S!$A$1:$A$2", std::nullopt),  // 0
        name("Dup", "S!$A$3", std::nullopt),         // 1
        name("DUP", "S!$A$4", std::nullopt),         // 2: a repeat of 1
        name("Dup", "$B$1", 0),                      // 3: S's own
        name("dup", "$B$2", 0),                      // 4: a repeat of 3
        name("_xlnm.Print_Area", "T!$A$1:$C$3", 1),  // 5
        name("Print_Area", "T!$A$1", 1),             // 6: a repeat of 5
        name("Straße", "S!$C$1", std::nullopt),      // 7
        name("", "S!$C$2", std::nullopt),            // 8: no name
        name("Dup", "S!$A$5", 1),                    // 9: T's own
    };
}

TEST(CalcDefinedNames, OneNameUnderUnicodeFoldingTheFirstOfEachScopeCounting) {
    const auto defined = names();
    const DefinedNames lookup(defined);
    struct Find {
        const char* name;
        Scope scope;
        std::optional<std::size_t> want;
    };
    const Find finds[] = {
        {"ärger", std::nullopt, 0},
        {"ÄrGeR", std::nullopt, 0},
        {"ärger", 0, std::nullopt},
        {"dUp", std::nullopt, 1},
        {"dup", 0, 3},
        {"DUP", 1, 9},
        {"Dup", 2, std::nullopt},
        {"print_area", 1, 5},
        {"_xlnm.PRINT_AREA", 1, 5},
        {"STRASSE", std::nullopt, 7},
        {"", std::nullopt, std::nullopt},
        {"Nowhere", std::nullopt, std::nullopt},
    };
    for (const Find& f : finds)
        EXPECT_EQ(lookup.find(f.name, f.scope), f.want) << f.name;
    // A bare name: the sheet's own, else the workbook's.
    EXPECT_EQ(lookup.resolve("DUP", 0), 3u);
    EXPECT_EQ(lookup.resolve("dup", 1), 9u);
    EXPECT_EQ(lookup.resolve("dup", 2), 1u);
    EXPECT_EQ(lookup.resolve("ärger", 1), 0u);
    EXPECT_EQ(lookup.resolve("Print_Area", 0), std::nullopt);
    EXPECT_EQ(lookup.every("dup"), (std::vector<std::size_t>{1, 3, 9}));
    EXPECT_EQ(lookup.every("Nowhere"), std::vector<std::size_t>{});
    EXPECT_EQ(lookup.repeats(), (std::vector<std::size_t>{2, 4, 6}));
}

TEST(CalcDefinedNames, TheStoreResolvesANameAsTheLookupFindsIt) {
    write::WorkbookSpec spec;
    spec.sheets.push_back(write::new_sheet_spec("S"));
    spec.sheets.push_back(write::new_sheet_spec("T"));
    spec.defined_names = names();
    const SheetStore store(spec);
    // The sheet and the corners (0-based rows and columns) a name stands for.
    using Place =
        std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
    const auto place = [&](const SheetStore& in, const char* name, std::uint32_t sheet,
                           std::optional<std::string_view> scope) -> std::optional<Place> {
        const auto found = in.resolve_name(name, sheet, scope);
        if (!found) return std::nullopt;
        const AreaBox box = area_box(found->area);
        return Place{found->sheet, box.top, box.left, box.top + box.height - 1,
                     box.left + box.width - 1};
    };
    struct Case {
        const char* name;
        std::uint32_t sheet;
        std::optional<std::string_view> scope;
        std::optional<Place> want;
    };
    const Case cases[] = {
        {"ärger", 1, std::nullopt, Place{0, 0, 0, 1, 0}},
        // The first definition of each scope, not the last: S's own B1, T's own S!A5.
        {"DUP", 0, std::nullopt, Place{0, 0, 1, 0, 1}},
        {"dup", 1, std::nullopt, Place{0, 4, 0, 4, 0}},
        {"dup", 0, "T", Place{0, 4, 0, 4, 0}},
        {"Dup", 1, "S", Place{0, 0, 1, 0, 1}},
        {"straße", 0, "T", std::nullopt},
        {"STRASSE", 1, std::nullopt, Place{0, 0, 2, 0, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(place(store, c.name, c.sheet, c.scope), c.want) << c.name;
    // Without T's own Dup, T reads the workbook's first: S!$A$3.
    spec.defined_names.pop_back();
    const SheetStore workbook_dup(spec);
    EXPECT_EQ(place(workbook_dup, "dup", 1, std::nullopt), (Place{0, 2, 0, 2, 0}));
}

}  // namespace
}  // namespace belvo::calc

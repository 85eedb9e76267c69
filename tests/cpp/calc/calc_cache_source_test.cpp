// A pivot cache's source, resolved once for what it spans and for what it may read: a `ref` on
// its `sheet`, or a name (the source sheet's own before the workbook's) or a table. Where the
// application builds no pivot table (an area on no sheet, a `ref` naming its own sheet), both
// answers are empty, so an edit neither moves the cache's fields nor marks it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/defined_names.hpp"
#include "calc/name_reach.hpp"
#include "package/structural/pivots.hpp"
#include "package/structural/workbook.hpp"

namespace belvo::calc {
namespace {

using Range = CellReach::Range;

constexpr CellRange kSales{0, 0, 8, 3};  // the table Sales on Data, A1:D9

// Sheets Data and Other, the defined names `names` (definedName elements), the table Sales.
class Book {
  public:
    explicit Book(std::string_view names)
        : names_(package::read_workbook_sheets(
              "<workbook><sheets><sheet name=\"Data\" sheetId=\"1\"/><sheet name=\"Other\" "
              "sheetId=\"2\"/></sheets><definedNames>" +
              std::string(names) + "</definedNames></workbook>")),
          reach_(
              {"Data", "Other"}, [this] { return &names_; },
              [](std::string_view name) -> std::optional<Range> {
                  if (name == "Sales" || name == "sales") return Range{0, kSales};
                  return std::nullopt;
              }) {}

    WorkbookReach& reach() { return reach_; }

  private:
    WorkbookNames names_;
    WorkbookReach reach_;
};

package::CacheSource source(std::string_view inner, std::string_view type = "worksheet") {
    return package::read_cache_source("<pivotCacheDefinition><cacheSource type=\"" +
                                      std::string(type) + "\">" + std::string(inner) +
                                      "</cacheSource></pivotCacheDefinition>");
}

// Ranges as pairs, which compare and print.
using Placed = std::pair<std::optional<std::size_t>, CellRange>;
std::optional<Placed> placed(const std::optional<Range>& r) {
    if (!r) return std::nullopt;
    return Placed{r->sheet, r->cells};
}
std::vector<Placed> placed(const CellReach& cells) {
    std::vector<Placed> out;
    for (const Range& r : cells.ranges)
        out.emplace_back(r.sheet, r.cells);
    return out;
}

TEST(CacheSource, ItsAreaIsWhatItReadsAndNoneOnNoSheet) {
    constexpr CellRange kA1D9{0, 0, 8, 3};
    constexpr CellRange kA1B2{0, 0, 1, 1};
    const std::string kWorkbookSrc = "<definedName name=\"Src\">Data!$A$1:$D$9</definedName>";
    struct Case {
        const char* name;
        std::string names;
        package::CacheSource source;
        std::optional<Range> area;
    };
    const Case cases[] = {
        {"a ref on its sheet", "", source("<worksheetSource ref=\"A1:D9\" sheet=\"Data\"/>"),
         Range{0, kA1D9}},
        {"a quoted sheet in another case", "",
         source("<worksheetSource ref=\"$A$1:$B$2\" sheet=\"'other'\"/>"), Range{1, kA1B2}},
        {"a name", kWorkbookSrc, source("<worksheetSource name=\"src\"/>"), Range{0, kA1D9}},
        // The source sheet's own name before the workbook's.
        {"a sheet's own name",
         kWorkbookSrc + "<definedName name=\"Src\" localSheetId=\"1\">Other!$A$1:$B$2"
                        "</definedName>",
         source("<worksheetSource name=\"Src\" sheet=\"Other\"/>"), Range{1, kA1B2}},
        {"a table", "", source("<worksheetSource name=\"Sales\"/>"), Range{0, kSales}},
        {"a name of a whole table", "<definedName name=\"Src\">Sales[#All]</definedName>",
         source("<worksheetSource name=\"Src\"/>"), Range{0, kSales}},
        // The application builds no pivot table on these.
        {"a ref on no sheet", "", source("<worksheetSource ref=\"A1:D9\"/>"), std::nullopt},
        {"a ref naming its sheet", "", source("<worksheetSource ref=\"Data!A1:D9\"/>"),
         std::nullopt},
        {"a ref naming another sheet", "",
         source("<worksheetSource ref=\"Other!A1:D9\" sheet=\"Data\"/>"), std::nullopt},
        {"a ref on a missing sheet", "", source("<worksheetSource ref=\"A1:D9\" sheet=\"Gone\"/>"),
         std::nullopt},
        {"a name of an area on no sheet", "<definedName name=\"Src\">$A$1:$D$9</definedName>",
         source("<worksheetSource name=\"Src\" sheet=\"Data\"/>"), std::nullopt},
        {"a sheet's own name of an area on no sheet",
         "<definedName name=\"Src\" localSheetId=\"0\">$A$1:$D$9</definedName>",
         source("<worksheetSource name=\"Src\" sheet=\"Data\"/>"), std::nullopt},
        {"a name naming nothing", "", source("<worksheetSource name=\"Nope\"/>"), std::nullopt},
        {"another workbook", kWorkbookSrc,
         source("<worksheetSource name=\"Src\" r:id=\"rId1\"/>"), std::nullopt},
        {"another workbook's name", "<definedName name=\"Src\">[1]Data!$A$1:$D$9</definedName>",
         source("<worksheetSource name=\"Src\"/>"), std::nullopt},
        {"no worksheet", kWorkbookSrc, source("<worksheetSource name=\"Src\"/>", "external"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        Book book(c.names);
        EXPECT_EQ(placed(book.reach().source_area(c.source)), placed(c.area)) << c.name;
        const CellReach cells = book.reach().source_cells(c.source);
        EXPECT_FALSE(cells.everywhere) << c.name;
        EXPECT_EQ(placed(cells),
                  c.area ? std::vector<Placed>{*placed(c.area)} : std::vector<Placed>{})
            << c.name;
    }
}

// A name whose formula computes its range spans no one area, but reads what the formula may.
TEST(CacheSource, AComputedNameReadsWhatItsFormulaMay) {
    constexpr std::uint32_t kEnd = kMaxRows - 1;
    Book book(
        "<definedName name=\"Src\">OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),4)</definedName>"
        "<definedName name=\"Chain\">Src</definedName>");
    for (const char* name : {"Src", "Chain"}) {
        const package::CacheSource src =
            source("<worksheetSource name=\"" + std::string(name) + "\"/>");
        EXPECT_FALSE(book.reach().source_area(src)) << name;
        EXPECT_EQ(placed(book.reach().source_cells(src)),
                  (std::vector<Placed>{
                      {0, {0, 0, 0, 0}}, {0, {0, 0, kEnd, 0}}, {0, {0, 0, kEnd, 3}}}))
            << name;
    }
}

}  // namespace
}  // namespace belvo::calc

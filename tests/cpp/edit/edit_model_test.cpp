// The edit model: opening a package for editing, the lock a fault poisons, and reads of a
// sheet through its overlay.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "base/internal_error.hpp"
#include "edit/overlay/locked_model.hpp"
#include "edit/overlay/sheet_reads.hpp"
#include "edit/save/save.hpp"
#include "support/axis_edits.hpp"
#include "support/zip_builder.hpp"

using namespace belvo;

namespace {

std::string workbook_package(std::string_view workbook_pr = "") {
    test::ZipBuilder zip;
    zip.add_stored("xl/workbook.xml",
                   "<workbook>" + std::string(workbook_pr) +
                       "<sheets><sheet name=\"S\" r:id=\"rId1\"/><sheet name=\"Gone\" "
                       "r:id=\"rId2\"/></sheets></workbook>");
    zip.add_stored("xl/_rels/workbook.xml.rels",
                   "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                   "<Relationship Id=\"rId2\" Target=\"worksheets/sheet9.xml\"/></Relationships>");
    zip.add_deflated("xl/worksheets/sheet1.xml",
                     "<worksheet><sheetData><row r=\"2\"><c r=\"B2\"><v>3</v></c><c r=\"C2\" "
                     "t=\"s\"><v>0</v></c></row><row r=\"2\"><c r=\"B2\"><v>9</v></c></row>"
                     "</sheetData></worksheet>");
    zip.add_stored("xl/sharedStrings.xml", "<sst><si><t>shared</t></si></sst>");
    return zip.build();
}

edit::EditModel open(std::string bytes) {
    auto model = edit::open_edit_model(std::make_shared<const std::string>(std::move(bytes)));
    EXPECT_TRUE(model.has_value());
    return std::move(*model);
}

}  // namespace

TEST(EditModel, OpensSheetsAndTheDateSystem) {
    const edit::EditModel model = open(workbook_package());
    EXPECT_FALSE(model.date1904);
    EXPECT_EQ(*edit::sheet_part(model, "S"), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(edit::sheet_part(model, "s"), nullptr);
    EXPECT_TRUE(open(workbook_package("<workbookPr date1904=\"true\"/>")).date1904);
    auto bad = edit::open_edit_model(std::make_shared<const std::string>("not a zip"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, package::PackageError::Kind::Format);
}

TEST(EditModel, ReadsSeeTheOverlayThenTheFirstStoredCell) {
    edit::EditModel model = open(workbook_package("<workbookPr date1904=\"1\"/>"));
    auto stored = edit::scan_stored_sheet(edit::scan_input(model, "S"));
    ASSERT_TRUE(stored && *stored);
    edit::set_overlay_cell(model, "S", {2, 0}, write::cell::DateSerial{1462.5});
    const auto cells = edit::read_cells(model, "S", &**stored, CellRange{1, 0, 2, 2});
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<write::cell::Empty>(cells[0]));
    EXPECT_EQ(std::get<write::cell::Number>(cells[1]).value, 3.0);  // the first row 2 counts
    EXPECT_EQ(std::get<write::cell::Text>(cells[2]).text, "shared");
    EXPECT_EQ(std::get<write::cell::DateSerial>(cells[3]).serial, 0.5);  // in the 1904 system
    // A sheet whose part the package lacks, and one the workbook does not name, read empty.
    auto gone = edit::scan_stored_sheet(edit::scan_input(model, "Gone"));
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
    EXPECT_FALSE(*edit::scan_stored_sheet(edit::scan_input(model, "Nope")));
}

TEST(EditModel, AReadCountsTheTextItsValuesHold) {
    edit::EditModel model = open(workbook_package());
    auto scanned = edit::scan_stored_sheet(edit::scan_input(model, "S"));
    ASSERT_TRUE(scanned && *scanned);
    const edit::StoredSheet& stored = **scanned;
    EXPECT_EQ(stored.largest_text(), 6u);  // "shared"
    EXPECT_EQ(stored.total_text(), 6u);
    edit::set_overlay_cell(model, "S", {2, 1}, write::cell::Text{"queued text"});
    write::cell::Formula formula;
    formula.text = "B2*2";
    edit::set_overlay_cell(model, "S", {0, 0}, write::cell::BoxedFormula{std::move(formula)});
    EXPECT_EQ(model.sheets.at("S").largest_text, 11u);
    EXPECT_EQ(model.sheets.at("S").total_text, 11u + 5);
    // A value set again counts once.
    edit::set_overlay_cell(model, "S", {2, 1}, write::cell::Text{"queued text"});
    EXPECT_EQ(model.sheets.at("S").total_text, 11u + 5);

    // A pointer a cell, and the bytes of its text: a formula's with its `=`.
    const CellRange b2_c3{1, 1, 2, 2};
    EXPECT_EQ(edit::read_bytes(model, "S", &stored, b2_c3), 4 * 8 + 6 + 11);
    EXPECT_EQ(edit::read_bytes(model, "S", &stored, CellRange{0, 0, 0, 0}), 8 + 5);
    // The count stops once past its limit: B2, then C2 takes it past.
    EXPECT_EQ(edit::read_bytes(model, "S", &stored, b2_c3, 10), 8 + 8 + 6);
    EXPECT_TRUE(edit::check_read_bytes(model, "S", &stored, b2_c3));

    // After a row insert above them, the stored cells are read one row down.
    edit::push_axis_edit(model, "S", edit::AxisEdit{false, 0, 1});
    EXPECT_EQ(edit::read_bytes(model, "S", &stored, CellRange{2, 1, 2, 2}), 2 * 8 + 6);
    EXPECT_EQ(edit::read_bytes(model, "S", &stored, CellRange{3, 1, 3, 1}), 8 + 11);
    // The queued formula moved with the insert and is no longer than its text.
    EXPECT_EQ(model.sheets.at("S").largest_text, 11u);
    EXPECT_EQ(edit::read_bytes(model, "S", &stored, CellRange{1, 0, 1, 0}), 8 + 5);

    // Past the limit by the cell count alone, before anything is visited.
    const auto refused = edit::check_read_bytes(model, "S", &stored, CellRange{0, 0, 1048575, 200});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "cannot read A1:GS1048576: its 210763776 cells would take more than 1.0 GiB; read "
              "it in smaller ranges");
}

TEST(EditModel, AFaultUnderTheLockPoisonsIt) {
    edit::LockedModel locked(open(workbook_package()));
    EXPECT_EQ(locked.with([](edit::EditModel& m) { return m.sheets.size(); }), 0u);
    EXPECT_THROW((void)locked.with([](edit::EditModel&) -> int { internal_failure("broken"); }),
                 InternalError);
    const auto after = locked.with([](edit::EditModel&) { return 1; });
    EXPECT_FALSE(after.has_value());
}

TEST(EditModel, EditsOfASheetTheWorkbookLacksAreRefused) {
    edit::EditModel model = open(workbook_package());
    edit::set_overlay_cell(model, "Nope", {0, 0}, write::cell::Number{1});
    auto saved = edit::save_to_bytes(model);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, package::PackageError::Kind::Refused);
    EXPECT_EQ(saved.error().message,
              "cannot save cell edits in sheet 'Nope': the workbook has no such sheet");
}

// A cell as one queued edit leaves it, followed to where the save writes it: through the
// sheet's later inserts, deletes and moves (another sheet's edits move nothing of it).
TEST(EditModel, ACellFollowsItsSheetsLaterEdits) {
    edit::EditModel model = open(workbook_package());
    edit::push_axis_edit(model, "S", test::insert_cols(2));         // 0
    edit::push_axis_edit(model, "Gone", test::insert_cols(1, 5));   // 1
    edit::push_range_move(model, "S", {{0, 1, 0, 1}, 0, 2}, false);  // 2: B1 to D1
    edit::push_axis_edit(model, "S", test::delete_cols(6));         // 3
    struct Case {
        std::size_t after;
        edit::CellKey key;
        std::optional<edit::CellKey> want;
    };
    const Case cases[] = {
        {0, {0, 1}, edit::CellKey{0, 3}},  // carried by the move
        {0, {1, 1}, edit::CellKey{1, 1}},  // beside the move's source
        {0, {0, 6}, edit::CellKey{0, 5}},  // left by the delete
        {0, {0, 5}, std::nullopt},         // deleted
        {2, {0, 1}, edit::CellKey{0, 1}},  // the move before it
        {3, {0, 5}, edit::CellKey{0, 5}},  // no edit after the last
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edit::saved_key(model, "S", c.after, c.key), c.want)
            << c.after << ": " << c.key.row << "," << c.key.col;
    }
}

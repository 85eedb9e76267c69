// The span sink of the general walk: rows and cells numbered as the format numbers them, each
// with offsets that cut the part exactly at its element, on both the short-shape and the
// general road, and the faults that stop a rewrite.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/scan/sheet_spans.hpp"

using namespace belvo::package;

namespace {

// Each event as text, the spans cut out of the part.
struct Recorder {
    // A view, not a copy: the string being walked must outlive the recorder, while the events are
    // strings of their own and may be kept after it.
    std::string_view part;
    std::vector<std::string> events;

    // `to` is one past the last byte, so a span's length is `to - from`. An offset off by one byte
    // shows up as a wrong character in the event text.
    std::string cut(std::size_t from, std::size_t to) const {
        return std::string(part.substr(from, to - from));
    }
    bool row(const RowSpan& r) {
        events.push_back("row " + std::to_string(r.row) + " " + cut(r.lt, r.tag_end));
        return true;
    }
    bool cell(const CellSpan& c) {
        // Row and column are both written counting from 1, so the cell A2 reads as "2:1".
        std::string e = "cell " + std::to_string(c.row) + ":" + std::to_string(c.col) + " " +
                        cut(c.lt, c.end);
        // The value is held without its quotes: s="3" and s='5' give " s=3" and " s=5", and a cell
        // without the attribute adds nothing.
        if (c.s) e += " s=" + std::string(*c.s);
        if (c.has_formula) e += " f=" + std::string(c.formula_head().text);
        // A self-closing cell ends where its start tag ends, so it gets no "tag=" part, as `<c/>`
        // shows below.
        if (c.end != c.tag_end) e += " tag=" + cut(c.lt, c.tag_end);
        events.push_back(e);
        return true;
    }
    // Called for a written close tag alone: the self-closing row 7 below is followed directly by
    // row 9, with no close event between them.
    bool row_close(std::size_t lt, std::size_t end) {
        events.push_back("close " + cut(lt, end));
        return true;
    }
};

std::vector<std::string> walk(std::string_view part, SpanWalkEnd* end = nullptr) {
    Recorder rec{part, {}};
    const SpanWalkEnd e = walk_sheet_spans(part, rec);
    if (end) *end = e;
    return rec.events;
}

}  // namespace

// A row or cell without `r` is one past the one before it: `<row>` after row 2 is 3, and `<c/>`
// after C2 is column 4. Written numbers may carry spaces or a plus sign, column letters may be
// lower case, and the '>' inside q="a>b" must not end the tag.
TEST(SheetSpans, CutsRowsAndCellsExactlyOnEveryShape) {
    const std::string part =
        "<worksheet><dimension ref=\"A1\"/><sheetData>"
        "<row r=\"2\" spans=\"1:3\"><c r=\"A2\" s=\"3\"><v>1</v></c>"
        "<c r=\"B2\" t=\"inlineStr\"><is><t>x</t></is></c>"
        "<c s='5' r=\"C2\" q=\"a>b\"><f>A2+1</f><v>2</v></c><c/></row>"
        "<row><c r=\"b3\"/></row>"
        "<x:row r=\" 7 \"/>"
        "<row r=\"+9\"><x:c r=\"A9\"><x:v>4</x:v></x:c></row >"
        "</sheetData></worksheet>";
    SpanWalkEnd end;
    const std::vector<std::string> want = {
        "row 2 <row r=\"2\" spans=\"1:3\">",
        "cell 2:1 <c r=\"A2\" s=\"3\"><v>1</v></c> s=3 tag=<c r=\"A2\" s=\"3\">",
        "cell 2:2 <c r=\"B2\" t=\"inlineStr\"><is><t>x</t></is></c> tag=<c r=\"B2\" "
        "t=\"inlineStr\">",
        "cell 2:3 <c s='5' r=\"C2\" q=\"a>b\"><f>A2+1</f><v>2</v></c> s=5 f=A2+1 tag=<c s='5' "
        "r=\"C2\" q=\"a>b\">",
        "cell 2:4 <c/>",
        "close </row>",
        "row 3 <row>",
        "cell 3:2 <c r=\"b3\"/>",
        "close </row>",
        "row 7 <x:row r=\" 7 \"/>",
        "row 9 <row r=\"+9\">",
        "cell 9:1 <x:c r=\"A9\"><x:v>4</x:v></x:c> tag=<x:c r=\"A9\">",
        "close </row >",
    };
    EXPECT_EQ(walk(part, &end), want);
    EXPECT_EQ(end.end, WalkEnd::Closed);
    EXPECT_EQ(end.fault, SpanFault::None);
    // `close_lt` is the offset of the close tag's '<', and 12 is the length of "</sheetData>".
    EXPECT_EQ(part.substr(end.close_lt, 12), "</sheetData>");
    // `body` is the offset just past the start tag of the sheet data, here the first row's '<'.
    EXPECT_EQ(part.substr(end.body, 8), "<row r=\"");
}

TEST(SheetSpans, PartsWithoutRowsAndDamagedOnes) {
    struct Case {
        std::string part;
        WalkEnd end;
        SpanFault fault;
    };
    // The bounds are tried one past the last: row 1048577 after 1048576, and XFE, 24*676 + 6*26 +
    // 5 = 16385, after XFD. A reference lacking digits ("Ak") or letters ("12"), or naming another
    // row than its own, is a CellRef fault. Input cut inside an element is Truncated, but whole
    // rows without the close of the sheet data are Unfinished. A cell after `<row/>` is outside a
    // row, since that row is already over.
    const Case cases[] = {
        {"<worksheet/>", WalkEnd::Closed, SpanFault::None},
        {"<worksheet><sheetData/></worksheet>", WalkEnd::Closed, SpanFault::None},
        {"<worksheet><sheetData><row r=\"1\"></row></worksheet>", WalkEnd::Unfinished,
         SpanFault::None},
        {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v>", WalkEnd::Truncated,
         SpanFault::None},
        {"<worksheet><sheetData><row r=\"0\"/></sheetData>", WalkEnd::Stopped,
         SpanFault::RowNumber},
        {"<worksheet><sheetData><row r=\"1048577\"/></sheetData>", WalkEnd::Stopped,
         SpanFault::RowNumber},
        {"<worksheet><sheetData><row r=\"x\"/></sheetData>", WalkEnd::Stopped,
         SpanFault::RowNumber},
        {"<worksheet><sheetData><row><c r=\"XFE1\"/></row></sheetData>", WalkEnd::Stopped,
         SpanFault::CellRef},
        {"<worksheet><sheetData><row><c r=\"Ak\"/></row></sheetData>", WalkEnd::Stopped,
         SpanFault::CellRef},
        {"<worksheet><sheetData><row r=\"2\"><c r=\"B1\"/></row></sheetData>", WalkEnd::Stopped,
         SpanFault::CellRef},
        {"<worksheet><sheetData><row><c r=\"12\"><v>1</v></c></row></sheetData>",
         WalkEnd::Stopped, SpanFault::CellRef},
        {"<worksheet><sheetData", WalkEnd::Truncated, SpanFault::None},
        {"<worksheet><sheetData><c r=\"A1\"/></sheetData>", WalkEnd::Stopped,
         SpanFault::OutsideRow},
        {"<worksheet><sheetData><ro- r=\"1\"><c r=\"A1\"><f>1</f></c></row></sheetData>",
         WalkEnd::Stopped, SpanFault::OutsideRow},
        {"<worksheet><sheetData><row/><c r=\"A1\"><v>1</v></c></sheetData>", WalkEnd::Stopped,
         SpanFault::OutsideRow},
    };
    for (const Case& c : cases) {
        SpanWalkEnd end;
        (void)walk(c.part, &end);
        EXPECT_EQ(end.end, c.end) << c.part;
        EXPECT_EQ(end.fault, c.fault) << c.part;
    }
}

TEST(SheetSpans, PassedOverShortCellsStillCountColumns) {
    // Row 2 is of no interest: its short cells are passed over, yet the formula cell without
    // `r` after them is numbered from them; a passed-over `r` outside the grid still stops.
    struct Skipper : Recorder {
        bool wants = true;
        // This hides the base method and does not override it, so the walk must be given the
        // Skipper itself. The choice is made here because the row is announced before its cells.
        bool row(const RowSpan& r) {
            wants = r.row != 2;
            return Recorder::row(r);
        }
        // When this is false the walk makes no `cell` call for short cells, yet still hands over a
        // cell with a formula.
        bool wants_short_cells() const { return wants; }
    };
    const std::string part =
        "<sheetData><row r=\"1\"><c r=\"B1\"><v>1</v></c></row><row r=\"2\"><c r=\"C2\">"
        "<v>1</v></c><c r=\"D2\" s=\"1\"/><c><f>1</f></c></row></sheetData>";
    Skipper skipper{{part, {}}};
    (void)walk_sheet_spans(part, skipper);
    // C2 and D2 are columns 3 and 4 and leave no event, so the formula cell without `r` must come
    // out as 2:5.
    EXPECT_EQ(skipper.events,
              (std::vector<std::string>{"row 1 <row r=\"1\">",
                                        "cell 1:2 <c r=\"B1\"><v>1</v></c> tag=<c r=\"B1\">",
                                        "close </row>", "row 2 <row r=\"2\">",
                                        "cell 2:5 <c><f>1</f></c> f=1 tag=<c>", "close </row>"}));
    // XFE is column 16385, one past the grid, and it stands in the row whose short cells are
    // passed over.
    const std::string beyond = "<sheetData><row r=\"2\"><c r=\"XFE2\"><v>1</v></c></row></sheetData>";
    Skipper stopped{{beyond, {}}};
    EXPECT_EQ(walk_sheet_spans(beyond, stopped).fault, SpanFault::CellRef);
}

TEST(SheetSpans, APassedOverShortCellReadsAsAWantedOne) {
    // Most passed-over heads are `r` alone, read in one look; each head below must count its
    // column, or stop the walk, exactly as the same cell in a wanted row does.
    struct Case {
        std::string_view cell;
        // Empty where the walk stops at the cell under test and so never reaches the next one.
        std::optional<std::string_view> next;  // the cell after it, numbered from it
        SpanFault fault;
    };
    // "&#67;" is the letter C, so the first five heads all name column 3 and the next cell is
    // column 4. The rest stop the walk: a stray quote, a name without a value, a row other than 2,
    // and a column past XFD.
    const Case cases[] = {
        {"<c r=\"C2\"><v>1</v></c>", "cell 2:4", SpanFault::None},
        {"<c r=\"C2\"/>", "cell 2:4", SpanFault::None},
        {"<c r=\"C2\" s=\"1\"><v>1</v></c>", "cell 2:4", SpanFault::None},
        {"<c r=\"&#67;2\"><v>1</v></c>", "cell 2:4", SpanFault::None},
        {"<c r=\" C2\"><v>1</v></c>", "cell 2:4", SpanFault::None},
        {"<c r=\"C2\"\"><v>1</v></c>", std::nullopt, SpanFault::Malformed},
        {"<c r=\"C2\" x><v>1</v></c>", std::nullopt, SpanFault::Malformed},
        {"<c r=\"C3\"><v>1</v></c>", std::nullopt, SpanFault::CellRef},
        {"<c r=\"XFE2\"/>", std::nullopt, SpanFault::CellRef},
    };
    struct Skipper : Recorder {
        bool wants = true;
        bool row(const RowSpan& r) {
            // With `passing` false each row is wanted, so the same part is read on both roads and
            // must end with the same fault.
            wants = r.row != 2 || !passing;
            return Recorder::row(r);
        }
        bool wants_short_cells() const { return wants; }
        bool passing = true;
    };
    for (const Case& c : cases) {
        const std::string part = "<sheetData><row r=\"2\">" + std::string(c.cell) +
                                 "<c><f>1</f></c></row></sheetData>";
        for (const bool passing : {true, false}) {
            Skipper skipper{{part, {}}};
            skipper.passing = passing;
            const SpanWalkEnd end = walk_sheet_spans(part, skipper);
            EXPECT_EQ(end.fault, c.fault) << part << passing;
            if (!c.next) continue;
            // Guards the index below: with fewer than two events the unsigned `size() - 2` would
            // wrap round.
            ASSERT_GE(skipper.events.size(), 2u) << part;
            // The last event is the row's close, so the one before it is the formula cell on
            // either road, though a wanted row also records the cell under test. Only the start is
            // compared, as the event goes on with the cell's text.
            EXPECT_TRUE(skipper.events[skipper.events.size() - 2].starts_with(*c.next))
                << part << passing;
        }
    }
}

TEST(SheetSpans, CellColumnOfEveryWrittenShape) {
    // The plain shape is read apart from the others; both must say the same of their row.
    struct Case {
        std::string_view r;
        std::uint32_t row;
        // Counted from 1, and empty where the reference is refused for that row.
        std::optional<std::uint32_t> col;
    };
    // AA is 26 + 1 = 27. Leading zeros, spaces around the reference and a plus before the digits
    // are accepted. A0, A1048577 and A9999999 are given the very row they name, so they are
    // refused for lying outside the grid and not for a mismatch, as A2 in row 1 is.
    const Case cases[] = {
        {"A1", 1, 1},         {"b7", 7, 2},          {"XFD1048576", 1048576, 16384},
        {"AA10", 10, 27},     {" C3", 3, 3},         {"C3 ", 3, 3},
        {"C+3", 3, 3},        {"C03", 3, 3},         {"C00000003", 3, 3},
        {"A2", 1, {}},        {"A0", 0, {}},         {"XFE1", 1, {}},
        {"ABCD1", 1, {}},     {"A1048577", 1048577, {}}, {"A9999999", 9999999, {}},
        {"A", 1, {}},         {"1", 1, {}},          {"A1B", 1, {}},
        {"", 1, {}},          {"A-1", 1, {}},        {"$A1", 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(span_cell_column(c.r, c.row), c.col) << c.r;
}

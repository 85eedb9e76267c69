// The general walk of worksheet XML that every road's sheet scan is a sink of: what a sink is
// handed, how the strict and lenient policies end on damaged markup, and the row-number and
// cell-reference parsers the roads share with their own rules.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "package/scan/a1.hpp"
#include "package/scan/sheet_xml.hpp"

using namespace belvo::package;

namespace {

// The usual cell head is read without the general attribute walk, and must read as it does.
TEST(SheetCellHead, PlainHeadsReadAsTheAttributeWalkReadsThem) {
    const std::vector<std::string_view> tokens = {
        " r=\"A1\"",
        " s=\"3\"",
        " t=\"s\"",
        " r=\"\"",
        " t='n'",
        " cm=\"1\"",
        " x=\"a'b\"",
        "\tr=\"B2\"",
        " r = \"C3\"",
        "s=\"4\"",
        "xs=\"7\"",
        " /",
        "/",
        " ",
        " r=D4",
        " =\"5\"",
        " r=\"E5\"/",
        " t=\"&#115;\"",
        " r=\"A&#49;\"",
    };
    std::mt19937 rng(47);
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    int plain = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string attrs;
        for (int k = 0; k < n % 5; ++k)
            attrs += tokens[pick(rng)];
        CellHead fast;
        if (!read_plain_cell_head(attrs, fast)) continue;
        ++plain;
        const std::string tag = "<c" + attrs + ">";
        CellHead walked;
        std::string buffer;
        const auto end = read_cell_head(tag, 2, walked, buffer);
        ASSERT_TRUE(end) << tag;
        EXPECT_EQ(end->gt, tag.size() - 1) << tag;
        EXPECT_EQ(fast.r, walked.r) << tag;
        EXPECT_EQ(fast.t, walked.t) << tag;
        EXPECT_EQ(fast.s, walked.s) << tag;
        // Read from its place in the part, up to the tag's end, the head reads the same, with
        // a part going on after it or ending there.
        CellHead placed;
        const std::string part = tag + std::string(n % 2 ? 16 : 0, ' ');
        const auto placed_end = read_plain_cell_head(part, 2, placed);
        ASSERT_TRUE(placed_end) << tag;
        EXPECT_EQ(placed_end->gt, end->gt) << tag;
        EXPECT_EQ(placed_end->self_closing, end->self_closing) << tag;
        EXPECT_EQ(placed.r, walked.r) << tag;
        EXPECT_EQ(placed.t, walked.t) << tag;
        EXPECT_EQ(placed.s, walked.s) << tag;
    }
    EXPECT_GT(plain, 300);
}

// A value holding a reference reads as XML reads it; the plain reader leaves it to the walk.
TEST(SheetCellHead, ValuesReadAsXmlReadsThem) {
    const std::string tag = "<c r=\"B&#49;\" t=\"&#115;\" s=\"&#x33;\">";
    CellHead plain;
    EXPECT_FALSE(read_plain_cell_head(tag.substr(2, tag.size() - 3), plain));
    EXPECT_FALSE(read_plain_cell_head(tag, 2, plain));
    CellHead head;
    std::string buffer;
    ASSERT_TRUE(read_cell_head(tag, 2, head, buffer));
    EXPECT_EQ(head.r, "B1");
    EXPECT_EQ(head.t, "s");
    EXPECT_EQ(head.s, "3");
    CellHead written;
    ASSERT_TRUE(read_written_cell_head(tag, 2, written));
    EXPECT_EQ(written.t, "&#115;");
}

const char* end_name(WalkEnd end) {
    switch (end) {
        case WalkEnd::Closed:
            return "closed";
        case WalkEnd::Boundary:
            return "boundary";
        case WalkEnd::Stopped:
            return "stopped";
        case WalkEnd::Truncated:
            return "truncated";
        case WalkEnd::Unfinished:
            return "unfinished";
        case WalkEnd::UnclosedCell:
            return "unclosed cell";
        case WalkEnd::Malformed:
            return "malformed";
    }
    return "?";
}

std::string opt(const std::optional<std::string_view>& v) {
    return v ? std::string(*v) : "-";
}

// Records every event as text; takes short cells only when `take_short` is set.
struct Recorder {
    bool take_short = false;
    std::string out;

    bool row(const SheetRowTag& tag) {
        out += "row(" + opt(tag.r) + (tag.self_closing ? "/" : "") + ") ";
        return true;
    }
    bool row_end() {
        out += "/row ";
        return true;
    }
    bool cell(const SheetCellTag& c) {
        out += "c(" + opt(c.r) + "," + opt(c.t) + "," + opt(c.s);
        if (c.self_closing) out += ",/";
        if (c.has_value) out += ",v=" + std::string(c.value) + (c.value_self_closing ? "/" : "");
        if (c.has_formula)
            out += ",f[" + std::string(c.formula_attrs) + "]=" + std::string(c.formula_head().text);
        if (c.has_inline) out += ",is=" + std::string(c.inline_text);
        if (!c.closed) out += ",open";
        out += ") ";
        return true;
    }
    Take short_cell(const ValueCell& c) {
        if (!take_short) return Take::Declined;
        out += "short(" + std::string(c.value) + ") ";
        return Take::Taken;
    }
};

template <WalkPolicy Policy>
std::string walk(std::string_view body, bool take_short = false) {
    SheetWalk<Policy> w(body);
    Recorder r{take_short, {}};
    const WalkEnd end = w.run(r);
    if (end == WalkEnd::Malformed)
        return r.out + "malformed at " + std::to_string(w.malformed().lt) + ": " +
               w.malformed().text(body);
    return r.out + end_name(end);
}

}  // namespace

TEST(SheetXmlWalk, HandsOverRowsAndCellsWithTheirParts) {
    const std::string body =
        "<row r=\"1\" spans=\"1:3\"><c r=\"A1\" t=\"s\" s=\"2\"><v>0</v></c>"
        "<c r='B1'><f t=\"shared\" si=\"0\">A1&amp;1</f><v xml:space=\"preserve\"> 2 </v></c>"
        "<c t=\"inlineStr\"><is><r><t>a</t></r><rPh><t>PH</t></rPh><r><t>b_x0043_</t></r></is></c>"
        "<!-- <c r=\"Z9\"/> --><c r=\"D1\"><v/></c><c r=\"E1\"/></row><row/></sheetData>tail";
    const std::string expected =
        "row(1) c(A1,s,2,v=0) c(B1,-,-,v= 2 ,f[ t=\"shared\" si=\"0\"]=A1&amp;1) "
        "c(-,inlineStr,-,is=abC) c(D1,-,-,v=/) c(E1,-,-,/) /row row(-/) closed";
    EXPECT_EQ(walk<WalkPolicy::Strict>(body), expected);
    EXPECT_EQ(walk<WalkPolicy::Lenient>(body), expected);

    // Prefixed names read as their local names.
    EXPECT_EQ(walk<WalkPolicy::Strict>("<x:row r=\"3\"><x:c r=\"A3\"><x:v>1</x:v></x:c></x:row>"
                                       "</x:sheetData>"),
              "row(3) c(A3,-,-,v=1) /row closed");

    // A sink that takes the short shapes sees them through the inner loop.
    EXPECT_EQ(walk<WalkPolicy::Strict>("<row><c><v>1</v></c><c><v>2</v></c><c>"
                                       "<f>1</f><v>3</v></c></row></sheetData>",
                                       true),
              "row(-) short(1) short(2) c(-,-,-,v=3,f[]=1) /row closed");
}

// Of an alternative between rows, between cells or inside a cell, a reader's walk takes the
// first Choice whose requirements it knows, else the Fallback; a walk of every branch meets
// them all. Only SpreadsheetML's elements are rows and cells: another namespace's are passed
// over with what they hold, whatever their local name.
TEST(SheetXmlWalk, TakesOneBranchOfAnAlternativeAndSpreadsheetMlElementsAlone) {
    const auto alternative = [](std::string_view requires_, std::string_view choice,
                                std::string_view fallback) {
        return "<mc:AlternateContent><mc:Choice Requires=\"" + std::string(requires_) + "\">" +
               std::string(choice) + "</mc:Choice><mc:Fallback>" + std::string(fallback) +
               "</mc:Fallback></mc:AlternateContent>";
    };
    struct Case {
        std::string body, chosen;
    };
    const Case cases[] = {
        {"<row r=\"1\"><c r=\"A1\"><v>1</v></c>" +
             alternative("x12ac", "<c r=\"B1\"><v>3</v></c>", "<c r=\"B1\"><v>-3</v></c>") +
             "<c r=\"C1\"/></row></sheetData>",
         "row(1) c(A1,-,-,v=1) c(B1,-,-,v=3) c(C1,-,-,/) /row closed"},
        {"<row r=\"1\">" +
             alternative("zz", "<c r=\"B1\"><v>-3</v></c>", "<c r=\"B1\"><v>3</v></c>") +
             "</row></sheetData>",
         "row(1) c(B1,-,-,v=3) /row closed"},
        {alternative("zz", "<row r=\"1\"/>", "<row r=\"2\"><c><v>2</v></c></row>") +
             "<row r=\"3\"/></sheetData>",
         "row(2) c(-,-,-,v=2) /row row(3/) closed"},
        {"<row><c r=\"A1\">" + alternative("x14", "<v>1</v>", "<v>-1</v>") +
             "</c></row></sheetData>",
         "row(-) c(A1,-,-,v=1) /row closed"},
        // No branch taken, a Choice alone that no reader knows.
        {"<row><mc:AlternateContent><mc:Choice Requires=\"zz\"><c r=\"A1\"/></mc:Choice>"
         "</mc:AlternateContent><c r=\"B1\"/></row></sheetData>",
         "row(-) c(B1,-,-,/) /row closed"},
        {"<row r=\"2\"><x14:c r=\"D2\"><x14:v>9</x14:v></x14:c><c r=\"A2\"><x14:v>9</x14:v>"
         "<v>1</v></c></row><x14:row r=\"3\"><c r=\"A3\"/></x14:row><x11:row r=\"4\"/>"
         "</x14:sheetData></sheetData>",
         "row(2) c(A2,-,-,v=1) /row closed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk<WalkPolicy::Strict>(c.body), c.chosen) << c.body;
        EXPECT_EQ(walk<WalkPolicy::Lenient>(c.body), c.chosen) << c.body;
    }
    // A walk of every branch meets both cells, and still passes over a foreign element; one
    // that takes no branch passes over the alternative as any element not SpreadsheetML's.
    const std::string both = "<row r=\"1\">" +
                             alternative("x12ac", "<c r=\"B1\"><v>3</v></c>",
                                         "<c r=\"B1\"><v>-3</v></c>") +
                             "<x11:e><c r=\"E1\"/></x11:e></row></sheetData>";
    for (const auto& [branches, cells] :
         {std::pair{Branches::Chosen, std::string("row(1) c(B1,-,-,v=3) /row ")},
          std::pair{Branches::Every, std::string("row(1) c(B1,-,-,v=3) c(B1,-,-,v=-3) /row ")},
          std::pair{Branches::EveryTag, std::string("row(1) /row ")}}) {
        SheetWalk<WalkPolicy::Strict> every(both, branches);
        Recorder r;
        EXPECT_EQ(every.run(r), WalkEnd::Closed);
        EXPECT_EQ(r.out, cells);
    }
    // Under `x`, a row is SpreadsheetML's unless the part binds `x` to the legacy drawing's
    // Excel namespace.
    const std::string x_rows =
        "><sheetData><x:row r=\"9\"><x:c r=\"A9\"><x:v>9</x:v></x:c></x:row></sheetData>";
    for (const auto& [root, rows] :
         {std::pair{std::string("<worksheet"), std::string("row(9) c(A9,-,-,v=9) /row ")},
          std::pair{std::string("<worksheet xmlns:x=\"urn:schemas-microsoft-com:office:excel\""),
                    std::string()}}) {
        const std::string part = root + x_rows;
        SheetWalk<WalkPolicy::Strict> w(part);
        w.start_at(part.find("<x:row"));
        Recorder found;
        EXPECT_EQ(w.run(found), WalkEnd::Closed);
        EXPECT_EQ(found.out, rows) << root;
    }
}

// A cut of a body inside an alternative is no place to hand over: a run given a boundary inside
// a branch goes past it, and stops at the first tag past it outside the alternative. An
// alternative the input ends inside ends the walk inside an element.
TEST(SheetXmlWalk, ABoundaryInsideABranchIsPassed) {
    const std::string body =
        "<row r=\"1\"/><mc:AlternateContent><mc:Choice Requires=\"x14\"><row r=\"2\"/>"
        "<row r=\"3\"/></mc:Choice><mc:Fallback><row r=\"4\"/></mc:Fallback>"
        "</mc:AlternateContent><row r=\"5\"/></sheetData>";
    SheetWalk<WalkPolicy::Strict> w(body);
    Recorder r;
    EXPECT_EQ(w.run(r, body.find("<row r=\"3\"")), WalkEnd::Boundary);
    EXPECT_EQ(w.stopped_at(), body.find("<row r=\"5\""));
    EXPECT_EQ(w.run(r), WalkEnd::Closed);
    EXPECT_EQ(r.out, "row(1/) row(2/) row(3/) row(5/) ");
    const std::string cut = body.substr(0, body.find("<mc:Fallback>"));
    EXPECT_EQ(walk<WalkPolicy::Lenient>(cut), "row(1/) row(2/) row(3/) truncated");
}

// Nothing inside a comment, CDATA section or instruction is markup, however many '>' it holds,
// between rows and inside a cell; one left open ends the input inside markup.
TEST(SheetXmlWalk, PassesOverMarkupThatHoldsNoElementsWhole) {
    const std::string body =
        "<row r=\"1\"><c r=\"A1\"><!-- > <v>9</v> --><v>1</v></c></row>"
        "<!-- > <row r=\"5\"><c r=\"A5\"/></row> </sheetData> -->"
        "<![CDATA[ > <row r=\"6\"/> ]]><?p > <c r=\"B6\"/> ?><row r=\"2\"/></sheetData>";
    const std::string expected = "row(1) c(A1,-,-,v=1) /row row(2/) closed";
    EXPECT_EQ(walk<WalkPolicy::Strict>(body), expected);
    EXPECT_EQ(walk<WalkPolicy::Lenient>(body), expected);
    EXPECT_EQ(walk<WalkPolicy::Strict>("<row r=\"1\"/><!-- <row r=\"2\"/>"), "row(1/) truncated");
    EXPECT_EQ(walk<WalkPolicy::Lenient>("<row><c r=\"A1\"><!-- <v>1</v></c></row>"),
              "row(-) c(A1,-,-,open) truncated");
    // Inside a value, a formula or a run, the text is the character data: comments and
    // instructions left out, a CDATA section's text escaped so that decoding gives it back.
    const std::string texts =
        "<row><c><v>1<!-- </v> -->2</v><f>A<![CDATA[1&<]]><?p x?></f></c>"
        "<c t=\"inlineStr\"><is><t>a<!-- </t> --><![CDATA[<b>]]></t></is></c></row></sheetData>";
    EXPECT_EQ(walk<WalkPolicy::Strict>(texts),
              "row(-) c(-,-,-,v=12,f[]=A1&amp;&lt;) c(-,inlineStr,-,is=a<b>) /row closed");
}

// A text is a view into the part unless markup lay inside it; a formula's content as written
// is always one, for a rewrite to replace.
TEST(SheetXmlWalk, TextsBuiltOnlyWhereMarkupLayInside) {
    struct Texts {
        std::string_view part;
        std::vector<bool> in_part;
        std::vector<std::string> contents;
        bool row(const SheetRowTag&) { return true; }
        bool cell(const SheetCellTag& c) {
            const FormulaHead f = c.formula_head();
            in_part.push_back(c.value.data() >= part.data() &&
                              c.value.data() < part.data() + part.size());
            in_part.push_back(f.text_is_content());
            contents.emplace_back(f.content);
            return true;
        }
    };
    const std::string body =
        "<row><c><v>1</v><f>A1</f></c><c><v>1<?p?></v><f>A<!---->1</f></c></row></sheetData>";
    Texts t{body, {}, {}};
    SheetWalk<WalkPolicy::Strict> w(body);
    EXPECT_EQ(w.run(t), WalkEnd::Closed);
    EXPECT_EQ(t.in_part, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(t.contents, (std::vector<std::string>{"A1", "A<!---->1"}));
}

TEST(SheetXmlWalk, PoliciesEndDamagedMarkupEachTheirWay) {
    struct Case {
        const char* body;
        const char* strict;
        const char* lenient;
    };
    const Case cases[] = {
        {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "row(1) c(A1,-,-,v=1) /row unfinished",
         "row(1) c(A1,-,-,v=1) /row unfinished"},
        {"<row r=\"1\"", "truncated", "truncated"},
        {"<row><c r=\"A1\"><v>1", "row(-) truncated", "row(-) c(A1,-,-,v=,open) truncated"},
        // A cell opened inside a cell: a fault, or the end of the first cell.
        {"<row><c r=\"A1\"><v>1</v><c r=\"B1\"><v>2</v></c></row></sheetData>",
         "row(-) unclosed cell", "row(-) c(A1,-,-,v=1,open) c(B1,-,-,v=2) /row closed"},
        // A cell that runs into the row's close: the strict walk looks on for its close.
        {"<row><c r=\"A1\"><v>1</v></row><row r=\"2\"/></sheetData>", "row(-) truncated",
         "row(-) c(A1,-,-,v=1,open) /row row(2/) closed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk<WalkPolicy::Strict>(c.body), c.strict) << c.body;
        EXPECT_EQ(walk<WalkPolicy::Lenient>(c.body), c.lenient) << c.body;
    }
}

// The attributes of a start tag as XML reads them: quoted values, white space around '='; an
// unquoted value or a name without one passed over and the tag refused at its end, a '<' cutting
// the tag where it stands. The end of the input inside the tag is no fault of the tag.
TEST(StartTagWalk, TakesQuotedValuesAndNamesWhatXmlRefuses) {
    struct Case {
        std::string_view attrs;  // after "<c"
        std::string_view visits;
        std::string_view end;
    };
    const Case cases[] = {
        {" r=\"A1\" t='s'>", "r=A1 t=s ", "> at 15"},
        {" r = \"A1\"\n/>", "r=A1 ", "/> at 13"},
        {" x=\">\" r=\"A1\">", "x=> r=A1 ", "> at 15"},
        {" r=\"A1\" <c>", "r=A1 ", "'<' inside tag <c>"},
        {" r=\"A<1\">", "", "'<' inside tag <c>"},
        {" r<>", "", "'<' inside tag <c>"},
        {" r=A1 t=\"s\">", "t=s ", "unquoted value of attribute r in tag <c>"},
        {" r=\"A1\" s>", "r=A1 ", "attribute s without a value in tag <c>"},
        {" r=\"A1\" s t=\"n\" u/>", "r=A1 t=n ", "attribute s without a value in tag <c>"},
        // A cut is the tag's fault whatever came before it.
        {" r=A1 <c>", "", "'<' inside tag <c>"},
        {" r=\"A1", "", "unended"},
        {" r=\"A1\" s", "r=A1 ", "unended"},
        {" r=A1", "", "unended"},
        {" r=", "", "unended"},
    };
    for (const Case& c : cases) {
        const std::string tag = "<c" + std::string(c.attrs);
        std::string visits;
        const auto end = walk_attributes(tag, 2, [&](std::string_view n, RawText v) {
            visits += std::string(n) + "=" + std::string(v.bytes) + " ";
        });
        std::string got;
        if (end)
            got = (end->self_closing ? "/> at " : "> at ") + std::to_string(end->gt);
        else if (end.error().kind == TagFault::Unended)
            got = "unended";
        else
            got = tag_fault_text(tag, 0, end.error());
        EXPECT_EQ(visits, c.visits) << tag;
        EXPECT_EQ(got, c.end) << tag;
    }
    EXPECT_EQ(not_wellformed_message("xl/s.xml", "'<' inside tag <c>"),
              "xl/s.xml is not well-formed: '<' inside tag <c>");
}

// A row or cell tag XML refuses ends either walk there, whatever came before: no reading of
// such a part is the part's. A sink that reads a short cell's head through read_cell_head
// leaves one it refuses to the walk, which stops there.
TEST(SheetXmlWalk, EitherPolicyStopsAtATagXmlRefuses) {
    struct Case {
        const char* body;
        const char* walked;
    };
    const Case cases[] = {
        {"<row r=\"1\" <c r=\"A1\"><v>1</v></c></row></sheetData>",
         "malformed at 0: '<' inside tag <row>"},
        {"<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=B1><v>2</v></c></row></sheetData>",
         "row(1) c(A1,-,-,v=1) malformed at 33: unquoted value of attribute r in tag <c>"},
        {"<row r=2><c r=\"A2\"/></row></sheetData>",
         "malformed at 0: unquoted value of attribute r in tag <row>"},
        {"<row><c r=\"A1\" s><v>1</v></c></row></sheetData>",
         "row(-) malformed at 5: attribute s without a value in tag <c>"},
        {"<row><c r=\"A1\"><v x=\"<\">1</v></c></row></sheetData>",
         "row(-) malformed at 15: '<' inside tag <v>"},
        {"<row><x y></x></row></sheetData>",
         "row(-) malformed at 5: attribute y without a value in tag <x>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk<WalkPolicy::Strict>(c.body), c.walked) << c.body;
        EXPECT_EQ(walk<WalkPolicy::Lenient>(c.body), c.walked) << c.body;
    }

    struct Heads {
        std::string_view part;
        std::string out;
        bool row(const SheetRowTag&) { return true; }
        bool cell(const SheetCellTag& c) {
            out += "c(" + opt(c.r) + ") ";
            return true;
        }
        Take short_cell(const ValueCell& c) {
            CellHead head;
            if (!read_written_cell_head(part, c.gt - c.attrs.size(), head)) return Take::Declined;
            out += "short(" + opt(head.r) + ") ";
            return Take::Taken;
        }
    };
    const std::string body =
        "<row><c r=\"A1\"><v>1</v></c><c r=B1><v>2</v></c><c r=\"C1\"/></row></sheetData>";
    Heads heads{body, {}};
    SheetWalk<WalkPolicy::Lenient> w(body);
    EXPECT_EQ(w.run(heads), WalkEnd::Malformed);
    EXPECT_EQ(heads.out, "short(A1) ");
    EXPECT_EQ(w.malformed().text(body), "unquoted value of attribute r in tag <c>");
}

TEST(SheetXmlWalk, ARunStoppedAtABoundaryGoesOnAsIfNeverStopped) {
    const std::string body =
        "<row r=\"1\"><c><v>1</v></c></row><row r=\"2\"><c><v>2</v></c></row>"
        "</sheetData>";
    SheetWalk<WalkPolicy::Strict> w(body);
    Recorder r;
    const std::size_t second = body.find("<row r=\"2\"");
    EXPECT_EQ(w.run(r, second), WalkEnd::Boundary);
    EXPECT_EQ(w.stopped_at(), second);
    EXPECT_EQ(w.run(r), WalkEnd::Closed);
    EXPECT_EQ(r.out, "row(1) c(-,-,-,v=1) /row row(2) c(-,-,-,v=2) /row ");

    const auto body_at = [](std::string_view part) -> std::string {
        const auto body = sheet_data_body(part);
        if (!body) return end_name(body.error());
        return *body ? std::to_string(**body) : "none";
    };
    EXPECT_EQ(body_at("<worksheet><x:sheetData a='>'>"), "30");
    EXPECT_EQ(body_at("<worksheet><sheetData/>"), "none");
    EXPECT_EQ(body_at("<worksheet/>"), "none");
    EXPECT_EQ(body_at("<sheetData a=\"1"), "truncated");
    // Like every tag around the cells, it is read as far as its end.
    EXPECT_EQ(body_at("<sheetData a=1 b>"), "17");
}

// A part whose names are left as written reads as its settled text only where no declaration
// binds otherwise: the walk notes each one on a tag it reads (a row, a cell's head, an element
// inside a cell, one it passes over) and any inside an alternative, whose branch a reader takes
// by what its tags declare. What it never reads as a tag (text, comments, what an element passed
// over holds) declares nothing to it.
TEST(SheetXmlWalk, NotesTheDeclarationsThatBindOtherwiseOnTheTagsItReads) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string ac = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac";
    struct Case {
        std::string row;
        bool as_written;
    };
    const Case cases[] = {
        {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", true},
        {"<row r=\"1\" xmlns:x14ac=\"" + ac + "\" x14ac:dyDescent=\"1\"><c><v>1</v></c></row>", true},
        {"<row r=\"1\" xmlns=\"" + main + "\"><c><v>1</v></c></row>", true},
        {"<row r=\"1\" xmlns=\"urn:x12\"><c><v>1</v></c></row>", false},
        {"<row r=\"1\"><c r=\"A1\" xmlns=\"http://schemas.openxmlformats.org/drawingml/2006/"
         "main\"><v>1</v></c></row>",
         false},
        {"<row r=\"1\"><c r=\"A1\" xmlns=\"urn:x12\"><v>1</v></c></row>", false},
        {"<row r=\"1\"><c r=\"A1\"><v>1</v><v xmlns=\"urn:x12\">2</v></c></row>", false},
        {"<row r=\"1\"><q:c xmlns:q=\"" + main + "\" r=\"A1\"><q:v>1</q:v></q:c></row>", false},
        {"<row r=\"1\"><c r=\"A1\" xmlns:x14=\"urn:x11\"><v>1</v></c></row>", false},
        {"<row r=\"1\"><x14:ext xmlns:x14=\"urn:x11\"/></row>", false},
        {"<row r=\"1\"><mc:AlternateContent><mc:Choice xmlns:x14=\"urn:x11\" Requires=\"x14\">"
         "<c r=\"A1\"><v>1</v></c></mc:Choice></mc:AlternateContent></row>",
         false},
        {"<row r=\"1\"><mc:AlternateContent><mc:Choice Requires=\"x14\"><c r=\"A1\"><v>1</v></c>"
         "</mc:Choice></mc:AlternateContent></row>",
         true},
        {"<row r=\"1\"><c t=\"inlineStr\"><is><t> xmlns=\"urn:x12\"</t></is></c>"
         "<!-- <c xmlns=\"urn:x12\"/> --></row>",
         true},
        {"<row r=\"1\"><x14:ext><a xmlns=\"urn:x12\"/></x14:ext></row>", true},
    };
    for (const Case& c : cases) {
        const std::string body = c.row + "</sheetData>";
        SheetWalk<WalkPolicy::Strict> strict(body);
        SheetWalk<WalkPolicy::Lenient> lenient(body);
        Recorder a, b;
        EXPECT_EQ(strict.run(a), WalkEnd::Closed) << body;
        EXPECT_EQ(lenient.run(b), WalkEnd::Closed) << body;
        EXPECT_EQ(strict.names_as_written(), c.as_written) << body;
        EXPECT_EQ(lenient.names_as_written(), c.as_written) << body;
    }
    // A sink that takes short cells reads a head plainly only where it holds one-letter names;
    // the attribute walk that reads any other says whether it declares otherwise, and the sink
    // then leaves the cell to the general walk.
    CellHead head;
    ASSERT_TRUE(read_written_cell_head("<c r=\"A1\" xmlns=\"urn:x12\">", 2, head));
    EXPECT_TRUE(head.declares_otherwise);
    ASSERT_TRUE(read_written_cell_head("<c r=\"A1\" xmlns=\"" + main + "\">", 2, head));
    EXPECT_FALSE(head.declares_otherwise);
    EXPECT_FALSE(read_plain_cell_head(" r=\"A1\" xmlns=\"urn:x12\"", head));
}

using RowNumber = std::expected<std::uint32_t, RowFault>;

TEST(SheetXmlRefs, RowNumbersUnderEachRoadsRules) {
    const RowNumberRules strict{}, spaced{.trim_space = true},
        counted{.plus_sign = true, .zero = true}, short_digits{.zero = true, .max_digits = 10};
    struct Case {
        std::string_view text;
        RowNumberRules rules;
        RowNumber expected;
    };
    const auto bad = std::unexpected(RowFault::Malformed);
    const auto beyond = std::unexpected(RowFault::Beyond);
    const Case cases[] = {
        {"1", strict, 1u},
        {"1048576", strict, 1048576u},
        {"007", strict, 7u},
        {"1048577", strict, beyond},
        {"99999999999999999999999", strict, beyond},  // saturates, never wraps
        {"0", strict, bad},
        {"0", counted, 0u},
        {"", strict, bad},
        {" 5\t", strict, bad},
        {" 5\t", spaced, 5u},
        {"+5", strict, bad},
        {"+5", counted, 5u},
        {"5x", counted, bad},
        {"-1", counted, bad},
        {"4294967297", short_digits, beyond},
        {"00000000001", short_digits, bad},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_row_number(c.text, c.rules), c.expected) << c.text;

    const CellRefParts ref = parse_cell_ref("xfd1048576", {});
    EXPECT_EQ(ref.letters, 3u);
    EXPECT_EQ(ref.column, std::optional<std::uint32_t>(16383));
    EXPECT_EQ(ref.row, RowNumber(1048576u));
    const CellRefParts wide = parse_cell_ref("AAAA1", {});
    EXPECT_EQ(wide.letters, 4u);
    EXPECT_EQ(wide.column, std::nullopt);
    const CellRefParts bare = parse_cell_ref("12", {});
    EXPECT_EQ(bare.letters, 0u);
    EXPECT_EQ(bare.row, RowNumber(12u));
}

// Large parts are checked in pieces on the pool: whatever the cuts (good guesses, or cuts
// inside comments, tags, cells and the markup around the body), the findings, their order and
// the repair plan are those of one walk over the whole part.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/strcat.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/zip_writer.hpp"
#include "validate/entry_reads.hpp"
#include "validate/sheet_check.hpp"
#include "validate/xml_check.hpp"
#include "support/alternative_sheet.hpp"

namespace belvo::validate {
namespace {

using Cuts = std::vector<std::size_t>;

// A cut at every '<' and at the byte after it, then random sets of two to five, all rising
// inside the bytes.
std::vector<Cuts> cut_sets(std::string_view bytes, std::mt19937& rng) {
    std::vector<Cuts> sets;
    for (std::size_t at = 1; at < bytes.size(); ++at)
        if (bytes[at] == '<' || bytes[at - 1] == '<') sets.push_back({at});
    if (bytes.size() < 3) return sets;
    std::uniform_int_distribution<std::size_t> where(1, bytes.size() - 1);
    for (int n = 0; n < 20; ++n) {
        Cuts cuts(2 + n % 4);
        for (std::size_t& c : cuts)
            c = where(rng);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        sets.push_back(std::move(cuts));
    }
    return sets;
}

std::string join_tokens(const std::vector<std::string_view>& tokens, std::mt19937& rng,
                        std::size_t count) {
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += tokens[pick(rng)];
    return out;
}

TEST(ValidatePieces, TagBalanceIsTheWholeWalksHoweverCut) {
    std::vector<std::string> parts = {
        "<a><b></a>",
        "<a></a></b>",
        "<a><b/>",
        "<a>< b/></a>",
        "<a></ a>",
        "<x:a></y:a>",
        "<a t=\"x>y\"></a>",
        "<?xml version='1.0'?><!-- <b> --><a><![CDATA[<b>]]></a>",
        "<a><b",
        "<a><!-- cut",
        "text only",
        "<w><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t='s'/></row>"
        "<row r=\"2\"><c r=\"A2\"><f>1&lt;2</f><v>1</v></c></row></sheetData></w>",
    };
    // Tag soup: stray quotes, markup inside comments and sections, short worksheet cells.
    const std::vector<std::string_view> tokens = {
        "<a>", "</a>", "<b x=\"1\">", "</b>", "<c/>", "<x:d>", "</y:d>", "<!-- <a> -->", "<!--",
        "-->", "<![CDATA[</a>]]>", "<?p ?>", "\"", "'", ">", "<", "</", " ", "text",
        "<c r=\"A1\"><v>1</v></c>", "<c r='B1'/>", "<row r=\"3\">", "</row>", "<e q='>'>", "</e>",
    };
    std::mt19937 rng(43);
    for (int n = 0; n < 300; ++n)
        parts.push_back(join_tokens(tokens, rng, 4 + n % 24));
    for (const std::string& part : parts) {
        const auto whole = xml_fault(part, {});
        for (const Cuts& cuts : cut_sets(part, rng))
            ASSERT_EQ(xml_fault(part, cuts), whole) << part << " cut at " << cuts.front();
    }
}

// Shared-string items of one plain run are taken whole, and must balance as their tags do.
TEST(ValidatePieces, SharedStringItemsBalanceAsTheirTags) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"<sst><si><t>a</t></si><si><t xml:space=\"preserve\"> b </t></si></sst>", std::nullopt},
        {"<sst><si><t>a</t></si></x>", "mismatched close tag </x> (expected </sst>)"},
        {"<sst><si><t>a</t></si>", "unclosed element <sst>"},
        {"<sst><si><t>a</si></sst>", "mismatched close tag </si> (expected </t>)"},
        {"<sst><si><t>a</t></si><si><t>b</t></x></sst>", "mismatched close tag </x> (expected </si>)"},
        {"<sst><si><t>a</t><t>b</t></si></sst>", std::nullopt},
        {"</si><si><t>a</t></si>", "close tag </si> with no open tag"},
        {"<sst><si><t>a</t></si", std::nullopt},
        {"<sst><si><t>a", "unclosed element <t>"},
    };
    std::mt19937 rng(13);
    for (const auto& [part, fault] : cases) {
        ASSERT_EQ(xml_fault(part, {}), fault) << part;
        for (const Cuts& cuts : cut_sets(part, rng))
            ASSERT_EQ(xml_fault(part, cuts), fault) << part << " cut at " << cuts.front();
    }
}

// XML allows no '<' inside a tag, in a value or out of one; a part cut off inside a tag is
// still no fault of its own.
TEST(ValidatePieces, ALtInsideATagIsAFault) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"<r><Relationship Id=\"rId1\" Target=\"a.xml\" <Relationship Id=\"rId2\"/></r>",
         "'<' inside tag <Relationship>"},
        {"<r><Relationship Id=\"rId1\" Target=\"a.xml/><Relationship Id=\"rId2\"/></r>",
         "'<' inside tag <Relationship>"},
        {"<r><x:a v='1<2'/></r>", "'<' inside tag <a>"},
        {"<r><a></a <b/></r>", "'<' inside tag </a>"},
        {"<r><a><</a></r>", "empty tag name"},
        {"<r><a x=\"1>2\"/></r>", std::nullopt},
        {"<r><!-- <a x=\"< --><![CDATA[<b <c>]]><?p <q ?></r>", std::nullopt},
        {"<r><a x=\"1\"", std::nullopt},
        {"<r><a x=\"1", std::nullopt},
    };
    std::mt19937 rng(7);
    for (const auto& [part, fault] : cases) {
        ASSERT_EQ(xml_fault(part, {}), fault) << part;
        for (const Cuts& cuts : cut_sets(part, rng))
            ASSERT_EQ(xml_fault(part, cuts), fault) << part << " cut at " << cuts.front();
    }
}

using FindingKey = std::tuple<int, int, std::string, std::optional<std::string>, std::string, bool>;
using ItemKey = std::tuple<int, std::string, std::string, std::string, std::string, std::string>;

struct Checked {
    std::vector<FindingKey> findings;
    std::vector<ItemKey> plan;
    std::optional<std::string> fault;  // the tag balance found in the same walk
    friend bool operator==(const Checked&, const Checked&) = default;
};

Checked check(std::string_view part, const Cuts& cuts, const SheetContext& context) {
    ValidationReport report;
    std::vector<RepairPlanItem> plan;
    Checked out;
    check_worksheet("xl/worksheets/sheet1.xml", part, cuts, context, report, &plan, &out.fault);
    for (const Finding& f : report.findings)
        out.findings.emplace_back(static_cast<int>(f.code), static_cast<int>(f.severity), f.part,
                                  f.location, f.message, f.repairable);
    for (const RepairPlanItem& item : plan)
        out.plan.emplace_back(static_cast<int>(item.op.kind), item.op.element, item.op.attribute,
                              item.op.value, item.part, item.description);
    return out;
}

std::string describe(const Checked& c) {
    std::string out;
    for (const FindingKey& f : c.findings)
        append(out, std::get<4>(f), "\n");
    return out;
}

TEST(ValidatePieces, WorksheetChecksAreTheWholeWalksHoweverCut) {
    const SheetContext context{50, 5, 2, {"Sheet1", "Data"}};
    // Rows with and without numbers, in order and not, cells in every shape the walk meets.
    const std::vector<std::string_view> tokens = {
        "<row r=\"1\">", "<row r=\"2\">", "<row r=\"7\">", "<row r=\"3\" spans=\"1:2\">",
        "<row>", "</row>", "<row r=\"9\"/>",
        "<c r=\"A1\"><v>1</v></c>", "<c r=\"B2\"><v>2</v></c>", "<c r=\"C7\" s=\"9\"/>",
        "<c><v>3</v></c>", "<c/>", "<c r=\"D3\" t=\"s\"><v>99</v></c>",
        "<c r=\"E2\"><f>Gone!A1+Data!B2</f><v>0</v></c>", "<c r=\"XFE1\"/>", "<c r=\"1A\"/>",
        "<c r=\"$A$1\" t=\"str\"><v>a&gt;b</v></c>", "<x:c r=\"F2\"><x:v>4</x:v></x:c>",
        "<c r=\"G7\" u=\"a>b\"><v>5</v></c>", "<!-- <row r=\"5\"><c r=\"A5\"/></row> -->",
        "<c r=\"H9\"><v>6</v>", "<c r=\"B2\" t=\"inlineStr\"><is><t>x</t></is></c>", " ",
        // Shared formulas: masters of one index in several pieces, a `ref` without text.
        "<c r=\"A2\"><f t=\"shared\" ref=\"A2:A9\" si=\"0\">B2</f></c>",
        "<c r=\"B7\"><f t=\"shared\" si=\"00\" ref=\"B7\">C7</f></c>",
        "<c r=\"C2\"><f t=\"shared\" ref=\"C2\" si=\"0\"/></c>",
        "<c r=\"D9\"><f t=\"shared\" ref=\"D9\" si=\"4294967296\">E9</f></c>",
    };
    const std::string head =
        "<worksheet><dimension ref=\"A1:C3\"/><cols><col min=\"4\" max=\"2\"/></cols><sheetData>";
    const std::string tail =
        "</sheetData><mergeCells><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"$B$2:C3\"/>"
        "</mergeCells><dataValidations><dataValidation sqref=\" \"/></dataValidations>"
        "<conditionalFormatting><cfRule dxfId=\"4\"/></conditionalFormatting></worksheet>";
    std::vector<std::string> parts = {head + tail, head, "<worksheet><sheetData/></worksheet>"};
    std::mt19937 rng(47);
    for (int n = 0; n < 120; ++n) {
        const std::string body = join_tokens(tokens, rng, 3 + n % 30);
        parts.push_back(head + body + tail);
        if (n % 10 == 0) parts.push_back(head + body);  // a body that never closes
    }
    for (const std::string& part : parts) {
        const Checked whole = check(part, {}, context);
        ASSERT_EQ(whole.fault, xml_fault(part, {})) << part;
        for (const Cuts& cuts : cut_sets(part, rng)) {
            const Checked pieces = check(part, cuts, context);
            ASSERT_EQ(pieces, whole) << part << "\ncut at " << cuts.front() << "\n"
                                     << describe(pieces) << "--- whole:\n"
                                     << describe(whole);
        }
    }
}

// A cell in both branches of an alternative is one cell: the checks of a body whose rows and
// cells stand in alternatives are those of its plain twin, however the body is cut.
TEST(ValidatePieces, AlternativesAreCheckedAsTheirPlainTwin) {
    const SheetContext context{0, 1, 0, {"Sheet1"}};
    std::mt19937 rng(5);
    for (const int rows : {12, 400}) {
        const test::AlternativeBody body = test::alternative_body(rows);
        const auto part = [](const std::string& data) {
            return "<worksheet><dimension ref=\"A1:C2\"/><sheetData>" + data +
                   "</sheetData></worksheet>";
        };
        const std::string crafted = part(body.crafted);
        const Checked plain = check(part(body.plain), {}, context);
        ASSERT_EQ(plain.findings.size(), 1u) << describe(plain);  // the dimension
        EXPECT_EQ(check(crafted, {}, context), plain) << describe(check(crafted, {}, context));
        const std::vector<Cuts> sets =
            rows < 100 ? cut_sets(crafted, rng) : std::vector<Cuts>{worksheet_cuts(crafted, 500)};
        for (const Cuts& cuts : sets) {
            ASSERT_FALSE(cuts.empty());
            ASSERT_EQ(check(crafted, cuts, context), plain) << "cut at " << cuts.front();
        }
    }
}

TEST(ValidatePieces, AGroupsMastersInDifferentPiecesAreFoundAsByOneWalk) {
    // Rows 1 to 9, each in a piece of its own under the cuts below: index 0 has masters in rows
    // 1, 5 and 9, index 1 one master alone.
    std::string part = "<worksheet><sheetData>";
    Cuts cuts;
    for (int r = 1; r <= 9; ++r) {
        if (r > 1) cuts.push_back(part.size());
        std::string f = "<f t=\"shared\" si=\"0\"/>";
        if (r % 4 == 1) f = cat("<f t=\"shared\" ref=\"A", r, "\" si=\"0\">B", r, "</f>");
        if (r == 3) f = "<f t=\"shared\" ref=\"A3\" si=\"1\">C3</f>";
        append(part, "<row r=\"", r, "\"><c r=\"A", r, "\">", f, "</c></row>");
    }
    part += "</sheetData></worksheet>";
    const Checked whole = check(part, {}, SheetContext{});
    ASSERT_EQ(whole.findings.size(), 2u) << describe(whole);
    EXPECT_EQ(std::get<3>(whole.findings[0]), "A5");
    EXPECT_EQ(std::get<4>(whole.findings[1]),
              "cell A9 is a second master of shared-formula index 0 (the first is A1); it reads as "
              "the formula of A1 moved");
    EXPECT_EQ(check(part, cuts, SheetContext{}), whole);
}

// The worksheet walk takes short cells whole and balances only the markup between them, which
// must give the markup walk's fault wherever the two walks disagree on what is markup.
TEST(ValidatePieces, WorksheetTagBalanceFromTheCellWalkIsTheMarkupWalks) {
    const SheetContext context{};
    const auto sheet = [](std::string_view body) {
        return cat("<worksheet><sheetData>", body, "</sheetData></worksheet>");
    };
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"/></row>"), std::nullopt},
        // A comment whose first '>' is inside it: the cell walk takes the cell in it.
        {sheet("<row r=\"1\"><!-- a > <c r=\"A1\"/> </row> --><c r=\"B1\"/></row>"), std::nullopt},
        {sheet("<row r=\"1\"><!-- a > <c r=\"A1\"/> --></x><c r=\"B1\"/></row>"),
         "mismatched close tag </x> (expected </row>)"},
        {sheet("<row r=\"1\"><![CDATA[ > <c r=\"A1\"/> </row> ]]><c r=\"B1\"/></row>"),
         std::nullopt},
        // A tag whose quoted value holds a cell, and tags that a cell cuts off.
        {sheet("<row r=\"1\"><e a=\"<c r='A1'/>\"><c r=\"B1\"/></e></row>"), "'<' inside tag <e>"},
        {sheet("<row r=\"1\" <c r=\"A1\"><v>1</v></c></row>"), "'<' inside tag <row>"},
        {sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row <c r=\"B1\"/>"),
         "'<' inside tag </row>"},
        {sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></rw>"),
         "mismatched close tag </rw> (expected </row>)"},
        {sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c>"),
         "mismatched close tag </sheetData> (expected </row>)"},
        {sheet("<row r=\"1\"><c r=\"A1\"><f>1</f><v>1</v></c></row>") + "</x>",
         "close tag </x> with no open tag"},
        {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
         "unclosed element <sheetData>"},
        {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"", std::nullopt},
        {"<worksheet></worksheet></x>", "close tag </x> with no open tag"},
    };
    for (const auto& [part, fault] : cases) {
        ASSERT_EQ(xml_fault(part, {}), fault) << part;
        ValidationReport report;
        std::optional<std::string> found = "unset";
        check_worksheet("xl/worksheets/sheet1.xml", part, {}, context, report, nullptr, &found);
        EXPECT_EQ(found, fault) << part;
    }
}

// The cuts the checks choose themselves, on parts long enough for many pieces.
TEST(ValidatePieces, ChosenCutsOfLongPartsKeepTheFindings) {
    const SheetContext context{0, 3, 0, {"Sheet1"}};
    // 2,000 rows of two cells, styles past the three there are; with `faults`, row 1500 comes
    // back after row 1600 and cell A100 twice.
    const auto sheet = [](bool faults) {
        std::string body;
        for (int r = 1; r <= 2000; ++r) {
            const int row = faults && r == 1600 ? 1500 : r;
            append(body, "<row r=\"", row, "\"><c r=\"A", row, "\" s=\"", r % 4, "\"><v>", r,
                   "</v></c><c><v>1</v></c>", faults && r == 100 ? "<c r=\"A100\"/>" : "",
                   "</row>");
        }
        return "<worksheet><dimension ref=\"A1:B10\"/><sheetData>" + body +
               "</sheetData><mergeCells><mergeCell ref=\"A1:A3\"/><mergeCell ref=\"A2\"/>"
               "</mergeCells></worksheet>";
    };
    for (const bool faults : {false, true}) {
        const std::string part = sheet(faults);
        const Cuts cuts = worksheet_cuts(part, 1000);
        ASSERT_GT(cuts.size(), 20u);
        const Checked whole = check(part, {}, context);
        EXPECT_EQ(check(part, cuts, context), whole);
        EXPECT_EQ(whole.fault, std::nullopt);
        const std::string unbalanced = part + "</x>";
        EXPECT_EQ(check(unbalanced, worksheet_cuts(unbalanced, 1000), context).fault,
                  "close tag </x> with no open tag");
        // 500 styles, the dimension, the merge; the duplicates (one of them placed without a
        // reference) and the row.
        ASSERT_EQ(whole.findings.size(), faults ? 506u : 502u);
        EXPECT_EQ(std::get<4>(whole.findings.front()), "style index 3 is out of range (3 cellXfs)");
        EXPECT_EQ(std::get<4>(whole.findings.back()),
                  "merged range A2 overlaps A1:A3; Excel silently drops one and data is lost");
        const Cuts markup = markup_cuts(part, 1000);
        ASSERT_GT(markup.size(), 20u);
        EXPECT_EQ(xml_fault(part, markup), std::nullopt);
        EXPECT_EQ(xml_fault(part.substr(0, part.size() - 1), markup), std::nullopt);
        EXPECT_EQ(xml_fault(part + "</x>", markup), "close tag </x> with no open tag");
        // Short parts are not cut.
        EXPECT_TRUE(worksheet_cuts(part.substr(0, 1900), 1000).empty());
        EXPECT_TRUE(markup_cuts(part.substr(0, 1900), 1000).empty());
    }
}

// The shared strings are counted as the readers read their items: a longer name that begins
// alike is no item, and neither is one inside a comment, CDATA section or instruction.
TEST(ValidatePieces, SharedStringsCountedAsTheReadersReadThem) {
    constexpr std::size_t kItems = 700'000;
    std::string sst = "<sst><!-- <si><t>x</t></si> -->";
    for (std::size_t i = 0; i < kItems; ++i) {
        sst += i % 7 == 0 ? "<sid/><si><t>x</t></si>" : "<si><t>x</t></si>";
        if (i % 1000 == 0) sst += "<![CDATA[<si/>]]><?note <si/>?>";
    }
    sst += "</sst>";
    PartMap parts;
    parts.insert_or_assign("xl/sharedStrings.xml", sst);
    EXPECT_EQ(sheet_context(parts).shared_string_count, kItems);
    EXPECT_EQ(package::parse_shared_strings(sst).size(), kItems);
}

TEST(ValidatePieces, CrcOfPiecesIsTheWholePartsCrc) {
    std::mt19937 rng(7);
    std::string bytes;
    for (int n = 0; n < 200; ++n) {
        bytes.push_back(static_cast<char>(rng()));
        for (const std::size_t piece : {1u, 3u, 7u, 64u})
            ASSERT_EQ(crc32_of(bytes, piece), package::zip_crc32(bytes)) << n << " " << piece;
    }
    EXPECT_EQ(crc32_of(""), 0u);
}

}  // namespace
}  // namespace belvo::validate

// The cell diff of two worksheet parts walked in row chunks gives what the serial walk gives:
// the same records in the same order, or the same failure, whatever the cuts meet.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "features/diff/cell_diff.hpp"
#include "support/alternative_sheet.hpp"

using namespace belvo;
using namespace belvo::features;

namespace {

// The records as one line each, or "error:" and the message.
std::string outcome(const package::PackageResult<std::vector<CellChange>>& result) {
    // A failure becomes text as well, so comparing two outcomes also compares their error
    // messages. An empty string means success with no changes.
    if (!result) return "error:" + result.error().message;
    std::string out;
    auto show = [](const std::optional<std::string>& s) { return s ? *s : std::string("-"); };
    for (const CellChange& c : *result) {
        // An absent side prints as "-", so a record whose value is missing stays visible in the
        // line. For example, a change from 34 to -17 in C17 has "34 > -17" at its end.
        out += c.sheet + "!" + c.cell + " " + std::string(diff_kind_text(c.kind)) + " " +
               show(c.before) + " > " + show(c.after) + "\n";
    }
    return out;
}

// The rows go in unchecked, so a case can pass broken markup, comments or nothing at all.
std::string part(const std::string& rows) {
    return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
}

// Rows `first`..`last` (1-based) of three cells; `edit(row)` changes a row's second value.
template <class Edit>
std::string rows(int first, int last, Edit edit) {
    std::string out;
    for (int r = first; r <= last; ++r) {
        const std::string n = std::to_string(r);
        // Column A holds the row number, B an index from 0 to 2 into the shared strings, and C a
        // formula with its stored result. Row 17 gets A17 = 17, B17 = index 2 and whatever
        // `edit(17)` returns in C17. The formula text does not depend on `edit`, so two edits of
        // the same row differ in C's value alone.
        out += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
               "\" t=\"s\"><v>" + std::to_string(r % 3) + "</v></c><c r=\"C" + n +
               "\"><f>A" + n + "*2</f><v>" + std::to_string(edit(r)) + "</v></c></row>";
    }
    return out;
}

// C's stored value agrees with its formula: row 17 holds 34.
std::string plain(int first, int last) {
    return rows(first, last, [](int r) { return 2 * r; });
}

// Differs from `plain` only in rows divisible by 17: row 34 holds -34 where `plain` holds 68, and
// row 35 holds 70 in both.
std::string edited(int first, int last) {
    return rows(first, last, [](int r) { return r % 17 == 0 ? -r : 2 * r; });
}

struct Pair {
    const char* what;
    std::string a, b;
};

// The outcome with a chunk count of 1 is the reference, and each other count has to reproduce it
// as text, so order and error message count as much as content.
TEST(CellDiffChunks, EveryCutGivesTheSerialRecordsOrFailure) {
    package::SharedStrings strings_a, strings_b;
    // Each offset pushed is the end of the string just appended: 4, 7 and 10 here.
    for (const char* text : {"zero", "one", "two"}) {
        strings_a.text += text;
        strings_a.offsets.push_back(strings_a.text.size());
    }
    // Index 1 is "uno" here and "one" in the other table. B cells of rows 1, 4, 7 and so on
    // therefore have identical markup in both parts but stand for different text.
    for (const char* text : {"zero", "uno", "two"}) {
        strings_b.text += text;
        strings_b.offsets.push_back(strings_b.text.size());
    }
    // The pairs put trouble at different depths of a part, since a cut may fall before, inside or
    // after it. In the last pair, the 40 bytes dropped are the 24 of the two closing tags, the 14
    // of "</v></c></row>" and the last two digits of C300's 600, so the part ends inside a value.
    const std::vector<Pair> pairs = {
        {"same rows, scattered edits", part(plain(1, 300)), part(edited(1, 300))},
        {"rows added at the end and removed at the start", part(plain(1, 300)),
         part(edited(40, 420))},
        {"b holds no rows", part(plain(1, 300)), part("")},
        {"b's sheetData closes itself", part(plain(1, 300)),
         "<worksheet><sheetData/></worksheet>"},
        {"b's rows all come after a's", part(plain(1, 100)), part(plain(500, 700))},
        {"rows without r follow the one before", part(plain(1, 100) + "<row><c><v>1</v></c></row>" + plain(102, 300)),
         part(edited(1, 150) + "<row><c><v>2</v></c></row><row><c><v>3</v></c></row>" +
              edited(153, 300))},
        {"rows out of order", part(plain(150, 300) + plain(1, 149)), part(edited(1, 300))},
        {"a row number repeated", part(plain(1, 200) + plain(100, 300)), part(edited(1, 300))},
        {"row tags in a comment", part(plain(1, 100) + "<!-- " + plain(101, 200) + " -->" +
                                       plain(201, 300)),
         part("<!-- " + plain(1, 150) + " -->" + edited(151, 300))},
        {"a row tag cut by the next tag", part(plain(1, 200) + "<row r=\"201\"" + plain(202, 300)),
         part(plain(1, 300))},
        {"an unclosed cell late in b", part(plain(1, 300)),
         part(plain(1, 250) + "<row r=\"251\"><c r=\"A251\"><v>1</v></row>" + plain(252, 300))},
        {"a row beyond the grid late in a", part(plain(1, 250) + "<row r=\"2000000\"/>"),
         part(plain(1, 300))},
        {"a cut off at its end", part(plain(1, 300)).substr(0, part(plain(1, 300)).size() - 40),
         part(plain(1, 300))},
    };
    for (const Pair& pair : pairs) {
        const std::string serial = outcome(diff_sheet_parts("S", pair.a, pair.b, strings_a,
                                                            strings_b, 1));
        // Every pair must give a record or an error; otherwise the comparisons below could pass on
        // two empty strings.
        EXPECT_FALSE(serial.empty()) << pair.what;
        for (std::size_t chunks : {0, 2, 3, 5, 8, 40}) {
            EXPECT_EQ(outcome(diff_sheet_parts("S", pair.a, pair.b, strings_a, strings_b,
                                               chunks)),
                      serial)
                << pair.what << ", " << chunks << " chunks";
        }
    }
}

// A sheet body of `rows` rows in mostly rising order, built from the pieces below: most rows
// numbered, some not, some out of order, cells of every shape, and now and then markup that
// breaks a cut (a comment holding rows, a quoted '>', an unclosed cell).
std::string random_body(std::mt19937& rng, int rows, int flaws) {
    // Gives 0 to n - 1 and uses up one draw per call, so adding, removing or moving a call changes
    // all the markup generated after it.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string out;
    int r = 1;
    for (int i = 0; i < rows; ++i) {
        r += pick(10) == 0 ? 2 : 1;
        // One row in forty on average is numbered five back, which puts it out of order. Near the
        // top this drops below 1: with r = 3, `shown` is -2, the row tag is clamped to 1 and the
        // cell references keep the -2.
        const int shown = pick(40) == 0 ? r - 5 : r;
        out += pick(30) == 0 ? std::string("<row>")
                             : "<row r=\"" + std::to_string(std::max(shown, 1)) + "\">";
        // The bound is drawn again before each cell. The first cell always passes, the second with
        // chance 3/4, the third 1/2 and the fourth 1/4, so a row has one to four cells, in columns
        // A to D.
        for (int c = 0; c < 1 + pick(4); ++c) {
            const std::string ref = std::string(1, static_cast<char>('A' + c)) +
                                    std::to_string(shown);
            switch (pick(6)) {
                case 0:
                    out += "<c r=\"" + ref + "\"/>";
                    break;
                case 1:
                    out += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(pick(3)) +
                           "</v></c>";
                    break;
                case 2:
                    out += "<c r=\"" + ref + "\"><f>A1+" + std::to_string(pick(3)) +
                           "</f><v>" + std::to_string(pick(5)) + "</v></c>";
                    break;
                case 3:
                    out += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>x" +
                           std::to_string(pick(3)) + "</t></is></c>";
                    break;
                case 4:
                    out += "<c><v>" + std::to_string(pick(4)) + "</v></c>";
                    break;
                default:
                    out += "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(pick(4)) +
                           "</v></c>";
            }
        }
        out += "</row>";
        // `flaws` is an upper limit, not a promise: with 120 rows each row has a chance of 1 in
        // 61, so a body may end up with fewer. At zero no draw is made.
        if (flaws > 0 && pick(rows / 2 + 1) == 0) {
            --flaws;
            switch (pick(4)) {
                case 0:
                    // `r` is not advanced, so the next real row may carry the same number as the
                    // one in the comment.
                    out += "<!-- <row r=\"" + std::to_string(r + 1) + "\"><c/></row> -->";
                    break;
                case 1:
                    out += "<row r=\"" + std::to_string(++r) + "\"><c r=\"A1\" x=\"a>b\"><v>1</v></c></row>";
                    break;
                case 2:
                    // The row ends while its cell is still open.
                    out += "<row r=\"" + std::to_string(++r) + "\"><c><v>1</v></row>";
                    break;
                default:
                    // This cell stands between two rows, outside both.
                    out += "<c r=\"Q1\"><v>9</v></c>";
            }
        }
    }
    return out;
}

TEST(CellDiffChunks, GeneratedSheetsGiveTheSerialOutcomeWhateverTheCuts) {
    package::SharedStrings strings_a, strings_b;
    for (const char* text : {"p", "q", "r"}) {
        strings_a.text += text;
        strings_a.offsets.push_back(strings_a.text.size());
        // Only index 1 differs between the tables, "q" against "Q"; the offsets stay equal.
        strings_b.text += text[0] == 'q' ? "Q" : text;
        strings_b.offsets.push_back(strings_b.text.size());
    }
    std::mt19937 rng(47);
    for (int round = 0; round < 60; ++round) {
        const int flaws = round % 3;  // a third of the pairs are clean
        const std::string a = part(random_body(rng, 120, flaws));
        std::string b = part(random_body(rng, 100 + round, flaws));
        // This applies to rounds 6, 13 and so on up to 55, whatever their `flaws`: round 6 has
        // none and is still cut.
        if (round % 7 == 6) b.resize(b.size() * 3 / 4);  // cut off inside the body
        const std::string serial = outcome(diff_sheet_parts("S", a, b, strings_a, strings_b, 1));
        for (std::size_t chunks : {2, 3, 7, 50}) {
            ASSERT_EQ(outcome(diff_sheet_parts("S", a, b, strings_a, strings_b, chunks)), serial)
                << "round " << round << ", " << chunks << " chunks";
        }
    }
}

// A body whose rows and cells stand in alternatives compares as its plain twin, on either
// side and however the two are cut: no change against the twin, and the twin's changes
// against another sheet.
TEST(CellDiffChunks, AlternativesCompareAsTheirPlainTwin) {
    const package::SharedStrings strings;
    const test::AlternativeBody body = test::alternative_body(300);
    const std::string crafted = part(body.crafted), twin = part(body.plain);
    std::string changed = body.plain;
    // Pattern and replacement are both 10 characters long, and the replacement does not match
    // again, so the search can go on from the next character.
    for (std::size_t at = changed.find("<v>150</v>"); at != std::string::npos;
         at = changed.find("<v>150</v>", at + 1))
        changed.replace(at, 10, "<v>151</v>");
    const std::string other = part(changed);
    const std::string against_other =
        outcome(diff_sheet_parts("S", twin, other, strings, strings, 1));
    // Pinning the exact text proves that the reference holds real changes before the crafted body
    // is measured against it.
    ASSERT_EQ(against_other, "S!B15 value_changed 150 > 151\nS!A150 value_changed 150 > 151\n"
                             "S!C150 value_changed 150 > 151\n");
    for (std::size_t chunks : {1, 2, 3, 7, 50}) {
        EXPECT_EQ(outcome(diff_sheet_parts("S", crafted, twin, strings, strings, chunks)), "")
            << chunks << " chunks";
        EXPECT_EQ(outcome(diff_sheet_parts("S", crafted, other, strings, strings, chunks)),
                  against_other)
            << chunks << " chunks";
        // With the sides swapped, before and after trade places, so the reference is computed anew
        // instead of reusing `against_other`.
        EXPECT_EQ(outcome(diff_sheet_parts("S", other, crafted, strings, strings, chunks)),
                  outcome(diff_sheet_parts("S", other, twin, strings, strings, 1)))
            << chunks << " chunks";
    }
}

// Checks actual records, where the tests above mostly compare one walk with another. The string
// tables are left empty, and the B cells, equal on both sides, add no record.
TEST(CellDiffChunks, RecordsOfAChunkedWalk) {
    const package::SharedStrings strings;
    const auto result = diff_sheet_parts("S", part(plain(1, 300)), part(edited(1, 300)), strings,
                                         strings, 8);
    ASSERT_TRUE(result);
    // Rows 17, 34, ... 289: one value change each, in row order.
    ASSERT_EQ(result->size(), 17u);
    // C17 goes from 2 * 17 = 34 to -17. The last multiple of 17 up to 300 is 17 * 17 = 289, hence
    // 17 records ending at C289.
    EXPECT_EQ(result->front(), (CellChange{"S", "C17", "34", "-17", DiffKind::ValueChanged}));
    EXPECT_EQ(result->back().cell, "C289");
}

}  // namespace

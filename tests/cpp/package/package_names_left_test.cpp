// The one settle of a part read with its names left as written: the road's read reports what its
// walk read and its verdict, the settle searches the rest, and the part is read again, respelled
// as every other road reads it, only where a declaration binds otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "package/decode/encoding.hpp"
#include "package/part_text.hpp"

using namespace belvo;
using namespace belvo::package;

namespace {

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// A default that binds otherwise than writers bind it.
const std::string kForeign = "<ext xmlns=\"urn:x12\"/>";
// Rows enough that the walk reads more than the settle searches along with what lies around it.
const std::string kRows = [] {
    std::string rows;
    for (int r = 1; r <= 200; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c></row>";
    return rows;
}();

enum class Place { None, Head, Body, Tail };
enum class Report { Body, ToTheEnd, Nothing };

std::string sheet(Place foreign) {
    const auto at = [&](Place p) { return foreign == p ? kForeign : std::string(); };
    return "<worksheet xmlns=\"" + kMain + "\"><sheetViews/>" + at(Place::Head) +
           "<sheetData>" + kRows + at(Place::Body) +
           "</sheetData>" + at(Place::Tail) + "<mergeCells/></worksheet>";
}

// What a read saw: the text and whether it was asked to check.
struct Seen {
    std::string text;
    bool checked = false;
};

// A road's read that walks <sheetData> and reports it.
std::vector<Seen> settle(const std::string& part, Report report, bool verdict) {
    std::vector<Seen> seen;
    const auto read = [&](std::string_view text, NamesCheck* names) {
        seen.push_back({std::string(text), names != nullptr});
        const std::size_t from = text.find("<sheetData>");
        const std::size_t to = text.find("</sheetData>") + 12;
        if (names && report == Report::Body) names->walked(from, to, verdict);
        if (names && report == Report::ToTheEnd) names->walked(from, std::string::npos, verdict);
        return seen.size();
    };
    const auto out = NamesLeftText(part).read_settled(read);
    EXPECT_EQ(out.read, seen.size());
    EXPECT_EQ(out.text, seen.back().text);
    return seen;
}

}  // namespace

// Read once where every declaration the walk vouched for and every one it did not read binds as
// written; else read again, unchecked, from the text every settled road reads.
TEST(NamesLeft, ReadAgainSettledWhereADeclarationTheWalkDidNotVouchForBindsOtherwise) {
    struct Case {
        const char* label;
        Place foreign;
        Report report;
        bool verdict;  // the walk's
        bool again;
    };
    const Case cases[] = {
        {"none", Place::None, Report::Body, true, false},
        {"before the walk", Place::Head, Report::Body, true, true},
        {"after the walk", Place::Tail, Report::Body, true, true},
        {"after a walk to the end of what the road reads", Place::Tail, Report::ToTheEnd, true,
         false},
        // The walk looks at the declarations of the tags it reads: what it read is not searched
        // (but for a few kilobytes between stretches it did not read, searched with them).
        {"inside the walk, which vouched", Place::Body, Report::Body, true, false},
        {"the walk's own verdict", Place::None, Report::Body, false, true},
        // A read that failed or found no body reports nothing: the whole part is searched.
        {"a read that reports nothing", Place::Body, Report::Nothing, true, true},
        {"a read that reports nothing, none", Place::None, Report::Nothing, true, false},
    };
    for (const Case& c : cases) {
        const std::string part = sheet(c.foreign);
        const std::vector<Seen> seen = settle(part, c.report, c.verdict);
        ASSERT_EQ(seen.size(), c.again ? 2u : 1u) << c.label;
        EXPECT_EQ(seen[0].text, part) << c.label;
        EXPECT_TRUE(seen[0].checked) << c.label;
        if (!c.again) continue;
        EXPECT_FALSE(seen[1].checked) << c.label;
        EXPECT_EQ(seen[1].text, part_text(part).view()) << c.label;
        if (c.foreign != Place::None) {
            EXPECT_NE(seen[1].text, part) << c.label;
        }
    }
    // A part that is no namespace-well-formed XML is read again as written, as part_text reads
    // it.
    const std::string open = sheet(Place::Head) + "<q:x>";
    const std::vector<Seen> seen = settle(open, Report::Body, true);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, open);
}

// A road that asks before its walk hears at once of a declaration there, and ends its first
// read: the read that counts is the second.
TEST(NamesLeft, ARoadAsksOfWhatComesBeforeItsWalk) {
    for (const Place foreign : {Place::Head, Place::Tail}) {
        int walks = 0;
        const auto read = [&](std::string_view text, NamesCheck* names) {
            const std::size_t from = text.find("<sheetData>");
            if (names && !names->as_written_before(from)) return -1;
            ++walks;
            if (names) names->walked(from, text.find("</sheetData>") + 12, true);
            return walks;
        };
        const auto out = NamesLeftText(sheet(foreign)).read_settled(read);
        EXPECT_EQ(out.read, foreign == Place::Head ? 1 : 2);
        EXPECT_EQ(walks, out.read);
    }
}

// A road that reads the part made valid UTF-8 gives its positions in that text, which is the one
// searched: a declaration just past the walk is found where repairs before it moved it.
TEST(NamesLeft, ARoadThatReadsTheTextRepairedIsCheckedInIt) {
    std::string part = sheet(Place::Tail);
    part.insert(part.find("<sheetViews/>"), "\xFF\xFF\xFF\xFF");
    int reads = 0;
    const auto read = [&](std::string_view text, NamesCheck* names) {
        ++reads;
        std::string owned = utf8_lossy(text);
        const std::string_view repaired = names ? names->reads_instead(std::move(owned)) : owned;
        const std::size_t from = repaired.find("<sheetData>");
        if (names) names->walked(from, repaired.find("</sheetData>") + 12, true);
        return reads;
    };
    EXPECT_EQ(NamesLeftText(part).read_settled(read).read, 2);
}

// Number-format codes: tokens with their spans, the built-in table, and the two date rules
// side by side, so a case where the readers disagree shows in one row.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "package/numfmt/numfmt.hpp"

using namespace belvo::package::numfmt;

namespace {

// In the order of TokenKind.
const char* kind_name(TokenKind k) {
    static constexpr const char* kNames[] = {
        "lit",     "quote",   "esc",  "fill", "space", "sect", "color", "cond",   "locale",
        "elapsed", "bracket", "general", "text", "0",  "#",    "?",     ".",      ",",
        "%",       "/",       "exp",  "year", "month", "day",  "hour",  "minute", "second",
        "ampm"};
    return kNames[static_cast<int>(k)];
}

// "kind(text) kind(text) ...", the spans shown as the text they cover.
std::string describe(std::string_view code) {
    std::string out;
    std::size_t covered = 0;
    for (const Token& t : tokenize(code)) {
        EXPECT_EQ(t.begin, covered) << code;
        covered = t.begin + t.size;
        if (!out.empty()) out += ' ';
        out += kind_name(t.kind);
        out += '(';
        out += t.text(code);
        out += ')';
    }
    EXPECT_EQ(covered, code.size()) << code;
    return out;
}

TEST(NumberFormatTokens, KindsAndSpans) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"([$-409][Red][<=100]#,##0.00_);[Color10]"x;y"\@*-;General;@)",
         R"(locale([$-409]) color([Red]) cond([<=100]) #(#) ,(,) #(#) #(#) 0(0) .(.) 0(0) )"
         R"(0(0) space(_)) sect(;) color([Color10]) quote("x;y") esc(\@) fill(*-) sect(;) )"
         R"(general(General) sect(;) text(@))"},
        // Minutes follow an hour or precede a second; otherwise m is a month.
        {"yyyy-mm-dd h:mm AM/PM",
         "year(yyyy) lit(-) month(mm) lit(-) day(dd) lit( ) hour(h) lit(:) minute(mm) lit( ) "
         "ampm(AM/PM)"},
        {"[HH]:MM:SS.00;mm/d", "elapsed([HH]) lit(:) minute(MM) lit(:) second(SS) .(.) 0(0) "
                               "0(0) sect(;) month(mm) /(/) day(d)"},
        {"mm:ss a/p", "minute(mm) lit(:) second(ss) lit( ) ampm(a/p)"},
        // Beside elapsed time m is minutes wherever it stands; mmm is still a month name,
        // and the next section starts afresh.
        {"s:m[hh];mmm [hh];m",
         "second(s) lit(:) minute(m) elapsed([hh]) sect(;) month(mmm) "
         "lit( ) elapsed([hh]) sect(;) month(m)"},
        // A fill or a spacing takes the whole next character, a stray byte alone.
        {"0*\xE2\x82\xAC_\xC3\xA9\xFF", "0(0) fill(*\xE2\x82\xAC) space(_\xC3\xA9) lit(\xFF)"},
        {"0.0E+00 e", "0(0) .(.) 0(0) exp(E+) 0(0) 0(0) lit( ) lit(e)"},
        {"[hm]\"open\\", "bracket([hm]) quote(\"open\\)"},
        {"0[Red\\", "0(0) bracket([Red\\)"},
        {"\\", "esc(\\)"},
    };
    for (const auto& [code, want] : cases)
        EXPECT_EQ(describe(code), want) << code;
}

TEST(NumberFormatTokens, FirstSection) {
    const auto tokens = tokenize("0;\"a;b\"yyyy");
    EXPECT_EQ(first_section(tokens).size(), 1u);
    EXPECT_EQ(first_section(tokenize("\"a;b\"yyyy")).size(), 2u);
    EXPECT_TRUE(first_section(tokenize("")).empty());
}

// Both readers' answers for each code: the reader that converts values (number, date-time,
// duration) and the fast reader's is-date label.
TEST(NumberFormatDates, BothPoliciesInOneTable) {
    constexpr auto N = FormatClass::Number;
    constexpr auto D = FormatClass::DateTime;
    constexpr auto E = FormatClass::Duration;
    const struct {
        std::string_view code;
        FormatClass values;
        bool label;
    } cases[] = {
        {"General", N, false},
        {"", N, false},
        {"@", N, false},
        {"0.00E+00", N, false},
        {"#,##0.00 \"days\"", N, false},
        {"\"Day \"0", N, false},
        {"[Red][<=100]0;[Blue]0", N, false},
        {"[Red]0.00", N, false},
        {"[<=100]0", N, false},
        {"[$-409]#,##0", N, false},
        {"#,##0_);[Red](#,##0)", N, false},
        {"0;[Red]-0", N, false},
        {"_-* #,##0_-", N, false},
        {"0\\d", N, false},
        {"\\d0", N, false},
        {"_M0", N, false},
        {"0_d", N, false},
        {"\"unclosed", N, false},
        {"0 \"abc", N, false},
        {"[h", N, false},
        {"yyyy-mm-dd", D, true},
        {"[$-F800]dddd, mmmm dd, yyyy", D, true},
        {"[$-409]mmmm d, yyyy", D, true},
        {"dd/mm/yyyy;@", D, true},
        {"h:mm AM/PM", D, true},
        {"AM/PM", D, true},
        {"A/P", N, false},
        {"h A/P", D, true},
        {"mm:ss.0", D, true},
        {"\"Q\"0 yy", D, true},
        {"0.00 USD", D, true},  // unquoted S and D are a second and a day
        {"[hm]:ss", D, true},
        {"\xff\xfe\x64", D, true},  // invalid bytes, then d
        {"[h]:mm:ss", E, true},
        {"[ss]", E, true},
        {"[ss].00", E, true},
        {"[MM]:SS", E, true},
        {"[HH]:MM", E, true},
        {"[HH]", E, true},  // elapsed hours in either case
        {"s:m\" @ hour \"[hh]", E, true},
        {"yyyy;[h]", D, true},
        // The fast reader counts an elapsed bracket of one or two letters only.
        {"[hhh]", E, false},
        // Only the first section decides: the one that shows positive numbers.
        {"0;yyyy", N, false},
        {"0;[h]", N, false},
        // A ';' inside quotes separates nothing.
        {"\"x;y\" yyyy", D, true},
        // '*' makes the next character a fill, never a token; a backslash escapes one.
        {"0*d", N, false},
        {"*dd", D, true},
        {"\\\\d", D, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify(c.code, DatePolicy::Values), c.values) << c.code;
        EXPECT_EQ(classify(c.code, DatePolicy::Labels) != N, c.label) << c.code;
    }
}

TEST(NumberFormatBuiltins, CodesIdsAndClasses) {
    int with_code = 0;
    for (std::uint32_t id = 0; id < 200; ++id) {
        const auto code = builtin_code(id);
        if (!code) continue;
        ++with_code;
        EXPECT_EQ(builtin_id(*code), id) << id;
        // Where a built-in code exists, the rules agree with the built-in class.
        EXPECT_EQ(classify(*code, DatePolicy::Values), builtin_class(id)) << id;
    }
    EXPECT_EQ(with_code, 36);
    EXPECT_EQ(builtin_code(13), "# ?\?/?\?");
    EXPECT_EQ(builtin_code(44), R"(_("$"* #,##0.00_)_("$"* \(#,##0.00\)_("$"* "-"??_)_(@_))");
    EXPECT_EQ(builtin_code(47), "mmss.0");
    EXPECT_EQ(builtin_code(23), std::nullopt);
    EXPECT_EQ(builtin_code(50), std::nullopt);
    EXPECT_EQ(builtin_id("mm-dd-yy "), std::nullopt);
    EXPECT_EQ(builtin_id("GENERAL"), std::nullopt);

    const std::pair<std::uint32_t, FormatClass> classes[] = {
        {13, FormatClass::Number},   {14, FormatClass::DateTime}, {22, FormatClass::DateTime},
        {23, FormatClass::Number},   {26, FormatClass::Number},   {27, FormatClass::DateTime},
        {36, FormatClass::DateTime}, {37, FormatClass::Number},   {45, FormatClass::DateTime},
        {46, FormatClass::Duration}, {47, FormatClass::DateTime}, {49, FormatClass::Number},
        {50, FormatClass::DateTime}, {58, FormatClass::DateTime}, {59, FormatClass::Number},
        {164, FormatClass::Number},
    };
    for (const auto& [id, want] : classes)
        EXPECT_EQ(builtin_class(id), want) << id;
}

}  // namespace

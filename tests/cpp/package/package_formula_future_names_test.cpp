// Newer function names and LAMBDA/LET parameter names as a file stores them: what gets a
// prefix, what never does (literals, sheet names, table references, other names), and the
// way back.
#include "package/formula/future_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace belvo::package {
namespace {

TEST(StoragePrefixes, PrefixesNewerCallsAndBoundNames) {
    struct Case {
        const char* text;
        const char* stored;
    };
    const Case cases[] = {
        {"XLOOKUP(1,A1:A3,B1:B3)", "_xlfn.XLOOKUP(1,A1:A3,B1:B3)"},
        {"=ifs(A1>1,\"a\",TRUE,\"b\")", "=_xlfn.ifs(A1>1,\"a\",TRUE,\"b\")"},
        {"CONCAT(A1,TEXTJOIN(\",\",TRUE,B1:B3))",
         "_xlfn.CONCAT(A1,_xlfn.TEXTJOIN(\",\",TRUE,B1:B3))"},
        {"SORT(FILTER(A1:A9,A1:A9>0))", "_xlfn._xlws.SORT(_xlfn._xlws.FILTER(A1:A9,A1:A9>0))"},
        {"SUM(UNIQUE(SEQUENCE(3)))", "SUM(_xlfn.UNIQUE(_xlfn.SEQUENCE(3)))"},
        {"STDEV.S(A1:A5)+STDEV(A1:A5)", "_xlfn.STDEV.S(A1:A5)+STDEV(A1:A5)"},
        {"LET(x,1,x+1)", "_xlfn.LET(_xlpm.x,1,_xlpm.x+1)"},
        {"LET(f,LAMBDA(a,b,a*b),f(2,3))",
         "_xlfn.LET(_xlpm.f,_xlfn.LAMBDA(_xlpm.a,_xlpm.b,_xlpm.a*_xlpm.b),_xlpm.f(2,3))"},
        {"LET(total,SUM(A1:A3),n,2,total/n+x)",
         "_xlfn.LET(_xlpm.total,SUM(A1:A3),_xlpm.n,2,_xlpm.total/_xlpm.n+x)"},
        // Already stored forms stay.
        {"_xlfn.XLOOKUP(1,A:A,B:B)+XMATCH(1,A:A)", "_xlfn.XLOOKUP(1,A:A,B:B)+_xlfn.XMATCH(1,A:A)"},
        {"@A1:A3+SINGLE(A1)", "@A1:A3+_xlfn.SINGLE(A1)"},
    };
    for (const Case& c : cases) {
        const auto stored = add_storage_prefixes(c.text);
        ASSERT_TRUE(stored) << c.text;
        EXPECT_EQ(*stored, c.stored) << c.text;
        // Once stored, nothing more is added.
        EXPECT_FALSE(add_storage_prefixes(*stored)) << *stored;
        // Read back, the text is the caller's.
        const std::string text = c.text;
        if (text.find("_xl") == std::string::npos && text.find('@') == std::string::npos) {
            const auto back = without_storage_prefixes(*stored);
            ASSERT_TRUE(back) << *stored;
            EXPECT_EQ(*back, text);
        }
    }
}

TEST(StoragePrefixes, ReadsBackOnlyWhatTheWriterAdds) {
    struct Case {
        const char* stored;
        const char* text;
    };
    const Case cases[] = {
        {"_xlfn.SINGLE(A1:A3)+_xlfn.XLOOKUP(1,A:A,B:B)", "@A1:A3+XLOOKUP(1,A:A,B:B)"},
        {"_xlfn._xlws.SORT(A1:A3)", "SORT(A1:A3)"},
        // Prefixes the writer would not add stay, so the text writes back as it was stored.
        {"_xlfn.FORECAST.ETS(1,A:A,B:B)+_xlws.SORT(A1:A3)+_xlfn.SORT(A1:A3)",
         "_xlfn.FORECAST.ETS(1,A:A,B:B)+_xlws.SORT(A1:A3)+_xlfn.SORT(A1:A3)"},
        {"\"_xlfn.IFS(\"&'_xlfn.IFS'!A1", "\"_xlfn.IFS(\"&'_xlfn.IFS'!A1"},
    };
    for (const Case& c : cases) {
        const auto back = without_storage_prefixes(c.stored);
        EXPECT_EQ(back.value_or(c.stored), c.text) << c.stored;
    }
}

TEST(StoragePrefixes, LeavesOtherTextAlone) {
    const char* cases[] = {
        "\"XLOOKUP(\"&A1",        // a literal
        "'SORT'!A1+SORT!B1",      // sheets named like a function
        "XLOOK+SORTX(1)+IFSX",    // names a function's name begins
        "Table1[XLOOKUP]",        // a table column
        "SUM(A1:A3)*IF(A1,1,2)",  // original functions
        "x+LAMBDA",               // no call
        "SUM((A1:A3)",            // no token stream
    };
    for (const char* text : cases)
        EXPECT_FALSE(add_storage_prefixes(text)) << text;
}

TEST(StoragePrefixes, NamesReadBackBare) {
    EXPECT_EQ(without_storage_prefix("_xlfn.XLOOKUP"), "XLOOKUP");
    EXPECT_EQ(without_storage_prefix("_XLFN._XLWS.SORT"), "SORT");
    EXPECT_EQ(without_storage_prefix("_xlpm.x"), "x");
    EXPECT_EQ(without_storage_prefix("SUM"), "SUM");
    EXPECT_EQ(without_parameter_prefix("_xlpm.total"), "total");
    EXPECT_EQ(without_parameter_prefix("_xlfn.total"), "_xlfn.total");
}

}  // namespace
}  // namespace belvo::package

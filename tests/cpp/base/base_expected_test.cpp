// The result type and its propagation pair: a failure leaves at the first BELVO_TRY or
// BELVO_CHECK that meets it, and comparisons of results with results, values and unexpected
// errors all resolve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/expected.hpp"

namespace belvo {
namespace {

struct Fault {
    std::string why;
    bool operator==(const Fault&) const = default;
};

Expected<int, Fault> parse(int x) {
    if (x < 0) return std::unexpected(Fault{"negative"});
    return x;
}

Expected<void, Fault> check(int x) {
    if (x == 0) return std::unexpected(Fault{"zero"});
    return {};
}

// Every step it passes is recorded, so a failure that did not stop the walk shows.
Expected<std::string, Fault> walk(int x, std::vector<std::string>& steps) {
    const int parsed = BELVO_TRY(parse(x));
    steps.push_back("parsed");
    BELVO_CHECK(check(parsed));
    steps.push_back("checked");
    // Nested: the inner failure leaves the whole expression.
    const int twice = BELVO_TRY(parse(BELVO_TRY(parse(parsed)) * 2));
    return std::to_string(twice);
}

TEST(Expected, FailuresLeaveAtTheFirstStepThatMeetsThem) {
    struct Case {
        int input;
        Expected<std::string, Fault> result;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {3, "6", {"parsed", "checked"}},
        {-1, std::unexpected(Fault{"negative"}), {}},
        {0, std::unexpected(Fault{"zero"}), {"parsed"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> steps;
        EXPECT_EQ(walk(c.input, steps), c.result) << c.input;
        EXPECT_EQ(steps, c.steps) << c.input;
    }
}

TEST(Expected, ComparesWithResultsValuesAndErrorsOnEitherSide) {
    EXPECT_TRUE(parse(2) == parse(2));
    EXPECT_TRUE(parse(2) != parse(3));
    EXPECT_TRUE(parse(2) == 2 && 2 == parse(2) && parse(2) != 3);
    EXPECT_TRUE(parse(-1) == std::unexpected(Fault{"negative"}));
    EXPECT_TRUE(std::unexpected(Fault{"negative"}) == parse(-1));
    EXPECT_TRUE(parse(-1) != parse(2));
    EXPECT_TRUE(check(1) == check(2));
    EXPECT_TRUE(check(0) != check(1));
    const Expected<std::string, Fault> text = std::string("abc");
    EXPECT_TRUE(text == "abc" && "abc" == text);
    // A default-made result holds a value.
    EXPECT_TRUE((Expected<int, Fault>{}) == 0);
    EXPECT_TRUE((Expected<void, Fault>{}).has_value());
}

}  // namespace
}  // namespace belvo

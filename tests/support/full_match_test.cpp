// The full match of the tests' own checks: it must refuse what does not
// match all of the text, or the checks built on it would pass on anything.
#include "support/full_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace aw::test {
namespace {

TEST(FullMatch, MatchesTheWholeTextOnly) {
    using namespace std::string_literals;
    static const struct {
        std::string text;
        const char *pattern;
        bool matches;
    } kCases[] = {
        {"-c 105 -e 1", "-c 1(0[0-9]|1[0-9]) -e [01]", true},
        {"-c 105 -e 1 -s 1", "-c 1(0[0-9]|1[0-9]) -e [01]", false},   // more text after
        {"x -c 105 -e 1", "-c 1(0[0-9]|1[0-9]) -e [01]", false},      // more text before
        {"a", "a|b", true},
        {"ab", "a|b", false},                                         // the anchors hold both alternatives
        {"line\n", "line\n", true},
        {"line\nmore", "line\n", false},                              // a line feed ends nothing
        {"line\n\0more"s, "line\n", false},                           // nor does a NUL byte
        {"{12}", "\\{[0-9]{2}\\}", true},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(fullMatch(c.text, c.pattern), c.matches) << testing::PrintToString(c.text) << " ~ " << c.pattern;
    }
}

TEST(FullMatch, GroupsInOrder) {
    std::vector<std::string> groups{"stale"};
    ASSERT_TRUE(fullMatch("awd_x_1_12", "aw[dp]_([^_]+)_1_([0-9]+)(_b)?", &groups));
    EXPECT_EQ(groups, (std::vector<std::string>{"x", "12", ""}));
}

}  // namespace
}  // namespace aw::test

// The bounded text helpers that every fixed-size field goes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "sl/text.h"

namespace aw {
namespace {

TEST(CopyText, CutsToTheFieldAndAlwaysTerminates) {
    char field[8];
    std::memset(field, 'x', sizeof field);
    EXPECT_TRUE(copyText(field, "eth1"));
    EXPECT_STREQ(field, "eth1");
    EXPECT_TRUE(copyText(field, "1234567"));
    EXPECT_STREQ(field, "1234567");
    EXPECT_FALSE(copyText(field, "12345678"));
    EXPECT_STREQ(field, "1234567");
    EXPECT_TRUE(copyText(field, ""));
    EXPECT_STREQ(field, "");
    // Bytes after the terminator are not part of the text.
    EXPECT_FALSE(copyText(field, std::string_view("abcdefghij", 10)));
    EXPECT_EQ(field[7], '\0');
}

TEST(FieldText, NeverReadsPastTheField) {
    char field[4] = {'a', 'b', 'c', 'd'};  // not terminated
    EXPECT_EQ(fieldText(field), "abcd");
    char shorter[4] = {'a', 0, 'c', 'd'};
    EXPECT_EQ(fieldText(shorter), "a");
}

TEST(FormatText, ReportsACut) {
    char buf[8];
    EXPECT_TRUE(formatText(buf, sizeof buf, "%s_%d", "awd", 32));
    EXPECT_STREQ(buf, "awd_32");
    EXPECT_FALSE(formatText(buf, sizeof buf, "%s_%d_%d", "awd", 32, 19));
    EXPECT_STREQ(buf, "awd_32_");
}

TEST(Compare, CaseAndPosition) {
    static const struct {
        const char *text, *needle;
        bool contains, startsWith;
    } kCases[] = {
        {"eth1", "ETH", true, true}, {"xATM", "atm", true, false}, {"", "a", false, false},
        {"a", "", true, true},       {"Up", "up", true, true},     {"u", "up", false, false},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(containsNoCase(c.text, c.needle), c.contains) << c.text << '/' << c.needle;
        EXPECT_EQ(startsWithNoCase(c.text, c.needle), c.startsWith) << c.text << '/' << c.needle;
    }
}

TEST(TrimAndControl, BlanksAndControlCharacters) {
    EXPECT_EQ(trimBlanks(" \t\n\v\f\rx y\r\n"), "x y");
    EXPECT_EQ(trimBlanks("   "), "");
    EXPECT_FALSE(hasControlChar("eth1.100"));
    EXPECT_TRUE(hasControlChar("a\nb"));
    EXPECT_TRUE(hasControlChar("a\tb"));
    EXPECT_TRUE(hasControlChar("a\x7f"));
    EXPECT_FALSE(hasControlChar("p\xc3\xa4ss"));  // UTF-8 is no control character
}

TEST(ViewParts, NeverThrowOrOverrun) {
    EXPECT_EQ(headOf("abc", 10), "abc");
    EXPECT_EQ(tailOf("abc", 10), "");
    EXPECT_EQ(tailOf("abc", 1), "bc");
    EXPECT_TRUE(startsWith("eth1.100", "eth1"));
    EXPECT_FALSE(startsWith("ETH1", "eth1"));
}

// The lines that contain the pattern, the slow way: each line lowered whole
// and searched.
unsigned referenceCount(const std::string &text, std::string pattern) {
    auto low = [](std::string t) {
        std::transform(t.begin(), t.end(), t.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        return t;
    };
    pattern = low(pattern);
    unsigned n = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        n += low(text.substr(start, end - start)).find(pattern) != std::string::npos ? 1 : 0;
        start = end + 1;
    }
    return n;
}

unsigned countInBlocks(const std::string &text, const std::string &pattern, size_t block) {
    LineCounter counter(pattern);
    for (size_t at = 0; at < text.size(); at += block) {
        counter.feed(text.data() + at, std::min(block, text.size() - at));
    }
    return counter.finish();
}

// Fed whole or in blocks of any size, the counter counts what the slow way
// counts: matches that straddle blocks, patterns that overlap themselves
// (where a failed partial match must fall back, not restart), case, a last
// line without a line feed, a partial match cut off by a line feed.
TEST(LineCounter, CountsWhatAWholeLineSearchCounts) {
    static const struct {
        const char *pattern;
        const char *text;
        unsigned count;
    } kCases[] = {
        {"option ifname 'eth1'", "\toption ifname 'eth1'\n#Option IfName 'ETH1'\nlist ifname 'eth1'\n", 2},
        {"option ifname 'eth1'", "option ifname 'eth1' option ifname 'eth1'\n", 1},
        {"option ifname 'eth1'", "x\n\toption ifname 'eth1'", 1},      // no final line feed
        {"option ifname 'eth1'", "option ifname 'eth", 0},             // cut at the end
        {"option ifname 'eth1'", "option ifname 'eth\n1'\n", 0},       // cut by a line feed
        {"option ifname 'eth1'", "option option ifname 'eth1'\n", 1},  // false start
        {"option ifname 'eth1'", "option ifname 'option ifname 'eth1'\n", 1},
        {"aab", "aaab\naabaab\naaa\n", 2},  // overlap: fall back, not restart
        {"abab", "abaabab\nababab\nabab", 3},
        {"x'o x'", "x'o x'o\nx'o xx'o x'\nx'o x\n", 2},
        {"AbC", "abc\nABC\naBc\nab\n", 3},
        {"eth1", "ETH1 x\neth2\nxeth1", 2},
        {"option ifname 'eth1'", "'x' 'option ifname 'eth1' 'y'\n", 1},
        {"a\nb", "a\nb\n", 0},  // a line never holds a line feed
        {"", "anything\n", 0},
        {"eth1", "", 0},
        {"eth1", "\n\n\n", 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        ASSERT_EQ(referenceCount(text, c.pattern), c.pattern[0] == '\0' ? 1u : c.count) << "the table itself";
        for (size_t block : {text.size() + 1, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}}) {
            EXPECT_EQ(countInBlocks(text, c.pattern, block), c.count) << "blocks of " << block;
        }
    }
}

// A mention anywhere in a line of many thousand characters, across every
// position, block boundary or not.
TEST(LineCounter, FindsAMentionAnywhereInAVeryLongLine) {
    const std::string pattern = "option name 'awd_100_32_0'";
    for (size_t at = 0; at < 2100; at += 7) {
        SCOPED_TRACE(at);
        const std::string line = std::string(at, ' ') + "OPTION NAME 'AWD_100_32_0'" + std::string(3000 - at, '#');
        EXPECT_EQ(countInBlocks(line + "\n" + line, pattern, 1024), 2u);
        EXPECT_EQ(countInBlocks(line.substr(0, at + 20), pattern, 512), 0u);
    }
}

}  // namespace
}  // namespace aw

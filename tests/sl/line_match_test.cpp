// The search of the committed network file: lines that hold a pattern
// anywhere, or that are the pattern and blanks, over a text fed in blocks
// of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "sl/line_match.h"

namespace aw {
namespace {

std::string low(std::string t) {
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return t;
}

std::string trimmed(const std::string &t) {
    const size_t first = t.find_first_not_of(" \t\r");
    return first == std::string::npos ? "" : t.substr(first, t.find_last_not_of(" \t\r") - first + 1);
}

// The lines that hold the pattern, the slow way: each line lowered whole
// and searched, or trimmed and compared.
unsigned referenceCount(const std::string &text, std::string pattern,
                        MatchingLineCounter::Rule rule = MatchingLineCounter::Rule::Contains) {
    const bool whole = rule == MatchingLineCounter::Rule::WholeLine;
    pattern = low(whole ? trimmed(pattern) : pattern);
    unsigned n = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = low(text.substr(start, end - start));
        n += (whole ? trimmed(line) == pattern : line.find(pattern) != std::string::npos) ? 1 : 0;
        start = end + 1;
    }
    return n;
}

unsigned countInBlocks(const std::string &text, const std::string &pattern, size_t block,
                       MatchingLineCounter::Rule rule = MatchingLineCounter::Rule::Contains) {
    MatchingLineCounter counter(pattern, rule);
    for (size_t at = 0; at < text.size(); at += block) {
        counter.feed(text.data() + at, std::min(block, text.size() - at));
    }
    return counter.finish();
}

struct Case {
    const char *pattern;
    const char *text;
    unsigned count;
};

// Each case, fed whole and in blocks of a few bytes, gives its count, which
// the slow way confirms (but for a pattern without anything but blanks,
// which counts no line while the slow way finds it everywhere).
template <size_t N>
void expectCounts(const Case (&cases)[N], MatchingLineCounter::Rule rule) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        if (std::string(c.pattern).find_first_not_of(" \t") != std::string::npos) {
            ASSERT_EQ(referenceCount(text, c.pattern, rule), c.count) << "the table itself";
        }
        for (size_t block : {text.size() + 1, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}}) {
            EXPECT_EQ(countInBlocks(text, c.pattern, block, rule), c.count) << "blocks of " << block;
        }
    }
}

// Fed whole or in blocks of any size, the search counts what the slow way
// counts: matches that straddle blocks, patterns that overlap themselves
// (where a failed partial match must fall back, not restart), case, a last
// line without a line feed, a partial match cut off by a line feed.
TEST(LineMatchContains, CountsWhatAWholeLineSearchCounts) {
    static const Case kCases[] = {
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
    expectCounts(kCases, MatchingLineCounter::Rule::Contains);
}

// A mention anywhere in a line of many thousand characters, across every
// position, block boundary or not.
TEST(LineMatchContains, FindsAMentionAnywhereInAVeryLongLine) {
    const std::string pattern = "option name 'awd_100_32_0'";
    for (size_t at = 0; at < 2100; at += 7) {
        SCOPED_TRACE(at);
        const std::string line = std::string(at, ' ') + "OPTION NAME 'AWD_100_32_0'" + std::string(3000 - at, '#');
        EXPECT_EQ(countInBlocks(line + "\n" + line, pattern, 1024), 2u);
        EXPECT_EQ(countInBlocks(line.substr(0, at + 20), pattern, 512), 0u);
    }
}

// A whole line is the pattern with blanks (spaces, tabs, a carriage
// return) around it and nothing else; inner blanks and case are as in the
// pattern and the comparison is by case too.
TEST(LineMatchWholeLine, CountsOnlyThePatternBetweenBlanks) {
    static const Case kCases[] = {
        {"option name 'awd_x_8_0'", "\toption name 'awd_x_8_0'\n", 1},
        {"option name 'awd_x_8_0'", "  \t OPTION NAME 'AWD_X_8_0' \t\r\n", 1},
        {"option name 'awd_x_8_0'", "option name 'awd_x_8_0'", 1},  // no final line feed
        {"option name 'awd_x_8_0'", "option name 'awd_x_8_0'  ", 1},
        {"option name 'awd_x_8_0'", "# option name 'awd_x_8_0'\n", 0},
        {"option name 'awd_x_8_0'", "\toption name 'awd_x_8_0' # x\n", 0},
        {"option name 'awd_x_8_0'", "\toption ifname 'option name 'awd_x_8_0''\n", 0},
        {"option name 'awd_x_8_0'", "\toption ifname 'x option name 'awd_x_8_0'\n", 0},
        {"option name 'awd_x_8_0'", "\toption  name 'awd_x_8_0'\n", 0},  // inner blanks as they are
        {"option name 'awd_x_8_0'", "\toption name 'awd_x_8_00'\n", 0},
        {"option name 'awd_x_8_0'", "\toption name 'awd_x_8_'\n", 0},
        {"option name 'awd_x_8_0'", "\toption name 'awd_x_8_0'\v\n", 0},  // only spaces, tabs, CR
        {"option name 'awd_x_8_0'", "x\noption name 'awd_x_8_0'\n\toption name 'awd_x_8_0'\ny\n", 2},
        {"option name 'awd_x_8_0'", "option name 'awd_x_8_0'option name 'awd_x_8_0'\n", 0},
        {" aa ", "aa\n aa\naaa\n", 2},  // the pattern's own blanks do not count
        {"aab", "aaab\naab\n", 1},
        {"", "\n \n", 0},
        {"a\nb", "a\nb\n", 0},
    };
    expectCounts(kCases, MatchingLineCounter::Rule::WholeLine);
}

// Blanks of any number around the pattern, across blocks, long lines around.
TEST(LineMatchWholeLine, LinesOfAnyLength) {
    const std::string pattern = "option name 'awd_100_32_0'";
    const std::string line = std::string(5000, ' ') + "Option Name 'Awd_100_32_0'" + std::string(5000, '\t') + "\r";
    const std::string other = std::string(6000, '#') + pattern;
    EXPECT_EQ(countInBlocks(other + "\n" + line + "\n" + other + "\n" + line, pattern, MatchingLineCounter::kBlock,
                            MatchingLineCounter::Rule::WholeLine),
              2u);
    EXPECT_EQ(countInBlocks(line + "x", pattern, 100, MatchingLineCounter::Rule::WholeLine), 0u);
}

// Random texts over a few bytes that make patterns overlap themselves, in
// blocks of many sizes: the same count as the slow way, by either rule.
TEST(LineMatch, AgreesWithTheSlowWayOnRandomTexts) {
    static const char kBytes[] = {'a', 'b', 'A', 'B', ' ', '\t', '\n'};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int round = 0; round < 400; ++round) {
        std::string text(next(120), 'a');
        for (char &c : text) {
            c = kBytes[next(sizeof kBytes)];
        }
        std::string pattern(1 + next(5), 'a');
        for (char &c : pattern) {
            c = kBytes[next(4)];
        }
        SCOPED_TRACE(::testing::Message() << "pattern [" << pattern << "] text [" << text << "]");
        for (const MatchingLineCounter::Rule rule :
             {MatchingLineCounter::Rule::Contains, MatchingLineCounter::Rule::WholeLine}) {
            const unsigned expected = referenceCount(text, pattern, rule);
            for (size_t block : {text.size() + 1, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{9}}) {
                ASSERT_EQ(countInBlocks(text, pattern, block, rule), expected)
                    << (rule == MatchingLineCounter::Rule::Contains ? "contains" : "whole line") << ", blocks of "
                    << block;
            }
        }
    }
}

}  // namespace
}  // namespace aw

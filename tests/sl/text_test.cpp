// The bounded text helpers that every fixed-size field goes through.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "sl/text.h"

namespace aw {
namespace {

// Runs the text helpers on small buffers and literals and compares both the text they leave and
// the result they report. The copying and formatting helpers share one contract: they return true
// when the whole text fitted, and otherwise keep what fits before the terminator and return false.
// The remaining tests cover reading a field that may lack a terminator, comparing without regard
// to case, trimming, and taking parts of a view. No state passes from one test to another.
TEST(CopyText, CutsToTheFieldAndAlwaysTerminates) {
    char field[8];
    std::memset(field, 'x', sizeof field);
    EXPECT_TRUE(copyText(field, "eth1"));
    EXPECT_STREQ(field, "eth1");
    EXPECT_TRUE(copyText(field, "1234567"));
    EXPECT_STREQ(field, "1234567");
    // Eight characters need nine bytes with the terminator, so the last one is dropped and the
    // result is false.
    EXPECT_FALSE(copyText(field, "12345678"));
    EXPECT_STREQ(field, "1234567");
    EXPECT_TRUE(copyText(field, ""));
    EXPECT_STREQ(field, "");
    // Bytes after the terminator are not part of the text.
    EXPECT_FALSE(copyText(field, std::string_view("abcdefghij", 10)));
    EXPECT_EQ(field[7], '\0');
}

TEST(FieldText, NeverReadsPastTheField) {
    // All four bytes are text, so the length has to come from the array's size and not from a
    // search for a NUL.
    char field[4] = {'a', 'b', 'c', 'd'};  // not terminated
    EXPECT_EQ(fieldText(field), "abcd");
    char shorter[4] = {'a', 0, 'c', 'd'};
    EXPECT_EQ(fieldText(shorter), "a");
}

TEST(FormatText, ReportsACut) {
    char buf[8];
    EXPECT_TRUE(formatText(buf, sizeof buf, "%s_%d", "awd", 32));
    EXPECT_STREQ(buf, "awd_32");
    // The full text awd_32_19 has nine characters; a buffer of eight keeps seven and the
    // terminator.
    EXPECT_FALSE(formatText(buf, sizeof buf, "%s_%d_%d", "awd", 32, 19));
    EXPECT_STREQ(buf, "awd_32_");
}

// The plain subset is formatted by hand, the rest by the C library: either
// way the text, the cut and the result are those of snprintf, in every
// buffer size.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
#pragma GCC diagnostic ignored "-Wformat-overflow"
TEST(FormatText, WritesWhatSnprintfWrites) {
    static const struct {
        const char *what;
        const char *expected;
        // Lambdas without captures convert to this plain pointer, so each row can pass arguments
        // of its own types.
        bool (*format)(char *buf, size_t size);
    } kCases[] = {
        {"texts and numbers", "network.awd_32_0.x=-7",
         [](char *b, size_t n) { return formatText(b, n, "network.%s.%s=%d", "awd_32_0", "x", -7); }},
        {"limits", "-2147483648 2147483647 0 4294967295",
         [](char *b, size_t n) { return formatText(b, n, "%d %d %u %u", INT_MIN, INT_MAX, 0u, UINT_MAX); }},
        {"percent", "100% done", [](char *b, size_t n) { return formatText(b, n, "100%% %s", "done"); }},
        {"null text", "[(null)]",
         [](char *b, size_t n) { return formatText(b, n, "[%s]", static_cast<const char *>(nullptr)); }},
        {"empty", "", [](char *b, size_t n) { return formatText(b, n, "%s", ""); }},
        {"precision, by the C library", "abcdz",
         [](char *b, size_t n) { return formatText(b, n, "a%.*sz", 3, "bcdef"); }},
        {"width after plain text", "v-00042", [](char *b, size_t n) { return formatText(b, n, "%s-%05d", "v", 42); }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string expected = c.expected;
        // Size 1 has room for the terminator only. For "100% done", nine characters, size 9 still
        // cuts and size 10 is the first that fits.
        for (size_t size = 1; size <= expected.size() + 2; ++size) {
            std::string buf(size, '#');
            EXPECT_EQ(c.format(buf.data(), size), expected.size() < size) << size;
            EXPECT_EQ(std::string(buf.c_str()), expected.substr(0, size - 1)) << size;
        }
    }
}
#pragma GCC diagnostic pop

TEST(Compare, CaseAndPosition) {
    static const struct {
        const char *text, *needle;
        bool contains, startsWith;
    } kCases[] = {
        {"eth1", "ETH", true, true}, {"xATM", "atm", true, false}, {"", "a", false, false},
        {"a", "", true, true},       {"Up", "up", true, true},     {"u", "up", false, false},
    };
    // An empty needle is found in any text, while a needle longer than the text is not found.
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
    // A count beyond the end is clamped, where string_view::substr would throw for such a start
    // position.
    EXPECT_EQ(headOf("abc", 10), "abc");
    EXPECT_EQ(tailOf("abc", 10), "");
    EXPECT_EQ(tailOf("abc", 1), "bc");
    EXPECT_TRUE(startsWith("eth1.100", "eth1"));
    // Unlike startsWithNoCase, this comparison is by exact case.
    EXPECT_FALSE(startsWith("ETH1", "eth1"));
}

}  // namespace
}  // namespace aw

// No value can forge a log line: control bytes that arrive as arguments,
// the C1 controls in UTF-8 among them, and every byte that is not part of
// well-formed UTF-8 are written as \xNN on both targets, while the
// library's own literal text, well-formed UTF-8 and every printable byte go
// out as they stand.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "autowan/autowan.h"
#include "sl/log.h"
#include "support/gateway_fixture.h"

namespace aw::test {
namespace {

// A value, and the message "[%s]\n" that it makes.
struct EscapeCase {
    const char *what;
    const char *value;
    const char *expected;
};

class LogEscape : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        unlibautowanLogLevel = 7;
        unlibautowanLogType = 3;
    }
    // The one system-log message without its head, and the console line's
    // message between "] " and the colour reset.
    std::pair<std::string, std::string> both(const std::string &out) const {
        EXPECT_EQ(logLines().size(), 1u);
        const std::string syslogText = messageOf(logLines().empty() ? "" : logLines().back().text);
        const size_t start = out.find("}:");
        const size_t end = out.rfind("\x1b[0m");
        const std::string consoleText = start == std::string::npos || end == std::string::npos || end < start
                                            ? out
                                            : out.substr(start + 2, end - start - 2);
        return {syslogText, consoleText};
    }
    // Each case's value logged alone: the same message on both targets.
    template <size_t N>
    void expectLogged(const EscapeCase (&cases)[N]) {
        for (const EscapeCase &c : cases) {
            SCOPED_TRACE(c.what);
            clearEvents();
            const std::string out = stdoutOf([&] { AW_LOG(kLogError, "op", "[%s]\n", c.value); });
            const auto [sys, con] = both(out);
            EXPECT_EQ(sys, c.expected);
            EXPECT_EQ(con, c.expected);
        }
    }
};

TEST_F(LogEscape, ValuesAreEscapedLiteralsAreNot) {
    static const EscapeCase kCases[] = {
        {"line feed", "a\nb", "[a\\x0ab]\n"},
        {"forged line", "x\nlibautowan{sl_autowan_init, 1}:ok", "[x\\x0alibautowan{sl_autowan_init, 1}:ok]\n"},
        {"terminal reset",
         "\x1b"
         "c",
         "[\\x1bc]\n"},
        {"colour sequence", "\x1b[31mred", "[\\x1b[31mred]\n"},
        {"tab, carriage return, bell", "\t\r\a", "[\\x09\\x0d\\x07]\n"},
        {"first and last control bytes", "\x01\x1f", "[\\x01\\x1f]\n"},
        {"delete", "a\x7f", "[a\\x7f]\n"},
        {"bytes above 0x7f", "caf\xc3\xa9 \x80\xff", "[caf\xc3\xa9 \\x80\\xff]\n"},
        {"C1 controls: first, CSI, NEL, last", "\xc2\x80\xc2\x9b[2J\xc2\x85\xc2\x9f",
         "[\\xc2\\x80\\xc2\\x9b[2J\\xc2\\x85\\xc2\\x9f]\n"},
        {"no-break space and the bytes around C1",
         "a\xc2\xa0"
         "b\xc2\x7f\xc2\xc2\x9b\xc3\x80",
         "[a\xc2\xa0"
         "b\\xc2\\x7f\\xc2\\xc2\\x9b\xc3\x80]\n"},
        {"C2 at the end", "x\xc2", "[x\\xc2]\n"},
        {"printable bytes", " ~\\x1b%s%n", "[ ~\\x1b%s%n]\n"},
        {"empty", "", "[]\n"},
    };
    expectLogged(kCases);
}

// A value's bytes above 0x7f by RFC 3629: a well-formed sequence stays
// (the C1 controls aside), every byte of a malformed one is written \xNN on
// its own, and what follows it is judged afresh.
TEST_F(LogEscape, MalformedUtf8IsEscapedByteByByte) {
    static const EscapeCase kCases[] = {
        // Well-formed: kept.
        {"e acute", "caf\xc3\xa9", "[caf\xc3\xa9]\n"},
        {"no-break space",
         "a\xc2\xa0"
         "b",
         "[a\xc2\xa0"
         "b]\n"},
        {"CJK", "\xe4\xb8\xad\xe6\x96\x87", "[\xe4\xb8\xad\xe6\x96\x87]\n"},
        {"four bytes", "\xf0\x9f\x98\x80", "[\xf0\x9f\x98\x80]\n"},
        {"edges: U+0080 aside, U+00A0, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF",
         "\xc2\xa0\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf",
         "[\xc2\xa0\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf]\n"},
        {"edges: U+10000, U+10FFFF", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", "[\xf0\x90\x80\x80\xf4\x8f\xbf\xbf]\n"},
        // The C1 controls: both bytes, as before.
        {"CSI in UTF-8",
         "\xc2\x9b"
         "2J",
         "[\\xc2\\x9b"
         "2J]\n"},
        // Lone continuation bytes.
        {"lone CSI byte",
         "\x9b"
         "2J",
         "[\\x9b"
         "2J]\n"},
        {"first and last continuation byte", "\x80\xbf", "[\\x80\\xbf]\n"},
        {"one continuation too many", "\xc3\xa9\xa9", "[\xc3\xa9\\xa9]\n"},
        // Overlong forms.
        {"C0 9B", "\xc0\x9b", "[\\xc0\\x9b]\n"},
        {"C1 BF", "\xc1\xbf", "[\\xc1\\xbf]\n"},
        {"E0 82 9B", "\xe0\x82\x9b", "[\\xe0\\x82\\x9b]\n"},
        {"E0 9F BF", "\xe0\x9f\xbf", "[\\xe0\\x9f\\xbf]\n"},
        {"F0 8F BF BF", "\xf0\x8f\xbf\xbf", "[\\xf0\\x8f\\xbf\\xbf]\n"},
        {"overlong slash", "\xc0\xaf", "[\\xc0\\xaf]\n"},
        // Surrogates.
        {"first surrogate", "\xed\xa0\x80", "[\\xed\\xa0\\x80]\n"},
        {"last surrogate", "\xed\xbf\xbf", "[\\xed\\xbf\\xbf]\n"},
        // Above U+10FFFF, and the bytes no sequence starts with.
        {"U+110000", "\xf4\x90\x80\x80", "[\\xf4\\x90\\x80\\x80]\n"},
        {"F5 lead", "\xf5\x80\x80\x80", "[\\xf5\\x80\\x80\\x80]\n"},
        {"FE, FF", "\xfe\xff", "[\\xfe\\xff]\n"},
        // Cut short: by the end of the value, a letter, a control byte or
        // another lead byte, which starts a sequence of its own.
        {"two of three at the end", "\xe4\xb8", "[\\xe4\\xb8]\n"},
        {"three of four, then a letter",
         "\xf0\x9f\x98"
         "x",
         "[\\xf0\\x9f\\x98"
         "x]\n"},
        {"lead, then a line feed", "\xc3\n", "[\\xc3\\x0a]\n"},
        {"lead, then a whole sequence", "\xe4\xc3\xa9", "[\\xe4\xc3\xa9]\n"},
    };
    expectLogged(kCases);
}

// The logger formats %s, %d, %u and %%; AW_LOG refuses every other format
// when it is compiled.
static_assert(logFormatSupported("[%s] %d %u 100%% done\n"));
static_assert(logFormatSupported(""));
static_assert(!logFormatSupported("%x"));
static_assert(!logFormatSupported("%X"));
static_assert(!logFormatSupported("%o"));
static_assert(!logFormatSupported("%c"));
static_assert(!logFormatSupported("%i"));
static_assert(!logFormatSupported("%p"));
static_assert(!logFormatSupported("%n"));
static_assert(!logFormatSupported("%f"));
static_assert(!logFormatSupported("%lld"));
static_assert(!logFormatSupported("%llu"));
static_assert(!logFormatSupported("%zu"));
static_assert(!logFormatSupported("%ld"));
static_assert(!logFormatSupported("[%5s]"));
static_assert(!logFormatSupported("[%-5s]"));
static_assert(!logFormatSupported("[%.1s]"));
static_assert(!logFormatSupported("[%*d]"));
static_assert(!logFormatSupported("[%.*s]"));
static_assert(!logFormatSupported("ok %s, then %c"));
static_assert(!logFormatSupported("a lone %"));

TEST_F(LogEscape, ConversionsKeepTheirMeaning) {
    const char *nul = nullptr;
    static const struct {
        const char *what;
        std::string expected;
    } kRows[] = {
        {"numbers", "-7 0 2147483647 -2147483648 4294967295 0"},
        {"text among numbers", "[a\\x0a] 12 [] 3"},
        {"null text", "(null)"},
        {"percent and literal tab", "100%\tdone"},
    };
    std::vector<std::string> got;
    auto capture = [&](auto fn) {
        clearEvents();
        const std::string out = stdoutOf(fn);
        const auto [sys, con] = both(out);
        EXPECT_EQ(sys, con);
        got.push_back(sys);
    };
    capture([] { AW_LOG(kLogError, "op", "%d %d %d %d %u %u", -7, 0, INT_MAX, INT_MIN, UINT_MAX, 0u); });
    capture([] { AW_LOG(kLogError, "op", "[%s] %d [%s] %u", "a\n", 12, "", 3u); });
    capture([&] { AW_LOG(kLogError, "op", "%s", nul); });
    capture([] { AW_LOG(kLogError, "op", "100%%\tdone"); });
    ASSERT_EQ(got.size(), std::size(kRows));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], kRows[i].expected) << kRows[i].what;
    }
}

// The operation's name is written by the same rule as a value: a control
// byte in it cannot forge a line from the head.
TEST_F(LogEscape, OperationNameIsEscapedInTheHead) {
    clearEvents();
    const std::string out = stdoutOf([] { AW_LOG(kLogError, "op\nlibautowan{x\x1b[2J\xc2\x9b", "t\n"); });
    ASSERT_EQ(logLines().size(), 1u);
    const std::string head = "libautowan{op\\x0alibautowan{x\\x1b[2J\\xc2\\x9b, ";
    EXPECT_EQ(logLines()[0].text.rfind(head, 0), 0u) << logLines()[0].text;
    EXPECT_NE(out.find(head), std::string::npos) << out;
    EXPECT_EQ(logLines()[0].text.find('\n'), logLines()[0].text.size() - 1);
}

// The head is the library's; a long value is cut, never overruns.
TEST_F(LogEscape, HeadAndLongValues) {
    clearEvents();
    const std::string controls(1500, '\n');
    (void)stdoutOf([&] { AW_LOG(kLogError, "autoWAN_test", "v=%s\n", controls.c_str()); });
    ASSERT_EQ(logLines().size(), 1u);
    const std::string &line = logLines()[0].text;
    EXPECT_EQ(line.rfind("libautowan{autoWAN_test, ", 0), 0u);
    EXPECT_EQ(line.size(), kMessageSize - 1);
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

// Through the plug-in: an ATM Name and a short sub-probe item from the data
// model, at the default log setting.
TEST_F(LogEscape, DataModelValuesCannotForgeLines) {
    unlibautowanLogLevel = 5;
    unlibautowanLogType = 3;
    addEntry(
        1, {.Enable = "1", .Name = "eth0\nlibautowan{x, 1}:fake\x1b[2J", .Mode = "ATM", .ProbeList = "pppoe:0/35/llc"});
    addEntry(2, {.Enable = "1",
                 .Name = "eth1",
                 .Mode = "ETH",
                 .ProbeList = "\x1b"
                              "c,dhcp"});
    const std::string out = stdoutOf([] { (void)autoWAN_startAutoDetectOn(MODE_ALL, 1); });
    const std::vector<std::string> lines = logTexts(3);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("Invalid naming for Autowan NAS test interface (eth0\\x0alibautowan{x, 1}:fake\\x1b[2J)\n"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("Invalid subprobelist[\\x1bc]\n"), std::string::npos) << lines[1];
    for (const std::string &line : lines) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos);
        EXPECT_EQ(line.find('\n'), line.size() - 1);
    }
    // On the console only the library's own colours and line feeds remain.
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(out.find("\x1b"
                       "c"),
              std::string::npos);
    EXPECT_NE(out.find("(eth0\\x0alibautowan{x, 1}:fake\\x1b[2J)\n"), std::string::npos);
}

}  // namespace
}  // namespace aw::test

// The story's escaping for the terminal: what the plug-in's log keeps stays
// (printable ASCII, well-formed UTF-8 other than C1), every other byte is
// written \xNN.
#include <gtest/gtest.h>

#include <string>

#include "story.h"

namespace {

TEST(Story, TerminalTextEscapesWhatATerminalWouldObey) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain text: a=1 b='x'", "plain text: a=1 b='x'"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"line\rover\nnext\ttab\x7f", "line\\x0dover\\x0anext\\x09tab\\x7f"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"c1 \xc2\x9b" "31m", "c1 \\xc2\\x9b31m"},
        {"overlong \xc0\xaf, surrogate \xed\xa0\x80", "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},
        {"lone \x80 and \xff", "lone \\x80 and \\xff"},
        {"above \xf4\x90\x80\x80", "above \\xf4\\x90\\x80\\x80"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gwsim::terminalText(c.text), c.shown);
    }
}

}  // namespace

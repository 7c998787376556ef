// The configuration file model: reading, querying, changing and writing.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "uci_store.h"
#include "uci_test_support.h"

namespace {

using ucistore::OptionInfo;
using ucistore::SectionInfo;
using ucistore::Status;
using ucistore::Store;
using ucitest::describe;
using ucitest::expectUntouchedBlocks;
using ucitest::fixtureText;
using ucitest::parsed;
using ucitest::sectionBlock;

// Puts configuration text into a Store, queries or changes it, and compares the model and the text
// that render() gives back. Two rules run through the tests: what was not changed comes back byte
// for byte, and a changed section is written anew in one fixed style with its comments kept.
// parsed() makes a store from a text, and describe() shows a section as one line, with a list as
// a=[1|2]. Several tests read the output again and expect the same model. This list holds the
// fixture's sections in file order, the unnamed device with an empty name.
const std::vector<SectionInfo> kFixtureSections = {
    {"interface", "loopback"}, {"globals", "globals"}, {"device", ""},       {"device", "lan1_dev"},
    {"interface", "lan"},      {"device", "wan_dev"},  {"interface", "wan"}, {"interface", "wan6"},
};

TEST(StoreRead, ReadsTheGatewayFixture) {
    const std::string text = fixtureText();
    Store store;
    const ucistore::ReadResult result = store.read(text);
    // Stops the test here on a failed read, since the checks below need the model; the line and
    // message say where the fixture went wrong.
    ASSERT_TRUE(result.ok) << "line " << result.line << ": " << result.message;

    EXPECT_EQ(store.sections(), kFixtureSections);
    EXPECT_EQ(describe(store, "loopback"), "device=lo proto=static ipaddr=127.0.0.1 netmask=255.0.0.0");
    // Double quotes and an unquoted value, indented with spaces.
    EXPECT_EQ(describe(store, "globals"), "ula_prefix=fd4c:19a2:7e01::/48 packet_steering=1");
    // The anonymous bridge: a list in three quote styles.
    EXPECT_EQ(describe(store, "@device[0]"), "name=br-lan type=bridge ports=[lan1|lan2|lan3|lan4]");
    // A comment line inside the section and a trailing comment after a value.
    EXPECT_EQ(describe(store, "lan"),
              "device=br-lan proto=static ipaddr=192.168.1.1 netmask=255.255.255.0 ip6assign=60 "
              "delegate=1");
    EXPECT_EQ(describe(store, "wan"),
              "device=eth1 proto=dhcp hostname=gw-livingroom peerdns=0 "
              "dns=[9.9.9.9|149.112.112.112]");
    EXPECT_EQ(store.option("wan6", "device"), "eth1");
    EXPECT_EQ(store.type("wan_dev"), "device");
    EXPECT_EQ(store.list("@device[0]", "ports"), (std::vector<std::string>{"lan1", "lan2", "lan3", "lan4"}));
    // The fixture has no package line, and the package name is then empty.
    EXPECT_EQ(store.packageName(), "");
}

TEST(StoreRead, UnchangedStoreWritesTheFixtureBackByteForByte) {
    const std::string text = fixtureText();
    EXPECT_EQ(parsed(text).render(), text);
}

// Pieces that touch join into one value: 'it', then \' outside the quotes, then 's' give it's. A
// backslash escapes in double quotes and outside quotes, but is a plain byte in single quotes, so
// 'x\y' keeps it. A # opens a comment only where a new word could start: a#b is a value, while
// value # text ends at value.
TEST(StoreRead, ValuesInEveryQuoteStyle) {
    static const struct {
        const char *line;
        const char *value;
    } kCases[] = {
        {"\toption v plain", "plain"},
        {"\toption v 'single quoted'", "single quoted"},
        {"\toption v \"double quoted\"", "double quoted"},
        {"\toption v 'it'\\''s'", "it's"},
        {"\toption v ''\\'''", "'"},
        {"\toption v 'a'\\''b'\\''c'", "a'b'c"},
        {"\toption v \"it's\"", "it's"},
        {"\toption v 'say \"hi\"'", "say \"hi\""},
        {"\toption v \"a \\\"b\\\" c\\\\d\"", "a \"b\" c\\d"},
        {"\toption v 'x\\y'", "x\\y"},
        {"\toption v a\\ b", "a b"},
        {"\toption v 'a'\"b\"c", "abc"},
        {"\toption v ''", ""},
        {"\toption v \"\"", ""},
        {"\toption v '# not a comment'", "# not a comment"},
        {"\toption v \"; $(reboot) #\"", "; $(reboot) #"},
        {"\toption v 'tab\tinside'", "tab\tinside"},
        {"\toption v value # trailing comment", "value"},
        {"\toption v 'value'\t# trailing comment 'with quotes", "value"},
        {"\toption v a#b", "a#b"},
        {"    option   v   spaced  ", "spaced"},
        {"\t \toption\tv\t'tabs'\t", "tabs"},
        {"option v unindented", "unindented"},
        {"\toption v 'crlf'\r", "crlf"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.line);
        Store store;
        const ucistore::ReadResult result = store.read(std::string("config t 's'\n") + c.line + "\n");
        ASSERT_TRUE(result.ok) << "line " << result.line << ": " << result.message;
        EXPECT_EQ(store.option("s", "v"), std::string(c.value));
        // Exactly one option: neither a trailing comment nor quoted text that looks like one may
        // add another.
        EXPECT_EQ(store.options("s").size(), 1u);
    }
}

// Type and name can each be quoted or bare, and a header without a name gives an unnamed section.
// A type may contain a dash, as in wifi-iface; a section name may not, as the refused 'bad-name'
// in the next test shows.
TEST(StoreRead, SectionHeaders) {
    static const struct {
        const char *text;
        const char *type;
        const char *name;
    } kCases[] = {
        {"config interface 'lan'\n", "interface", "lan"},
        {"config interface \"lan\"\n", "interface", "lan"},
        {"config interface lan\n", "interface", "lan"},
        {"config 'interface' lan # the LAN\n", "interface", "lan"},
        {"config device\n", "device", ""},
        {"config wifi-iface\n", "wifi-iface", ""},
        {"package network\n\nconfig interface 'lan'\n", "interface", "lan"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        const Store store = parsed(c.text);
        EXPECT_EQ(store.sections(), (std::vector<SectionInfo>{{c.type, c.name}}));
    }
    EXPECT_EQ(parsed("package network\nconfig a 'b'\n").packageName(), "network");
}

TEST(StoreRead, SyntaxErrorsGiveTheLineAndChangeNothing) {
    using namespace std::string_view_literals;
    static const struct {
        std::string_view text;  // may hold a NUL byte
        int line;
    } kCases[] = {
        {"option a 'b'\n"sv, 1},
        {"# header\n\n\tlist a 'b'\n"sv, 3},
        {"config t 's'\n\toption a 'unterminated\n"sv, 2},
        {"config t 's'\n\toption a \"unterminated\n"sv, 2},
        {"config t 's'\n\toption a \"escaped end\\\"\n"sv, 2},
        {"config t 's'\n\toption a 'first\nsecond'\n"sv, 2},
        {"config t 's'\n\toption a b c\n"sv, 2},
        {"config t 's'\n\toption a 'b' 'c'\n"sv, 2},
        {"config t 's'\n\n\n\tlist a\n"sv, 4},
        {"config\n"sv, 1},
        {"config t 's' extra\n"sv, 1},
        {"config t 'bad name'\n"sv, 1},
        {"config t 'bad-name'\n"sv, 1},
        {"config t ''\n"sv, 1},
        {"config 'bad type' s\n"sv, 1},
        {"config t 's'\n\toption 'bad-name' x\n"sv, 2},
        {"config t 's'\n\toption '' x\n"sv, 2},
        {"config t 's'\n\tbogus a b\n"sv, 2},
        {"config t 's'\n\toption a trailing\\\n"sv, 2},
        {"config t 's'\npackage network\n"sv, 2},
        {"package\n"sv, 1},
        {"package a\npackage b\n"sv, 2},
        {"config t 's'\n\toption a 'b'\n\toption c d\x00\n"sv, 3},
    };
    const std::string fixture = fixtureText();
    for (const auto &c : kCases) {
        const std::string text(c.text);
        SCOPED_TRACE(text);
        // A store that already holds the fixture shows whether a failed read leaves traces. In
        // most cases the first line is good and only a later one fails, so a read that filled the
        // store as it went would lose the fixture or add section s.
        Store store = parsed(fixture);
        const ucistore::ReadResult result = store.read(text);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.line, c.line);
        EXPECT_FALSE(result.message.empty());
        // The store still holds the fixture, entirely.
        EXPECT_EQ(store.render(), fixture);
        EXPECT_EQ(store.sections(), kFixtureSections);
    }
}

// render() must not tidy anything up: a missing last line feed stays missing, CRLF stays CRLF, and
// runs of blank lines, odd spacing and the quote style stay as they were read.
TEST(StoreRead, OddLayoutsWriteBackByteForByte) {
    static const char *const kTexts[] = {
        "",
        "\n",
        "# only a comment\n",
        "# no line end",
        "config t 's'",
        "config t 's'\n\toption a 'no line end'",
        "config t 's'\r\n\toption a 'crlf'\r\n\r\n# end\r\n",
        "package network\n\nconfig t 's'\n",
        "config t 's'\n  option a   \"b\"   # spaced\n\n\n\nconfig t 'u'\n",
        "config t 's'\n\t# comment, no options\n",
        "\n\n\nconfig t 's'\n\n\n",
        "config t 's'\n\toption a b\n# end without line end",
    };
    for (const char *text : kTexts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parsed(text).render(), text);
    }
}

// What the gateway's own configuration library reads in files that look
// broken: each reads, means what the library takes it to mean, and unchanged
// is written back byte for byte.
TEST(StoreRead, ValuelessOptionsRepeatedNamesAndContinuedLines) {
    static const struct {
        const char *what;
        const char *text;
        const char *sections;  // "type name" of each, in order
        const char *section;
        const char *expected;  // describe() of that section
    } kCases[] = {
        {"option without a value", "config t 's'\n\toption a\n\toption b 'x'\n", "t s", "s", "b=x"},
        {"option without a value keeps the earlier one", "config t 's'\n\toption a 1\n\toption a # none\n", "t s", "s",
         "a=1"},
        {"name defined twice", "config t 's'\n\toption a 1\n\nconfig u 'o'\n\nconfig t 's'\n\toption b 2\n", "t s,u o",
         "s", "a=1 b=2"},
        {"later option of a name defined twice wins",
         "config t 's'\n\toption a 1\n\tlist l x\nconfig t 's'\n\toption a 2\n\tlist l y\n", "t s", "s", "a=2 l=[x|y]"},
        {"later type of a name defined twice", "config t 's'\n\toption a 1\nconfig u 's'\n", "u s", "s", "a=1"},
        {"continued value", "config t 's'\n\toption a abc\\\ndef\n", "t s", "s", "a=abcdef"},
        {"continued in double quotes", "config t 's'\n\toption a \"ab \\\ncd\"\n", "t s", "s", "a=ab cd"},
        {"continued between words", "config t 's'\n\toption a \\\n'b'\n", "t s", "s", "a=b"},
        {"continued twice", "config t 's'\n\toption \\\na \\\n\\\nb\n", "t s", "s", "a=b"},
        {"continued with CRLF", "config t 's'\r\n\toption a ab\\\r\ncd\r\n", "t s", "s", "a=abcd"},
        {"continued header", "config t \\\n's'\n\toption a 1\n", "t s", "s", "a=1"},
        {"backslash in a comment ends the line", "config t 's'\n\t# note \\\n\toption a 1\n", "t s", "s", "a=1"},
        {"escaped backslash ends the line", "config t 's'\n\toption a x\\\\\n\toption b 1\n", "t s", "s", "a=x\\ b=1"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        const Store store = parsed(c.text);
        std::string sections;
        for (const SectionInfo &info : store.sections()) {
            // Gives for example "t s,u o", so that both the order and the merging of repeated
            // names show in one comparison.
            sections += (sections.empty() ? "" : ",") + info.type + " " + info.name;
        }
        EXPECT_EQ(sections, c.sections);
        EXPECT_EQ(describe(store, c.section), c.expected);
        // The merged parts and the joined lines exist in the model alone; the text still has them
        // as they were read.
        EXPECT_EQ(store.render(), c.text);
    }
    // A backslash in single quotes is a byte of the value; the quote is then
    // left open, as the library refuses it too. So is a file that ends in a
    // backslash.
    Store store;
    EXPECT_FALSE(store.read("config t 's'\n\toption a 'x\\\ny'\n").ok);
    const ucistore::ReadResult atEnd = store.read("config t 's'\n\toption a x\\\n");
    EXPECT_FALSE(atEnd.ok);
    EXPECT_EQ(atEnd.line, 2);
}

// A name defined twice is written as one section at its first place once it
// changes; unchanged, both parts stay where they are.
TEST(StoreWrite, SectionDefinedTwiceIsWrittenAsOne) {
    const std::string text =
        "config t 's' # first\n"
        "\toption a '1'\n"
        "\n"
        "config u 'o'\n"
        "\toption x 'y'\n"
        "\n"
        "# more of s\n"
        "config t 's' # second\n"
        "\toption b '2'\n"
        "\t# on b\n"
        "\tlist l 'z'\n"
        "\n"
        "# end\n";
    // Once s itself changes, its second part moves up behind the first. The second header goes,
    // but its comments stay: "# more of s" keeps its own line, and "# second", which stood behind
    // the header, becomes an indented line. A change to o leaves both parts of s in place.
    // Deleting s removes both parts and "# more of s", while "# end" belongs to the file and
    // stays.
    static const struct {
        const char *what;
        // Lambdas without captures convert to this plain function pointer, so a case in the table
        // cannot capture anything and must work on the store it is given.
        Status (*change)(Store &);
        const char *expected;  // nullptr: the text as it was
        // Cases that leave this out expect ok; the last one names its own status.
        Status status = Status::ok;
    } kCases[] = {
        {"another section changes", [](Store &s) { return s.setOption("o", "x", "w"); },
         "config t 's' # first\n\toption a '1'\n\nconfig u 'o'\n\toption x 'w'\n\n# more of s\n"
         "config t 's' # second\n\toption b '2'\n\t# on b\n\tlist l 'z'\n\n# end\n"},
        {"set an option", [](Store &s) { return s.setOption("s", "a", "3"); },
         "config t 's' # first\n\toption a '3'\n# more of s\n\t# second\n\toption b '2'\n\t# on b\n"
         "\tlist l 'z'\n\nconfig u 'o'\n\toption x 'y'\n\n# end\n"},
        {"set an option of the second part", [](Store &s) { return s.setOption("s", "b", "4"); },
         "config t 's' # first\n\toption a '1'\n# more of s\n\t# second\n\toption b '4'\n\t# on b\n"
         "\tlist l 'z'\n\nconfig u 'o'\n\toption x 'y'\n\n# end\n"},
        {"delete an option", [](Store &s) { return s.deleteOption("s", "l"); },
         "config t 's' # first\n\toption a '1'\n# more of s\n\t# second\n\toption b '2'\n\t# on b\n"
         "\nconfig u 'o'\n\toption x 'y'\n\n# end\n"},
        {"retype", [](Store &s) { return s.setSection("s", "v"); },
         "config v 's' # first\n\toption a '1'\n# more of s\n\t# second\n\toption b '2'\n\t# on b\n"
         "\tlist l 'z'\n\nconfig u 'o'\n\toption x 'y'\n\n# end\n"},
        {"delete the section", [](Store &s) { return s.deleteSection("s"); },
         "\nconfig u 'o'\n\toption x 'y'\n\n# end\n"},
        {"set what is there", [](Store &s) { return s.setOption("s", "b", "2"); }, nullptr},
        {"delete what is not there", [](Store &s) { return s.deleteOption("s", "nosuch"); }, nullptr, Status::notFound},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        Store store = parsed(text);
        const std::vector<OptionInfo> before = store.options("s");
        const Status status = c.change(store);
        const std::string expected = c.expected != nullptr ? c.expected : text;
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(store.render(), expected);
        // The text just written must read back as the model in memory, for the merged section as
        // well as for the other one.
        const Store again = parsed(store.render());
        EXPECT_EQ(again.sections(), store.sections());
        EXPECT_EQ(again.options("s"), store.options("s"));
        EXPECT_EQ(again.options("o"), store.options("o"));
    }
}

// The last option line wins and also replaces a list before it. A list line after an option takes
// the option's value as its first element, so 1 and then 2 give [1|2]. List lines of one name need
// not stand together: the list keeps the place of its first line, here before b.
TEST(StoreRead, OptionsAndListsOfOneName) {
    static const struct {
        const char *body;
        const char *expected;
    } kCases[] = {
        {"\toption a 1\n\toption a 2\n", "a=2"},
        {"\tlist a 1\n\tlist a 2\n", "a=[1|2]"},
        {"\toption a 1\n\tlist a 2\n", "a=[1|2]"},
        {"\tlist a 1\n\toption a 2\n", "a=2"},
        {"\tlist a 1\n\toption b x\n\tlist a 2\n", "a=[1|2] b=x"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(describe(parsed(std::string("config t 's'\n") + c.body), "s"), c.expected);
    }
    const Store store = parsed("config t 's'\n\toption o 1\n\tlist l 2\n");
    // option() finds no lists and list() no single options. Both answer as for a missing name, so
    // nullopt alone does not tell a caller whether the name exists in the other form.
    EXPECT_EQ(store.option("s", "l"), std::nullopt);
    EXPECT_EQ(store.list("s", "o"), std::nullopt);
    EXPECT_EQ(store.option("s", "missing"), std::nullopt);
    EXPECT_EQ(store.option("missing", "o"), std::nullopt);
}

// The number in @type[n] counts the sections of that type from 0 in file order, a negative one
// from the end. The fixture has four interfaces, loopback, lan, wan and wan6, so -1 is wan6, -4 is
// loopback, and 4 and -5 are out of range. Names are case-sensitive. An empty reference finds
// nothing, even though the unnamed device has an empty name; that section is reached through its
// type and number.
TEST(StoreQuery, SectionReferences) {
    const Store store = parsed(fixtureText());
    static const struct {
        const char *ref;
        const char *name;  // of the section found; nullptr: none
    } kCases[] = {
        {"lan", "lan"},
        {"@interface[0]", "loopback"},
        {"@interface[2]", "wan"},
        {"@interface[-1]", "wan6"},
        {"@interface[-4]", "loopback"},
        {"@device[1]", "lan1_dev"},
        {"@device[0]", ""},
        {"@interface[4]", nullptr},
        {"@interface[-5]", nullptr},
        {"@nosuch[0]", nullptr},
        {"@interface", nullptr},
        {"@interface[]", nullptr},
        {"@interface[x]", nullptr},
        {"@interface[1", nullptr},
        {"@[0]", nullptr},
        {"", nullptr},
        {"nosuch", nullptr},
        {"LAN", nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.ref);
        EXPECT_EQ(store.hasSection(c.ref), c.name != nullptr);
        if (c.name == nullptr)
            continue;
        // The found section is told apart by a value only it has.
        const std::string expect = describe(store, c.name[0] ? std::string(c.name) : "@device[0]");
        EXPECT_EQ(describe(store, c.ref), expect);
    }
}

// setSection() has to come before setOption(), which does not create a missing section but returns
// notFound. The fixed style is a tab before each option, single quotes around section names and
// values, also an empty value, and one blank line between sections, with none at the start or the
// end.
TEST(StoreWrite, NewSectionsInCanonicalForm) {
    Store store;
    ASSERT_EQ(store.setSection("lan", "interface"), Status::ok);
    ASSERT_EQ(store.setOption("lan", "proto", "static"), Status::ok);
    ASSERT_EQ(store.setOption("lan", "note", "it's"), Status::ok);
    ASSERT_EQ(store.setOption("lan", "empty", ""), Status::ok);
    ASSERT_EQ(store.setSection("wan", "interface"), Status::ok);
    ASSERT_EQ(store.setOption("wan", "proto", "dhcp"), Status::ok);
    EXPECT_EQ(store.render(),
              "config interface 'lan'\n"
              "\toption proto 'static'\n"
              "\toption note 'it'\\''s'\n"
              "\toption empty ''\n"
              "\n"
              "config interface 'wan'\n"
              "\toption proto 'dhcp'\n");
}

// The new section is set apart by one blank line, added only if the text does not already end in
// one, and a missing last line feed is supplied first. A comment that follows the last section
// after a blank line stays at the end of the file, so the new section goes before it.
TEST(StoreWrite, NewSectionAfterFileEndsWithoutBlankLine) {
    static const struct {
        const char *before;
        const char *after;
    } kCases[] = {
        {"# header\n", "# header\n\nconfig t 'n'\n"},
        {"# header\n\n", "# header\n\nconfig t 'n'\n"},
        {"config t 's'", "config t 's'\n\nconfig t 'n'\n"},
        {"config t 's'\n\toption a b", "config t 's'\n\toption a b\n\nconfig t 'n'\n"},
        {"config t 's'\n\n# end\n", "config t 's'\n\nconfig t 'n'\n\n# end\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.before);
        Store store = parsed(c.before);
        ASSERT_EQ(store.setSection("n", "t"), Status::ok);
        EXPECT_EQ(store.render(), c.after);
    }
}

TEST(StoreWrite, TouchedSectionIsRewrittenKeepingItsComments) {
    const std::string fixture = fixtureText();
    Store store = parsed(fixture);
    ASSERT_EQ(store.setOption("lan", "proto", "dhcp"), Status::ok);
    const std::string oldLan = sectionBlock(fixture, "config interface 'lan'");
    // An empty block would be found at position 0, and the replacement below would then insert the
    // new text at the top instead of exchanging the section.
    ASSERT_FALSE(oldLan.empty());
    // Only proto has a new value, yet the whole section takes on the fixed quotes and indentation.
    // The comment line stays before ip6assign, and the trailing comment stays behind its option.
    const std::string newLan =
        "config interface 'lan'\n"
        "\toption device 'br-lan'\n"
        "\toption proto 'dhcp'\n"
        "\toption ipaddr '192.168.1.1'\n"
        "\toption netmask '255.255.255.0'\n"
        "\t# hand out a /60 to the LAN\n"
        "\toption ip6assign '60'\n"
        "\toption delegate '1' # keep prefix delegation on\n";
    std::string expected = fixture;
    expected.replace(expected.find(oldLan), oldLan.size(), newLan);
    EXPECT_EQ(store.render(), expected);
}

// Mixes real changes to one section, calls that change nothing and a new section in one store, to
// show that none of them reaches into the text of the others.
TEST(StoreWrite, ChangesLeaveEveryOtherSectionByteForByte) {
    const std::string fixture = fixtureText();
    Store store = parsed(fixture);
    ASSERT_EQ(store.setOption("wan", "proto", "pppoe"), Status::ok);
    ASSERT_EQ(store.setOption("wan", "username", "user@isp"), Status::ok);
    ASSERT_EQ(store.deleteOption("wan", "dns"), Status::ok);
    ASSERT_EQ(store.setSection("globals", "globals"), Status::ok);          // no change
    ASSERT_EQ(store.setOption("loopback", "proto", "static"), Status::ok);  // no change
    ASSERT_EQ(store.setSection("wantrial", "interface"), Status::ok);
    ASSERT_EQ(store.setOption("wantrial", "device", "eth1"), Status::ok);
    const std::string text = store.render();

    expectUntouchedBlocks(fixture, text);
    // The space in the search text matters: without it the word "configuration" in the fixture's
    // first comment would match, and the head would be cut short.
    const std::string head = fixture.substr(0, fixture.find("config "));
    EXPECT_TRUE(text.starts_with(head));
    EXPECT_TRUE(text.ends_with("\n# end of network\n"));
    // A changed option keeps its place, as proto does, and a new one goes to the end, as username
    // does. Deleting dns takes out all lines of the list.
    EXPECT_EQ(sectionBlock(text, "config interface 'wan'"),
              "config interface 'wan'\n"
              "\toption device 'eth1'\n"
              "\toption proto 'pppoe'\n"
              "\toption hostname 'gw-livingroom'\n"
              "\toption peerdns '0'\n"
              "\toption username 'user@isp'\n");
    EXPECT_NE(text.find("\nconfig interface 'wantrial'\n\toption device 'eth1'\n\n# end of network\n"),
              std::string::npos);
    // Read again, the text gives the same model.
    const Store again = parsed(text);
    EXPECT_EQ(again.render(), text);
    for (const SectionInfo &section : store.sections()) {
        // An empty name is no reference to a section, so the unnamed device cannot be looked up
        // this way.
        if (section.name.empty())
            continue;
        EXPECT_EQ(again.options(section.name), store.options(section.name)) << section.name;
    }
}

// The store compares values, not how they are written. The globals section uses double quotes, a
// bare value and spaces for indentation, so writing it anew for an equal value would show up in
// the text.
TEST(StoreWrite, SettingWhatIsThereRewritesNothing) {
    const std::string fixture = fixtureText();
    Store store = parsed(fixture);
    ASSERT_EQ(store.setOption("globals", "packet_steering", "1"), Status::ok);
    ASSERT_EQ(store.setOption("lan", "delegate", "1"), Status::ok);
    ASSERT_EQ(store.setSection("wan", "interface"), Status::ok);
    EXPECT_EQ(store.render(), fixture);
}

TEST(StoreWrite, DeletedSectionTakesItsHeadingComment) {
    const std::string fixture = fixtureText();
    Store store = parsed(fixture);
    ASSERT_EQ(store.deleteSection("wan"), Status::ok);
    // What has to go is the comment directly above the section, the section itself and the blank
    // line after it. The block already ends in a line feed, so the one added here is that blank
    // line. If the fixture's text changes and this string is no longer found, erase() throws
    // std::out_of_range.
    const std::string removed = "# Uplink on the WAN port\n" + sectionBlock(fixture, "config interface 'wan'") + "\n";
    std::string expected = fixture;
    expected.erase(expected.find(removed), removed.size());
    EXPECT_EQ(store.render(), expected);
    EXPECT_FALSE(store.hasSection("wan"));
    EXPECT_EQ(store.deleteSection("wan"), Status::notFound);
}

TEST(StoreWrite, DeletingEverySectionKeepsTheFileComments) {
    Store store = parsed(fixtureText());
    for (const SectionInfo &section : store.sections()) {
        // The unnamed section has to be addressed by type and number. It is the first device in
        // the file, and the sections deleted before it are no devices, so its number is 0 at that
        // moment.
        ASSERT_EQ(store.deleteSection(section.name.empty() ? "@device[0]" : section.name), Status::ok);
    }
    EXPECT_EQ(store.render(),
              "# Network configuration of the home gateway.\n"
              "# Trial WAN interfaces are added and removed by the WAN detection service.\n"
              "\n"
              "\n"
              "# end of network\n");
}

// Setting an option on a list leaves a single option and not a list of one: four ports become
// ports=lan9, without brackets. Deleting works on lists as on options, and a second delete finds
// nothing.
TEST(StoreWrite, SetReplacesAListAndDeleteRemovesIt) {
    Store store = parsed(fixtureText());
    ASSERT_EQ(store.setOption("@device[0]", "ports", "lan9"), Status::ok);
    EXPECT_EQ(describe(store, "@device[0]"), "name=br-lan type=bridge ports=lan9");
    ASSERT_EQ(store.deleteOption("wan", "dns"), Status::ok);
    EXPECT_EQ(store.list("wan", "dns"), std::nullopt);
    EXPECT_EQ(store.deleteOption("wan", "dns"), Status::notFound);

    const Store again = parsed(store.render());
    EXPECT_EQ(describe(again, "@device[0]"), "name=br-lan type=bridge ports=lan9");
    EXPECT_EQ(describe(again, "wan"), "device=eth1 proto=dhcp hostname=gw-livingroom peerdns=0");
}

// setSection() on a name that exists changes its type only; the options keep their values and
// their order, in the store and in the text read back.
TEST(StoreWrite, RetypeKeepsOptions) {
    Store store = parsed(fixtureText());
    const std::vector<OptionInfo> before = store.options("wan");
    ASSERT_EQ(store.setSection("wan", "alias"), Status::ok);
    EXPECT_EQ(store.type("wan"), "alias");
    EXPECT_EQ(store.options("wan"), before);
    const Store again = parsed(store.render());
    EXPECT_EQ(again.type("wan"), "alias");
    EXPECT_EQ(again.options("wan"), before);
}

TEST(StoreWrite, RefusedChangesChangeNothing) {
    static const struct {
        const char *section;
        const char *option;  // nullptr: setSection(section, value)
        // A std::string, because one value contains a NUL: built with its length of 3 it stays
        // whole, whereas a C string would end after the a and be a value the store accepts.
        std::string value;
        Status status;
    } kCases[] = {
        {"wan", "proto", "a\nb", Status::badValue},
        {"wan", "proto", "a\rb", Status::badValue},
        {"wan", "proto", std::string("a\0b", 3), Status::badValue},
        {"wan", "proto", "\x1b[0m", Status::badValue},
        {"wan", "pro-to", "x", Status::badName},
        {"wan", "", "x", Status::badName},
        {"nosuch", "proto", "x", Status::notFound},
        {"new-section", nullptr, "interface", Status::badName},
        {"", nullptr, "interface", Status::badName},
        {"new", nullptr, "inter face", Status::badName},
        {"new", nullptr, "", Status::badName},
        {"wan", nullptr, "x'y", Status::badName},
    };
    const std::string fixture = fixtureText();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.section + std::string(".") + (c.option ? c.option : "") + "=" + c.value);
        Store store = parsed(fixture);
        const Status status =
            c.option != nullptr ? store.setOption(c.section, c.option, c.value) : store.setSection(c.section, c.value);
        EXPECT_EQ(status, c.status);
        // The fixture must come back exactly, so a refused setSection() may not leave a new
        // section behind, nor a refused retype touch wan.
        EXPECT_EQ(store.render(), fixture);
    }
}

TEST(StoreWrite, HostileValuesReadBackAsTheyWere) {
    const std::string fixture = fixtureText();
    for (const std::string &value : ucitest::hostileValues()) {
        SCOPED_TRACE(value);
        Store store = parsed(fixture);
        const Status status = store.setOption("wan", "hostname", value);
        // A value that cannot stand on one line must be refused outright, not shortened or
        // altered; there is then nothing to read back.
        if (!ucitest::isLineSafe(value)) {
            EXPECT_EQ(status, Status::badValue);
            continue;
        }
        ASSERT_EQ(status, Status::ok);
        const Store again = parsed(store.render());
        EXPECT_EQ(again.option("wan", "hostname"), value);
        // Wrong quoting could end the value early and turn its rest into another option or
        // section. Comparing the section list and all options of wan shows that, where a look at
        // hostname alone might not.
        EXPECT_EQ(again.sections(), kFixtureSections);
        EXPECT_EQ(again.options("wan"), store.options("wan"));
    }
}

// A single quote cannot be escaped inside single quotes, so each one becomes four characters:
// close, backslash, quote, reopen. Two quotes thus give ten characters with the outer pair. Double
// quotes and backslashes need no escape there and stay as they are.
TEST(StoreWrite, QuoteValue) {
    static const struct {
        const char *value;
        const char *quoted;
    } kCases[] = {
        {"", "''"}, {"plain", "'plain'"}, {"it's", "'it'\\''s'"}, {"''", "''\\'''\\'''"}, {"\"\\", "'\"\\'"},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(ucistore::quoteValue(c.value), c.quoted) << c.value;
}

}  // namespace

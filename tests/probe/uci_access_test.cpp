// The two UCI access operations: whether an interface is already named in
// the committed network file, and staging one path=value text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "probe/probe_fixture.h"
#include "sysroot.h"

namespace aw::test {
namespace {

using UciAccess = ProbeTest;

// Without a VLAN one matching line is tolerated and the answer turns to -1 at the second; with a
// VLAN the first match is enough. So eth1 named once gives 0, while a single eth1.100 gives -1.
// The match is on plain text, which is why comment lines count and other quotes do not.
TEST_F(UciAccess, EntryNotFoundCountsIfnameLines) {
    static const struct {
        const char *what;
        const char *file;  // appended to the gateway file
        const char *name;
        // Empty asks for the bare name; otherwise the text sought is name, dot and VLAN, as in
        // eth1.100.
        const char *vlan;
        int32_t result;
    } kCases[] = {
        {"the gateway file names no ifname", "", "eth1", "", 0},
        {"eth1 once", "config interface 'a'\n\toption ifname 'eth1'\n", "eth1", "", 0},
        {"eth1 twice", "config interface 'a'\n\toption ifname 'eth1'\nconfig interface 'b'\n\toption ifname 'eth1'\n",
         "eth1", "", -1},
        {"eth1 twice on one line counts once", "\toption ifname 'eth1' # option ifname 'eth1'\n", "eth1", "", 0},
        {"eth1.100 once", "config interface 'a'\n\toption ifname 'eth1.100'\n", "eth1", "100", -1},
        {"no eth1.100", "config interface 'a'\n\toption ifname 'eth1'\n", "eth1", "100", 0},
        {"eth1.1000 is not eth1.100", "config interface 'a'\n\toption ifname 'eth1.1000'\n", "eth1", "100", 0},
        {"case is ignored", "config interface 'a'\n\tOPTION IFNAME 'ETH1'\n\toption ifname 'eth1'\n", "eth1", "", -1},
        {"case of the name is ignored", "config interface 'a'\n\toption ifname 'ETH1.100'\n", "eth1", "100", -1},
        {"a commented-out line counts", "#\toption ifname 'eth1'\nconfig interface 'a'\n\toption ifname 'eth1'\n",
         "eth1", "", -1},
        {"position is ignored", "config interface 'a'\n  # was: option ifname 'eth1.7' (old)\n", "eth1", "7", -1},
        {"a longer value does not count",
         "config interface 'a'\n\toption ifname 'eth1 eth2'\n\toption ifname 'eth1 eth2'\n", "eth1", "", 0},
        {"a list entry does not count", "config interface 'a'\n\tlist ifname 'eth1'\n\tlist ifname 'eth1'\n", "eth1",
         "", 0},
        {"double quotes do not count", "config interface 'a'\n\toption ifname \"eth1\"\n\toption ifname \"eth1\"\n",
         "eth1", "", 0},
        {"another interface", "config interface 'a'\n\toption ifname 'eth10'\n\toption ifname 'eth10'\n", "eth1", "",
         0},
        {"nas0 twice", "config interface 'a'\n\toption ifname 'nas0'\n\toption ifname 'nas0'\n", "nas0", "", -1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        writeFile(kNetworkPath, initialConfigText() + c.file);
        EXPECT_EQ(autoWAN_UCIEntryNotFound(c.name, c.vlan), c.result);
    }
}

TEST_F(UciAccess, EntryNotFoundReadsLongLinesInPieces) {
    // A line longer than one piece: a mention past its first 510
    // characters is read in the next piece and still counts.
    const std::string pad(520, ' ');
    // The "#" and 520 blanks put the first mention at offset 521. It is one of two matching lines,
    // so losing it would leave a count of one and the result 0 instead of -1.
    writeFile(kNetworkPath, initialConfigText() + "#" + pad + "option ifname 'eth1'\n\toption ifname 'eth1'\n");
    EXPECT_EQ(autoWAN_UCIEntryNotFound("eth1", ""), -1);
}

// A line is read whole, whatever its length: a mention that lies across
// 510 or 1020 characters into the line, or across the file's read blocks,
// counts once, and so does a last line without a line feed.
TEST_F(UciAccess, EntryNotFoundReadsWholeLinesOfAnyLength) {
    const std::string mention = "option ifname 'eth1.100'";
    const size_t lineStart = initialConfigText().size() + 1;  // after "#"
    std::vector<size_t> starts;
    for (size_t boundary : {size_t{510}, size_t{1020}, size_t{1530}}) {
        // Slides the mention across the boundary one character at a time. For 510 the starts run
        // from 510 down to 486, where, counting the "#", only the last character falls past the
        // first 510.
        for (size_t back = 0; back <= mention.size(); ++back) {
            starts.push_back(boundary - back);
        }
    }
    // Block edges are offsets in the file, so lineStart is taken off to get an offset in the line,
    // and 12 more to put the edge in the middle of the mention. The loop's limit keeps each start
    // under 4000, which the padding length 4000 - at relies on.
    for (size_t block = 1024; block < lineStart + 4000; block += 1024) {
        if (block > lineStart + mention.size()) {
            starts.push_back(block - lineStart - mention.size() / 2);
        }
    }
    for (size_t at : starts) {
        SCOPED_TRACE(at);
        const std::string line = "#" + std::string(at, 'p') + "OPTION IFNAME 'ETH1.100'" + std::string(4000 - at, 'q');
        writeFile(kNetworkPath, initialConfigText() + line + "\n");
        EXPECT_EQ(autoWAN_UCIEntryNotFound("eth1", "100"), -1);
        writeFile(kNetworkPath, initialConfigText() + line);  // no final line feed
        EXPECT_EQ(autoWAN_UCIEntryNotFound("eth1", "100"), -1);
        // Without a VLAN a line counts once, however often it mentions eth1.
        writeFile(kNetworkPath, initialConfigText() + "#" + std::string(at, 'p') + "option ifname 'eth1' " +
                                    std::string(1200, 'q') + "option ifname 'eth1'\n");
        // The 1200 filler characters keep the two mentions further apart than 510 or 1020
        // characters, so a count per piece instead of per line would reach two and give -1.
        EXPECT_EQ(autoWAN_UCIEntryNotFound("eth1", ""), 0);
    }
}

// Nas0 and NAS0 are two matches for nas0 and give -1, the second without a line feed. The text cut
// off before its closing quote is no match, which leaves one eth1 and the result 0.
TEST_F(UciAccess, EntryNotFoundFoldsCaseOfNameAndFile) {
    static const struct {
        const char *file;
        const char *name;
        const char *vlan;
        int32_t result;
    } kCases[] = {
        {"\toption ifname 'eth1.100'\n", "ETH1", "100", -1},
        {"\tOption IfName 'Nas0'\n\toption ifname 'NAS0'", "nas0", "", -1},  // the last line has no line feed
        {"\toption ifname 'eth1'\n\toption ifname 'eth", "eth1", "", 0},     // cut off at the end
        {"\toption ifname 'ptm0.7'\n", "PTM0", "7", -1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.file);
        writeFile(kNetworkPath, initialConfigText() + c.file);
        EXPECT_EQ(autoWAN_UCIEntryNotFound(c.name, c.vlan), c.result);
    }
}

TEST_F(UciAccess, EntryNotFoundSeesEachCommitAfresh) {
    EXPECT_EQ(autoWAN_UCIEntryNotFound("eth1", "100"), 0);
    provision(makeEntry("eth1", MODE_ETH, "dhcp:100"));
    // The same question as before provisioning must get a new answer, so a remembered count or
    // file text would fail here. VLAN 200 then shows that the commit matches only its own VLAN.
    EXPECT_EQ(autoWAN_UCIEntryNotFound("eth1", "100"), -1);
    EXPECT_EQ(autoWAN_UCIEntryNotFound("eth1", "200"), 0);
}

TEST_F(UciAccess, EntryNotFoundWithoutAFileIsMinusTwo) {
    removeFile(kNetworkPath);
    EXPECT_EQ(autoWAN_UCIEntryNotFound("eth1", ""), -2);
    EXPECT_EQ(autoWAN_UCIEntryNotFound("eth1", "100"), -2);

    // A file that opens and cannot be read (a directory in its place: the
    // first read fails with EISDIR) says nothing of the interface either.
    std::filesystem::create_directory(pathOf(kNetworkPath));
    EXPECT_EQ(autoWAN_UCIEntryNotFound("eth1", ""), -2);
    EXPECT_EQ(autoWAN_UCIEntryNotFound("eth1", "100"), -2);
}

// A file that breaks off half way (a read error after some of it was read)
// is a file that cannot be read, wherever it breaks: the lines not read
// may name the interface. Once every byte was read, the end may fail too.
TEST_F(UciAccess, EntryNotFoundWithAReadErrorIsMinusTwo) {
    const std::string text = initialConfigText() + "config interface 'a'\n\toption ifname 'eth1.100'\n";
    writeFile(kNetworkPath, text);
    const long size = static_cast<long>(text.size());
    static const struct {
        long after;  // bytes read before the error; -1 none
        int32_t result;
    } kCases[] = {{0, -2}, {1, -2}, {100, -2}, {size - 30, -2}, {size - 1, -2}, {size, -2}, {size + 1, -1}, {-1, -1}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(::testing::Message() << "error after " << c.after << " of " << size << " bytes");
        sysroot_setReadFault(c.after);
        EXPECT_EQ(autoWAN_UCIEntryNotFound("eth1", "100"), c.result);
        sysroot_setReadFault(-1);
    }
}

TEST_F(UciAccess, SetStagesOnePathValueText) {
    EXPECT_EQ(autoWAN_UCISet("network.awd_32_0", "interface"), 0);
    EXPECT_EQ(autoWAN_UCISet("network.awd_32_0.proto", "dhcp"), 0);
    EXPECT_EQ(uciSets(), (std::vector<std::string>{"network.awd_32_0=interface", "network.awd_32_0.proto=dhcp"}));
    EXPECT_EQ(configText(), initialConfigText());  // staged, not committed
}

TEST_F(UciAccess, SetHandsBackTheHelpersResult) {
    EXPECT_NE(autoWAN_UCISet("network.bad-name", "interface"), 0);
    // A refused text is still recorded as one event. This has to be an ASSERT, since the next line
    // calls back() on the events and that needs at least one.
    ASSERT_EQ(eventsOf(Event::UciSet).size(), 1u);
    EXPECT_EQ(autoWAN_UCISet("network.bad-name", "interface"), eventsOf(Event::UciSet).back().value);
}

TEST_F(UciAccess, SetRefusesATextBeyond1023Characters) {
    const std::string path = "network.awd_32_0.ifname";
    // The path has 23 characters, so 999 remain; the cases then give whole texts of 1022, 1023,
    // 1024 and 1523 characters.
    const size_t room = 1023 - path.size() - 1;  // what "=" leaves for the value
    static const struct {
        int extra;  // characters beyond what fits
        bool staged;
    } kCases[] = {{-1, true}, {0, true}, {1, false}, {500, false}};
    // Stages the section that the option belongs to. clearEvents() in the loop drops this call
    // from the record, so each round sees only its own.
    autoWAN_UCISet("network.awd_32_0", "interface");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.extra);
        clearEvents();
        // For -1 the int converts to unsigned and the sum wraps round to 998.
        const std::string value(room + c.extra, 'v');
        const int32_t result = autoWAN_UCISet(path.c_str(), value.c_str());
        if (c.staged) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(uciSets(), (std::vector<std::string>{path + "=" + value}));
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(uciSets().empty()) << "a cut text reached the helper";
        }
    }
}

// A null in either place gives -1 and nothing reaches the helper.
TEST_F(UciAccess, SetRefusesNullTexts) {
    EXPECT_EQ(autoWAN_UCISet(nullptr, "interface"), -1);
    EXPECT_EQ(autoWAN_UCISet("network.awd_32_0", nullptr), -1);
    EXPECT_TRUE(uciSets().empty());
}

}  // namespace
}  // namespace aw::test

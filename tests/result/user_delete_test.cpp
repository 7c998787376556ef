// A user deleted an auto-detected connection: its mode leaves the provided
// byte and the route priority byte is recomputed from the connections still
// provided, so that the next detection includes the mode again.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "autowan/autowan.h"
#include "autowan/platform.h"
#include "result/result.h"
#include "result/result_support.h"

namespace aw::test {
namespace {

// Checks how a WAN deletion notification rewrites AutoWANState. Most tests set up connection
// entries and a state word, send the notification through the fixture's host, then compare the
// stored word, the returned list and the log. The last test calls result::userDeleteFor directly,
// to see the list's ownership and the two failure exits. In the word, the top byte is the route
// priority and the next byte the mask of provided modes; the rows expect the low two bytes to pass
// through unchanged. Entries and word live in the shared host store, so each case has to set its
// word again before it sends.
class UserDeleteTest : public ResultTest {
protected:
    // The deletion notification for one mode text, as the host sends it.
    int32_t deleted(const std::string &mode) {
        // The deletion is told apart by the notification id; the mode travels as text, so a row
        // can also send a word such as "DSL" that maps to no mode bit.
        return notify(AW_NOTIFY_WAN_DELETED, {{"enable", "false"}, {"mode", mode}});
    }
};

// One message covers both parameters, so the same text is expected whichever of the two could not
// be read.
constexpr char kReadFailed[] = "Reading parameters 'nDiagnosticsNumberOfEntries' and 'nAutoWANState' failed\n";

// The route byte becomes the lowest priority among modes still provided, or 0 if none has one.
// First row: 0x01282828 has provided byte 0x28, PTM 0x08 plus ETH 0x20. Dropping PTM leaves 0x20,
// and ETH's entry has priority 3, giving 0x03202828.
TEST_F(UserDeleteTest, ProvidedByteAndRoutePriority) {
    static const struct {
        const char *what;
        // A field left out of an entry stands for an absent parameter, which differs from an
        // invalid one: an absent Priority is ignored, while "0" or "abc" counts as 6.
        std::vector<EntryValues> entries;  // instances 1, 2, ...
        uint32_t word;
        const char *mode;  // of the deletion notification
        uint32_t after;
    } kCases[] = {
        {"PTM goes, ETH keeps the route with 3",
         {{.Enable = "1", .Priority = "1", .Mode = "PTM"}, {.Enable = "1", .Priority = "3", .Mode = "ETH"}},
         0x01282828,
         "PTM",
         0x03202828},
        {"the only provided mode goes: route byte 0",
         {{.Enable = "true", .Priority = "3", .Mode = "ETH"}},
         0x03202020,
         "ETH",
         0x00002020},
        {"mode 0 clears nothing and recomputes",
         {{.Enable = "true", .Priority = "2", .Mode = "PTM"}, {.Enable = "true", .Priority = "3", .Mode = "ETH"}},
         0x00282828,
         "DSL",
         0x02282828},
        {"a mode not provided clears nothing",
         {{.Enable = "true", .Priority = "2", .Mode = "PTM"}, {.Enable = "true", .Priority = "5", .Mode = "ETH"}},
         0x01200000,
         "PTM",
         0x05200000},
        {"the first enabled entry of a mode counts",
         {{.Enable = "false", .Priority = "1", .Mode = "ETH"},
          {.Enable = "true", .Priority = "5", .Mode = "ETH"},
          {.Enable = "true", .Priority = "2", .Mode = "ETH"}},
         0x01200000,
         "ATM",
         0x05200000},
        {"an entry without Enable is off",
         {{.Priority = "1", .Mode = "ETH"}, {.Enable = "true", .Priority = "4", .Mode = "ETH"}},
         0x01200000,
         "ATM",
         0x04200000},
        {"0 and 9 are 6",
         {{.Enable = "true", .Priority = "0", .Mode = "PTM"}, {.Enable = "true", .Priority = "9", .Mode = "ETH"}},
         0x01280000,
         "ATM",
         0x06280000},
        {"0 does not hide a valid priority",
         {{.Enable = "true", .Priority = "0", .Mode = "PTM"}, {.Enable = "true", .Priority = "4", .Mode = "ETH"}},
         0x01280000,
         "ATM",
         0x04280000},
        {"abc and a number beyond the range are 6",
         {{.Enable = "true", .Priority = "abc", .Mode = "PTM"},
          {.Enable = "true", .Priority = "99999999999", .Mode = "ETH"}},
         0x01280000,
         "ATM",
         0x06280000},
        {"an absent Priority counts for nothing",
         {{.Enable = "true", .Mode = "PTM"}, {.Enable = "true", .Priority = "4", .Mode = "ETH"}},
         0x01280000,
         "ATM",
         0x04280000},
        {"nothing but absent priorities: route byte 0",
         {{.Enable = "true", .Mode = "PTM"}},
         0x01080000,
         "ATM",
         0x00080000},
        {"an entry without Mode serves nothing",
         {{.Enable = "true", .Priority = "1"}, {.Enable = "true", .Priority = "2", .Mode = "PTM"}},
         0x01080000,
         "ATM",
         0x02080000},
        {"the Mode rule: any case, anywhere",
         {{.Enable = "true", .Priority = "2", .Mode = "atm"}, {.Enable = "true", .Priority = "3", .Mode = "wan-eth"}},
         0x01210000,
         "PTM",
         0x02210000},
        {"a provided mode without entry counts for nothing",
         {{.Enable = "true", .Priority = "2", .Mode = "PTM"}},
         0x01210000,
         "PTM",
         0x00210000},
        {"LTE still provided counts",
         {{.Enable = "true", .Priority = "2", .Mode = "LTE"}},
         0x01600000,
         "ETH",
         0x02400000},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        // Rows have one to three entries, so without this an instance left by a longer row would
        // still be found in a shorter one. It also drops the state word, which is why nextCase
        // comes after the setup.
        store().clear();
        setAutoWan("Enable", "true");
        // Rows whose result depends on instance 2 still expect it to be visited with a count of 1,
        // so a low count does not cut the walk to one entry.
        setAutoWan("DiagnosticsNumberOfEntries", "1");
        for (size_t i = 0; i < c.entries.size(); ++i) {
            addEntry(static_cast<uint32_t>(i + 1), c.entries[i]);
        }
        nextCase(c.word);
        EXPECT_EQ(deleted(c.mode), 0);
        EXPECT_TRUE(lastReply().replacedObjList);
        EXPECT_EQ(resultState(), std::to_string(c.after));
        EXPECT_EQ(storedState(), c.after);
        // Unusable priorities such as "abc" or 99999999999 are replaced without a log line.
        EXPECT_TRUE(logLines().empty()) << ::testing::PrintToString(logLines());
    }
}

// Two reports, a deletion, a third report, each on the word the one before
// it stored: the route priority byte that the deletion recomputes is what
// the next report compares with. An entry without Priority is reported as
// the lowest, 6, and offers no priority once another is deleted, so the
// next report takes the route where an explicit 6 would keep it.
TEST_F(UserDeleteTest, TheNextReportComparesWithWhatTheDeletionLeft) {
    static const struct {
        const char *what;
        std::optional<std::string> eth, ptm, atm;  // the entries' Priority
        const char *ethRoute, *ptmRoute;           // defaultroute of the first two reports
        uint32_t afterDelete;                      // the word once PTM is deleted
        const char *atmRoute;                      // defaultroute of the third
        uint32_t after;
    } kCases[] = {
        {"PTM held the route: ETH's 2 is back, a tie keeps it", "2", "1", "2", "1", "1", 0x02200000, "0", 0x02210000},
        {"a better one takes it", "2", "1", "1", "1", "1", 0x02200000, "1", 0x01210000},
        {"PTM did not hold it: ETH keeps 1", "1", "3", "2", "1", "0", 0x01200000, "0", 0x01210000},
        {"an explicit 6 is back: a tie keeps it", "6", "1", "6", "1", "1", 0x06200000, "0", 0x06210000},
        {"no Priority offers none: byte 0, the next takes it", std::nullopt, "1", "6", "1", "1", 0x00200000, "1",
         0x06210000},
    };
    const auto reported = [this](const std::string &device) {
        clearEvents();
        host().clearRecords();
        EXPECT_EQ(probeUp(device), 0);
        return sent("defaultroute");
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        addEntry(1, {.Enable = "true", .Priority = c.eth, .Mode = "ETH", .ProbeList = "dhcp"});
        addEntry(2, {.Enable = "true", .Priority = c.ptm, .Mode = "PTM", .ProbeList = "dhcp"});
        addEntry(3, {.Enable = "true", .Priority = c.atm, .Mode = "ATM", .ProbeList = "dhcp:0/35/llc"});
        nextCase(0);
        EXPECT_EQ(reported("awd_x_32_0"), c.ethRoute);
        EXPECT_EQ(reported("awd_x_8_0"), c.ptmRoute);
        EXPECT_EQ(deleted("PTM"), 0);
        EXPECT_EQ(storedState(), c.afterDelete);
        EXPECT_EQ(reported("awd_x_1_0"), c.atmRoute);
        EXPECT_EQ(storedState(), c.after);
    }
}

TEST_F(UserDeleteTest, EntryCountRuleBoundsTheEntriesVisited) {
    // Only instance 4 serves ETH: it counts when the count reaches it.
    static const struct {
        const char *count;
        uint32_t after;
    } kCases[] = {
        {"4", 0x02200000},   {"10", 0x02200000}, {"3", 0x00200000}, {"0", 0x00200000},  // taken as 3
        {"11", 0x00200000},                                                             // taken as 3
        {"abc", 0x00200000},                                                            // 0, taken as 3
    };
    // These entries fill the first three instances with the mode being deleted. Once ATM is gone
    // their priority 1 no longer counts, so the route byte is 2 if instance 4 is visited and 0 if
    // it is not.
    for (uint32_t i = 1; i <= 3; ++i) {
        addEntry(i, {.Enable = "true", .Priority = "1", .Mode = "ATM"});
    }
    addEntry(4, {.Enable = "true", .Priority = "2", .Mode = "ETH"});
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.count);
        setAutoWan("DiagnosticsNumberOfEntries", c.count);
        nextCase(0x01210000);
        EXPECT_EQ(deleted("ATM"), 0);
        EXPECT_EQ(storedState(), c.after);
    }
}

TEST_F(UserDeleteTest, UnreadableWordOrCountWritesNothing) {
    static const struct {
        const char *param;
        const char *value;  // null: absent
    } kCases[] = {
        {"DiagnosticsNumberOfEntries", nullptr},
        {"DiagnosticsNumberOfEntries", "-1"},
        {"AutoWANState", nullptr},
        {"AutoWANState", "-1"},
        {"AutoWANState", "4294967296"},
    };
    addEntry(1, {.Enable = "true", .Priority = "3", .Mode = "ETH"});
    for (const auto &c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.param << " " << (c.value ? c.value : "absent"));
        setAutoWan("DiagnosticsNumberOfEntries", "1");
        // Has to run before the parameter is spoiled below, because it writes a valid AutoWANState
        // that would otherwise replace the bad one.
        nextCase(0x03202020);
        if (c.value == nullptr) {
            eraseAutoWan(c.param);
        } else {
            // 4294967296 is 2^32, one more than a 32-bit word can hold, so it must be refused
            // rather than wrapped to 0.
            setAutoWan(c.param, c.value);
        }
        // Read as an optional, so the absent case also proves that the deletion does not create
        // the parameter.
        const std::optional<std::string> before = storedValue(0, "AutoWANState");
        // The status stays 0 even though nothing was updated; only the log and the missing list
        // show the failure.
        EXPECT_EQ(deleted("ETH"), 0);
        EXPECT_TRUE(logged(kReadFailed, 3)) << ::testing::PrintToString(logLines());
        EXPECT_FALSE(lastReply().replacedObjList);
        EXPECT_EQ(storedValue(0, "AutoWANState"), before);
        EXPECT_EQ(hostlist::liveHeads(), 0u);
    }
}

TEST_F(UserDeleteTest, FailuresReturnNoListAndKeepNone) {
    addEntry(1, {.Enable = "true", .Priority = "3", .Mode = "ETH"});

    // The host does not store the word: null, silently.
    setState(0x03202020);
    // Starts the list accounting afresh, so the live and bad-release checks below cover only the
    // three calls in this test.
    hostlist::resetAccounting();
    hostlist::failSetValue(true);
    EXPECT_EQ(result::userDeleteFor(MODE_ETH), nullptr);
    hostlist::failSetValue(false);
    EXPECT_TRUE(logLines().empty());
    // The list was already built when the store failed, so the function itself must release it: a
    // caller given null has nothing to free.
    EXPECT_EQ(hostlist::liveHeads(), 0u);

    // No object list.
    failCallocAt(1);
    EXPECT_EQ(result::userDeleteFor(MODE_ETH), nullptr);
    EXPECT_TRUE(logged("Failed to create ObjList in pxAutoWANObjList\n", 2));
    EXPECT_EQ(hostlist::liveHeads(), 0u);

    // The list it returns holds the new word and belongs to the caller.
    AwObjList *list = result::userDeleteFor(MODE_ETH);
    // Stops the test here on null, before the list is walked and released.
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(hostlist::isLiveHead(list));
    bool found = false;
    for (const hostlist::Value &v : hostlist::valuesOf(list)) {
        if (v.paramId == hostlist::kAutoWanState) {
            // The value is decimal text: removing ETH from 0x03202020 leaves no provided mode and
            // route byte 0, so 0x00002020, which is 8224.
            EXPECT_EQ(v.value, "8224");
            found = true;
        }
    }
    // Without this, a list lacking the state parameter would pass, since the loop would compare
    // nothing.
    EXPECT_TRUE(found);
    EXPECT_EQ(help_delObj(list, 4, 3), 0);
    EXPECT_EQ(hostlist::badReleases(), 0u);
}

}  // namespace
}  // namespace aw::test

// Notifications from the network layer: link events that restart detection
// on their mode, the deletion notification and its node order, and the
// connection-up notifications that lead to the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "autowan/autowan.h"
#include "result/result_support.h"

namespace aw::test {
namespace {

// Drives the notification handling end to end: each test sets a state word, sends a notification,
// then reads back the word, the recorded stops and starts, the log and the reply. The fixture
// gives the tests one enabled entry each for ETH, PTM and ATM, and their priorities decide the
// default-route byte expected later. The tests share one store and several failure switches, so a
// case starts with nextCase() and turns its switches off again once the notification has been
// handled. Store changes such as a disabled entry outlast nextCase() and reach the later steps of
// the same test.
class NotifyTest : public ResultTest {
protected:
    void SetUp() override {
        ResultTest::SetUp();
        setLogSetting(71);  // threshold DEBUG, system log
        // The empty sink swallows the printed parameter lists, which these tests do not look at.
        hostlist::setPrintSink([](const std::string &) {});
        // The instance numbers matter: disableEntry(2) takes PTM away. So do the priorities, where
        // the smaller one wins: PTM with 1 comes before ETH with 3 and ATM with 4.
        addEntry(1, {.Enable = "true", .Name = "eth1", .Priority = "3", .Mode = "ETH", .ProbeList = "dhcp"});
        addEntry(2, {.Enable = "true", .Name = "ptm0", .Priority = "1", .Mode = "PTM", .ProbeList = "dhcp"});
        addEntry(3, {.Enable = "true", .Name = "nas0", .Priority = "4", .Mode = "ATM", .ProbeList = "pppoe:0/35/llc"});
    }
    // Changes only the Enable value, so the entry stays in the store but no longer counts as a
    // candidate. It remains disabled until addEntry() sets the instance again.
    void disableEntry(uint32_t instance) { store().set(instance, "Enable", "false"); }
};

// ---- Link notifications 12 and 97 ------------------------------------------

TEST_F(NotifyTest, LinkEventRestartsDetectionOnItsMode) {
    static const struct {
        uint32_t id;
        struct {
            // For id 12 the name must start with "device", for id 97 with "iface", in either case.
            // "ptm" and "atm" are found anywhere in the value and in either case, while "eth1" is
            // matched exactly but may carry a VLAN suffix such as ".100".
            const char *name, *value;
        } node;
        // The two low bytes hold mode bits that a detection start sets (ATM 0x01, PTM 0x08, ETH
        // 0x20). The third byte holds the provided modes and the top byte the priority that owns
        // the default route.
        uint32_t word = 0;
        // A mode whose bit is already in the second byte is started without a stop: word 0x2000
        // with eth1 stops nothing, word 0 stops ETH. A PTM or ATM event stops the whole mask 15,
        // since either one replaces the other.
        uint32_t stopped = 0;  // modes whose probes were removed first
        uint32_t started = 0;  // modes provisioned
        bool stored = false;   // a new word in objList
        // PTM and ATM clear the low four bits of both detection bytes before setting their own, so
        // 0x121 becomes 0x828 on a PTM event. ETH only adds its bit, so 0x00010101 becomes
        // 0x00012121 and the provided byte stays.
        uint32_t after = 0;
    } kCases[] = {
        {.id = 12, .node = {"device", "eth1"}, .word = 0x2000, .started = MODE_ETH, .stored = true, .after = 0x2020},
        {.id = 12,
         .node = {"device", "eth1"},
         .word = 0x00010101,
         .stopped = MODE_ETH,
         .started = MODE_ETH,
         .stored = true,
         .after = 0x00012121},
        {.id = 12,
         .node = {"device", "eth1.100"},
         .stopped = MODE_ETH,
         .started = MODE_ETH,
         .stored = true,
         .after = 0x2020},
        {.id = 12,
         .node = {"Device0", "eth1"},
         .stopped = MODE_ETH,
         .started = MODE_ETH,
         .stored = true,
         .after = 0x2020},
        {.id = 12,
         .node = {"device", "PTM0"},
         .word = 0x121,
         .stopped = 15,
         .started = MODE_PTM,
         .stored = true,
         .after = 0x828},
        {.id = 12, .node = {"device", "ptm0"}, .word = 0x800, .started = MODE_PTM, .stored = true, .after = 0x808},
        // "ptm" is tested first.
        {.id = 12,
         .node = {"device", "eth1-ptm"},
         .word = 0x2020,
         .stopped = 15,
         .started = MODE_PTM,
         .stored = true,
         .after = 0x2828},
        {.id = 97,
         .node = {"iface", "atm0"},
         .word = 0x808,
         .stopped = 15,
         .started = MODE_ATM,
         .stored = true,
         .after = 0x101},
        {.id = 97, .node = {"IFACE", "nas_ATM"}, .word = 0x2F2F, .started = MODE_ATM, .stored = true, .after = 0x2121},
        // Not a link of the library's.
        {.id = 12, .node = {"device", "ETH1"}},
        {.id = 12, .node = {"device", "eth0"}},
        {.id = 12, .node = {"iface", "eth1"}},
        {.id = 97, .node = {"device", "atm0"}},
        {.id = 97, .node = {"iface", "nas0"}},
        // ETH is provided: its probes go, but detection is not started.
        {.id = 12, .node = {"device", "eth1"}, .word = 0x00200000, .stopped = MODE_ETH, .after = 0x00200000},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(::testing::Message()
                     << c.id << " " << c.node.name << "=" << c.node.value << " word 0x" << std::hex << c.word);
        // Sets the word and empties the recordings, so that the stops and starts read below belong
        // to this row alone.
        nextCase(c.word);
        // The status is 0 for the rows that match no link too, so only the checks that follow tell
        // a handled event from an ignored one.
        EXPECT_EQ(notify(c.id, {{c.node.name, c.node.value}}), 0);
        EXPECT_EQ(stoppedModes(), c.stopped);
        EXPECT_EQ(startedModes(), c.started);
        EXPECT_EQ(lastReply().replacedObjList, c.stored);
        EXPECT_EQ(storedState(), c.after);
        if (c.stored) {
            // The word travels in the reply as decimal text: 0x2020 is expected as "8224".
            EXPECT_EQ(resultState(), std::to_string(c.after));
        }
    }
}

TEST_F(NotifyTest, FailedNodeHandsOverToTheNext) {
    // The PTM start fails (no enabled PTM entry): the ETH node is handled.
    disableEntry(2);
    // The status does not show that the first node failed. That is seen from the stops: mask 15
    // comes from ptm0 and MODE_ETH from eth1, so both reactions ran.
    EXPECT_EQ(notify(12, {{"device", "ptm0"}, {"device", "eth1"}}), 0);
    EXPECT_EQ(stoppedModes(), 15u | MODE_ETH);
    EXPECT_EQ(startedModes(), MODE_ETH);
    // The failed PTM start leaves no trace: with its bit kept, the word would read 0x2828.
    EXPECT_EQ(storedState(), 0x2020u);

    // A node that succeeds ends the handling.
    addEntry(2, {.Enable = "true", .Name = "ptm0", .Mode = "PTM", .ProbeList = "dhcp"});
    nextCase(0);
    // The same two nodes as before, but now PTM can start, so eth1 is never reached and its bit is
    // absent from the word.
    EXPECT_EQ(notify(12, {{"device", "ptm0"}, {"device", "eth1"}}), 0);
    EXPECT_EQ(startedModes(), MODE_PTM);
    EXPECT_EQ(storedState(), 0x808u);

    // A word that is not there makes every node pass, before any stop.
    nextCase(0);
    // Removes the value itself, which differs from a word of 0: with 0 both modes could be stopped
    // and started, without the value neither is.
    eraseAutoWan("AutoWANState");
    EXPECT_EQ(notify(12, {{"device", "ptm0"}, {"device", "eth1"}}), 0);
    EXPECT_EQ(stoppedModes(), 0u);
    EXPECT_EQ(startedModes(), 0u);
    EXPECT_FALSE(lastReply().replacedObjList);

    // A word not written: both nodes ran, nothing is stored.
    nextCase(0);
    hostlist::failSetValue(true);
    EXPECT_EQ(notify(12, {{"device", "ptm0"}, {"device", "eth1"}}), 0);
    // Switched off before the checks, so that the failure covers the notification only and later
    // cases can store again.
    hostlist::failSetValue(false);
    EXPECT_EQ(startedModes(), MODE_PTM | MODE_ETH);
    EXPECT_FALSE(lastReply().replacedObjList);
    EXPECT_EQ(storedState(), 0u);
}

// A link named again in the same notification is passed over once its
// reaction has run, whatever the outcome: K nodes of one link stop and
// start its modes once. A node naming another link is still tried.
TEST_F(NotifyTest, EachLinkReactsOncePerNotification) {
    // The cast turns the signed result of std::count into the unsigned type that the comparisons
    // with 1u expect.
    const auto count = [](const std::vector<std::string> &texts, const std::string &text) {
        return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
    };
    constexpr size_t kRepeats = 20;
    static const struct {
        const char *what;
        uint32_t id;
        const char *name, *value;
        bool setValueFails;
        const char *teardownDelete;  // deleted once by each stop of the link's modes
    } kCases[] = {
        // An ADSL gateway without a PTM entry: every PTM start fails.
        {"ptm0 without an entry", 12, "device", "ptm0", false, "network.awd_8_0"},
        // The word is never written: every reaction hands over to the next.
        {"atm0, word not written", 97, "iface", "atm0", true, "network.awd_1_0"},
        {"eth1, word not written", 12, "device", "eth1", true, "network.awd_32_0"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        // Needed by the ptm0 row, whose start has to fail for want of an entry. The ATM and ETH
        // rows do not depend on entry 2. It is still disabled in the steps after the loop.
        disableEntry(2);
        // What one node does, and then twenty of them.
        std::vector<std::string> once;
        // The single node has to come first, because its transcript is the reference that the run
        // with twenty nodes is compared with.
        for (const size_t nodes : {size_t{1}, kRepeats}) {
            nextCase(0);
            hostlist::failSetValue(c.setValueFails);
            // The parentheses pick the count constructor, giving a list of that many copies of one
            // pair.
            EXPECT_EQ(notify(c.id, Params(nodes, {c.name, c.value})), 0);
            hostlist::failSetValue(false);
            EXPECT_EQ(count(uciDeletes(), c.teardownDelete), 1u);
            EXPECT_FALSE(lastReply().replacedObjList);
            if (nodes == 1) {
                once = transcript();
            } else {
                // Comparing whole transcripts catches any extra effect of the repeated nodes, not
                // just a second delete of the one section counted above.
                EXPECT_EQ(transcript(), once);
            }
        }
    }

    // PTM fails, once for all its nodes; the Ethernet node after them is
    // still handled, and ends the handling.
    nextCase(0);
    // ptm0 and PTM0 are the same link, so the second is skipped after the first has failed. The
    // first eth1 succeeds and ends the handling, so the last node plays no part.
    EXPECT_EQ(notify(12, {{"device", "ptm0"}, {"device", "PTM0"}, {"device", "eth1"}, {"device", "eth1"}}), 0);
    EXPECT_EQ(count(uciDeletes(), "network.awd_8_0"), 1u);
    EXPECT_EQ(count(uciDeletes(), "network.awd_32_0"), 1u);
    EXPECT_EQ(startedModes(), MODE_ETH);
    EXPECT_EQ(storedState(), 0x2020u);

    // Both links fail to store a word: each ran once, in node order.
    nextCase(0);
    hostlist::failSetValue(true);
    // Sameness goes by link, not by text: eth1.7 counts as eth1 and ptm1 as ptm0, so four
    // different values cause only two reactions.
    EXPECT_EQ(notify(12, {{"device", "eth1"}, {"device", "ptm0"}, {"device", "eth1.7"}, {"device", "ptm1"}}), 0);
    hostlist::failSetValue(false);
    EXPECT_EQ(count(uciDeletes(), "network.awd_8_0"), 1u);
    EXPECT_EQ(count(uciDeletes(), "network.awd_32_0"), 1u);
}

// Without memory for the object list the handling gives up at once instead of moving on to the
// next node. The status then depends on the id: 0 for 12 but -1 for 97.
TEST_F(NotifyTest, LinkWithoutObjectList) {
    static const struct {
        uint32_t id;
        const char *name, *value;
        int32_t status;
    } kCases[] = {
        {12, "device", "eth1", 0},
        {12, "device", "ptm0", 0},
        {97, "iface", "atm0", -1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.value);
        nextCase(0);
        // Only the first allocation fails and later ones succeed. A second attempt would therefore
        // get its list and could start a mode, which the check on stops and starts would show.
        failCallocAt(1);
        EXPECT_EQ(notify(c.id, {{c.name, c.value}, {c.name, c.value}}), c.status);
        failCallocAt(0);
        size_t tries = 0;
        for (const std::string &text : logTexts(2)) {
            // Counts the message instead of merely finding it, so that a repeated attempt that
            // fails again would be noticed as well.
            tries += text.find("}:Failed to create ObjList for pxAutoWANObjList\n") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(tries, 1u) << "one try, then the handling ends";
        EXPECT_EQ(stoppedModes() | startedModes(), 0u);
        EXPECT_FALSE(lastReply().replacedObjList);
    }
}

// ---- Deletion notification 88 ------------------------------------------------

TEST_F(NotifyTest, DeletionFollowsTheOrderOfItsNodes) {
    // ATM, PTM and ETH provided; nobody holds the default route yet.
    constexpr uint32_t kWord = 0x00292929;
    constexpr char kNotDeleted[] = "No Autowans were deleted. So doing nothing.\n";
    // Deletion clears the mode's bit in the provided byte and writes the best priority left into
    // the top byte. Deleting PTM turns 0x29 into 0x21 and leaves ETH (3) and ATM (4), giving
    // 0x03212929. DSL clears nothing, so PTM's 1 wins and the word is 0x01292929. An enable node
    // counts only if it comes before the mode node that ends the handling, and any value other
    // than false or 0 refuses the deletion.
    static const struct {
        const char *what;
        Params params;
        bool refused = false;  // the ERROR line, nothing written
        uint32_t after;        // the word written, when not refused and not kWord
    } kCases[] = {
        {.what = "PTM", .params = {{"mode", "PTM"}}, .after = 0x03212929},
        {.what = "DSL gives 0", .params = {{"mode", "DSL"}}, .after = 0x01292929},
        {.what = "ETH after enable False", .params = {{"enable", "False"}, {"mode", "ETH"}}, .after = 0x01092929},
        {.what = "enable 0, eth", .params = {{"enable", "0"}, {"mode", "eth"}}, .after = 0x01092929},
        {.what = "ATM first", .params = {{"mode", "atm/ptm"}}, .after = 0x01282929},
        {.what = "enable 1 first", .params = {{"enable", "1"}, {"mode", "ETH"}}, .refused = true, .after = kWord},
        {.what = "enable true first", .params = {{"Enable", "true"}, {"mode", "ETH"}}, .refused = true, .after = kWord},
        {.what = "empty enable", .params = {{"enable", ""}, {"mode", "ETH"}}, .refused = true, .after = kWord},
        {.what = "second enable true",
         .params = {{"enable", "false"}, {"enable", "yes"}, {"mode", "ETH"}},
         .refused = true,
         .after = kWord},
        {.what = "mode before enable", .params = {{"mode", "ETH"}, {"enable", "1"}}, .after = 0x01092929},
        {.what = "first mode node ends it", .params = {{"mode", "DSL"}, {"mode", "PTM"}}, .after = 0x01292929},
        {.what = "name matched by its start", .params = {{"mode0", "PTM"}}, .after = 0x03212929},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        // Sets the same three candidates for each row, because the expected top byte is picked
        // from their priorities.
        addEntry(1, {.Enable = "true", .Priority = "3", .Mode = "ETH"});
        addEntry(2, {.Enable = "true", .Priority = "1", .Mode = "PTM"});
        addEntry(3, {.Enable = "true", .Priority = "4", .Mode = "ATM"});
        nextCase(kWord);
        EXPECT_EQ(notify(AW_NOTIFY_WAN_DELETED, c.params), 0);
        // Compares with the flag, so a row that deletes must also be free of this line.
        EXPECT_EQ(logged(kNotDeleted, 3), c.refused);
        EXPECT_EQ(lastReply().replacedObjList, !c.refused);
        EXPECT_EQ(storedState(), c.after);
        EXPECT_EQ(stoppedModes() | startedModes(), 0u) << "deletion starts and stops nothing";
    }
}

TEST_F(NotifyTest, DeletionWithoutNodesOrWithoutResult) {
    // No node of either name: nothing happens.
    for (const Params &params : {Params{}, Params{{"enable", "false"}}, Params{{"device", "eth1"}}}) {
        nextCase(0x00202020);
        // Zeroes the allocation counter after nextCase(), so that the count of 0 below covers the
        // notification alone.
        hostlist::resetAccounting();
        EXPECT_EQ(notify(AW_NOTIFY_WAN_DELETED, params), 0);
        EXPECT_EQ(hostlist::callocCalls(), 0u);
        EXPECT_TRUE(logLines().empty());
        EXPECT_FALSE(lastReply().replacedObjList);
    }

    // The first deletion gets no list; the next mode node keeps its mode
    // when its value names none.
    nextCase(0x00292929);
    // Only the first node's deletion fails. The DSL node then gets a list but names no mode, so
    // PTM carries over from the node before: the result is 0x03212929, not the 0x01292929 that DSL
    // gives on its own.
    failCallocAt(1);
    EXPECT_EQ(notify(AW_NOTIFY_WAN_DELETED, {{"mode", "PTM"}, {"mode", "DSL"}}), 0);
    EXPECT_TRUE(logged("Failed to create ObjList in pxAutoWANObjList\n", 2));
    EXPECT_EQ(storedState(), 0x03212929u);

    // ... and an enable node after a mode node without result still ends it.
    nextCase(0x00292929);
    failCallocAt(1);
    // The failed mode node has not ended the handling, so the enable node is still read and
    // refuses. Without that, the last node would delete PTM and change the word.
    EXPECT_EQ(notify(AW_NOTIFY_WAN_DELETED, {{"mode", "PTM"}, {"enable", "1"}, {"mode", "PTM"}}), 0);
    EXPECT_TRUE(logged("No Autowans were deleted. So doing nothing.\n", 3));
    EXPECT_FALSE(lastReply().replacedObjList);
    EXPECT_EQ(storedState(), 0x00292929u);
}

// ---- Connection-up notifications 71 and 73 -----------------------------------

TEST_F(NotifyTest, ConnectionUpReportsOnlyProbes) {
    // The outcomes differ in what they leave behind: only Report sends a notification and writes a
    // word, and only Refused returns -1. "awn" in the connection name is tested before "awd" and
    // "awp", so awd_awn_8_0 gives AutowanNote.
    enum Outcome { Ignored, AutowanNote, Report, Refused, NotCommitted };
    const std::string z63(63, 'z');
    // Names are cut to 63 characters before the search. Here the cut falls just before "awd_8_0",
    // so nothing is found.
    static const std::string kLongMiss = std::string(63, 'z') + "awd_8_0" + std::string(10, 'z');  // 80
    // With four fewer characters in front, the cut keeps exactly "awd_", and that much is enough
    // for a match.
    static const std::string kLongHit = std::string(59, 'z') + "awd_8_0" + std::string(14, 'z');   // 80
    // The first 63 characters end with the last v, so "_8_0" is lost and the name no longer gives
    // a mode and an index.
    static const std::string kLongDevice = "awd_" + std::string(59, 'v') + "_8_0";                 // 67
    static const struct {
        uint32_t id;
        // When a name occurs twice the later node wins, for the connection name as for the device:
        // wan0 after awd_8_0 is ignored, while the reverse order reports.
        Params params;
        Outcome outcome;
    } kCases[] = {
        {71, {{"connname", "wan0"}, {"device", "awd_x_8_0"}}, Ignored},
        {71, {{"device", "awd_x_8_0"}}, Ignored},
        {71, {{"connname", "AWN_1"}, {"device", "awd_x_8_0"}}, AutowanNote},
        {71, {{"connname", "awd_awn_8_0"}, {"device", "awd_x_8_0"}}, AutowanNote},
        {71, {{"connname", "awd_8_0"}, {"device", "awd_x_8_0"}}, Report},
        {73, {{"connname", "AWP_8_1"}, {"device", "awp_x_8_1"}}, Report},
        {71, {{"ConnName0", "awd_8_0"}, {"Device", "awd_x_8_0"}}, Report},
        {71, {{"connname", "wan0"}, {"connname", "awd_8_0"}, {"device", "awd_x_8_0"}}, Report},
        {71, {{"connname", "awd_8_0"}, {"connname", "wan0"}, {"device", "awd_x_8_0"}}, Ignored},
        {71, {{"connname", "awd_8_0"}, {"device", "awd_x_8"}, {"device", "awd_x_8_0"}}, Report},
        {71, {{"connname", "awd_8_0"}, {"device", "awd_x_8_0"}, {"device", "awd_x_8"}}, Refused},
        {71, {{"connname", "awd_8_0"}}, NotCommitted},  // an empty device is never a committed probe
        {71, {{"connname", kLongMiss}, {"device", "awd_x_8_0"}}, Ignored},
        {71, {{"connname", kLongHit}, {"device", "awd_x_8_0"}}, Report},
        {71, {{"connname", "awd_8_0"}, {"device", kLongDevice}}, Refused},  // cut to 63: three tokens
    };
    // The probes named here are committed, as provisioning leaves them.
    for (const std::string &device :
         {std::string("awd_x_8_0"), std::string("awp_x_8_1"), std::string("awd_x_8"), kLongDevice.substr(0, 63)}) {
        // The short and the cut name are committed as well. Otherwise the Refused rows would stop
        // at the check for a committed probe, with status 0, and never reach the splitting of the
        // name.
        commitDevice(device);
    }
    for (const auto &c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.params));
        nextCase(0);
        hostlist::resetAccounting();
        const int32_t status = notify(c.id, c.params);
        EXPECT_EQ(status, c.outcome == Refused ? -1 : 0);
        EXPECT_EQ(notifications().size(), c.outcome == Report ? 1u : 0u);
        EXPECT_EQ(lastReply().replacedObjList, c.outcome == Report);
        switch (c.outcome) {
        case Ignored:
        case AutowanNote:
        case NotCommitted:
            EXPECT_EQ(hostlist::callocCalls(), 0u);
            EXPECT_TRUE(uciTexts().empty());
            break;
        case Report:
            // PTM's provided bit 0x08 in the third byte, and its priority 1 on top because nothing
            // was provided before.
            EXPECT_EQ(storedState(), 0x01080000u);
            break;
        case Refused:
            EXPECT_TRUE(logged("Invalid wan properties found in notification\n", 3));
            break;
        }
        if (c.outcome == AutowanNote) {
            // Has to be an ASSERT, since front() on an empty list is undefined.
            ASSERT_EQ(logLines().size(), 1u) << ::testing::PrintToString(logLines());
            EXPECT_EQ(logLines().front().priority, 7);
            EXPECT_NE(logLines().front().text.find(
                          "}:CPE came up with an autowan. Check in internet connections page.\n"),
                      std::string::npos);
        } else if (c.outcome == Ignored) {
            // Only Ignored must be silent. NotCommitted is not checked here because it writes a
            // DEBUG line of its own.
            EXPECT_TRUE(logLines().empty());
        }
    }
}

// The parameters would each set off one of the handled ids: the connection name for 71 and 73, the
// device for 12, the mode for 88. Only the id can therefore be the reason that nothing happens.
TEST_F(NotifyTest, OtherIdsLeaveTheRecordAlone) {
    for (uint32_t id : {AW_NOTIFY_WAN_REPORT, 5u, 0u, 72u, 98u, 0xffffffffu}) {
        SCOPED_TRACE(id);
        nextCase(0);
        hostlist::resetAccounting();
        hostlist::Request r;
        r.opFlags = SL_OP_NOTIFY;
        r.notifyId = id;
        r.paramList = hostlist::newParamList();
        for (const auto &[name, value] : Params{{"connname", "awd_8_0"}, {"device", "eth1"}, {"mode", "ETH"}}) {
            hostlist::addParam(r.paramList, name, value);
        }
        // A list is already in the record, so that replacing or releasing it by mistake would show
        // in the checks below.
        r.objList = hostlist::newObjList();
        EXPECT_EQ(send(r), 0);
        EXPECT_FALSE(lastReply().replacedObjList);
        EXPECT_EQ(hostlist::callocCalls(), 0u);
        EXPECT_TRUE(events().empty()) << ::testing::PrintToString(events());
        EXPECT_EQ(hostlist::badReleases(), 0u);
    }
}

// The record carries neither a parameter list nor an object list. Each handled id must take the
// null list as one without nodes and return 0.
TEST_F(NotifyTest, NotificationWithoutParameterList) {
    for (uint32_t id : {12u, 97u, 88u, 71u, 73u}) {
        SCOPED_TRACE(id);
        nextCase(0);
        hostlist::Request r;
        r.opFlags = SL_OP_NOTIFY;
        r.notifyId = id;
        EXPECT_EQ(send(r), 0);
        EXPECT_FALSE(lastReply().replacedObjList);
        EXPECT_TRUE(notifications().empty());
        EXPECT_TRUE(uciTexts().empty());
    }
}

// ---- Allocation balance -----------------------------------------------------

// Each allocation of a notification's handling, and each timer entry it
// appends, made to fail in turn.
TEST_F(NotifyTest, EveryAllocationFailurePointIsClean) {
    static const struct {
        uint32_t id;
        Params params;
        uint32_t word;
    } kCases[] = {
        {12, {{"device", "eth1"}}, 0},
        {12, {{"device", "ptm0"}, {"device", "eth1"}}, 0x121},
        {97, {{"iface", "atm0"}}, 0x808},
        {88, {{"enable", "false"}, {"mode", "PTM"}, {"mode", "ETH"}}, 0x00292929},
        {71, {{"connname", "awp_1_0"}, {"device", "awp_x_1_0"}}, 0x00200000},
    };
    for (const auto &c : kCases) {
        nextCase(c.word);
        hostlist::resetAccounting();
        // A run without failures comes first and measures how many allocations and timer entries
        // there are to fail. An ASSERT, because the counts mean nothing if this run fails.
        ASSERT_EQ(notify(c.id, c.params), 0);
        const std::string good = std::to_string(storedState());
        const size_t allocations = hostlist::callocCalls();
        const size_t entries = hostlist::accounting().addTimerCalls;
        EXPECT_GE(allocations, 1u);
        EXPECT_EQ(entries, c.id == 12 || c.id == 97 ? 2u : 0u) << "a detection start cancels and arms";
        // One counter walks through both kinds of failure, allocations first. With 3 allocations
        // and 2 timer entries, n = 4 fails timer entry 1 and n = 5 timer entry 2.
        for (size_t n = 1; n <= allocations + entries; ++n) {
            const bool timer = n > allocations;
            const size_t at = timer ? n - allocations : n;
            SCOPED_TRACE(::testing::Message() << c.id << " " << ::testing::PrintToString(c.params)
                                              << (timer ? ": timer entry " : ": allocation ") << at << " of "
                                              << (timer ? entries : allocations));
            // The word is set again for each n, since an earlier round may have stored a new one
            // and the handling would then take another path.
            nextCase(c.word);
            hostlist::resetAccounting();
            if (timer) {
                hostlist::failAddTimerListAt(at);
            } else {
                failCallocAt(at);
            }
            const int32_t status = notify(c.id, c.params);
            failCallocAt(0);
            hostlist::failAddTimerListAt(0);
            EXPECT_EQ(hostlist::liveHeads(), 0u);
            EXPECT_EQ(hostlist::badReleases(), 0u);
            EXPECT_EQ(hostlist::liveTimerLists(), 0u);
            EXPECT_TRUE(hostlist::faults().empty()) << ::testing::PrintToString(hostlist::faults());
            // Either status is allowed, because a failed node may hand over to the next and still
            // end well. What must hold is that status and effects agree: a replaced list only with
            // 0, and no report sent with -1.
            EXPECT_TRUE(status == 0 || status == -1) << status;
            if (lastReply().replacedObjList) {
                EXPECT_EQ(status, 0);
            }
            if (status != 0) {
                EXPECT_TRUE(notifications().empty());
            }
        }
    }
}

}  // namespace
}  // namespace aw::test

// The WAN parameter lookup: which entry serves a mode, which item a
// sub-probe index names, the ATM circuit it carries, and the fields of the
// record on every path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "probe/probe_fixture.h"
#include "support/full_match.h"

namespace aw::test {
namespace {

class WanParams : public ProbeTest {
protected:
    // The lookup into a record that starts out full of garbage.
    DiagEntry lookup(uint32_t modes, int32_t index) {
        // The 0x5a fill makes a field the lookup leaves alone show up as garbage, so a test for an
        // empty field proves that the call cleared it.
        DiagEntry e;
        std::memset(&e, 0x5a, sizeof e);
        sl_autoWAN_getWANParams(modes, index, &e);
        return e;
    }
    static std::string circuitOf(const DiagEntry &e) {
        return std::string(e.VPI) + "|" + e.VCI + "|" + e.Encapsulation;
    }
    // Compares every byte of the record, so one non-zero byte left after a string's end is enough
    // to fail.
    static bool isEmpty(const DiagEntry &e) {
        DiagEntry zero;
        std::memset(&zero, 0, sizeof zero);
        return std::memcmp(&e, &zero, sizeof e) == 0;
    }
};

TEST_F(WanParams, TheFirstEnabledEntryOfTheModeServes) {
    addEntry(1, {"1", "nas0", {}, "2", "ATM", "atmuser", "atmpass", "pppoe:0/35/llc"});
    addEntry(2, {"0", "eth1", {}, "3", "ETH", "disabled", "x", "dhcp:200"});
    addEntry(3, {"1", "eth1", {}, "4", "ETH", "ethuser", "ethpass", "dhcp:100,pppoe"});
    addEntry(4, {"1", "eth1", {}, "5", "ETH", "later", "y", "pppoe"});

    // Entry 1 has the wrong mode and entry 2 is disabled, so entry 3 serves and entry 4, though it
    // also fits, is not used. Index 1 names pppoe, but the record carries the whole probe list.
    const DiagEntry e = lookup(MODE_ETH, 1);
    EXPECT_EQ(e.Mode, MODE_ETH);
    EXPECT_STREQ(e.Username, "ethuser");
    EXPECT_STREQ(e.Password, "ethpass");
    EXPECT_EQ(e.Priority, 4);
    EXPECT_STREQ(e.ProbeList, "dhcp:100,pppoe");
    // What only detection start fills stays empty, and so does the circuit.
    EXPECT_EQ(e.Enable, 0u);
    EXPECT_STREQ(e.Name, "");
    EXPECT_STREQ(e.Label, "");
    EXPECT_EQ(circuitOf(e), "||");
    EXPECT_TRUE(messages(3).empty()) << ::testing::PrintToString(messages(3));

    // The modes argument is a mask: one matching bit is enough, so the ATM entry serves although
    // no PTM entry exists.
    const DiagEntry atm = lookup(MODE_ATM | MODE_PTM, 0);
    EXPECT_STREQ(atm.Username, "atmuser");
    EXPECT_EQ(circuitOf(atm), "0|35|llc");
}

// Indexes start at 0. "ab" draws a message and takes no index, and empty items are dropped without
// a message. Where no encapsulation is given the VCI is repeated in its place, so 8/35 gives
// 8|35|35. Leading zeros go, and a long encapsulation is cut to 15 characters.
TEST_F(WanParams, IndexNamesTheItemAndItsCircuit) {
    static const struct {
        const char *list;
        int32_t index;
        const char *circuit;  // VPI|VCI|encapsulation
        // There are two different failures: "Invalid WAN VCC" when the index names no item or the
        // item has no circuit, as with dhcp:100, and "Invalid VCConfig" when a circuit is there
        // but malformed or out of range, such as VPI 256 or VCI 65536.
        const char *errors;   // ERROR messages joined by '|', line feeds kept
    } kCases[] = {
        {"pppoe:0/35/llc,dhcp:1/38/vcmux", 1, "1|38|vcmux", ""},
        {"pppoe:0/35/llc,dhcp:1/38/vcmux", 0, "0|35|llc", ""},
        {"ab,pppoe:8/35/llc", 0, "8|35|llc", "Invalid subprobelist[ab]\n"},
        {",,pppoe:8/35/llc,,", 0, "8|35|llc", ""},
        {"8/35", 0, "8|35|35", ""},
        {"dhcp:7:0/40/llc", 0, "0|40|llc", ""},
        {"pppoe+pppoa:0/35/llc,pppoe:8/35/llc", 1, "8|35|llc", ""},   // a rejected item is counted
        {"pppoe:0;reboot/35/llc,pppoe:8/36/llc", 1, "8|36|llc", ""},  // so is a bad circuit
        {"dhcp:4095:0/35/llc,dhcp:0/36/llc", 1, "0|36|llc", ""},      // and a VLAN out of range
        {"000/00035/llc", 0, "0|35|llc", ""},
        {"pppoe:0/35/this-is-a-long-encapsulation", 0, "0|35|this-is-a-long-", ""},
        {"dhcp:100", 0, "||", "Invalid WAN VCC"},
        {"pppoe:0/35/llc", 1, "||", "Invalid WAN VCC"},
        {"pppoe:0/35/llc", -1, "||", "Invalid WAN VCC"},
        {"", 0, "||", "Invalid WAN VCC"},
        {"pppoe:0;reboot/35/llc", 0, "||", "Invalid VCConfig\n"},
        {"pppoe:256/35/llc", 0, "||", "Invalid VCConfig\n"},
        {"pppoe:0/65536/llc", 0, "||", "Invalid VCConfig\n"},
        {"pppoe:12345678901234567890/35/llc", 0, "||", "Invalid VCConfig\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.list) + " #" + std::to_string(c.index));
        clearEvents();
        addEntry(1, {"1", "nas0", {}, "1", "ATM", "u", "p", c.list});
        const DiagEntry e = lookup(MODE_ATM, c.index);
        EXPECT_EQ(circuitOf(e), c.circuit);
        EXPECT_EQ(messages(3), words(c.errors, '|'));
        // The credentials are there whatever the circuit.
        EXPECT_STREQ(e.Username, "u");
        EXPECT_EQ(e.Mode, MODE_ATM);
    }
}

TEST_F(WanParams, PastTwentyItemsThereIsNoCircuitAndNoMessage) {
    std::string list;
    // Builds 22 items of 11 characters, 0/32 to 0/53, so item n carries VCI 32 + n. Index 19
    // therefore gives 51, repeated as the encapsulation because the items name none.
    for (int vci = 32; vci < 32 + 22; ++vci) {
        list += "pppoe:0/" + std::to_string(vci) + ",";
    }
    ASSERT_LT(list.size(), sizeof(DiagEntry::ProbeList));
    addEntry(1, {"1", "nas0", {}, "1", "ATM", "u", "p", list});
    EXPECT_EQ(circuitOf(lookup(MODE_ATM, 19)), "0|51|51");
    clearEvents();
    // Item 20 is in the list as 0/52 but lies past the twenty that can be looked up. Unlike an
    // index past the end of a shorter list, it draws no "Invalid WAN VCC".
    EXPECT_EQ(circuitOf(lookup(MODE_ATM, 20)), "||");
    EXPECT_TRUE(messages(3).empty()) << ::testing::PrintToString(messages(3));
}

// The lists include ones that give a circuit or an error under ATM. For PTM and ETH the circuit
// part is neither copied nor reported, not even the malformed 0;reboot.
TEST_F(WanParams, OtherModesNeverCarryACircuit) {
    static const struct {
        const char *mode;
        uint32_t bit;
        const char *list;
    } kCases[] = {
        {"PTM", MODE_PTM, "pppoe:8/35/llc"},
        {"ETH", MODE_ETH, "pppoe:8/35/llc"},
        {"PTM", MODE_PTM, "dhcp:100"},
        {"ETH", MODE_ETH, "pppoe:0;reboot/35/llc"},
        {"ETH", MODE_ETH, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.list);
        clearEvents();
        addEntry(1, {"1", "eth1", {}, "1", c.mode, "u", "p", c.list});
        const DiagEntry e = lookup(c.bit, 0);
        EXPECT_EQ(e.Mode, c.bit);
        EXPECT_EQ(circuitOf(e), "||");
        EXPECT_TRUE(messages(3).empty()) << ::testing::PrintToString(messages(3));
    }
}

// Counts of 0, 11 and abc fall back to three entries, while 2 stops short of instance 3. A count
// of -1 finds nothing, so it does not get the fallback.
TEST_F(WanParams, EntryCountOutsideOneToTenExaminesThree) {
    static const struct {
        const char *count;
        bool found;  // the entry at instance 3
    } kCases[] = {{"0", true}, {"11", true}, {"3", true}, {"2", false}, {"abc", true}, {"-1", false}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.count);
        store().eraseInstance(hostlist::kDiagObject, 3);
        store().eraseInstance(hostlist::kDiagObject, 4);
        addEntry(3, {"1", "eth1", {}, "2", "ETH", "third", "p", "dhcp"});
        addEntry(4, {"1", "eth1", {}, "2", "PTM", "fourth", "p", "dhcp"});
        setAutoWan("DiagnosticsNumberOfEntries", c.count);
        EXPECT_STREQ(lookup(MODE_ETH, 0).Username, c.found ? "third" : "");
        // Instance 4 lies beyond every count but 4 to 10.
        EXPECT_TRUE(isEmpty(lookup(MODE_PTM, 0)));
    }
}

TEST_F(WanParams, AbsentEntryCountLeavesTheRecordEmpty) {
    addEntry(1, {"1", "eth1", {}, "2", "ETH", "u", "p", "dhcp"});
    // A missing count does not fall back to three as 0 does: entry 1 would serve, yet the record
    // stays empty.
    eraseAutoWan("DiagnosticsNumberOfEntries");
    EXPECT_TRUE(isEmpty(lookup(MODE_ETH, 0)));
}

// Values 1 to 6 are kept, and 6 is the lowest priority. 0, 7 and abc become 6 silently, while -1
// and 99999999999, which does not fit in 32 bits, become 6 with a message. An absent priority
// gives 0 rather than 6.
TEST_F(WanParams, PriorityRule) {
    static const struct {
        const char *text;  // nullptr: absent
        int32_t priority;
        bool message;
    } kCases[] = {
        {"1", 1, false},   {"6", 6, false}, {"3", 3, false},          {"0", 6, false},     {"7", 6, false},
        {"abc", 6, false}, {"-1", 6, true}, {"99999999999", 6, true}, {nullptr, 0, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        clearEvents();
        EntryValues wanted = {"1", "eth1", {}, {}, "ETH", "u", "p", "dhcp"};
        if (c.text != nullptr) {
            wanted.Priority = c.text;
        }
        addEntry(1, wanted);
        // Keeps what the lookup writes to stderr out of the test output. Each capture must be
        // ended before the next round, since the framework allows one at a time.
        testing::internal::CaptureStderr();
        const DiagEntry e = lookup(MODE_ETH, 0);
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(e.Priority, c.priority);
        EXPECT_EQ(messages(3), c.message
                                   ? std::vector<std::string>{"Wrong nPriority value set. Setting lowest nPriority\n"}
                                   : std::vector<std::string>{});
    }
}

TEST_F(WanParams, NoEntryOfTheModeLeavesTheRecordEmpty) {
    addEntry(1, {"1", "nas0", {}, "2", "ATM", "u", "p", "pppoe:0/35/llc"});
    addEntry(2, {"0", "eth1", {}, "2", "ETH", "u", "p", "dhcp"});
    const DiagEntry e = lookup(MODE_ETH, 0);
    EXPECT_TRUE(isEmpty(e)) << "Mode " << e.Mode;
    EXPECT_TRUE(isEmpty(lookup(MODE_LTE, 0)));
    // The last entry examined is ATM: still no circuit message.
    EXPECT_TRUE(messages(3).empty()) << ::testing::PrintToString(messages(3));
}

TEST_F(WanParams, LongSecretsAreLeftEmpty) {
    const std::string s31(31, 'k');
    // The 32-character secret starts with a marker that the 31-character one lacks, so a search of
    // the log can tell whether it was written there. 31 characters are still kept; one more
    // empties the field instead of cutting the text.
    const std::string s32 = "Q" + std::string(31, 'q');
    static const struct {
        bool longUser;
        bool longPass;
    } kCases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::to_string(c.longUser) + std::to_string(c.longPass));
        clearEvents();
        addEntry(1, {"1", "eth1", {}, "2", "ETH", c.longUser ? s32 : s31, c.longPass ? s32 : s31, "pppoe"});
        const DiagEntry e = lookup(MODE_ETH, 0);
        EXPECT_EQ(std::string(e.Username), c.longUser ? "" : s31);
        EXPECT_EQ(std::string(e.Password), c.longPass ? "" : s31);
        std::vector<std::string> named;
        for (const std::string &m : messages(3)) {
            EXPECT_EQ(m.find("Qqqq"), std::string::npos) << m;
            // Reduces each message to the field it names; one that names neither stays whole and
            // fails the comparison below, which also fixes Username before Password.
            named.push_back(m.find("Username") != std::string::npos   ? "Username"
                            : m.find("Password") != std::string::npos ? "Password"
                                                                      : m);
        }
        std::vector<std::string> want;
        if (c.longUser) {
            want.push_back("Username");
        }
        if (c.longPass) {
            want.push_back("Password");
        }
        EXPECT_EQ(named, want);
    }
}

TEST_F(WanParams, NoObjectListLeavesTheRecordEmpty) {
    addEntry(1, {"1", "eth1", {}, "2", "ETH", "u", "p", "dhcp"});
    // Armed after the entry is stored, just ahead of the lookup it is meant for. The entry would
    // otherwise serve, and no list head may stay alive afterwards.
    failCallocAt(1);
    EXPECT_TRUE(isEmpty(lookup(MODE_ETH, 0)));
    EXPECT_TRUE(logged("}:Failed to allocate memory for AutoWANObjList using HELP_CREATE_OBJ\n", 2));
    EXPECT_EQ(hostlist::liveHeads(), 0u);
}

// An index in a device name always names the item the device was built
// from: provision an ATM entry whose list passes items over, then look up
// every index that a device name carries and compare with the bridge that
// was built for it.
TEST_F(WanParams, IndexesOfDeviceNamesAgreeWithProvisioning) {
    // Only ab gets no index. The rest are numbered 0 to 6: items 1, 2 and 3 are rejected but
    // counted, so the ones that are built keep 0, 4, 5 and 6.
    addEntry(1, {"1",
                 "nas0",
                 {},
                 "1",
                 "ATM",
                 "u",
                 "p",
                 "pppoe:1/32/llc,ab,pppoe+pppoa:2/33/llc,dhcp:3/abc/llc,dhcp:0:7/34/llc,pppoe:4/35/vcmux,"
                 "dhcp+pppoa:5/36/llc,dhcp:9:6/37/vc-mux"});
    ASSERT_EQ(autoWAN_startAutoDetectOn(MODE_ATM, 1), 0);
    std::map<int, std::string> bridges;  // index -> "VPI|VCI|e"
    for (const std::string &line : commands()) {
        std::vector<std::string> m;  // index, e, VPI, VCI
        if (fullMatch(line, "/usr/sbin/br2684ctl -p 1 -c (1[01][0-9]) -e ([01]) -q 1 -a ([0-9]+)\\.([0-9]+) -s 65536",
                      &m)) {
            // The number after -c is 100 plus the item index, so 104 belongs to item 4. The
            // captures are reordered to VPI, VCI and e, the form compared below.
            bridges[std::stoi(m[0]) - 100] = m[2] + "|" + m[3] + "|" + m[1];
        }
    }
    EXPECT_EQ(bridges, (std::map<int, std::string>{{0, "1|32|0"}, {4, "4|35|1"}, {6, "6|37|1"}}));

    const ucistore::Store config = committedConfig();
    std::vector<int> indexes;
    for (const std::string &section : probeSections(config)) {
        if (config.type(section) != "device") {
            continue;
        }
        const std::optional<std::string> name = config.option(section, "name");
        std::vector<std::string> m;  // sub-probe, index
        ASSERT_TRUE(name && fullMatch(*name, "aw[dp]_([^_]+)_1_([0-9]+)", &m)) << section;
        const int index = std::stoi(m[1]);
        indexes.push_back(index);
        const DiagEntry e = lookup(MODE_ATM, index);
        if (index == 5) {  // dhcp+pppoa: over nas0 itself
            EXPECT_EQ(config.option(section, "ifname"), "nas0");
            EXPECT_EQ(circuitOf(e), "5|36|llc");
            continue;
        }
        // Checked first because bridges[index] would insert an empty text for a missing index.
        ASSERT_EQ(bridges.count(index), 1u) << *name;
        const std::string encapsulation = e.Encapsulation;
        // Matches both vcmux and vc-mux, for which the bridge command carries -e 1; llc gives 0.
        // Item 6 thus becomes 6|37|1.
        const bool vcMux =
            encapsulation.find("vc") != std::string::npos && encapsulation.find("mux") != std::string::npos;
        EXPECT_EQ(std::string(e.VPI) + "|" + e.VCI + "|" + (vcMux ? "1" : "0"), bridges[index]) << *name;
    }
    // Makes sure the loop met each expected device; with no device sections at all, the
    // comparisons above would never run and the test would pass.
    EXPECT_EQ(indexes, (std::vector<int>{0, 4, 5, 6}));
}

}  // namespace
}  // namespace aw::test

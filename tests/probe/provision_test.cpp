// Provisioning of one Diagnostics entry into the network configuration:
// the worked transcripts, the edge table, ATM circuits and bridges, the one
// numbering of sub-probes, canonical VLANs and values that are never written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "probe/probe_fixture.h"
#include "support/golden.h"
#include "ucihelper_stub.h"

namespace aw::test {
namespace {

using Probe = ProbeTest;

// The two items take the indexes 0 and 1, which end the names of everything made for them.
// dhcp:100 gives the macvlan awd_100_32_0; pppoe has no VLAN, so an x stands in its place:
// awp_x_32_1.
TEST_F(Probe, EthernetWorkedExampleStagesExactlyThisInOrder) {
    const DiagEntry entry = makeEntry("eth1", MODE_ETH, "dhcp:100,pppoe", "home@isp", "s3cret");
    EXPECT_EQ(provision(entry), "");

    // The golden files hold placeholders instead of addresses, so each address is looked up by the
    // macvlan name it belongs to and swapped for its placeholder in the comparison. The swap tells
    // a mix-up of the two devices only if their addresses differ, hence the EXPECT_NE further
    // down.
    const std::string dhcpMac = macFor("awd_100_32_0");
    const std::string pppoeMac = macFor("awp_x_32_1");
    const Substitutions macs = {{dhcpMac, "<mac awd_100_32_0>"}, {pppoeMac, "<mac awp_x_32_1>"}};
    EXPECT_TRUE(matchesGolden("eth_dhcp100_pppoe.transcript", transcript(), macs));
    // A set that the helper turns down is recorded as an event too, so the transcript alone would
    // not reveal it. The event's value is the helper's result, 0 on success.
    for (const Event &e : eventsOf(Event::UciSet)) {
        EXPECT_EQ(e.value, 0) << e.text;
    }
    EXPECT_TRUE(messages(3).empty()) << ::testing::PrintToString(messages(3));
    EXPECT_NE(dhcpMac, pppoeMac);

    // What the network daemon would read.
    EXPECT_TRUE(matchesGolden("eth_dhcp100_pppoe.network", configText(), macs));
    ucistore::Store before;
    ASSERT_TRUE(before.read(initialConfigText()));
    expectOtherSectionsIntact(before, committedConfig());
}

// The circuit 0/35 becomes -a 0.35, vcmux becomes -e 1 and llc becomes -e 0. Index 0 gives bridge
// number 100, and from then on nas100, not the entry's own nas0, is the interface under the
// macvlan. The bridge has to be running and up before a device is put on top of it.
TEST_F(Probe, AtmWorkedExamplesBuildTheBridgeFirst) {
    static const struct {
        const char *list;
        std::vector<std::string> expected;  // "MAC" stands for the device's address
    } kCases[] = {
        {"pppoe:0/35/vcmux",
         {
             "run /usr/sbin/br2684ctl -p 1 -c 100 -e 1 -q 1 -a 0.35 -s 65536",
             "up nas100",
             "set network.amvp_1_0=device",
             "set network.amvp_1_0.type=macvlan",
             "set network.amvp_1_0.name=awp_x_1_0",
             "set network.amvp_1_0.ifname=nas100",
             "mac awp_x_1_0",
             "set network.amvp_1_0.macaddr=MAC",
             "set network.awp_1_0=interface",
             "set network.awp_1_0.proto=pppoe",
             "set network.awp_1_0.username=bob",
             "set network.awp_1_0.password=pw",
             "set network.awp_1_0.ifname=awp_x_1_0",
             "commit",
         }},
        {"dhcp:0/35/llc",
         {
             "run /usr/sbin/br2684ctl -p 1 -c 100 -e 0 -q 1 -a 0.35 -s 65536",
             "up nas100",
             "set network.amvd_1_0=device",
             "set network.amvd_1_0.type=macvlan",
             "set network.amvd_1_0.name=awd_x_1_0",
             "set network.amvd_1_0.ifname=nas100",
             "mac awd_x_1_0",
             "set network.amvd_1_0.macaddr=MAC",
             "set network.awd_1_0=interface",
             "set network.awd_1_0.proto=dhcp",
             "set network.awd_1_0.ifname=awd_x_1_0",
             "commit",
         }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.list);
        // Only the events are cleared here, the network file is not rewritten: the second list is
        // provisioned over what the first one committed. Their section names do not clash, as one
        // uses awp and the other awd.
        clearEvents();
        EXPECT_EQ(provision(makeEntry("nas0", MODE_ATM, c.list, "bob", "pw")), "");
        std::vector<std::string> expected = c.expected;
        const bool pppoe = std::strncmp(c.list, "pppoe", 5) == 0;
        // The address depends on the macvlan name, so the table can only hold a marker for it. The
        // last three characters are replaced in lines that end in "=MAC"; "mac awp_x_1_0" does not
        // match and stays as it is.
        for (std::string &line : expected) {
            if (line.ends_with("=MAC")) {
                line.replace(line.size() - 3, 3, macFor(pppoe ? "awp_x_1_0" : "awd_x_1_0"));
            }
        }
        EXPECT_EQ(transcript(), expected);
        EXPECT_EQ(eventsOf(Event::Spawn).front().value, 1);
        EXPECT_EQ(scapi_interfaceState("nas100"), 1);
        EXPECT_TRUE(messages(3).empty()) << ::testing::PrintToString(messages(3));
    }
}

// One entry, one list: what reaches the committed file, how many commits,
// which bridge commands, and which ERROR messages.
struct EdgeCase {
    const char *what;
    const char *name;
    uint32_t mode;
    const char *list;
    // Joined by single blanks; an empty string demands that no probe section was written.
    const char *sections;  // probe sections of the committed file, in order
    // Counts the items that got as far as a commit, which is not the same as items that wrote
    // something: "pppoa,dhcp:7" on Ethernet makes 2 commits, yet leaves sections for index 1 only.
    int commits;
    const char *commands;  // bridge commands, joined by '|'
    const char *errors;    // ERROR messages without their head, joined by '|'
    const char *options;   // "section.option=value" ('!section.option': absent), joined by ';'
};

class ProbeEdges : public ProbeTest {
protected:
    // Runs one table row from a fresh network file. The reset matters because provisioning looks
    // in the committed file for interfaces already named, so sections left by an earlier row would
    // make a later one skip its items.
    void run(const EdgeCase &c) {
        SCOPED_TRACE(c.what);
        clearEvents();
        writeFile(kNetworkPath, initialConfigText());
        const std::string out = provision(makeEntry(c.name, c.mode, c.list, "user", "pass"));
        EXPECT_EQ(out, "");

        const ucistore::Store config = committedConfig();
        std::string sections;
        for (const std::string &s : probeSections(config)) {
            sections += (sections.empty() ? "" : " ") + s;
        }
        EXPECT_EQ(sections, c.sections);
        EXPECT_EQ(commits(), c.commits);
        // Bridge commands contain blanks themselves, which is why the table separates them with
        // '|'.
        EXPECT_EQ(commands(), words(c.commands, '|'));
        std::vector<std::string> errors;
        for (const std::string &m : messages(3)) {
            // Messages are logged with their line feed while the table is written without it; one
            // trailing line feed is taken off before the comparison.
            errors.push_back(m.ends_with('\n') ? m.substr(0, m.size() - 1) : m);
        }
        EXPECT_EQ(errors, words(c.errors, '|'));
        for (const std::string &check : words(c.options, ';')) {
            const bool absent = check.front() == '!';
            const std::string ref = absent ? check.substr(1) : check;
            // The first dot separates section from option, so dots inside a value do no harm. In
            // "amvd_32_0.ifname=eth1.100" the section is amvd_32_0 and the dot of eth1.100 is
            // never looked at.
            const size_t dot = ref.find('.');
            const size_t eq = ref.find('=');
            const std::string section = ref.substr(0, dot);
            // With '=' present the option is what lies between dot and '='. In
            // "awd_32_0.proto=dhcp" the dot is at 8 and the '=' at 14, so 14 - 8 - 1 = 5
            // characters are taken. An absence check has no '=' and takes the rest of the text.
            const std::string option = ref.substr(dot + 1, eq == std::string::npos ? std::string::npos : eq - dot - 1);
            if (absent) {
                EXPECT_EQ(config.option(section, option), std::nullopt) << check;
            } else {
                EXPECT_EQ(config.option(section, option), ref.substr(eq + 1)) << check;
            }
        }
        ucistore::Store before;
        // A failing ASSERT leaves run() only; the loop in the calling test goes on with the next
        // row.
        ASSERT_TRUE(before.read(initialConfigText()));
        expectOtherSectionsIntact(before, config);
    }
};

// A DHCP probe is a pair of amvd and awd sections, a PPPoE probe a pair of amvp and awp, and a
// VLAN adds one av section. With dhcp+pppoe:100 both pairs share index 0, the one av_32_0 and the
// interface eth1.100, and only the DHCP side gets enable_vlan. Short items are the exception to
// the numbering: they are logged and use up no index.
TEST_F(ProbeEdges, ProtocolsAndProbeKinds) {
    static const EdgeCase kCases[] = {
        {"empty list", "eth1", MODE_ETH, "", "", 0, "", "", ""},
        {"only empty items", "eth1", MODE_ETH, ",,,", "", 0, "", "", ""},
        {"ppp raises no flag: a DHCP probe", "eth1", MODE_ETH, "ppp", "amvd_32_0 awd_32_0", 1, "", "",
         "awd_32_0.proto=dhcp;amvd_32_0.ifname=eth1;!awd_32_0.enable_vlan"},
        {"a VLAN alone: a DHCP probe", "eth1", MODE_ETH, "100", "av_32_0 amvd_32_0 awd_32_0", 1, "", "",
         "awd_32_0.proto=dhcp"},
        {"pppoa on Ethernet is committed and takes an index", "eth1", MODE_ETH, "pppoa,dhcp:7",
         "av_32_1 amvd_32_1 awd_32_1", 2, "", "", "amvd_32_1.name=awd_7_32_1"},
        {"pppoa with a VLAN writes its VLAN interface only", "eth1", MODE_ETH, "pppoa:7", "av_32_0", 1, "", "",
         "av_32_0.ifname=eth1.7"},
        {"pppoe with pppoa is rejected and still takes an index", "eth1", MODE_ETH, "pppoe+pppoa,pppoe",
         "amvp_32_1 awp_32_1", 1, "", "Invalid ProbeList", ""},
        {"dhcp+pppoe: both probes on one VLAN", "eth1", MODE_ETH, "dhcp+pppoe:100",
         "av_32_0 amvd_32_0 awd_32_0 amvp_32_0 awp_32_0", 1, "", "",
         "amvd_32_0.ifname=eth1.100;amvp_32_0.ifname=eth1.100;awd_32_0.enable_vlan=1;!awp_32_0.enable_vlan;"
         "amvp_32_0.name=awp_100_32_0;awp_32_0.ifname=awp_100_32_0"},
        {"short items are logged and take no index", "eth1", MODE_ETH, "ab, ,dhcp:5", "av_32_0 amvd_32_0 awd_32_0", 1,
         "", "Invalid subprobelist[ab]|Invalid subprobelist[ ]", ""},
        {"dhcp+pppoa on ATM builds no bridge", "nas0", MODE_ATM, "dhcp+pppoa:0/35/llc", "amvd_1_0 awd_1_0", 1, "", "",
         "amvd_1_0.ifname=nas0;amvd_1_0.name=awd_x_1_0"},
        {"pppoa alone on ATM writes nothing but commits", "nas0", MODE_ATM, "pppoa:0/35/llc", "", 1, "", "", ""},
    };
    for (const auto &c : kCases) {
        run(c);
    }
}

// VLANs from 1 to 4094 are provisioned; 0 and 4095 are dropped without a message or a commit but
// still use up their index. A name with a VLAN may not be in the file at all, a plain name may be
// there once. So in "dhcp,pppoe,dhcp" the first item finds eth1 nowhere, the second finds it once
// and goes ahead, and the third finds it twice and is skipped: 2 commits.
TEST_F(ProbeEdges, VlanRangeAndAlreadyNamedInterfaces) {
    static const EdgeCase kCases[] = {
        {"dhcp:0 skipped", "eth1", MODE_ETH, "dhcp:0", "", 0, "", "", ""},
        {"dhcp:4095 skipped", "eth1", MODE_ETH, "dhcp:4095", "", 0, "", "", ""},
        {"dhcp:1 provisioned", "eth1", MODE_ETH, "dhcp:1", "av_32_0 amvd_32_0 awd_32_0", 1, "", "",
         "av_32_0.ifname=eth1.1"},
        {"dhcp:4094 provisioned", "eth1", MODE_ETH, "dhcp:4094", "av_32_0 amvd_32_0 awd_32_0", 1, "", "",
         "amvd_32_0.name=awd_4094_32_0"},
        {"a VLAN that is no number counts as 0", "eth1", MODE_ETH, "dhcp:abc", "", 0, "", "", ""},
        {"skipped items keep their index", "eth1", MODE_ETH, "dhcp:0,dhcp:1,dhcp:4094,dhcp:4095",
         "av_32_1 amvd_32_1 awd_32_1 av_32_2 amvd_32_2 awd_32_2", 2, "", "",
         "av_32_1.ifname=eth1.1;av_32_2.ifname=eth1.4094"},
        {"the second item finds eth1.100 named by the first", "eth1", MODE_ETH, "dhcp:100,pppoe:100",
         "av_32_0 amvd_32_0 awd_32_0", 1, "", "", ""},
        {"eth1 named once is accepted, twice stops", "eth1", MODE_ETH, "dhcp,pppoe,dhcp",
         "amvd_32_0 awd_32_0 amvp_32_1 awp_32_1", 2, "", "", "amvp_32_1.ifname=eth1"},
        {"canonical VLAN: 0100", "eth1", MODE_ETH, "dhcp:0100", "av_32_0 amvd_32_0 awd_32_0", 1, "", "",
         "av_32_0.ifname=eth1.100;amvd_32_0.ifname=eth1.100;amvd_32_0.name=awd_100_32_0;awd_32_0.ifname=awd_100_32_0"},
        {"canonical VLAN: 100_1", "eth1", MODE_ETH, "dhcp:100_1", "av_32_0 amvd_32_0 awd_32_0", 1, "", "",
         "av_32_0.ifname=eth1.100;amvd_32_0.name=awd_100_32_0;awd_32_0.ifname=awd_100_32_0"},
        {"canonical VLAN: +7 and blanks", "eth1", MODE_ETH, "pppoe: +7 ", "av_32_0 amvp_32_0 awp_32_0", 1, "", "",
         "amvp_32_0.name=awp_7_32_0;amvp_32_0.ifname=eth1.7"},
        {"0100 is the VLAN 100 already named", "eth1", MODE_ETH, "dhcp:100,pppoe:0100", "av_32_0 amvd_32_0 awd_32_0", 1,
         "", "", ""},
        {"a VLAN beyond 32 bits is no VLAN", "eth1", MODE_ETH, "dhcp:99999999999", "amvd_32_0 awd_32_0", 1, "", "",
         "amvd_32_0.ifname=eth1;amvd_32_0.name=awd_x_32_0"},
    };
    for (const auto &c : kCases) {
        // gtest allows one stderr capture at a time, so each round has to end its own before the
        // next begins. The captured text is dropped unchecked.
        testing::internal::CaptureStderr();  // the strtol line of a number beyond 32 bits
        run(c);
        (void)testing::internal::GetCapturedStderr();
    }
}

// The bridge number is 100 plus the index, so an item passed over at index 0 leaves nas101 to the
// next one. Two kinds of failure must be kept apart: a bad circuit, pppoe with pppoa or a VLAN out
// of range costs that item alone, while a missing circuit or a name without nas ends the whole
// entry. In dhcp:7:0/35/vcmux the VLAN comes before the circuit and is put on the bridge:
// nas100.7.
TEST_F(ProbeEdges, AtmBridgesAndCircuits) {
    static const EdgeCase kCases[] = {
        {"an ATM item without a circuit ends the entry", "nas0", MODE_ATM, "pppoe:0/35/llc,dhcp:100,pppoe:0/36/llc",
         "amvp_1_0 awp_1_0", 1, "/usr/sbin/br2684ctl -p 1 -c 100 -e 0 -q 1 -a 0.35 -s 65536", "", ""},
        {"an ATM name without nas ends the entry", "atm0", MODE_ATM, "pppoe:0/35/llc,pppoe:0/36/llc", "", 0, "",
         "Invalid naming for Autowan NAS test interface (atm0)", ""},
        {"NAS in any case", "NAS0", MODE_ATM, "dhcp:8/35/llc", "amvd_1_0 awd_1_0", 1,
         "/usr/sbin/br2684ctl -p 1 -c 100 -e 0 -q 1 -a 8.35 -s 65536", "", "amvd_1_0.ifname=nas100"},
        {"a bad circuit is passed over and keeps its index", "nas0", MODE_ATM, "pppoe:0;reboot/35/llc,pppoe:8/36/llc",
         "amvp_1_1 awp_1_1", 1, "/usr/sbin/br2684ctl -p 1 -c 101 -e 0 -q 1 -a 8.36 -s 65536", "Invalid VCConfig",
         "amvp_1_1.ifname=nas101;amvp_1_1.name=awp_x_1_1;awp_1_1.ifname=awp_x_1_1"},
        {"pppoe with pppoa keeps its index on ATM", "nas0", MODE_ATM, "pppoe+pppoa:0/35/llc,pppoe:8/35/llc",
         "amvp_1_1 awp_1_1", 1, "/usr/sbin/br2684ctl -p 1 -c 101 -e 0 -q 1 -a 8.35 -s 65536", "Invalid ProbeList",
         "amvp_1_1.ifname=nas101;amvp_1_1.name=awp_x_1_1;awp_1_1.ifname=awp_x_1_1"},
        {"a VLAN over the bridge", "nas0", MODE_ATM, "dhcp:7:0/35/vcmux", "av_1_0 amvd_1_0 awd_1_0", 1,
         "/usr/sbin/br2684ctl -p 1 -c 100 -e 1 -q 1 -a 0.35 -s 65536", "",
         "av_1_0.ifname=nas100.7;amvd_1_0.ifname=nas100.7;amvd_1_0.name=awd_7_1_0"},
        {"a VLAN out of range on ATM runs no command", "nas0", MODE_ATM, "dhcp:4095:0/35/llc,dhcp:0/36/llc",
         "amvd_1_1 awd_1_1", 1, "/usr/sbin/br2684ctl -p 1 -c 101 -e 0 -q 1 -a 0.36 -s 65536", "", ""},
    };
    for (const auto &c : kCases) {
        run(c);
    }
}

// Mode 1 needs both "vc" and "mux" in the text, in either order and in any case; one of them
// alone, or neither, gives mode 0.
TEST_F(Probe, EncapsulationChoosesTheBridgeMode) {
    static const struct {
        const char *encapsulation;
        int e;
    } kCases[] = {
        {"vcmux", 1},
        {"VC-MUX", 1},
        {"mux-vc", 1},
        {"VcMux", 1},
        {"llc", 0},
        {"vc", 0},
        {"mux", 0},
        {"", 0},
        {"35", 0},
        // "vc" and "mux" beyond the entry field's 15 characters still count.
        {"llc-xxxxxxxxxxx-vcmux", 1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.encapsulation);
        clearEvents();
        writeFile(kNetworkPath, initialConfigText());
        // An empty encapsulation leaves "pppoe:0/35/" with its closing slash, which is still a
        // valid circuit and gets -e 0.
        const std::string list = std::string("pppoe:0/35/") + c.encapsulation;
        provision(makeEntry("nas0", MODE_ATM, list.c_str()));
        EXPECT_EQ(commands(), (std::vector<std::string>{"/usr/sbin/br2684ctl -p 1 -c 100 -e " + std::to_string(c.e) +
                                                        " -q 1 -a 0.35 -s 65536"}));
    }
}

// The first number may be 0 to 255 and the second 0 to 65535, written in digits only: signs,
// blanks, hexadecimal and shell characters are refused. Leading zeros do not reach the command,
// 000/00035 becoming 0.35. The last two rows guard against wrapping: in 32 bits 4294967296 would
// turn into 0 and 4294967331 into 35, both in range.
TEST_F(Probe, CircuitsAreCheckedBeforeTheyReachACommand) {
    static const struct {
        const char *circuit;
        const char *numbers;  // the -a argument, or nullptr: refused
    } kCases[] = {
        {"0/35/llc", "0.35"},          {"255/65535/llc", "255.65535"},
        {"000/00035/llc", "0.35"},     {"8/35", "8.35"},
        {"256/35/llc", nullptr},       {"0/65536/llc", nullptr},
        {"1234/35/llc", nullptr},      {"0/123456/llc", nullptr},
        {"/35/llc", nullptr},          {"0//llc", nullptr},
        {"-1/35/llc", nullptr},        {"+8/35/llc", nullptr},
        {"0x8/35/llc", nullptr},       {"8/35/36/llc", nullptr},
        {"8 /35/llc", nullptr},        {"0;reboot/35/llc", nullptr},
        {"0/35;reboot/llc", nullptr},  {"$(reboot)/35/llc", nullptr},
        {"0/`reboot`/llc", nullptr},   {"4294967296/35/llc", nullptr},
        {"0/4294967331/llc", nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.circuit);
        clearEvents();
        writeFile(kNetworkPath, initialConfigText());
        const std::string list = std::string("pppoe:") + c.circuit;
        provision(makeEntry("nas0", MODE_ATM, list.c_str()));
        if (c.numbers != nullptr) {
            EXPECT_EQ(commands(),
                      (std::vector<std::string>{std::string("/usr/sbin/br2684ctl -p 1 -c 100 -e 0 -q 1 -a ") +
                                                c.numbers + " -s 65536"}));
            EXPECT_FALSE(logged("Invalid VCConfig"));
            EXPECT_EQ(probeSections(committedConfig()), (std::vector<std::string>{"amvp_1_0", "awp_1_0"}));
        } else {
            // A refused circuit may leave nothing behind but its one message: no command, no
            // interface brought up, nothing staged that a later commit could write, and a network
            // file that is the same to the last character.
            EXPECT_TRUE(commands().empty()) << ::testing::PrintToString(commands());
            EXPECT_TRUE(eventsOf(Event::IfUp).empty());
            EXPECT_EQ(messages(3), (std::vector<std::string>{"Invalid VCConfig\n"}));
            EXPECT_TRUE(uciSets().empty()) << ::testing::PrintToString(uciSets());
            EXPECT_EQ(commits(), 0);
            EXPECT_EQ(configText(), initialConfigText());
        }
    }
}

// Each item with a VLAN writes three sections (av, amvd, awd), so 20 items make the 60 expected
// below. Indexes run from 0 to 19: dhcp:20 is the last one served, as awd_20_32_19, and dhcp:21
// would have been index 20.
TEST_F(Probe, TwentyIndexesAtMost) {
    std::string list;
    for (int v = 1; v <= 25; ++v) {
        list += "dhcp:" + std::to_string(v) + ",";
    }
    list += "ab";  // beyond the limit: not even examined
    provision(makeEntry("eth1", MODE_ETH, list.c_str()));

    const ucistore::Store config = committedConfig();
    EXPECT_EQ(commits(), 20);
    EXPECT_EQ(probeSections(config).size(), 60u);
    EXPECT_EQ(config.option("amvd_32_19", "name"), "awd_20_32_19");
    EXPECT_FALSE(config.hasSection("av_32_20"));
    EXPECT_FALSE(config.hasSection("awd_32_20"));
    // Had "ab" been examined, it would have been logged as an invalid sub-probe, as the edge table
    // shows. Silence here proves that the walk through the list stopped before it.
    EXPECT_TRUE(messages(3).empty()) << ::testing::PrintToString(messages(3));
}

// The 22 items carry the second circuit numbers 32 to 53. The twentieth has index 19, hence bridge
// 119 and circuit 0.51 (32 + 19); the two after it run no command.
TEST_F(Probe, TwentyIndexesOnAtmAreBridgesNas100ToNas119) {
    std::string list;
    for (int vci = 32; vci < 32 + 22; ++vci) {
        list += "pppoe:0/" + std::to_string(vci) + ",";
    }
    // Guards the test itself: 22 items of 11 characters make 242, and the list must fit its field
    // with the terminator. Otherwise the end of the field, not the limit of twenty, might be what
    // stops the items.
    ASSERT_LT(list.size(), sizeof(DiagEntry::ProbeList));
    provision(makeEntry("nas0", MODE_ATM, list.c_str()));
    const std::vector<std::string> runs = commands();
    ASSERT_EQ(runs.size(), 20u);
    EXPECT_EQ(runs.front(), "/usr/sbin/br2684ctl -p 1 -c 100 -e 0 -q 1 -a 0.32 -s 65536");
    EXPECT_EQ(runs.back(), "/usr/sbin/br2684ctl -p 1 -c 119 -e 0 -q 1 -a 0.51 -s 65536");
    EXPECT_EQ(committedConfig().option("amvp_1_19", "ifname"), "nas119");
}

TEST_F(Probe, CommitFailureStillAdvancesTheIndex) {
    // Makes the first commit fail and lets the second through.
    failCommits(1);
    provision(makeEntry("eth1", MODE_ETH, "dhcp:1,dhcp:2"));

    const std::vector<Event> commitEvents = eventsOf(Event::UciCommit);
    ASSERT_EQ(commitEvents.size(), 2u);
    EXPECT_NE(commitEvents[0].value, 0);
    EXPECT_EQ(commitEvents[1].value, 0);
    EXPECT_EQ(messages(3), (std::vector<std::string>{"UCI Commit failed\n"}));
    const std::vector<std::string> sets = uciSets();
    // dhcp:2 must be staged under index 1 although index 0 came to nothing. If the failure had
    // left the index where it was, eth1.2 would have landed in av_32_0, which the third check
    // rules out.
    EXPECT_NE(std::find(sets.begin(), sets.end(), "network.av_32_1=interface"), sets.end());
    EXPECT_NE(std::find(sets.begin(), sets.end(), "network.av_32_1.ifname=eth1.2"), sets.end());
    EXPECT_EQ(std::find(sets.begin(), sets.end(), "network.av_32_0.ifname=eth1.2"), sets.end());
    // The failed commit took its staged changes with it; the next one wrote
    // only its own.
    const ucistore::Store config = committedConfig();
    EXPECT_FALSE(config.hasSection("av_32_0"));
    EXPECT_EQ(config.option("av_32_1", "ifname"), "eth1.2");
}

// A reader holds a shared lock on the network file through the 20 commits
// of one entry: the first commit waits its bound, the 19 after it fail at
// once, each logged, and the request goes on to the end.
TEST_F(Probe, HeldLockCostsTheTwentyCommitsOneWait) {
    std::string list;
    for (int vlan = 1; vlan <= 20; ++vlan) {
        list += "dhcp:" + std::to_string(vlan) + ",";
    }
    ucihelper_setLockWait(100);
    // A flock lock belongs to the open file, not to the process, so this descriptor stands in for
    // a foreign reader even though the commits happen in the same process.
    const int reader = open(pathOf(kNetworkPath).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
    provision(makeEntry("eth1", MODE_ETH, list.c_str()));
    // Closing the descriptor gives up the lock, so it must come after provision(); earlier, the
    // commits would have found the file free.
    close(reader);

    const std::vector<Event> commitEvents = eventsOf(Event::UciCommit);
    ASSERT_EQ(commitEvents.size(), 20u);
    for (const Event &e : commitEvents) {
        EXPECT_NE(e.value, 0);
    }
    EXPECT_EQ(messages(3), std::vector<std::string>(20, "UCI Commit failed\n"));
    // The sum the test is about: 20 failed commits, but one wait. If each commit waited its bound,
    // a reader could hold up the request twenty times as long.
    EXPECT_EQ(ucihelper_lockWaits(), 1);
    EXPECT_EQ(configText(), initialConfigText());
}

// The number in the middle follows the mode, 32 with MODE_ETH and 1 with MODE_ATM; the last one is
// the item's index. In both lists the fourth item is checked, hence index 3.
TEST_F(Probe, NamesCarryModeIndexAndVlan) {
    static const struct {
        const char *list;
        const char *macvlan;
        // Whether av_32_3 exists; an item without a VLAN gets no such section.
        bool vlanInterface;
    } kCases[] = {
        {"dhcp:1,dhcp:2,dhcp:3,dhcp:7", "awd_7_32_3", true},
        {"dhcp:1,dhcp:2,dhcp:3,dhcp", "awd_x_32_3", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.list);
        // Both lists use the same indexes. Without a fresh file the av_32_3 written by the first
        // would still be there for the second, which expects none.
        writeFile(kNetworkPath, initialConfigText());
        provision(makeEntry("eth1", MODE_ETH, c.list));
        const ucistore::Store config = committedConfig();
        EXPECT_EQ(config.hasSection("av_32_3"), c.vlanInterface);
        EXPECT_EQ(config.type("amvd_32_3"), "device");
        EXPECT_EQ(config.option("amvd_32_3", "name"), c.macvlan);
        EXPECT_EQ(config.type("awd_32_3"), "interface");
        EXPECT_EQ(config.option("awd_32_3", "ifname"), c.macvlan);
    }
}

TEST_F(Probe, LongNameIsCutForTheBaseInterface) {
    const std::string name = "abcdefghij0123456789ABCDEFGHIJklmnopqrst";  // 40 characters
    ASSERT_EQ(name.size(), 40u);
    // The base interface keeps 30 characters. With ".7" the VLAN interface's name comes to 32 and
    // is written whole, while the macvlan's field ends at 31, that is after the dot.
    const std::string base = name.substr(0, 30);

    provision(makeEntry(name.c_str(), MODE_ETH, "dhcp:7,pppoe"));
    const ucistore::Store config = committedConfig();
    EXPECT_EQ(config.option("av_32_0", "ifname"), base + ".7");   // whole BASE.VLAN
    EXPECT_EQ(config.option("amvd_32_0", "ifname"), base + ".");  // cut to 31
    EXPECT_EQ(config.option("amvp_32_1", "ifname"), base);        // cut to 30
}

// Two items, yet one message: an empty name stops the entry as a whole, before anything is staged
// or committed.
TEST_F(Probe, EmptyNameWritesNothing) {
    provision(makeEntry("", MODE_ETH, "dhcp:100,pppoe"));
    EXPECT_EQ(messages(3), (std::vector<std::string>{"No name provided in diagnostics\n"}));
    EXPECT_TRUE(transcript().empty()) << ::testing::PrintToString(transcript());
    EXPECT_EQ(configText(), initialConfigText());
}

// A value that is empty or starts with a blank is left out without a word on standard output;
// blanks further in or at the end are kept, as in "p w ". The two values are judged separately, so
// a blank-led user name does not cost the password. 31 characters are the most a 32-character
// field holds with its terminator.
TEST_F(Probe, CredentialsFollowTheBlankRule) {
    static const struct {
        const char *username;
        const char *password;
        const char *wantUser;  // nullptr: no option
        const char *wantPass;
    } kCases[] = {
        {" alice", "pw", nullptr, "pw"},
        {"alice", " pw", "alice", nullptr},
        {"", "", nullptr, nullptr},
        {"al ice", "p w ", "al ice", "p w "},
        {"1234567890123456789012345678901", "x", "1234567890123456789012345678901", "x"},  // 31
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.username);
        writeFile(kNetworkPath, initialConfigText());
        EXPECT_EQ(provision(makeEntry("eth1", MODE_ETH, "pppoe", c.username, c.password)), "");
        const ucistore::Store config = committedConfig();
        // The section has to be there first, or the rows that expect no option could pass for the
        // wrong reason.
        ASSERT_TRUE(config.hasSection("awp_32_0"));
        // The choice keeps a null pointer away from std::string, whose constructor must not be
        // given one.
        EXPECT_EQ(config.option("awp_32_0", "username"),
                  c.wantUser ? std::optional<std::string>(c.wantUser) : std::nullopt);
        EXPECT_EQ(config.option("awp_32_0", "password"),
                  c.wantPass ? std::optional<std::string>(c.wantPass) : std::nullopt);
    }
}

TEST_F(Probe, UnterminatedCredentialFieldsAreImproperValues) {
    // The fields are overwritten afterwards because the case needs them full to the last byte,
    // terminator included.
    DiagEntry entry = makeEntry("eth1", MODE_ETH, "pppoe");
    std::memset(entry.Username, 'u', sizeof entry.Username);  // 32 characters, no terminator
    std::memset(entry.Password, 'p', sizeof entry.Password);
    EXPECT_EQ(provision(entry), "Improper value of \"username\"\nImproper value of \"password\"\n");
    const ucistore::Store config = committedConfig();
    // Comparing the whole map shows that the two credentials are missing and that the probe was
    // set up all the same.
    EXPECT_EQ(optionsOf(config, "awp_32_0"),
              (std::map<std::string, std::string>{{"proto", "pppoe"}, {"ifname", "awp_x_32_0"}}));
}

TEST_F(Probe, UnterminatedNameAndListAreReadWithinTheirFields) {
    DiagEntry entry = makeEntry("", MODE_ETH, "");
    std::memset(entry.Name, 'n', sizeof entry.Name);
    for (size_t i = 0; i < sizeof entry.ProbeList; ++i) {
        // The index runs from 0 to 3 and so never picks the literal's own terminator; the field
        // ends up without any. Each "ppp" is an item that raises no flag and therefore becomes a
        // DHCP probe, up to the limit of twenty.
        entry.ProbeList[i] = "ppp,"[i % 4];  // "ppp," over the whole field
    }
    EXPECT_EQ(provision(entry), "");
    const ucistore::Store config = committedConfig();
    EXPECT_EQ(commits(), 20);
    EXPECT_EQ(config.option("amvd_32_0", "ifname"), std::string(30, 'n'));
    EXPECT_EQ(config.option("amvd_32_19", "ifname"), std::string(30, 'n'));
}

// Characters below 0x20 and 0x7f are refused. The network file is read by lines: a line feed
// inside a value would end its line, and "config interface 'x'" after it would be taken for a
// section of its own.
TEST_F(Probe, ControlCharactersAreNeverWritten) {
    static const struct {
        const char *what;
        // The row with the escape splits its literal because \x takes in all hexadecimal digits
        // that follow, so "\x1b1" would not be an escape and a 1. "p\x7fw" needs no split, w being
        // no such digit.
        const char *name;
        const char *username;
        const char *password;
        const char *list;
        // The bad interface name is reported twice since two sections would carry it, av_32_0 and
        // amvd_32_0. awd_32_0 names the macvlan instead, and that name does not contain the base
        // interface.
        const char *out;     // standard output
        const char *absent;  // options not written, "section.option" joined by ' '
    } kCases[] = {
        {"user name with a line feed", "eth1", "al\nconfig interface 'x'", "pw", "pppoe",
         "Improper value of \"username\"\n", "awp_32_0.username"},
        {"user name with a tab", "eth1", "al\tice", "pw", "pppoe", "Improper value of \"username\"\n",
         "awp_32_0.username"},
        {"password with DEL", "eth1", "alice", "p\x7fw", "pppoe", "Improper value of \"password\"\n",
         "awp_32_0.password"},
        {"password with a carriage return", "eth1", "alice", "pw\r", "pppoe", "Improper value of \"password\"\n",
         "awp_32_0.password"},
        {"name with an escape",
         "eth\x1b"
         "1",
         "", "", "dhcp:7", "Improper value of \"ifname\"\nImproper value of \"ifname\"\n",
         "av_32_0.ifname amvd_32_0.ifname"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        writeFile(kNetworkPath, initialConfigText());
        clearEvents();
        EXPECT_EQ(provision(makeEntry(c.name, MODE_ETH, c.list, c.username, c.password)), c.out);
        for (const std::string &text : uciSets()) {
            for (const char ch : text) {
                // Where char is signed, bytes from 0x80 up are negative and would count as below
                // 0x20; the cast prevents that.
                EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << text;
            }
        }
        const ucistore::Store config = committedConfig();
        for (const std::string &ref : words(c.absent)) {
            const size_t dot = ref.find('.');
            // Makes sure that the option is missing from a section that exists, not that the
            // section is missing.
            EXPECT_TRUE(config.hasSection(ref.substr(0, dot))) << ref;
            EXPECT_EQ(config.option(ref.substr(0, dot), ref.substr(dot + 1)), std::nullopt) << ref;
        }
        // The sub-probe goes on: its interface is there.
        EXPECT_EQ(commits(), 1);
        EXPECT_EQ(config.option(c.list[0] == 'p' ? "awp_32_0" : "awd_32_0", "proto"),
                  c.list[0] == 'p' ? "pppoe" : "dhcp");
        ucistore::Store before;
        ASSERT_TRUE(before.read(initialConfigText()));
        expectOtherSectionsIntact(before, config);
    }
}

TEST_F(Probe, NoMacAddressLeavesTheDeviceWithoutOne) {
    failMacAddress(true);
    provision(makeEntry("eth1", MODE_ETH, "dhcp:100"));
    const ucistore::Store config = committedConfig();
    // One request is made, under the macvlan's name, and its failure is recorded as -1; there is
    // no second try.
    EXPECT_EQ(eventsOf(Event::MacRequest), (std::vector<Event>{{Event::MacRequest, "awd_100_32_0", -1}}));
    EXPECT_EQ(optionsOf(config, "amvd_32_0"), (std::map<std::string, std::string>{{"type", "macvlan"},
                                                                                  {"name", "awd_100_32_0"},
                                                                                  {"ifname", "eth1.100"}}));
    EXPECT_EQ(config.option("awd_32_0", "ifname"), "awd_100_32_0");
}

// An allocator that hands out a text of its choosing. The hook is told of
// the plug-in's own buffer after the stand-in filled it; writing the text
// there is what a faulty allocator would do.
const char *gMacText = nullptr;
// A plain function pointer carries no state, so the text to hand out comes in through gMacText.
// The 32 bounds the copy with its terminator; the longest text in the table has 18 characters.
int32_t faultyMac(void *, const char *, int32_t, const char *mac) {
    std::snprintf(const_cast<char *>(mac), 32, "%s", gMacText);
    return 0;
}

// Two ways to lose an address: a control character is reported as improper, an empty or blank-led
// text is left out silently. Either way the device is written without macaddr and the commit goes
// ahead.
TEST_F(Probe, MacAddressTextsFollowTheValueRules) {
    static const struct {
        const char *mac;
        const char *out;
    } kCases[] = {
        {"02:00:00:00:00:01", ""},
        {"02:00\n:00:00:01", "Improper value of \"macaddr\"\n"},
        {"02:00:00:00:00:01\t", "Improper value of \"macaddr\"\n"},
        {"02:00:00:00:00:01\x7f", "Improper value of \"macaddr\"\n"},
        {"\x1b[2J", "Improper value of \"macaddr\"\n"},
        {" 02:00:00:00:00:01", ""},  // blank-led: left out without a line
        {"", ""},
    };
    static const ScapiHooks kHooks = {nullptr, nullptr, faultyMac};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.mac);
        writeFile(kNetworkPath, initialConfigText());
        clearEvents();
        // Has to be set before provision(), because the hook reads it at the moment an address is
        // requested.
        gMacText = c.mac;
        scapi_setHooks(&kHooks, nullptr);  // commands are not run: no bridge in this list
        EXPECT_EQ(provision(makeEntry("eth1", MODE_ETH, "dhcp:100")), c.out);
        const ucistore::Store config = committedConfig();
        const std::string text = c.mac;
        // An empty output alone does not mean that the address was written, since the blank-led
        // and the empty row print nothing either. The test for empty comes first because front()
        // must not be called on an empty string.
        const bool clean = !text.empty() && text.front() != ' ' && std::string(c.out).empty();
        EXPECT_EQ(config.option("amvd_32_0", "macaddr"), clean ? std::optional<std::string>(text) : std::nullopt);
        EXPECT_EQ(config.option("awd_32_0", "ifname"), "awd_100_32_0");  // the sub-probe went on
    }
}

// In both rounds autoWAN_UCIEntryNotFound has no answer and gives -2. Not knowing whether an
// interface is already named counts against the item, so nothing is staged, committed or logged.
TEST_F(Probe, UnreadableConfigurationSkipsEveryItem) {
    for (const bool opens : {false, true}) {
        SCOPED_TRACE(opens ? "opens, its read fails" : "cannot be opened");
        removeFile(kNetworkPath);
        if (opens) {
            // A directory in its place opens, and its first read fails.
            std::filesystem::create_directory(pathOf(kNetworkPath));
        }
        clearEvents();
        provision(makeEntry("eth1", MODE_ETH, "dhcp:100,pppoe"));
        EXPECT_TRUE(uciSets().empty());
        EXPECT_EQ(commits(), 0);
        EXPECT_TRUE(messages(3).empty());
        // Takes away the empty directory of the second round. In the first there is nothing at the
        // path, and remove() then returns false without an error.
        std::filesystem::remove(pathOf(kNetworkPath));
    }
}

}  // namespace
}  // namespace aw::test

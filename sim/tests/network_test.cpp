// The network daemon stand-in: which probe interfaces it builds from a
// configuration, and which of them the line brings up.
#include "network.h"
#include "lab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gwsim {
namespace {

// An omitted vlan stays nullopt, which stands for an untagged service. Credentials and ATM circuit
// fields keep the defaults of Answer, so a caller that needs them sets them on the returned value.
Answer answer(Answer::Uplink uplink, const char *proto, std::optional<int> vlan = std::nullopt) {
    Answer a;
    a.uplink = uplink;
    a.proto = proto;
    a.vlan = vlan;
    return a;
}

TEST(NetworkJudge, TableOfPathsLinksAndAnswers) {
    Answer pppoe = answer(Answer::Uplink::ethernet, "pppoe");
    pppoe.username = "user";
    pppoe.password = "pass";
    Answer atm = answer(Answer::Uplink::adsl, "dhcp");
    atm.vpi = 0;
    atm.vci = 35;
    atm.vcmux = true;
    const std::vector<Answer> line = {answer(Answer::Uplink::ethernet, "dhcp", 100), pppoe, atm,
                                      answer(Answer::Uplink::vdsl, "dhcp", 7)};
    Bridge vcmux{0, 35, true, true};
    Bridge llc{0, 35, false, true};
    Bridge otherVci{0, 36, true, true};
    Bridge down{0, 35, true, false};
    const Links ethUp{true, false, Mode::ptm};
    const Links ptm{false, true, Mode::ptm};
    const Links atmLine{false, true, Mode::atm};
    static const struct {
        const char *what;
        Path path;
        Links links;
        bool up;
        const char *why;  // part of the reason when it stays down
    } kCases[] = {
        {"DHCP on the right VLAN", {"dhcp", "eth1", 100, "", "", {}}, ethUp, true, ""},
        {"DHCP untagged where only VLAN 100 answers", {"dhcp", "eth1", {}, "", "", {}}, ethUp, false, "nothing"},
        {"DHCP on another VLAN", {"dhcp", "eth1", 200, "", "", {}}, ethUp, false, "nothing"},
        {"no link on eth1", {"dhcp", "eth1", 100, "", "", {}}, Links{}, false, "eth1 has no link"},
        {"PPPoE with the credentials", {"pppoe", "eth1", {}, "user", "pass", {}}, ethUp, true, ""},
        {"PPPoE with a wrong password", {"pppoe", "eth1", {}, "user", "nope", {}}, ethUp, false, "refuses"},
        {"PPPoE on a VLAN nobody serves", {"pppoe", "eth1", 100, "user", "pass", {}}, ethUp, false, "nothing"},
        {"VDSL on VLAN 7", {"dhcp", "ptm0", 7, "", "", {}}, ptm, true, ""},
        {"VDSL while the line trains ATM", {"dhcp", "ptm0", 7, "", "", {}}, atmLine, false, "ATM mode"},
        {"ATM on the right circuit and encapsulation", {"dhcp", "nas100", {}, "", "", vcmux}, atmLine, true, ""},
        {"ATM with LLC where VC-MUX answers", {"dhcp", "nas100", {}, "", "", llc}, atmLine, false, "nothing"},
        {"ATM on another VCI", {"dhcp", "nas100", {}, "", "", otherVci}, atmLine, false, "nothing"},
        {"ATM bridge never brought up", {"dhcp", "nas100", {}, "", "", down}, atmLine, false, "not up"},
        {"ATM bridge never created", {"dhcp", "nas100", {}, "", "", {}}, atmLine, false, "no ATM bridge"},
        {"ATM probe while the line is down", {"dhcp", "nas100", {}, "", "", vcmux}, Links{}, false, "down"},
        {"an interface that is no uplink", {"dhcp", "eth0", {}, "", "", {}}, ethUp, false, "no WAN uplink"},
    };
    for (const auto &c : kCases) {
        const Verdict v = judge(c.path, c.links, line);
        EXPECT_EQ(v.answer != nullptr, c.up) << c.what << ": " << v.why;
        if (!c.up) {
            EXPECT_NE(v.why.find(c.why), std::string::npos) << c.what << ": " << v.why;
        }
    }
}

// EXPECT is used because a gtest ASSERT needs a function returning void. A text that does not
// parse therefore marks the test as failed, but the test goes on with whatever the store holds.
ucistore::Store configOf(const char *text) {
    ucistore::Store store;
    EXPECT_TRUE(store.read(text).ok);
    return store;
}

// A probe is found by following names: interface awd_32_0 names device awd_100_32_0, whose macvlan
// section names eth1.100, which the section av_32_0 declares as a VLAN interface. That chain
// yields physical interface eth1 and VLAN 100.
TEST(NetworkProbes, BuildsProbesFromTheirSections) {
    const ucistore::Store config = configOf(
        "config interface 'wan'\n\toption ifname 'eth1'\n\toption proto 'dhcp'\n"
        "config interface 'av_32_0'\n\toption ifname 'eth1.100'\n\toption enable_vlan '1'\n"
        "config device 'amvd_32_0'\n\toption type 'macvlan'\n\toption name 'awd_100_32_0'\n\toption ifname 'eth1.100'\n"
        "config interface 'awd_32_0'\n\toption proto 'dhcp'\n\toption ifname 'awd_100_32_0'\n"
        "config device 'amvp_32_1'\n\toption type 'macvlan'\n\toption name 'awp_x_32_1'\n\toption ifname 'eth1.7'\n"
        "config interface 'awp_32_1'\n\toption proto 'pppoe'\n\toption ifname 'awp_x_32_1'\n"
        "\toption username 'u'\n\toption password 'p'\n"
        "config device 'amvd_1_0'\n\toption type 'macvlan'\n\toption name 'awd_x_1_0'\n\toption ifname 'nas100'\n"
        "config interface 'awd_1_0'\n\toption proto 'dhcp'\n\toption ifname 'awd_x_1_0'\n");
    // The key 100 is the number in nas100, so the third probe picks up this bridge through the
    // name of its underlying interface.
    const std::vector<Probe> probes = probesOf(config, {{100, Bridge{8, 35, false, true}}});
    // This must be an ASSERT, since the checks below index the vector. They also rely on the
    // probes coming in the order of their interface sections in the text.
    ASSERT_EQ(probes.size(), 3u);  // not 'wan': it sits on no macvlan device

    EXPECT_EQ(probes[0].iface, "awd_32_0");
    EXPECT_EQ(probes[0].device, "awd_100_32_0");
    EXPECT_EQ(probes[0].path.phys, "eth1");
    EXPECT_EQ(probes[0].path.vlan, 100);
    EXPECT_EQ(probes[0].fault, "");

    // eth1.7 has no VLAN interface section.
    EXPECT_EQ(probes[1].iface, "awp_32_1");
    // A broken chain does not drop the probe: it is still listed with its credentials, and the
    // fault names the interface that is lacking.
    EXPECT_EQ(probes[1].path.username, "u");
    EXPECT_EQ(probes[1].path.password, "p");
    EXPECT_NE(probes[1].fault.find("eth1.7"), std::string::npos) << probes[1].fault;

    EXPECT_EQ(probes[2].path.phys, "nas100");
    // Dereferencing an empty optional is undefined, so the test has to stop here when the bridge
    // was not found.
    ASSERT_TRUE(probes[2].path.bridge.has_value());
    EXPECT_EQ(probes[2].path.bridge->vpi, 8);
}

TEST(NetworkProbes, ProbeSectionNames) {
    static const struct {
        const char *name;
        bool probe;
    } kCases[] = {
        {"av_32_0", true},     {"amvd_1_19", true},  {"awd_8_3", true},    {"amvp_128_0", true}, {"awp_32_1", true},
        {"awd_32", false},     {"awd_x_32", false},  {"wan", false},       {"awn1", false},      {"av__0", false},
        {"lan", false},        {"awd_32_1a", false}, {"avx_32_1", false},  {"AWD_32_1", false},  {"awd_32_", false},
        {"awd_32_1_2", false}, {"awd_+3_1", false},  {"xawd_32_1", false}, {"awd__32_1", false}, {"_32_1", false},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(isProbeSection(c.name), c.probe) << c.name;
    }
}

// The lab hands names from the committed file to the kernel only when they
// are plain device names that no command can take for an option.
TEST(LabNames, OnlyPlainDeviceNamesReachTheKernel) {
    // The two alphabet rows have 15 and 16 characters: Linux keeps an interface name in 16 bytes
    // including the terminating zero, so 15 is the longest that fits. The names "." and ".."
    // consist of permitted characters only and need a rule of their own.
    static const struct {
        const char *name;
        bool ok;
    } kCases[] = {
        {"awd_x_32_0", true},
        {"awd_100_32_19", true},
        {"eth1.100", true},
        {"a", true},
        {"abcdefghijklmno", true},
        {"abcdefghijklmnop", false},
        {"", false},
        {"-help", false},
        {"eth1 up", false},
        {"eth1;reboot", false},
        {"awd_$(x)", false},
        {"eth1/../x", false},
        {".", false},
        {"..", false},
        {"awd\n", false},
    };
    for (const auto &c : kCases) {
        // The quotes make an empty name or a trailing newline visible in the failure message.
        EXPECT_EQ(isKernelName(c.name), c.ok) << "'" << c.name << "'";
    }
}

TEST(LabNames, MacAddressesAreSixHexPairs) {
    // Several refused rows are 17 characters long, just like a valid address, among them the one
    // with a leading space. A check of the length alone would let them through; separators and
    // digits have to be checked by position.
    static const struct {
        const char *text;
        bool ok;
    } kCases[] = {
        {"02:e9:46:6a:97:b2", true},
        {"02:E9:46:6A:97:B2", true},
        {"02:e9:46:6a:97", false},
        {"02-e9-46-6a-97-b2", false},
        {"02:e9:46:6a:97:b2:00", false},
        {"02:e9:46:6a:97:bg", false},
        {"", false},
        {" 02:e9:46:6a:97:b", false},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(isMacAddress(c.text), c.ok) << "'" << c.text << "'";
    }
}

}  // namespace
}  // namespace gwsim

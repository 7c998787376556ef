// One detection from boot to a reported connection, through the handler
// only: the init request provisions the Ethernet probes, the DHCP probe comes
// up and is reported, the user deletes the connection, and the next link
// event detects the Ethernet port again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "autowan/autowan.h"
#include "support/config_checks.h"
#include "support/gateway_fixture.h"

namespace aw::test {
namespace {

constexpr char kUser[] = "alice@isp";
constexpr char kSecret[] = "Wonder-Land-42";

// ETH found up and started.
constexpr uint32_t kEthUpStarted = 0x2020;  // 8224
// ... and provided, the default route held at priority 1.
constexpr uint32_t kEthProvided = 0x01202020;

class DetectionRoadTest : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        hostlist::setPrintSink([this](const std::string &line) { printed_.push_back(line); });
        setEthOperstate("up");
        addEntry(1, {.Enable = "true",
                     .Name = "eth1",
                     .Priority = "1",
                     .Mode = "ETH",
                     .Username = kUser,
                     .Password = kSecret,
                     .ProbeList = "dhcp:100,pppoe"});
    }

    std::vector<std::string> printed_;  // help_printParamList

    // The value of AutoWANState in the result list of the last request.
    std::string resultState() const {
        for (const hostlist::Value &v : lastReply().result) {
            if (v.objectId == hostlist::kAutoWanObject && v.paramId == hostlist::kAutoWanState) {
                return v.value;
            }
        }
        return "(none)";
    }

    void init() {
        ASSERT_EQ(request(SL_OP_INIT), 0);
        EXPECT_EQ(storedState(), kEthUpStarted);
        EXPECT_EQ(resultState(), "8224");
    }

    int32_t dhcpProbeUp() { return notify(AW_NOTIFY_CONN_UP, {{"connname", "awd_32_0"}, {"device", "awd_100_32_0"}}); }
};

const Params kReport = {
    {"enable", "1"}, {"mode", "ETH"}, {"vlanid", "100"},   {"proto", "DHCP"},     {"vpi", ""},
    {"vci", ""},     {"encap", ""},   {"username", kUser}, {"password", kSecret}, {"defaultroute", "1"},
};

// Both probes answer. The first report removes every Ethernet probe, so the
// second connection-up, arriving late, names a device that is no longer
// committed: it is not reported again, and the route stays where it went.
TEST_F(DetectionRoadTest, SecondProbeUpAfterTheReportIsIgnored) {
    init();
    ASSERT_EQ(dhcpProbeUp(), 0);
    ASSERT_EQ(notifications().size(), 1u);
    EXPECT_EQ(storedState(), kEthProvided);
    const std::string config = configText();
    clearEvents();
    host().clearRecords();
    setLogSetting(71);  // threshold DEBUG, system log

    EXPECT_EQ(notify(AW_NOTIFY_CONN_UP_ALT, {{"connname", "awp_32_1"}, {"device", "awp_x_32_1"}}), 0);
    EXPECT_TRUE(notifications().empty());
    EXPECT_FALSE(lastReply().replacedObjList);
    EXPECT_EQ(storedState(), kEthProvided);
    EXPECT_TRUE(uciTexts().empty());
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(configText(), config);
    EXPECT_TRUE(logged("Device awp_x_32_1 is not a committed probe; nothing is reported\n", 7));
}

TEST_F(DetectionRoadTest, InitProvisionsAndCommitsTheEthernetProbes) {
    const ucistore::Store before = committedConfig();
    init();
    const std::vector<std::string> probes = probeSections(committedConfig());
    for (const char *name : {"av_32_0", "amvd_32_0", "awd_32_0", "amvp_32_1", "awp_32_1"}) {
        EXPECT_NE(std::find(probes.begin(), probes.end(), name), probes.end()) << name;
    }
    expectOtherSectionsIntact(before, committedConfig());
    EXPECT_TRUE(armedTimeout().has_value());
    EXPECT_TRUE(notifications().empty());
}

TEST_F(DetectionRoadTest, ProbeUpIsReportedAndItsModeTornDown) {
    const ucistore::Store before = committedConfig();
    init();
    clearEvents();

    ASSERT_EQ(dhcpProbeUp(), 0);

    // Every Ethernet probe is gone; the rest of the configuration is as it was.
    const ucistore::Store after = committedConfig();
    EXPECT_TRUE(probeSections(after).empty()) << configText();
    expectOtherSectionsIntact(before, after);
    EXPECT_EQ(configText(), initialConfigText()) << "the file is back as it was, comments and all";
    const std::vector<std::string> deletes = uciDeletes();
    EXPECT_NE(std::find(deletes.begin(), deletes.end(), "network.awd_32_19"), deletes.end());
    EXPECT_EQ(std::find(deletes.begin(), deletes.end(), "network.awd_8_0"), deletes.end());

    ASSERT_EQ(notifications().size(), 1u);
    const hostlist::NotifyCall &sent = notifications().front();
    EXPECT_EQ(sent.id, AW_NOTIFY_WAN_REPORT);
    EXPECT_EQ(sent.zero, 0u);
    EXPECT_EQ(sent.flag, 1);
    ASSERT_TRUE(sent.hasParamList);
    EXPECT_EQ(sent.params, kReport);
    // The printed form of the list hides the password.
    EXPECT_EQ(printed_.size(), kReport.size());
    for (const std::string &line : printed_) {
        EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
    }

    EXPECT_TRUE(lastReply().replacedObjList);
    EXPECT_EQ(resultState(), std::to_string(kEthProvided));
    EXPECT_EQ(storedState(), kEthProvided);

    // The probes were removed before the report went out.
    const std::vector<Event> &all = events();
    const auto commit = std::find_if(all.begin(), all.end(), [](const Event &e) { return e.kind == Event::UciCommit; });
    const auto report = std::find_if(all.begin(), all.end(), [](const Event &e) { return e.kind == Event::Notify; });
    ASSERT_NE(commit, all.end());
    EXPECT_LT(commit - all.begin(), report - all.begin());
}

TEST_F(DetectionRoadTest, ProvidedModeWaitsForTheUserDeletion) {
    init();
    ASSERT_EQ(dhcpProbeUp(), 0);
    ASSERT_EQ(storedState(), kEthProvided);

    // While the connection is provided, a link event starts nothing.
    clearEvents();
    EXPECT_EQ(notify(AW_NOTIFY_LINK_DSL_ETH, {{"device", "eth1"}}), 0);
    EXPECT_FALSE(lastReply().replacedObjList);
    EXPECT_EQ(storedState(), kEthProvided);
    EXPECT_TRUE(probeSections(committedConfig()).empty());

    // The user deletes it: the provided bit goes, and with it the route
    // priority, since no connection is left.
    EXPECT_EQ(notify(AW_NOTIFY_WAN_DELETED, {{"enable", "false"}, {"mode", "ETH"}}), 0);
    EXPECT_TRUE(lastReply().replacedObjList);
    EXPECT_EQ(storedState(), kEthUpStarted);

    // The next link event detects the Ethernet port again...
    clearEvents();
    EXPECT_EQ(notify(AW_NOTIFY_LINK_DSL_ETH, {{"device", "eth1"}}), 0);
    EXPECT_TRUE(lastReply().replacedObjList);
    EXPECT_EQ(storedState(), kEthUpStarted);
    const std::vector<std::string> probes = probeSections(committedConfig());
    EXPECT_NE(std::find(probes.begin(), probes.end(), "awd_32_0"), probes.end()) << configText();
    EXPECT_TRUE(uciDeletes().empty()) << "ETH was started: no stop before the start";

    // ... and its win is reported once more, taking the free default route.
    host().clearRecords();
    ASSERT_EQ(dhcpProbeUp(), 0);
    ASSERT_EQ(notifications().size(), 1u);
    EXPECT_EQ(notifications().front().params, kReport);
    EXPECT_EQ(storedState(), kEthProvided);
}

// An ADSL line: the ATM probes ride on bridges of their own circuits, and
// the report carries the circuit of the sub-probe that came up.
TEST_F(DetectionRoadTest, AtmProbeReportsItsCircuit) {
    setEthOperstate("down");
    setDslStatus("1\n");
    setDslMode("ATM\n");
    addEntry(1, {.Enable = "true",
                 .Name = "nas0",
                 .Priority = "2",
                 .Mode = "ATM",
                 .Username = kUser,
                 .Password = kSecret,
                 .ProbeList = "pppoe:0/35/llc,dhcp:1/38/vcmux"});
    ASSERT_EQ(request(SL_OP_INIT), 0);
    EXPECT_EQ(storedState(), 0x101u);
    const std::vector<std::string> probes = probeSections(committedConfig());
    for (const char *name : {"awp_1_0", "awd_1_1"}) {
        EXPECT_NE(std::find(probes.begin(), probes.end(), name), probes.end()) << name;
    }

    clearEvents();
    ASSERT_EQ(notify(AW_NOTIFY_CONN_UP_ALT, {{"connname", "awd_1_1"}, {"device", "awd_x_1_1"}}), 0);
    EXPECT_TRUE(probeSections(committedConfig()).empty()) << configText();
    const std::vector<std::string> run = commands();
    EXPECT_NE(std::find(run.begin(), run.end(), "br2684ctl -k 101"), run.end());
    ASSERT_EQ(notifications().size(), 1u);
    const Params expected = {
        {"enable", "1"}, {"mode", "ATM"},    {"vlanid", ""},      {"proto", "DHCP"},     {"vpi", "1"},
        {"vci", "38"},   {"encap", "vcmux"}, {"username", kUser}, {"password", kSecret}, {"defaultroute", "1"},
    };
    EXPECT_EQ(notifications().front().params, expected);
    EXPECT_EQ(storedState(), 0x02010101u);
}

// Ethernet and VDSL both up: the default route follows the better priority
// as connections come and go.
TEST_F(DetectionRoadTest, TwoUplinksShareTheDefaultRoute) {
    setDslStatus("Up\n");
    setDslMode("PTM\n");
    store().set(1, "Priority", "3");
    addEntry(2, {.Enable = "true", .Name = "ptm0", .Priority = "1", .Mode = "PTM", .ProbeList = "dhcp"});
    ASSERT_EQ(request(SL_OP_INIT), 0);
    EXPECT_EQ(storedState(), 0x2828u);

    ASSERT_EQ(dhcpProbeUp(), 0);
    EXPECT_EQ(storedState(), 0x03202828u);
    ASSERT_EQ(notify(AW_NOTIFY_CONN_UP, {{"connname", "awd_8_0"}, {"device", "awd_x_8_0"}}), 0);
    EXPECT_EQ(storedState(), 0x01282828u);
    ASSERT_EQ(notifications().size(), 2u);
    EXPECT_EQ(notifications()[0].params.back(), (std::pair<std::string, std::string>{"defaultroute", "1"}));
    EXPECT_EQ(notifications()[1].params.back(), (std::pair<std::string, std::string>{"defaultroute", "1"}));

    // The VDSL connection is deleted: the route goes back to Ethernet's 3.
    ASSERT_EQ(notify(AW_NOTIFY_WAN_DELETED, {{"mode", "PTM"}}), 0);
    EXPECT_EQ(storedState(), 0x03202828u);

    // The line comes back; VDSL is detected and wins the route again.
    ASSERT_EQ(notify(AW_NOTIFY_LINK_DSL_ETH, {{"device", "ptm0"}}), 0);
    EXPECT_EQ(storedState(), 0x03202828u);
    ASSERT_EQ(notify(AW_NOTIFY_CONN_UP, {{"connname", "awd_8_0"}, {"device", "awd_x_8_0"}}), 0);
    EXPECT_EQ(storedState(), 0x01282828u);
    ASSERT_EQ(notifications().size(), 3u);
    EXPECT_EQ(notifications()[2].params.back(), (std::pair<std::string, std::string>{"defaultroute", "1"}));

    // Ethernet deleted while VDSL holds the route: VDSL keeps it.
    ASSERT_EQ(notify(AW_NOTIFY_WAN_DELETED, {{"enable", "0"}, {"mode", "ETH"}}), 0);
    EXPECT_EQ(storedState(), 0x01082828u);
}

// The credentials go to the network configuration and, with the report,
// to the host; the password shows in no log line and on no output, with
// every message admitted to both targets.
TEST_F(DetectionRoadTest, PasswordStaysOutOfEveryOutput) {
    setLogSetting(73);  // DEBUG, system log and console
    hostlist::setPrintSink({});
    const std::string out = stdoutOf([&] {
        EXPECT_EQ(request(SL_OP_INIT), 0);
        EXPECT_EQ(dhcpProbeUp(), 0);
        EXPECT_EQ(notify(AW_NOTIFY_WAN_DELETED, {{"mode", "ETH"}}), 0);
        EXPECT_EQ(notify(AW_NOTIFY_LINK_DSL_ETH, {{"device", "eth1"}}), 0);
        EXPECT_EQ(request(SL_OP_TIMER), 0);
    });
    EXPECT_NE(out.find("password=********\n"), std::string::npos) << "the report's list was printed";
    EXPECT_NE(out.find("[DEBUG]"), std::string::npos) << "the console took the messages";
    EXPECT_EQ(out.find(kSecret), std::string::npos) << out;
    EXPECT_FALSE(logLines().empty());
    for (const LogLine &line : logLines()) {
        EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
    }
    ASSERT_EQ(notifications().size(), 1u);
    EXPECT_EQ(notifications().front().params[8], (std::pair<std::string, std::string>{"password", kSecret}));
}

// An allocation that fails anywhere on the road leaks nothing, releases
// nothing twice, and never reports success without the report.
TEST_F(DetectionRoadTest, EveryAllocationFailureOfTheReportIsClean) {
    init();
    const std::string initialConfig = configText();
    hostlist::resetAccounting();
    ASSERT_EQ(dhcpProbeUp(), 0);
    const size_t allocations = hostlist::callocCalls();
    ASSERT_GE(allocations, 3u);  // parameter list, lookup list, result list

    for (size_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        setState(kEthUpStarted);
        writeFile(kNetworkPath, initialConfig);
        host().clearRecords();
        hostlist::resetAccounting();
        failCallocAt(n);
        const int32_t status = dhcpProbeUp();
        failCallocAt(0);
        EXPECT_EQ(hostlist::liveHeads(), 0u);
        EXPECT_EQ(hostlist::badReleases(), 0u);
        EXPECT_TRUE(hostlist::faults().empty()) << ::testing::PrintToString(hostlist::faults());
        if (status == 0) {
            ASSERT_EQ(notifications().size(), 1u);
            EXPECT_EQ(notifications().front().params.size(), 10u);
            EXPECT_EQ(storedState() & 0x00ff0000u, 0x00200000u);
        } else {
            EXPECT_EQ(status, -1);
            EXPECT_TRUE(notifications().empty());
            EXPECT_EQ(storedState(), kEthUpStarted);
        }
    }
}

}  // namespace
}  // namespace aw::test

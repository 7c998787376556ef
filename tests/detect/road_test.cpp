// The whole road of one detection on the Ethernet WAN: an init request
// commits the probes of the ETH entry into the network configuration, the
// timer request takes them away again and leaves the rest of the file as it
// was.
#include <string>
#include <vector>

#include "detect_support.h"
#include "scapi_stub.h"
#include "support/config_checks.h"
#include "support/golden.h"

namespace aw::test {
namespace {

class RoadTest : public DetectTest {
protected:
    void SetUp() override {
        DetectTest::SetUp();
        setEthOperstate("up");
        addEntry(1, {.Enable = "true",
                     .Name = "eth1",
                     .Mode = "ETH",
                     .Username = "home@isp",
                     .Password = "s3cret",
                     .ProbeList = "dhcp:100,pppoe"});
    }
    static std::string macOf(const char *device) {
        char mac[32] = {};
        scapi_macFor(device, mac);
        return mac;
    }
};

TEST_F(RoadTest, InitCommitsTheProbesAndTheTimerRequestRemovesThem) {
    const ucistore::Store before = committedConfig();

    EXPECT_EQ(request(SL_OP_INIT), 0);
    EXPECT_EQ(storedState(), 8224u);

    // The provisioning transcript without its MAC address requests.
    const Substitutions macs = {{macOf("awd_100_32_0"), "<mac awd_100_32_0>"},
                                {macOf("awp_x_32_1"), "<mac awp_x_32_1>"}};
    std::vector<std::string> expected;
    for (const std::string &line : goldenLines("eth_dhcp100_pppoe.transcript")) {
        if (line.rfind("mac ", 0) != 0) {
            expected.push_back(line);
        }
    }
    EXPECT_TRUE(sameLines(expected, substituted(uciTexts(), macs), "golden/eth_dhcp100_pppoe.transcript"));
    EXPECT_EQ(commands(), std::vector<std::string>{kReload});
    EXPECT_EQ(texts(Event::TimerMsg), (std::vector<std::string>{"cancel", "arm"}));
    EXPECT_EQ(armedTimeout(), std::optional<uint32_t>(120));

    // What the network daemon would read.
    EXPECT_TRUE(matchesGolden("eth_dhcp100_pppoe.network", configText(), macs));
    expectOtherSectionsIntact(before, committedConfig());

    // The detection window closes without a connection.
    clearEvents();
    EXPECT_EQ(request(SL_OP_TIMER), 0);
    EXPECT_EQ(storedState(), 8224u);
    const ucistore::Store after = committedConfig();
    EXPECT_TRUE(probeSections(after).empty());
    expectOtherSectionsIntact(before, after);
    EXPECT_EQ(configText(), initialConfigText());
    EXPECT_EQ(commands(), atmStopCommands());
}

// A second init while the probes are still there builds nothing new on the
// interfaces they already name, and switching the service off removes them.
TEST_F(RoadTest, SwitchOffRemovesWhatARestartFound) {
    EXPECT_EQ(request(SL_OP_INIT), 0);
    const std::string provisioned = configText();
    clearEvents();
    setState(0);
    EXPECT_EQ(request(SL_OP_INIT), 0);
    // eth1.100 is named by the first run's VLAN interface: only the
    // untagged PPPoE probe is written again, with the same values.
    EXPECT_EQ(configText(), provisioned);

    clearEvents();
    EXPECT_EQ(modify({{hostlist::kAutoWanEnable, "false"}}), 0);
    EXPECT_TRUE(probeSections(committedConfig()).empty());
    EXPECT_EQ(configText(), initialConfigText());
    EXPECT_TRUE(logged("Stopped Autowan operation.\n", kDebug));
}

}  // namespace
}  // namespace aw::test

// The whole road of one detection on the Ethernet WAN: an init request
// commits the probes of the ETH entry into the network configuration, the
// timer request takes them away again and leaves the rest of the file as it
// was.
#include <string>
#include <vector>

#include "detect_support.h"
#include "scapi_stub.h"
#include "support/config_checks.h"

namespace aw::test {
namespace {

class RoadTest : public DetectTest {
protected:
    void SetUp() override {
        DetectTest::SetUp();
        setEthOperstate("up");
        addEntry(1, {.Enable = "true", .Name = "eth1", .Mode = "ETH", .Username = "home@isp",
                     .Password = "s3cret", .ProbeList = "dhcp:100,pppoe"});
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

    const std::string dhcpMac = macOf("awd_100_32_0");
    const std::string pppoeMac = macOf("awp_x_32_1");
    EXPECT_EQ(uciTexts(), (std::vector<std::string>{
                              "set network.av_32_0=interface",
                              "set network.av_32_0.ifname=eth1.100",
                              "set network.av_32_0.enable_vlan=1",
                              "set network.amvd_32_0=device",
                              "set network.amvd_32_0.type=macvlan",
                              "set network.amvd_32_0.name=awd_100_32_0",
                              "set network.amvd_32_0.ifname=eth1.100",
                              "set network.amvd_32_0.macaddr=" + dhcpMac,
                              "set network.awd_32_0=interface",
                              "set network.awd_32_0.proto=dhcp",
                              "set network.awd_32_0.ifname=awd_100_32_0",
                              "set network.awd_32_0.enable_vlan=1",
                              "commit",
                              "set network.amvp_32_1=device",
                              "set network.amvp_32_1.type=macvlan",
                              "set network.amvp_32_1.name=awp_x_32_1",
                              "set network.amvp_32_1.ifname=eth1",
                              "set network.amvp_32_1.macaddr=" + pppoeMac,
                              "set network.awp_32_1=interface",
                              "set network.awp_32_1.proto=pppoe",
                              "set network.awp_32_1.username=home@isp",
                              "set network.awp_32_1.password=s3cret",
                              "set network.awp_32_1.ifname=awp_x_32_1",
                              "commit",
                          }));
    EXPECT_EQ(commands(), std::vector<std::string>{kReload});
    EXPECT_EQ(texts(Event::TimerMsg), (std::vector<std::string>{"cancel", "arm"}));
    EXPECT_EQ(armedTimeout(), std::optional<uint32_t>(120));

    // What the network daemon would read.
    const ucistore::Store provisioned = committedConfig();
    EXPECT_EQ(probeSections(provisioned),
              (std::vector<std::string>{"av_32_0", "amvd_32_0", "awd_32_0", "amvp_32_1", "awp_32_1"}));
    static const struct {
        const char *section, *option, *value;
    } kOptions[] = {
        {"av_32_0", "ifname", "eth1.100"},      {"av_32_0", "enable_vlan", "1"},
        {"amvd_32_0", "type", "macvlan"},       {"amvd_32_0", "name", "awd_100_32_0"},
        {"amvd_32_0", "ifname", "eth1.100"},    {"awd_32_0", "proto", "dhcp"},
        {"awd_32_0", "ifname", "awd_100_32_0"}, {"awd_32_0", "enable_vlan", "1"},
        {"amvp_32_1", "name", "awp_x_32_1"},    {"amvp_32_1", "ifname", "eth1"},
        {"awp_32_1", "proto", "pppoe"},         {"awp_32_1", "username", "home@isp"},
        {"awp_32_1", "password", "s3cret"},     {"awp_32_1", "ifname", "awp_x_32_1"},
    };
    for (const auto &o : kOptions) {
        EXPECT_EQ(provisioned.option(o.section, o.option), std::optional<std::string>(o.value))
            << o.section << "." << o.option;
    }
    EXPECT_EQ(provisioned.type("av_32_0"), std::optional<std::string>("interface"));
    EXPECT_EQ(provisioned.type("amvp_32_1"), std::optional<std::string>("device"));
    EXPECT_EQ(provisioned.option("awp_32_1", "enable_vlan"), std::nullopt);
    EXPECT_EQ(provisioned.option("amvd_32_0", "macaddr"), std::optional<std::string>(dhcpMac));
    expectOtherSectionsIntact(before, provisioned);

    // The detection window closes without a connection.
    clearEvents();
    EXPECT_EQ(request(SL_OP_TIMER), 0);
    EXPECT_EQ(storedState(), 8224u);
    const ucistore::Store after = committedConfig();
    EXPECT_TRUE(probeSections(after).empty());
    expectOtherSectionsIntact(before, after);
    EXPECT_EQ(configText(), initialConfigText());
    std::vector<std::string> cmds = bridgeRemovals();
    cmds.push_back(kReload);
    EXPECT_EQ(commands(), cmds);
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

// The model of the rules on its own (linked without the plug-in): the
// worked example of an Ethernet detection, the ATM stop's order, and how a
// difference is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/oracle.h"
#include "model/rules.h"

namespace {

// The starting point of the tests here, returned by value so that each can change its own copy.
// The position of a probe in ProbeList ends the section names of the forecast: 0 for dhcp on VLAN
// 100, 1 for pppoe without a VLAN.
rules::World ethWorld() {
    rules::World w;
    w.enable = "true";
    w.entryCount = "1";
    w.state = "0";
    w.entries = {{{"Enable", "true"},
                  {"Name", "eth1"},
                  {"Mode", "ETH"},
                  {"Priority", "2"},
                  {"Username", "u"},
                  {"Password", "p"},
                  {"ProbeList", "dhcp:100,pppoe"}}};
    w.network = "config interface 'lan'\n\toption proto 'static'\n";
    w.ethOperstate = "up\n";
    return w;
}

TEST(Model, InitOnEthernetProvisionsTheWorkedExample) {
    rules::Ask init;
    init.flags = 4;
    const rules::Forecast f = rules::forecast(ethWorld(), init);
    ASSERT_TRUE(f.unsure.empty());
    // Stops the test here when there is no word, before the next line dereferences it.
    ASSERT_TRUE(f.word.has_value());
    // 8224 is 0x2020: the ETH bit 0x20 in the link byte and in the started byte, with provided and
    // route priority 0.
    EXPECT_EQ(*f.word, 8224u);
    // The whole list is compared, so a second reload or another command fails too.
    EXPECT_EQ(f.commands, std::vector<std::string>{"ubus call network reload"});
    EXPECT_EQ(f.timer, (std::vector<std::string>{"cancel", "arm"}));
    EXPECT_EQ(f.network.option("av_32_0", "ifname").value_or(""), "eth1.100");
    EXPECT_EQ(f.network.option("amvd_32_0", "ifname").value_or(""), "eth1.100");
    EXPECT_EQ(f.network.option("amvd_32_0", "name").value_or(""), "awd_100_32_0");
    EXPECT_EQ(f.network.option("awd_32_0", "enable_vlan").value_or(""), "1");
    EXPECT_EQ(f.network.option("amvp_32_1", "ifname").value_or(""), "eth1");
    EXPECT_EQ(f.network.option("awp_32_1", "username").value_or(""), "u");
    EXPECT_FALSE(f.network.option("awp_32_1", "enable_vlan").has_value());
}

TEST(Model, TheReportOfTheVlanProbe) {
    rules::World w = ethWorld();
    w.state = "8224";
    // The section must exist beforehand, or the check at the end that it is gone would show
    // nothing. Its name is the device of the notification.
    w.network += "\nconfig device 'amvd_32_0'\n\toption type 'macvlan'\n\toption name 'awd_100_32_0'\n";
    rules::Ask up;
    up.flags = 16;
    up.notifyId = 71;
    up.params = {{"connname", "awd_32_0"}, {"device", "awd_100_32_0"}};
    const rules::Forecast f = rules::forecast(w, up);
    ASSERT_TRUE(f.report.has_value());
    EXPECT_EQ(*f.report, (rules::Pairs{{"enable", "1"},
                                       {"mode", "ETH"},
                                       {"vlanid", "100"},
                                       {"proto", "DHCP"},
                                       {"vpi", ""},
                                       {"vci", ""},
                                       {"encap", ""},
                                       {"username", "u"},
                                       {"password", "p"},
                                       {"defaultroute", "1"}}));
    // To the stored 0x00002020 come the ETH bit in the provided byte and 2, the entry's Priority,
    // in the top byte.
    EXPECT_EQ(*f.word, 0x02202020u);
    EXPECT_FALSE(f.network.hasSection("amvd_32_0"));
}

TEST(Model, TheTimerStopRemovesTheBridgesAfterTheReload) {
    rules::World w = ethWorld();
    w.bridges = {100, 119};
    rules::Ask timer;
    timer.flags = 4096;
    const rules::Forecast f = rules::forecast(w, timer);
    // One reload and then twenty bridges, 100 to 119 inclusive, so the last command has index 20.
    ASSERT_EQ(f.commands.size(), 21u);
    EXPECT_EQ(f.commands[0], "ubus call network reload");
    EXPECT_EQ(f.commands[1], "br2684ctl -k 100");
    EXPECT_EQ(f.commands[20], "br2684ctl -k 119");
    EXPECT_EQ(f.bridgePauses, 2u);
    EXPECT_FALSE(f.word.has_value());
}

TEST(Model, AFaultInTheHostsListsIsNotPredicted) {
    rules::World w = ethWorld();
    w.faults = {"calloc"};
    rules::Ask init;
    init.flags = 4;
    // The same init without the fault leaves unsure empty in the worked example, so the doubt here
    // comes from the fault alone.
    EXPECT_FALSE(rules::forecast(w, init).unsure.empty());
}

TEST(Model, ADifferenceIsNamed) {
    // The model's word comes first, the written one second: a bit only in the first is missing, a
    // bit only in the second is too many.
    EXPECT_EQ(rules::wordDifference(0x01202020u, 0x00002020u),
              "provided ETH missing; route priority 1 expected, 0 written");
    EXPECT_EQ(rules::wordDifference(0x00000808u, 0x00000809u), "link ATM too many");
    rules::Oracle oracle;
    rules::Ask init;
    init.flags = 4;
    oracle.request(ethWorld(), init);
    oracle.command("ubus call network reload");
    oracle.timer(false, 120);
    oracle.timer(true, 120);
    // 32 is 0x20, link ETH without started ETH. The network passed is also still the one from
    // before the init, yet the difference expected is that of the state word.
    const std::optional<rules::Difference> d = oracle.outcome(std::string("32"), ethWorld().network);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->rule, "state word as modelled");
    EXPECT_EQ(d->what, "state word: model 0x00002020, plug-in 0x00000020 (started ETH missing)");
}

}  // namespace

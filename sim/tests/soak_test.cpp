// The soak's generator and scenario writer: a written sequence reads back
// as the same sequence, and the same choices give the same sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "autowan/platform.h"
#include "hostlist.h"
#include "plugin.h"
#include "scenario.h"
#include "soak.h"

namespace {

TEST(Soak, WrittenSequencesReadBackAsTheSame) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        gwsim::Choices choices(seed);
        const gwsim::Scenario generated = gwsim::generateSequence(choices);
        const std::string text = gwsim::scenarioYaml(generated, "seed " + std::to_string(seed) + "\nsecond line");
        gwsim::Scenario read;
        gwsim::ReadError error;
        ASSERT_TRUE(gwsim::readScenario(text, "soak.yaml", &read, &error)) << error.message << "\n" << text;
        EXPECT_EQ(read.events.size(), generated.events.size());
        EXPECT_EQ(gwsim::scenarioYaml(read, "seed " + std::to_string(seed) + "\nsecond line"), text);
    }
}

TEST(Soak, TheSameChoicesGiveTheSameSequence) {
    const std::vector<uint8_t> bytes = {7, 200, 3, 99, 14, 15, 16, 250, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    gwsim::Choices a(bytes.data(), bytes.size()), b(bytes.data(), bytes.size());
    EXPECT_EQ(gwsim::scenarioYaml(gwsim::generateSequence(a), ""), gwsim::scenarioYaml(gwsim::generateSequence(b), ""));
    gwsim::Choices c(42), d(42);
    EXPECT_EQ(gwsim::scenarioYaml(gwsim::generateSequence(c), ""), gwsim::scenarioYaml(gwsim::generateSequence(d), ""));
    // No bytes at all still give a sequence that plays.
    gwsim::Choices none(bytes.data(), 0);
    EXPECT_FALSE(gwsim::generateSequence(none).events.empty());
}

TEST(Soak, QuotedValuesReadBack) {
    gwsim::Scenario s;
    s.name = "quotes";
    s.network = gwsim::kDefaultNetwork;
    gwsim::Event e;
    e.kind = gwsim::Event::Kind::notify;
    e.notifyId = 71;
    e.params = {{"connname", "a\"b\\c\td"}, {"device", "\x01x"}};
    s.events.push_back(e);
    gwsim::Scenario read;
    gwsim::ReadError error;
    ASSERT_TRUE(gwsim::readScenario(gwsim::scenarioYaml(s, ""), "q.yaml", &read, &error)) << error.message;
    ASSERT_EQ(read.events.size(), 1u);
    EXPECT_EQ(read.events[0].params, e.params);
}

// Each play starts from nothing: lists that an earlier play left live (a
// plug-in that leaked them) are not counted against the next one.
TEST(Soak, APlayStartsFromNothing) {
    gwsim::Plugin plugin;
    std::string error;
    ASSERT_TRUE(gwsim::loadPlugin(GWSIM_TEST_PLUGIN, &plugin, &error)) << error;
    gwsim::Options options;
    options.pluginPath = GWSIM_TEST_PLUGIN;
    options.toolsDir = GWSIM_TEST_TOOLS;
    gwsim::Scenario s;
    s.file = "(test)";
    s.name = "boot";
    s.network = gwsim::kDefaultNetwork;
    s.eth1Up = true;
    s.events.push_back(gwsim::Event{});
    // What a faulty play leaves behind: an object list and a timer list.
    (void)hostlist::newObjList();
    ASSERT_NE(help_createTimerList(), nullptr);
    const gwsim::Outcome o = gwsim::playQuietly(options, plugin, s);
    EXPECT_TRUE(o.passed) << o.broken;
    EXPECT_EQ(hostlist::liveHeads(), 0u);
    EXPECT_EQ(hostlist::liveTimerLists(), 0u);
    gwsim::unloadPlugin(&plugin);
}

}  // namespace

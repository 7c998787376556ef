// The soak's generator and scenario writer: a written sequence reads back
// as the same sequence, and the same choices give the same sequence; the
// file of a found sequence is always a new one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

std::string contentOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A shared folder may hold a user's link or file under the name: the soak
// writes through neither, and says so instead of naming the path as
// written; a folder that does not exist is an error too.
TEST(Soak, TheFoundSequenceGoesOnlyIntoANewFile) {
    char folder[] = "/tmp/soak-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string victim = dir + "/victim";
    std::ofstream(victim) << "root's own\n";
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/soak-1.yaml").c_str()), 0);
    std::ofstream(dir + "/soak-2.yaml") << "a user's file\n";
    chmod((dir + "/soak-2.yaml").c_str(), 0666);
    const struct {
        std::string path;
        bool written;
        std::string error;
    } cases[] = {
        {dir + "/soak-1.yaml", false, "cannot create " + dir + "/soak-1.yaml: "},
        {dir + "/soak-2.yaml", false, "cannot create " + dir + "/soak-2.yaml: File exists"},
        {dir + "/missing/soak-3.yaml", false, "cannot create " + dir + "/missing/soak-3.yaml: No such file"},
        {dir + "/soak-4.yaml", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(gwsim::writeNewFile(c.path, "name: \"found\"\n", &error), c.written);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    EXPECT_EQ(contentOf(victim), "root's own\n");
    EXPECT_EQ(contentOf(dir + "/soak-2.yaml"), "a user's file\n");
    EXPECT_EQ(contentOf(dir + "/soak-4.yaml"), "name: \"found\"\n");
    for (const char *name : {"victim", "soak-1.yaml", "soak-2.yaml", "soak-4.yaml"}) {
        unlink((dir + "/" + name).c_str());
    }
    rmdir(folder);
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

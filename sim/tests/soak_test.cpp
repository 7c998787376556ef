// The soak's generator and scenario writer: a written sequence reads back
// as the same sequence, and the same choices give the same sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace

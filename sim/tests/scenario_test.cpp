// The scenario reader's limits: a text too large, nested too deep or with an
// alias is refused at once, with a message that names the limit, before
// libyaml builds the document (whose time grows with the square of the
// depth); a scenario file that is not a regular file is refused without
// being opened. And what a line answer's delay means.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "scenario.h"
#include "testbed.h"

namespace {

std::string repeat(const std::string &piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

std::string refusal(const std::string &text) {
    gwsim::Scenario scenario;
    gwsim::ReadError error;
    EXPECT_FALSE(gwsim::readScenario(text, "deep.yaml", &scenario, &error));
    return error.message;
}

constexpr size_t kDeep = 100000;

TEST(ScenarioLimits, DeepNestingIsRefusedAtTheLimit) {
    static const struct {
        const char *what;
        std::string text;
        int line;  // where the level too deep starts
    } kCases[] = {
        {"flow sequences", repeat("[", kDeep), 1},
        {"flow mappings", repeat("{a: ", kDeep), 1},
        {"block sequences", repeat("- ", kDeep) + "x\n", 1},
        {"under a real key", "events:\n  - " + repeat("[", kDeep) + repeat("]", kDeep) + "\n", 2},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.text), "deep.yaml:" + std::to_string(c.line) +
                                       ": the scenario is nested deeper than the limit of 64 levels");
    }
}

TEST(ScenarioLimits, TheDepthLimitItself) {
    // 64 levels are read (and refused for what they say); 65 are not.
    const std::string atLimit = "events: " + repeat("[", 63) + repeat("]", 63) + "\n";
    EXPECT_EQ(refusal(atLimit).find("limit"), std::string::npos) << refusal(atLimit);
    const std::string over = "events: " + repeat("[", 64) + repeat("]", 64) + "\n";
    EXPECT_NE(refusal(over).find("nested deeper than the limit of 64 levels"), std::string::npos) << refusal(over);
}

TEST(ScenarioLimits, LargeTextIsRefusedBeforeReading) {
    const std::string scenario = gwsim::kBuiltinScenario;
    std::string large = scenario + "\n# " + std::string(gwsim::kMaxScenarioBytes, 'x') + "\n";
    EXPECT_EQ(refusal(large), "deep.yaml: the scenario is " + std::to_string(large.size()) +
                                  " bytes, more than the limit of 1048576 bytes");
    // The built-in scenario padded up to the limit still reads.
    large = scenario + "\n# " + std::string(gwsim::kMaxScenarioBytes - scenario.size() - 4, 'x') + "\n";
    ASSERT_EQ(large.size(), gwsim::kMaxScenarioBytes);
    gwsim::Scenario read;
    gwsim::ReadError error;
    EXPECT_TRUE(gwsim::readScenario(large, "large.yaml", &read, &error)) << error.message;
}

constexpr char kAliasRefused[] =
    "': aliases are refused, so that the scenario holds no more than its text (at most 1048576 bytes, 64 levels)";

TEST(ScenarioLimits, AliasesAreRefused) {
    static const struct {
        const char *what;
        const char *text;
        const char *where;  // "LINE: the scenario uses the alias '*NAME"
    } kCases[] = {
        // The shape that grew a 0.9 MB text to gigabytes: one anchored
        // argument list, aliased by every event.
        {"a notify argument list",
         "events:\n"
         "  - notify: {id: 71, params: &p {connname: awd_32_0, device: awd_100_32_0}}\n"
         "  - notify: {id: 71, params: *p}\n",
         "3: the scenario uses the alias '*p"},
        {"a value", "name: &n x\nsummary: *n\nevents: [boot]\n", "2: the scenario uses the alias '*n"},
        {"a whole event", "events:\n  - &e {wait: 1}\n  - *e\n", "3: the scenario uses the alias '*e"},
        // Refused as an alias before libyaml could say that nothing has
        // that anchor.
        {"no such anchor", "events: [boot, *nothing]\n", "1: the scenario uses the alias '*nothing"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.text), std::string("deep.yaml:") + c.where + kAliasRefused);
    }
    // An anchor that nothing refers to changes nothing.
    gwsim::Scenario read;
    gwsim::ReadError error;
    ASSERT_TRUE(gwsim::readScenario("name: &n x\nevents: [boot]\n", "anchor.yaml", &read, &error)) << error.message;
    EXPECT_EQ(read.name, "x");
}

// An answer's delay: the seconds from the reload that built a probe until
// the line brings it up; 0 at once, and without one the protocol's usual.
TEST(ScenarioAnswers, Delay) {
    static const struct {
        const char *answer;
        double delay;
    } kCases[] = {
        {"{uplink: ethernet, proto: dhcp, delay: 0}", 0},
        {"{uplink: ethernet, proto: pppoe, delay: 0.0}", 0},
        {"{uplink: ethernet, proto: dhcp, delay: 1.5}", 1.5},
        {"{uplink: ethernet, proto: dhcp}", 2},
        {"{uplink: ethernet, proto: pppoe}", 3},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.answer);
        gwsim::Scenario read;
        gwsim::ReadError error;
        ASSERT_TRUE(gwsim::readScenario(std::string("line:\n  - ") + c.answer + "\nevents: [boot]\n", "delay.yaml",
                                        &read, &error))
            << error.message;
        ASSERT_EQ(read.answers.size(), 1u);
        EXPECT_EQ(read.answers[0].delay, c.delay);
    }
}

// Refusals whose message once said less than it should.
TEST(ScenarioMessages, BoundsAndNamesAsWritten) {
    static const struct {
        const char *text;
        const char *message;
    } kCases[] = {
        {"events: [{notify: {id: -1}}]\n", "f.yaml:1: notify id must be a number from 0 to 4294967295, not '-1'"},
        {"events: [boot]\nexpect: {pauses: 2000000}\n",
         "f.yaml:2: pauses must be a number from 0 to 1000000, not '2000000'"},
        {"events: [boot]\nexpect: {devices: [[awd_x_32_1]]}\n", "f.yaml:2: a device name must be a single value"},
        {"events: [boot]\nexpect: {probes: [[awd_32_0]]}\n", "f.yaml:2: a section name must be a single value"},
        {"gateway: {timer-unit: 0}\nevents: [boot]\n",
         "f.yaml:1: gateway timer-unit (seconds) must be a number from 0.01 to 10, not '0'"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        gwsim::Scenario read;
        gwsim::ReadError error;
        EXPECT_FALSE(gwsim::readScenario(c.text, "f.yaml", &read, &error));
        EXPECT_EQ(error.message, c.message);
    }
}

// A scenario's file: only a regular one is read, and of it at most one byte
// past the size limit.
TEST(ScenarioFile, OnlyARegularFileWithinTheLimitIsRead) {
    std::string problem;
    const std::unique_ptr<testbed::GatewayRoot> root = testbed::GatewayRoot::create("gwsim-scenario", {}, &problem);
    ASSERT_NE(root, nullptr) << problem;
    const std::string dir = root->dir();
    ASSERT_EQ(mkfifo((dir + "/fifo.yaml").c_str(), 0600), 0);
    const std::string scenario = gwsim::kBuiltinScenario;
    ASSERT_TRUE(root->write("/fits.yaml", scenario + std::string(gwsim::kMaxScenarioBytes - scenario.size(), '#')));
    ASSERT_TRUE(root->write("/large.yaml", std::string(gwsim::kMaxScenarioBytes + 1, '#')));
    static const struct {
        std::string path;
        std::string message;  // empty: read
    } kCases[] = {
        {dir + "/fits.yaml", ""},
        // A FIFO with no writer would block an open or a read for good.
        {dir + "/fifo.yaml", dir + "/fifo.yaml: the scenario is a FIFO, not a regular file"},
        {"/dev/zero", "/dev/zero: the scenario is a character device, not a regular file"},
        {dir, dir + ": the scenario is a directory, not a regular file"},
        {dir + "/large.yaml", dir + "/large.yaml: the scenario is more than the limit of 1048576 bytes"},
        {dir + "/none.yaml", "cannot open the scenario " + dir + "/none.yaml: No such file or directory"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path);
        std::string text = "unchanged";
        gwsim::ReadError error;
        const bool read = gwsim::readScenarioFile(c.path, &text, &error);
        EXPECT_EQ(read, c.message.empty());
        EXPECT_EQ(error.message, c.message);
        if (read) {
            EXPECT_EQ(text.size(), gwsim::kMaxScenarioBytes);
            EXPECT_EQ(text.compare(0, scenario.size(), scenario), 0);
        } else {
            EXPECT_EQ(text, "unchanged");
        }
    }
}

}  // namespace

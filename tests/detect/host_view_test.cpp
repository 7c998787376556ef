// What a host sees of the rules that docs/integration.md states once: the
// decimal conversion of every numeric parameter, through each request that
// reads one; an entry refused whole; the DSL group of a link notification;
// a second init while ATM probes are committed.
#include <string>
#include <vector>

#include "detect_support.h"
#include "hostlist.h"

namespace aw::test {
namespace {

// The texts and what the conversion makes of them: the C library's decimal
// conversion of the text before the first character that is not part of
// the number, 0 when there is none; both ends of the 32-bit range and
// anything beyond give -1 with a "strtol: ..." line on standard error.
struct Conversion {
    const char *text;
    int32_t value;
    bool errorLine;
};
constexpr Conversion kConversions[] = {
    {"abc", 0, false},        {"", 0, false},          {"2x", 2, false},         {"+3", 3, false},
    {" 2", 2, false},         {"02", 2, false},        {"1x", 1, false},         {"yes", 0, false},
    {"-1", -1, false},        {"2147483647", -1, true}, {"-2147483648", -1, true}, {"99999999999", -1, true},
};

class HostViewTest : public DetectTest {
protected:
    void SetUp() override {
        DetectTest::SetUp();
        addStandardEntries();
        setEthOperstate("up");
        setDslStatus("0\n");
    }
    // Runs fn with standard error captured; true when it printed the
    // C library's strtol line.
    template <typename Fn>
    bool printsStrtolLine(Fn fn) {
        testing::internal::CaptureStderr();
        fn();
        return testing::internal::GetCapturedStderr().find("strtol: ") != std::string::npos;
    }
};

TEST_F(HostViewTest, AutoWanStateAtInit) {
    for (const Conversion &c : kConversions) {
        SCOPED_TRACE(std::string("AutoWANState \"") + c.text + "\"");
        setAutoWan("AutoWANState", c.text);
        clearEvents();
        int32_t status = 0;
        EXPECT_EQ(printsStrtolLine([&] { status = request(SL_OP_INIT); }), c.errorLine);
        if (c.value == -1) {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(messages(kError), std::vector<std::string>{kInvalidState});
            EXPECT_TRUE(commands().empty());
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(storedState(), 0x2020u);
        }
    }
}

TEST_F(HostViewTest, EnableAtInit) {
    for (const Conversion &c : kConversions) {
        SCOPED_TRACE(std::string("Enable \"") + c.text + "\"");
        setAutoWan("Enable", c.text);
        setState(0);
        clearEvents();
        int32_t status = -1;
        EXPECT_EQ(printsStrtolLine([&] { status = request(SL_OP_INIT); }), c.errorLine);
        EXPECT_EQ(status, 0);
        // Only 1 is on; -1 is the one value with a line of its own.
        EXPECT_EQ(storedState(), c.value == 1 ? 0x2020u : 0x20u);
        EXPECT_EQ(logged(kInvalidEnable, kError), c.value == -1);
        EXPECT_EQ(logged(kDisabled, kError), c.value != 1 && c.value != -1);
    }
}

TEST_F(HostViewTest, PriorityInTheReport) {
    for (const Conversion &c : kConversions) {
        SCOPED_TRACE(std::string("Priority \"") + c.text + "\"");
        setAutoWan("Enable", "true");
        setState(0);
        addEntry(1, {.Enable = "true", .Name = "eth1", .Priority = c.text, .Mode = "ETH", .ProbeList = "dhcp:100"});
        bool errorLine = printsStrtolLine([&] { ASSERT_EQ(request(SL_OP_INIT), 0); });
        errorLine |= printsStrtolLine(
            [&] { EXPECT_EQ(notify(AW_NOTIFY_CONN_UP, {{"connname", "awd_32_0"}, {"device", "awd_100_32_0"}}), 0); });
        EXPECT_EQ(errorLine, c.errorLine);
        // 1 to 6 stand; any other value is 6.
        const uint32_t priority = c.value >= 1 && c.value <= 6 ? static_cast<uint32_t>(c.value) : 6u;
        EXPECT_EQ(storedState(), (priority << 24) | 0x00202020u);
    }
}

TEST_F(HostViewTest, EnableInAModify) {
    for (const Conversion &c : kConversions) {
        SCOPED_TRACE(std::string("Enable \"") + c.text + "\"");
        setState(0x00200000);
        clearEvents();
        EXPECT_EQ(printsStrtolLine([&] { EXPECT_EQ(modify({{hostlist::kAutoWanEnable, c.text}}), 0); }),
                  c.errorLine);
        // Only 0 switches off: every probe of every mode goes.
        EXPECT_EQ(uciDeletes().size(), c.value == 0 ? 800u : 0u);
        EXPECT_EQ(commands().empty(), c.value != 0);
    }
}

// An entry refused whole writes nothing, yet its mode counts as started:
// the reload runs, the timer is armed, and only the timer ends it.
TEST_F(HostViewTest, EntryRefusedWhole) {
    static const struct {
        const char *what;
        bool atm;
        EntryValues entry;
        const char *error;
        uint32_t word;
    } kCases[] = {
        {"empty Name", false, {.Enable = "true", .Name = "", .Mode = "ETH", .ProbeList = "dhcp:100"},
         "No name provided in diagnostics\n", 0x2020},
        {"ATM Name without nas", true, {.Enable = "true", .Name = "atm0", .Mode = "ATM", .ProbeList = "dhcp:0/35/llc"},
         "Invalid naming for Autowan NAS test interface (atm0)\n", 0x0101},
        {"every item pppoe with pppoa", false,
         {.Enable = "true", .Name = "eth1", .Mode = "ETH", .ProbeList = "pppoe+pppoa:100"}, "Invalid ProbeList\n",
         0x2020},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        setEthOperstate(c.atm ? "down" : "up");
        setDslStatus(c.atm ? "1\n" : "0\n");
        setDslMode("ATM\n");
        addEntry(c.atm ? 3 : 1, c.entry);
        setState(0);
        clearEvents();

        EXPECT_EQ(request(SL_OP_INIT), 0);
        EXPECT_EQ(storedState(), c.word);
        EXPECT_EQ(messages(kError), std::vector<std::string>{c.error});
        EXPECT_TRUE(uciSets().empty()) << ::testing::PrintToString(uciSets());
        EXPECT_EQ(commands(), std::vector<std::string>{kReload});
        EXPECT_EQ(texts(Event::TimerMsg), (std::vector<std::string>{"cancel", "arm"}));
    }
}

// A PTM link notification while PTM is not started removes the probes of
// the DSL group, the mode bits 1, 2, 4 and 8 (ATM's bridges among them),
// in one teardown: then PTM's start, with a commit of its own.
TEST_F(HostViewTest, DslGroupOfALinkNotification) {
    setState(0x00000101);
    clearEvents();
    EXPECT_EQ(notify(AW_NOTIFY_LINK_DSL_ETH, {{"device", "ptm0"}}), 0);
    EXPECT_EQ(uciDeletes().size(), 400u);
    EXPECT_EQ(uciDeletes(), [] {
        std::vector<std::string> out;
        for (const std::string &line : teardownDeletes(1 | 2 | 4 | 8)) {
            out.push_back(line.substr(std::string("delete ").size()));
        }
        return out;
    }());
    EXPECT_EQ(texts(Event::UciCommit).size(), 2u);
    std::vector<std::string> expected = atmStopCommands();
    expected.push_back(kReload);
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(storedState(), 0x00000808u);
}

// A second init while ATM's probes are committed (the host daemon
// restarted): the already-named check looks for the entry's Name, not the
// bridges, so the sub-probes are provisioned again: the same sections, the
// bridge commands for bridges that exist, a reload, the timer armed again.
TEST_F(HostViewTest, SecondInitWhileAtmProbesAreCommitted) {
    setEthOperstate("down");
    setDslStatus("1\n");
    setDslMode("ATM\n");
    addEntry(3, {.Enable = "true", .Name = "nas0", .Mode = "ATM", .ProbeList = "dhcp:0/35/llc,pppoe:8/35/vcmux"});
    setState(0);
    ASSERT_EQ(request(SL_OP_INIT), 0);
    const std::vector<std::string> firstSets = uciSets();
    const std::vector<std::string> firstCommands = commands();
    ASSERT_EQ(firstCommands,
              (std::vector<std::string>{"/usr/sbin/br2684ctl -p 1 -c 100 -e 0 -q 1 -a 0.35 -s 65536",
                                        "/usr/sbin/br2684ctl -p 1 -c 101 -e 1 -q 1 -a 8.35 -s 65536", kReload}));
    const std::string file = configText();

    clearEvents();
    EXPECT_EQ(request(SL_OP_INIT), 0);
    EXPECT_EQ(storedState(), 0x0101u);
    EXPECT_EQ(uciSets(), firstSets);
    EXPECT_EQ(commands(), firstCommands);
    EXPECT_TRUE(uciDeletes().empty());
    EXPECT_EQ(texts(Event::TimerMsg), (std::vector<std::string>{"cancel", "arm"}));
    // The stand-in's MAC addresses come from the device's name: the same
    // sections, the same file.
    EXPECT_EQ(configText(), file);
}

}  // namespace
}  // namespace aw::test

// Detection start on a set of modes, and the detection timer it re-arms.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "detect_support.h"
#include "hostlist.h"
#include "polld.h"
#include "support/config_checks.h"

namespace aw::test {
namespace {

// Shared by the start tests and, under the name TimerTest, the timer tests. A test stores entries
// and service parameters, drops earlier records with clearEvents(), calls
// autoWAN_startAutoDetectOn() with a mode set and a force flag, then checks the return value
// against the log, the committed network config, the spawned commands and the timer messages.
class StartTest : public DetectTest {
protected:
    // The (passed over, serving) instance pairs named by the log.
    std::vector<std::pair<unsigned, unsigned>> passedOver() const {
        std::vector<std::pair<unsigned, unsigned>> out;
        // Other error lines fail the match and are skipped, so the result holds just the pass-over
        // reports, in log order. Both numbers must convert: sscanf() returning 1 would leave first
        // at 0.
        for (const std::string &m : messages(kError)) {
            unsigned later = 0;
            unsigned first = 0;
            if (std::sscanf(m.c_str(), "Diagnostics entry %u passed over: entry %u", &later, &first) == 2) {
                out.emplace_back(later, first);
            }
        }
        return out;
    }
    // Read from the committed config and not from the events, so clearEvents() does not empty it.
    // A test that starts several times must write the initial config back between starts.
    std::vector<std::string> probes() const { return probeSections(committedConfig()); }
    // Judges what was recorded since the last clearEvents(), so a caller in a loop has to clear
    // before each start. The two closing lines must be the last debug messages; whatever the walk
    // logged before them is not checked.
    void expectNothingStarted() {
        const std::vector<std::string> debug = messages(kDebug);
        // Keeps size() - 2 below from wrapping around on a short log. A failed ASSERT leaves this
        // helper only; the calling test carries on.
        ASSERT_GE(debug.size(), 2u);
        EXPECT_EQ(debug[debug.size() - 2], kNoStart1);
        EXPECT_EQ(debug.back(), kNoStart2);
        EXPECT_TRUE(uciSets().empty());
        EXPECT_TRUE(eventsOf(Event::TimerMsg).empty());
    }
};

// Nothing wanted, or everything wanted already provided: the entries are
// walked, the network is still reloaded, and an armed timer is left alone.
TEST_F(StartTest, NothingToStartStillReloads) {
    // The state word has one bit for each provided mode: 0x00200000 for ETH and 0x00010000 for
    // ATM, so 0x00210000 has both. In the last case nothing is provided, but no stored entry
    // serves the wanted modes.
    static const struct {
        const char *what;
        uint32_t modes;
        uint32_t state;
    } kCases[] = {
        {"modes 0", 0, 0},
        {"ETH provided", MODE_ETH, 0x00200000},
        {"ETH and ATM provided", MODE_ETH | MODE_ATM, 0x00210000},
        {"only LTE and 3G, no entry of theirs", MODE_LTE | MODE_3G, 0},
    };
    addStandardEntries();
    // Armed once, ahead of the loop. Each pass must find this same timer still armed while
    // expectNothingStarted() sees no timer message, so a silent cancel and re-arm would show up.
    ASSERT_EQ(autoWAN_createTimer(), 0);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        setState(c.state);
        clearEvents();

        EXPECT_EQ(autoWAN_startAutoDetectOn(c.modes, 0), -1);
        expectNothingStarted();
        // The reload is sent even though the call returns -1; compare ServiceChecksBeforeTheWalk,
        // where the start ends earlier and no command is run.
        EXPECT_EQ(commands(), std::vector<std::string>{kReload});
        EXPECT_EQ(armedTimeout(), std::optional<uint32_t>(AW_TIMER_TIMEOUT));
    }
}

TEST_F(StartTest, ForceReprovisionsAProvidedMode) {
    addStandardEntries();
    setState(0x00010000);  // ATM provided
    // The same state and mode set is used for both calls, so the force flag alone makes the
    // difference between -1 and 0.
    EXPECT_EQ(autoWAN_startAutoDetectOn(MODE_ATM, 0), -1);
    EXPECT_TRUE(uciSets().empty());

    // Needed because the debug messages and commands below are compared as whole lists, and the
    // unforced start has already logged its own.
    clearEvents();
    EXPECT_EQ(autoWAN_startAutoDetectOn(MODE_ATM, 1), 0);
    EXPECT_EQ(messages(kDebug), (std::vector<std::string>{
                                    "Autowan on ATM is already provided.\n",
                                    "Autowan on PTM is yet to be provided.\n",
                                    "Autowan on ETH is yet to be provided.\n",
                                    "Forcefully re-creating all autowans on CPE.\n",
                                }));
    // The order matters: the bridge for the ATM entry is spawned before the network reload.
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"/usr/sbin/br2684ctl -p 1 -c 100 -e 0 -q 1 -a 0.35 -s 65536", kReload}));
    EXPECT_EQ(probes(), (std::vector<std::string>{"amvd_1_0", "awd_1_0"}));
    EXPECT_EQ(texts(Event::TimerMsg), (std::vector<std::string>{"cancel", "arm"}));
}

// Every instance holds an enabled ETH entry; the first serves the mode and
// each later one visited is passed over, naming both.
TEST_F(StartTest, EntryCountDecidesTheInstancesVisited) {
    // Twelve instances exist, but the parameter sets how many are visited. 1 and 10 are taken as
    // they are; 0, 12, -5 and a text that is no number all give 3. The value -1 is different: it
    // ends the start before the walk, as ServiceChecksBeforeTheWalk shows.
    static const struct {
        const char *count;
        unsigned visited;
    } kCases[] = {
        {"0", 3}, {"1", 1}, {"10", 10}, {"12", 3}, {"-5", 3}, {"eleven", 3},
    };
    setEthOperstate("up");
    // More instances than the largest visited count of 10, so a walk that stops does so because of
    // the parameter and not because the entries ran out.
    for (uint32_t i = 1; i <= 12; ++i) {
        addEntry(i, {.Enable = "true", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp"});
    }
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string("DiagnosticsNumberOfEntries ") + c.count);
        setAutoWan("DiagnosticsNumberOfEntries", c.count);
        writeFile(kNetworkPath, initialConfigText());
        clearEvents();

        // The state word is not reset between passes. Getting 0 again without force relies on a
        // start not marking ETH as provided.
        EXPECT_EQ(autoWAN_startAutoDetectOn(MODE_ETH, 0), 0);
        std::vector<std::pair<unsigned, unsigned>> expected;
        // Instance 1 serves the mode, so pairs begin at 2: a count of 10 gives (2,1) to (10,1), a
        // fallback to 3 gives (2,1) and (3,1), and a count of 1 gives none.
        for (unsigned i = 2; i <= c.visited; ++i) {
            expected.emplace_back(i, 1);
        }
        EXPECT_EQ(passedOver(), expected);
    }
}

// Entries passed over without any message of their own.
TEST_F(StartTest, EntriesThatAreNeverProvisioned) {
    static const struct {
        const char *what;
        EntryValues entry;
    } kCases[] = {
        {"no Mode", {.Enable = "true", .Name = "eth1", .ProbeList = "dhcp"}},
        {"Mode DSL", {.Enable = "true", .Name = "eth1", .Mode = "DSL", .ProbeList = "dhcp"}},
        {"Mode outside the set", {.Enable = "true", .Name = "ptm0", .Mode = "PTM", .ProbeList = "dhcp"}},
        {"Enable absent", {.Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp"}},
        {"Enable false", {.Enable = "false", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp"}},
        {"Enable 2", {.Enable = "2", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp"}},
        {"Enable yes", {.Enable = "yes", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case reuses instance 1. The case without Enable follows ones that had it set to
        // true, so it depends on addEntry() leaving no value of the previous entry behind.
        addEntry(1, c.entry);
        clearEvents();

        EXPECT_EQ(autoWAN_startAutoDetectOn(MODE_ETH | MODE_ATM, 0), -1);
        expectNothingStarted();
        // Unlike a second entry for a mode already served, which is reported as an error, these
        // entries leave no error line.
        EXPECT_TRUE(messages(kError).empty());
        EXPECT_EQ(commands(), std::vector<std::string>{kReload});
    }
}

TEST_F(StartTest, ModeAndEnableRulesThatProvision) {
    // Mode is matched without regard to case and anywhere in the text, so "WAN-Eth" counts as ETH.
    // Enable accepts "1" and "TRUE", whereas "2" and "yes" are turned down in the test above.
    static const struct {
        const char *what;
        EntryValues entry;
    } kCases[] = {
        {"Enable 1, Mode eth", {.Enable = "1", .Name = "eth1", .Mode = "eth", .ProbeList = "dhcp"}},
        {"Enable TRUE, Mode in a text", {.Enable = "TRUE", .Name = "eth1", .Mode = "WAN-Eth", .ProbeList = "dhcp"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        addEntry(1, c.entry);
        writeFile(kNetworkPath, initialConfigText());
        clearEvents();
        EXPECT_EQ(autoWAN_startAutoDetectOn(MODE_ETH, 0), 0);
        EXPECT_EQ(probes(), (std::vector<std::string>{"amvd_32_0", "awd_32_0"}));
    }
}

// Failures before the walk: no probe, no reload, the two closing lines.
TEST_F(StartTest, ServiceChecksBeforeTheWalk) {
    // Enable has two ways to fail. -1 and 99999999999, which exceeds the 32-bit maximum of
    // 4294967295, are invalid, while 2 is a valid number that still counts as disabled. An absent
    // parameter ends the start without an error line.
    static const struct {
        const char *what;
        const char *param;
        const char *value;  // nullptr: absent
        const char *error;  // nullptr: no ERROR line
    } kCases[] = {
        {"Enable absent", "Enable", nullptr, nullptr},
        {"Enable -1", "Enable", "-1", kInvalidEnable},
        {"Enable beyond 32 bits", "Enable", "99999999999", kInvalidEnable},
        {"Enable false", "Enable", "false", kDisabled},
        {"Enable 0", "Enable", "0", kDisabled},
        {"Enable off", "Enable", "off", kDisabled},
        {"Enable 2", "Enable", "2", kDisabled},
        {"AutoWANState absent", "AutoWANState", nullptr, nullptr},
        {"AutoWANState -1", "AutoWANState", "-1", "Invalid value for nAutoWANState\n"},
        {"entry count absent", "DiagnosticsNumberOfEntries", nullptr, nullptr},
        {"entry count -1", "DiagnosticsNumberOfEntries", "-1", nullptr},
    };
    addStandardEntries();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        // All three parameters are restored first, since the previous pass changed or erased one
        // of them; otherwise a case could fail for the wrong reason.
        setAutoWan("Enable", "true");
        setAutoWan("AutoWANState", "0");
        setAutoWan("DiagnosticsNumberOfEntries", "3");
        if (c.value == nullptr) {
            eraseAutoWan(c.param);
        } else {
            setAutoWan(c.param, c.value);
        }
        clearEvents();

        // All modes are asked for, with force set and usable entries stored, so the parameter
        // under test is what stops the start: force does not override these checks.
        EXPECT_EQ(autoWAN_startAutoDetectOn(MODE_ALL, 1), -1);
        expectNothingStarted();
        EXPECT_EQ(messages(kError),
                  c.error == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        EXPECT_TRUE(commands().empty());
    }
}

TEST_F(StartTest, NoObjectList) {
    addStandardEntries();
    // Set after the entries are stored, so that the failing allocation is the one the start itself
    // makes first. The result is -12, which is -ENOMEM on Linux, and not the usual -1.
    failCallocAt(1);
    EXPECT_EQ(autoWAN_startAutoDetectOn(MODE_ALL, 0), -12);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              " malloc failed\n",
                              "Failed to allocate memory for AutoWANObjList with HELP_CREATE_OBJ\n",
                              kNoStart1,
                              kNoStart2,
                          }));
    EXPECT_EQ(messages(kCritical).size(), 2u);
    EXPECT_TRUE(platformEvents().empty());
}

// One entry serves a mode: the first enabled one whose Mode names it.
TEST_F(StartTest, OneEntryPerMode) {
    // The ProbeList values differ within most cases so that the section names tell which entry was
    // used: dhcp yields amvd and awd, pppoe yields amvp and awp, and dhcp:100 adds av. The middle
    // number follows the mode, 32 for ETH and 8 for PTM.
    static const struct {
        const char *what;
        std::vector<EntryValues> entries;
        uint32_t modes;
        std::vector<std::string> probes;
        std::vector<std::pair<unsigned, unsigned>> passedOver;
    } kCases[] = {
        {"a second ETH entry",
         {{.Enable = "true", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp:100"},
          {.Enable = "true",
           .Name = "eth1",
           .Mode = "ETH",
           .Username = "u2",
           .Password = "p2",
           .ProbeList = "pppoe,dhcp:7"}},
         MODE_ETH,
         {"av_32_0", "amvd_32_0", "awd_32_0"},
         {{2, 1}}},
        {"the first ETH entry is off",
         {{.Enable = "false", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp:100"},
          {.Enable = "true", .Name = "eth1", .Mode = "ETH", .ProbeList = "pppoe"}},
         MODE_ETH,
         {"amvp_32_0", "awp_32_0"},
         {}},
        {"two modes, two entries each",
         {{.Enable = "true", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp"},
          {.Enable = "true", .Name = "ptm0", .Mode = "PTM", .ProbeList = "dhcp"},
          {.Enable = "true", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp,pppoe"},
          {.Enable = "true", .Name = "ptm0", .Mode = "PTM", .ProbeList = "dhcp,pppoe"}},
         MODE_ETH | MODE_PTM,
         {"amvd_32_0", "awd_32_0", "amvd_8_0", "awd_8_0"},
         {{3, 1}, {4, 2}}},
        {"an entry of a mode not wanted claims nothing",
         {{.Enable = "true", .Name = "ptm0", .Mode = "PTM", .ProbeList = "dhcp"},
          {.Enable = "true", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp"}},
         MODE_ETH,
         {"amvd_32_0", "awd_32_0"},
         {}},
        // The first enabled entry counts even when it provisions nothing.
        {"the first ETH entry has no name",
         {{.Enable = "true", .Mode = "ETH", .ProbeList = "dhcp"},
          {.Enable = "true", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp"}},
         MODE_ETH,
         {},
         {{2, 1}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        // Four is the largest number of entries in a case; without this, a case of two would run
        // with leftovers of a longer one.
        for (uint32_t i = 1; i <= 4; ++i) {
            store().eraseInstance(hostlist::kDiagObject, i);
        }
        for (size_t i = 0; i < c.entries.size(); ++i) {
            addEntry(static_cast<uint32_t>(i + 1), c.entries[i]);
        }
        setAutoWan("DiagnosticsNumberOfEntries", std::to_string(c.entries.size()));
        writeFile(kNetworkPath, initialConfigText());
        clearEvents();

        // 0 is expected even for the nameless entry, which yields no probe section: the return
        // value tells that an entry claimed a mode, not that anything was written.
        EXPECT_EQ(autoWAN_startAutoDetectOn(c.modes, 0), 0);
        EXPECT_EQ(probes(), c.probes);
        EXPECT_EQ(passedOver(), c.passedOver);
        EXPECT_EQ(commands(), std::vector<std::string>{kReload});
    }
}

// ---- Timer -------------------------------------------------------------------

void expectTimerMessage(const hostlist::PolldMessage &m, uint32_t action) {
    EXPECT_EQ(m.operation, SL_OP_TIMER);
    EXPECT_EQ(m.objOption, 4u);
    EXPECT_EQ(m.fixed16, 16u);
    EXPECT_EQ(m.fixed1, 1u);
    EXPECT_EQ(m.reserved, 0u);
    // These two checks stop the helper before it indexes a list that may be empty.
    ASSERT_TRUE(m.hasObjList);
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.objects[0].name, "Device.X_MERQEN_COM_AutoWan.");
    EXPECT_EQ(m.objects[0].valueCount, 0u);
    EXPECT_TRUE(m.sameTimerList);
    ASSERT_EQ(m.timers.size(), 1u);
    const TimerEntry &t = m.timers[0];
    EXPECT_EQ(t.unAction, action);
    EXPECT_EQ(t.unReserved1, 0u);
    // The cancel message is held to the same timeout as the arm message; only the action differs.
    EXPECT_EQ(t.unTimeout, 120u);
    EXPECT_EQ(t.unReserved3 | t.unReserved4 | t.unReserved5, 0u);
}

using TimerTest = StartTest;

// A start that provisioned cancels and re-arms after the reload, so the
// detection window runs from the latest start.
TEST_F(TimerTest, StartThatProvisionedRearms) {
    addStandardEntries();
    ASSERT_EQ(autoWAN_createTimer(), 0);
    // 100 is short of the 120 timeout, so the first timer has not expired and is still armed when
    // the start comes.
    EXPECT_FALSE(hostlist::polldAdvance(100));
    // createTimer has already sent a message, so the start's own two are found by their offset
    // from this count.
    const size_t before = timerMessages().size();

    EXPECT_EQ(autoWAN_startAutoDetectOn(MODE_ETH, 0), 0);
    ASSERT_EQ(timerMessages().size(), before + 2);
    expectTimerMessage(timerMessages()[before], AW_TIMER_CANCEL);
    expectTimerMessage(timerMessages()[before + 1], AW_TIMER_ARM);
    // 220 is the time of the start, 100, plus the timeout of 120. Had the first timer been left
    // alone, this would still be 120.
    EXPECT_EQ(hostlist::armedExpiry(), std::optional<uint64_t>(220));
}

TEST_F(TimerTest, CancelAndArmFollowTheReload) {
    addStandardEntries();
    EXPECT_EQ(autoWAN_startAutoDetectOn(MODE_ETH, 0), 0);
    const std::vector<std::string> events = platformEvents();
    ASSERT_GE(events.size(), 3u);
    // Only the tail is compared, because events of the provisioning itself come before it. No
    // timer was created here, yet the cancel is still sent.
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"Spawn ubus call network reload", "TimerMsg cancel", "TimerMsg arm"}));
    EXPECT_EQ(armedTimeout(), std::optional<uint32_t>(120));
    // No closing lines after a start that provisioned.
    EXPECT_FALSE(logged(kNoStart1));
}

TEST_F(TimerTest, RefusedMessages) {
    polldRefuse(true);
    EXPECT_EQ(autoWAN_deleteTimer(), -146);
    // A failed delete is silent, while a failed create logs a critical line. The later checks
    // count on this difference.
    EXPECT_TRUE(logLines().empty());
    EXPECT_EQ(autoWAN_createTimer(), -146);
    EXPECT_EQ(messages(kCritical), std::vector<std::string>{"Failed to add autowan timer\n"});
    // Refused messages are recorded too, one for the delete and one for the create, though neither
    // leaves a timer armed.
    EXPECT_EQ(timerMessages().size(), 2u);
    EXPECT_EQ(armedTimeout(), std::nullopt);
    // Both timer lists were released although the daemon took neither.
    EXPECT_EQ(hostlist::accounting().timerListsCreated, 2u);
    EXPECT_EQ(hostlist::accounting().timerListsReleased, 2u);

    // Detection start does not look at the timer's results.
    addStandardEntries();
    clearEvents();
    // The daemon is still refusing here. Of the cancel and the arm that follow the reload, only
    // the arm logs, hence the single critical line.
    EXPECT_EQ(autoWAN_startAutoDetectOn(MODE_ETH, 0), 0);
    EXPECT_EQ(messages(kCritical), std::vector<std::string>{"Failed to add autowan timer\n"});
}

TEST_F(TimerTest, ListFailures) {
    hostlist::failCreateTimerList(true);
    EXPECT_EQ(autoWAN_deleteTimer(), -12);
    EXPECT_EQ(messages(kCritical), std::vector<std::string>{"Failed to allocate timer list memory\n"});
    clearEvents();
    EXPECT_EQ(autoWAN_createTimer(), -12);
    EXPECT_EQ(messages(kCritical),
              (std::vector<std::string>{"Failed to allocate timer list memory \n", "Failed to add autowan timer\n"}));
    // This switch stays on until it is turned off, so it must be cleared before the next failure
    // is tried, or that one would never be reached.
    hostlist::failCreateTimerList(false);

    // The object cannot be added to the message's list.
    hostlist::failAddObject(true);
    clearEvents();
    EXPECT_EQ(autoWAN_deleteTimer(), -12);
    EXPECT_EQ(autoWAN_createTimer(), -12);
    // Two calls failed but one line is expected, the one from the create.
    EXPECT_EQ(messages(kCritical), std::vector<std::string>{"Failed to add autowan timer\n"});
    hostlist::failAddObject(false);

    // The message's object list cannot be created.
    clearEvents();
    failCallocAt(1);
    EXPECT_EQ(autoWAN_createTimer(), -12);
    EXPECT_TRUE(timerMessages().empty());
    EXPECT_EQ(hostlist::liveTimerLists(), 0u);

    // The timer list refuses its entry: a list failure, and nothing is sent
    // (an empty timer list would ask the daemon for nothing).
    clearEvents();
    hostlist::failAddTimerListAt(1);
    EXPECT_EQ(autoWAN_deleteTimer(), -12);
    EXPECT_TRUE(logLines().empty());
    // The failure is set again for the second call, as the first one has used it up.
    hostlist::failAddTimerListAt(1);
    EXPECT_EQ(autoWAN_createTimer(), -12);
    EXPECT_EQ(messages(kCritical), std::vector<std::string>{"Failed to add autowan timer\n"});
    EXPECT_TRUE(timerMessages().empty());
    EXPECT_EQ(armedTimeout(), std::nullopt);
    // Every failure path above must have released its timer list and message head, whichever step
    // it stopped at.
    EXPECT_EQ(hostlist::liveTimerLists(), 0u);
    EXPECT_EQ(hostlist::liveHeads(), 0u);
}

}  // namespace
}  // namespace aw::test

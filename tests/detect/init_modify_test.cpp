// The init and modify requests: the state word they hand back and when
// they start or stop detection.
#include <string>
#include <vector>

#include "detect_support.h"
#include "hostlist.h"

namespace aw::test {
namespace {

constexpr char kGetFailed[] = "Unable to get DEVICE_X_MERQEN_COM_AUTOWAN_AUTOWANSTATE object list with HELP_SL_GET\n";
constexpr char kSetFailed[] = "Unable to get DEVICE_X_MERQEN_COM_AUTOWAN_AUTOWANSTATE object list with HELP_SL_SET\n";

// Gives each test one enabled entry per physical layer, so that the links alone decide which modes
// can be probed.
class InitTest : public DetectTest {
protected:
    void SetUp() override {
        DetectTest::SetUp();
        addStandardEntries();
    }
    // Links: Ethernet, and the DSL line in a transfer mode ("" down).
    void setLinks(bool eth, const std::string &dsl) {
        setEthOperstate(eth ? "up" : "down");
        if (dsl.empty()) {
            setDslStatus("0\n");
        } else {
            setDslStatus("1\n");
            setDslMode(dsl + "\n");
        }
    }
    bool provisioned(const std::string &section) const { return committedConfig().hasSection(section); }
};

TEST_F(InitTest, StateWordFromScanAndStoredWord) {
    // The word is read by bytes, lowest first: links up, modes started, modes already provided,
    // route priority. ETH is 0x20, PTM 0x08 and ATM 0x01. So 8224 is 0x2020, ETH up and started,
    // and 35651616 is 0x02200020, ETH up but already provided with priority 2, so not started. In
    // 0x00082028 both links are up and only ETH is started, as PTM is provided.
    static const struct {
        const char *what;
        uint32_t stored = 0;
        bool eth = false;
        const char *dsl = "";
        uint32_t word;
        int32_t status = 0;
        const char *section = nullptr;  // a probe section provisioned, or nullptr for none
    } kCases[] = {
        {.what = "nothing stored, eth up", .eth = true, .word = 8224, .section = "awd_32_0"},
        // ETH provided with route priority 2: nothing to start, and the
        // word is still written back.
        {.what = "eth provided, eth up", .stored = 35651584, .eth = true, .word = 35651616},
        // The link and started bytes of the last run are dropped.
        {.what = "ATM started before, now PTM", .stored = 257, .dsl = "PTM", .word = 2056, .section = "awd_8_0"},
        {.what = "ADSL up", .dsl = "ATM", .word = 257, .section = "awd_1_0"},
        {.what = "eth and VDSL up", .eth = true, .dsl = "PTM", .word = 0x2828, .section = "awd_8_0"},
        {.what = "eth up, PTM provided",
         .stored = 0x00080000,
         .eth = true,
         .dsl = "PTM",
         .word = 0x00082028,
         .section = "awd_32_0"},
        {.what = "nothing up keeps the high half", .stored = 0x02210F0F, .word = 0x02210000},
        {.what = "route priority byte with its top bit", .stored = 0xFE200000, .eth = true, .word = 0xFE200020},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        // Each row starts from its own stored word, links and an unprobed network file. The events
        // are cleared last, so that this preparation is not counted as the request's work.
        setState(c.stored);
        setLinks(c.eth, c.dsl);
        writeFile(kNetworkPath, initialConfigText());
        clearEvents();

        EXPECT_EQ(request(SL_OP_INIT), c.status);
        EXPECT_TRUE(lastReply().replacedObjList);
        EXPECT_EQ(storedState(), c.word);
        if (c.section != nullptr) {
            EXPECT_TRUE(provisioned(c.section));
            // A start brings two timer messages, also in the row where two modes start together.
            EXPECT_EQ(eventsOf(Event::TimerMsg).size(), 2u);
        } else {
            EXPECT_TRUE(uciSets().empty());
            EXPECT_TRUE(eventsOf(Event::TimerMsg).empty());
            EXPECT_EQ(messages(kDebug).back(), kNoStart2);
        }
        ASSERT_FALSE(commands().empty());
        // The reload is the last command in every row, even where nothing was started.
        EXPECT_EQ(commands().back(), kReload);
    }
}

// Every object fill of an init request (the init's own and detection
// start's) asks the host for the AutoWan object by its name, with the value
// option, no flags and a cleared work area of 260 bytes.
TEST_F(InitTest, EveryObjectFillAsksForTheAutoWanObject) {
    setLinks(true, "PTM");
    host().clearRecords();
    EXPECT_EQ(request(SL_OP_INIT), 0);
    const std::vector<hostlist::GetObjectCall> &calls = host().getObjectCalls();
    EXPECT_GE(calls.size(), 2u);
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].name, "Device.X_MERQEN_COM_AutoWan.");
        EXPECT_EQ(calls[i].option, 4u);
        EXPECT_EQ(calls[i].flags, 0u);
        EXPECT_TRUE(calls[i].workZeroed);
        EXPECT_TRUE(calls[i].listLive);
    }
}

TEST_F(InitTest, ActiveLinksAreLoggedInOrder) {
    setLinks(true, "PTM");
    request(SL_OP_INIT);
    const std::vector<std::string> debug = messages(kDebug);
    // Asserted first because the two lines after it index the list.
    ASSERT_GE(debug.size(), 2u);
    EXPECT_EQ(debug[0], "ETH mode active\n");
    EXPECT_EQ(debug[1], "PTM mode active\n");

    clearEvents();
    setLinks(false, "ATM");
    // The first request has stored a word of its own, so the second one is given a fresh start.
    setState(0);
    request(SL_OP_INIT);
    EXPECT_EQ(messages(kDebug).front(), "ATM mode active\n");
}

TEST_F(InitTest, FailureRows) {
    static const struct {
        const char *what;
        const char *state;  // nullptr: AutoWANState absent
        const char *error;
    } kCases[] = {
        {"state absent", nullptr, kGetFailed},
        {"state -1", "-1", kInvalidState},
        {"state beyond 32 bits", "4294967296", kInvalidState},
    };
    setLinks(true, "");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.state == nullptr) {
            eraseAutoWan("AutoWANState");
        } else {
            setAutoWan("AutoWANState", c.state);
        }
        clearEvents();

        EXPECT_EQ(request(SL_OP_INIT), -1);
        EXPECT_FALSE(lastReply().replacedObjList);
        EXPECT_EQ(messages(kError), std::vector<std::string>{c.error});
        // Detection was not started.
        EXPECT_TRUE(platformEvents().empty()) << ::testing::PrintToString(platformEvents());
        EXPECT_EQ(storedValue(0, "AutoWANState"),
                  c.state == nullptr ? std::nullopt : std::optional<std::string>(c.state));
    }
}

TEST_F(InitTest, NoObjectListFailsBeforeTheScan) {
    setLinks(true, "");
    // The first allocation of the request fails, so it ends before any link is looked at; the
    // check that no file was opened shows this.
    failCallocAt(1);
    EXPECT_EQ(request(SL_OP_INIT), -1);
    EXPECT_FALSE(lastReply().replacedObjList);
    EXPECT_EQ(messages(kCritical).size(), 1u);
    EXPECT_EQ(messages(kError),
              std::vector<std::string>{"Failed to allocate memory for pxAutoWANObjList with HELP_CREATE_OBJ\n"});
    EXPECT_TRUE(eventsOf(Event::FileOpen).empty());
    EXPECT_TRUE(platformEvents().empty());
    EXPECT_EQ(storedState(), 0u);
}

// A word that never reached the host fails the request, also when detection
// is running; the probes already committed stay.
TEST_F(InitTest, WriteBackFailureFailsTheRequest) {
    static const struct {
        const char *what;
        bool eth;
        bool started;
    } kCases[] = {
        {"detection started", true, true},
        {"detection not started", false, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        setLinks(c.eth, "");
        // Puts back the unprobed configuration, as the first row leaves its committed probes
        // behind and the second expects none.
        writeFile(kNetworkPath, initialConfigText());
        clearEvents();
        // Only the write of the new word fails. The switch is turned back right after the request,
        // before the stored word is looked at.
        hostlist::failSetValue(true);

        EXPECT_EQ(request(SL_OP_INIT), -1);
        hostlist::failSetValue(false);
        EXPECT_FALSE(lastReply().replacedObjList);
        EXPECT_EQ(messages(kError), std::vector<std::string>{kSetFailed});
        EXPECT_EQ(storedState(), 0u);
        // In the first row the request returns -1 although awd_32_0 is committed and both timer
        // messages are out: the failed write does not undo the start.
        EXPECT_EQ(provisioned("awd_32_0"), c.started);
        EXPECT_EQ(eventsOf(Event::TimerMsg).size(), c.started ? 2u : 0u);
    }
}

// ---- Modify ----------------------------------------------------------------

class ModifyTest : public InitTest {
protected:
    // A stop of every mode with its closing DEBUG lines.
    void expectStoppedAll() {
        EXPECT_TRUE(matchesGolden(kTeardownAll, uciTexts()));
        EXPECT_EQ(commands(), atmStopCommands());
    }
};

// Whatever the stored word held, the new one is the scan in the link and
// started bytes; every mode is probed again, provided or not.
TEST_F(ModifyTest, RedetectWritesTheScanAlone) {
    setLinks(true, "PTM");
    setState(0xFF212828);  // route priority, ETH and ATM provided, old bytes
    EXPECT_EQ(modify({{hostlist::kRedetect, "1"}}), 0);
    EXPECT_TRUE(lastReply().replacedObjList);
    // 10280 is 0x2828: ETH and PTM up in the lowest byte, both started in the next. The provided
    // modes and the route priority of the old word are gone, whereas init keeps that upper half.
    EXPECT_EQ(storedState(), 10280u);

    // First every mode's probes go, then both layers are provisioned.
    const std::vector<std::string> texts = uciTexts();
    const std::vector<std::string> teardown = goldenLines(kTeardownAll);  // the deletes and the commit
    // Keeps the iterators below within the list, and shows that more was written after the
    // teardown.
    ASSERT_GT(texts.size(), teardown.size());
    const std::vector<std::string> head(texts.begin(), texts.begin() + static_cast<long>(teardown.size()));
    EXPECT_TRUE(sameLines(teardown, head, "golden/teardown_all.uci"));
    const ucistore::Store config = committedConfig();
    // The standard ETH entry lists dhcp:100 and pppoe, which gives one awd and one awp section for
    // mode 32. Mode 1 gets none, as the DSL line runs in PTM and not in ATM.
    EXPECT_TRUE(config.hasSection("awd_32_0"));
    EXPECT_TRUE(config.hasSection("awp_32_1"));
    EXPECT_TRUE(config.hasSection("awd_8_0"));
    EXPECT_FALSE(config.hasSection("awd_1_0"));
    EXPECT_TRUE(logged("Forcefully re-creating all autowans on CPE.\n", kDebug));
    // The provided bit is still noticed and logged, but here it does not keep ETH from being
    // probed again.
    EXPECT_TRUE(logged("Autowan on ETH is already provided.\n", kDebug));
    // Two reloads: the stop's and the start's.
    EXPECT_EQ(commands().back(), kReload);
    EXPECT_EQ(texts.back(), "commit");
}

TEST_F(ModifyTest, RedetectIgnoresEnable) {
    setLinks(true, "");
    // The empty value shows that the presence of the re-detect parameter is enough, and the
    // "false" beside it shows that it goes before a stop.
    EXPECT_EQ(modify({{hostlist::kAutoWanEnable, "false"}, {hostlist::kRedetect, ""}}), 0);
    EXPECT_EQ(storedState(), 8224u);
    EXPECT_TRUE(committedConfig().hasSection("awd_32_0"));
    EXPECT_FALSE(logged("Stopped Autowan operation.\n"));
}

TEST_F(ModifyTest, EnableValues) {
    // The rows show that a value keeps detection on when it contains "true" in either case or is a
    // number other than 0. So "FALSE true" and "-1" do not stop it, while "off", "disabled" and
    // the empty text do.
    static const struct {
        const char *value;
        bool stops;
    } kCases[] = {
        {"true", false},       {"TRUE", false}, {"1", false},    {"2", false}, {"-1", false}, {"true,false", false},
        {"FALSE true", false}, {"false", true}, {"FALSE", true}, {"0", true},  {"off", true}, {"", true},
        {"disabled", true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string("Enable \"") + c.value + "\"");
        // A word that is not 0 makes a change visible: neither a stop nor an enable may touch it.
        setState(0x00200000);
        clearEvents();

        EXPECT_EQ(modify({{hostlist::kAutoWanEnable, c.value}}), 0);
        EXPECT_FALSE(lastReply().replacedObjList);
        EXPECT_EQ(storedState(), 0x00200000u);
        if (c.stops) {
            expectStoppedAll();
            EXPECT_EQ(messages(kDebug), (std::vector<std::string>{"Stopped Autowan operation.\n",
                                                                  "Autowans already provided to CPE may persist.\n"}));
        } else {
            // Enabling by itself starts nothing and logs nothing.
            EXPECT_TRUE(platformEvents().empty()) << ::testing::PrintToString(platformEvents());
            EXPECT_TRUE(logLines().empty());
        }
    }
}

TEST_F(ModifyTest, OtherChangesHaveNoEffect) {
    // With Ethernet up, a detection started by mistake would leave events behind.
    setLinks(true, "");
    EXPECT_EQ(modify({{hostlist::kDiagnosticsNumberOfEntries, "2"}}), 0);
    EXPECT_TRUE(platformEvents().empty());
    EXPECT_TRUE(logLines().empty());
    EXPECT_EQ(storedState(), 0u);

    // A request without any list counts as carrying neither parameter.
    hostlist::Request bare;
    bare.opFlags = SL_OP_MODIFY;
    EXPECT_EQ(send(bare), 0);
    EXPECT_TRUE(platformEvents().empty());
}

TEST_F(ModifyTest, StopFailures) {
    setLinks(true, "");
    failCommits(1);
    // A failed stop is only logged: the request still returns 0, and the closing DEBUG lines of a
    // stop are left out.
    EXPECT_EQ(modify({{hostlist::kAutoWanEnable, "false"}}), 0);
    EXPECT_EQ(messages(kError),
              (std::vector<std::string>{"UCI Commit failed\n", "Deleting all autowan network failed\n"}));
    EXPECT_TRUE(messages(kDebug).empty());

    clearEvents();
    setAutoWan("Enable", "true");
    failCommits(1);
    // Re-detection needs the stop to succeed first. When the commit of the deletes fails, the
    // request still returns 0 but goes no further.
    EXPECT_EQ(modify({{hostlist::kRedetect, "1"}}), 0);
    EXPECT_EQ(messages(kError),
              (std::vector<std::string>{"UCI Commit failed\n", "Deleting all Autowan network entries failed\n"}));
    // No re-detection: no scan, nothing written, no reload, word unchanged.
    EXPECT_TRUE(uciSets().empty());
    EXPECT_TRUE(eventsOf(Event::FileOpen).empty());
    // The bridges are removed even though the commit failed; only the reload that ends a
    // successful stop is missing.
    EXPECT_EQ(commands(), bridgeRemovals());
    EXPECT_FALSE(lastReply().replacedObjList);
    EXPECT_EQ(storedState(), 0u);
}

TEST_F(ModifyTest, FailedForcedStartLeavesTheWord) {
    // With both links down the forced start finds no mode to probe, although the stop before it
    // succeeds.
    setLinks(false, "");
    setState(0x00200000);
    EXPECT_EQ(modify({{hostlist::kRedetect, "1"}}), 0);
    EXPECT_FALSE(lastReply().replacedObjList);
    // The word is written back only after a start, so the provided bit of ETH survives here,
    // unlike in a re-detection that finds a link.
    EXPECT_EQ(storedState(), 0x00200000u);
    EXPECT_EQ(messages(kDebug).back(), kNoStart2);
    EXPECT_TRUE(uciSets().empty());
}

}  // namespace
}  // namespace aw::test

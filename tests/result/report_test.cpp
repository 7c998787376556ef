// The WAN connection report: what a probe's device name says, the ten
// parameters sent with notification 87, the default-route decision, the
// provided bit, and the failures that send nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autowan/autowan.h"
#include "result/result_support.h"

namespace aw::test {
namespace {

constexpr char kAtmList[] = "pppoe:0/35/llc,dhcp:1/38/vcmux,pppoe:8/36/vcmux";

class ReportTest : public ResultTest {
protected:
    void SetUp() override {
        ResultTest::SetUp();
        setLogSetting(71);  // threshold DEBUG, system log
        hostlist::setPrintSink([this](const std::string &line) { printed_.push_back(line); });
        addEntry(1, entry("PTM", "2", "dhcp,pppoe"));
        addEntry(2, entry("ATM", "3", kAtmList));
        addEntry(3, entry("ETH", "4", "dhcp:100"));
        addEntry(4, entry("LTE", "5", "dhcp"));
    }

    // An enabled entry; its credentials are named after its mode.
    static EntryValues entry(const std::string &mode, std::optional<std::string> priority, const std::string &probes) {
        return {.Enable = "true",
                .Name = "wan-" + mode,
                .Priority = std::move(priority),
                .Mode = mode,
                .Username = mode + "-user",
                .Password = mode + "-pass",
                .ProbeList = probes};
    }

    std::vector<std::string> printed_;

    // Nothing reached the host: no report, no new word, objList as it was.
    void expectNothingSent(uint32_t word) {
        EXPECT_TRUE(notifications().empty());
        EXPECT_FALSE(lastReply().replacedObjList);
        EXPECT_EQ(storedState(), word);
    }
};

TEST_F(ReportTest, DeviceNameGivesTheReport) {
    static const struct {
        const char *device;
        int32_t status = 0;
        const char *message = nullptr;  // expected log line, or null for none
        int level = 0;
        // The report, or mode null when nothing is sent.
        const char *mode = nullptr;
        const char *vlanid = "", *proto = nullptr, *vpi = "", *vci = "", *encap = "";
        const char *entry = "";  // whose credentials: "PTM", ... or "" for none
        uint32_t word = 0;       // state word afterwards (from 0)
    } kCases[] = {
        {.device = "awd_x_8_0", .mode = "PTM", .proto = "DHCP", .entry = "PTM", .word = 34078720},
        {.device = "awd_200_8_0", .mode = "PTM", .vlanid = "200", .proto = "DHCP", .entry = "PTM", .word = 0x02080000},
        {.device = "awp_100_1_2",
         .mode = "ATM",
         .vlanid = "100",
         .proto = "PPPoE",
         .vpi = "8",
         .vci = "36",
         .encap = "vcmux",
         .entry = "ATM",
         .word = 0x03010000},
        {.device = "awd__x__8__0", .mode = "PTM", .proto = "DHCP", .entry = "PTM", .word = 0x02080000},
        {.device = "_awd_x_8_0_", .mode = "PTM", .proto = "DHCP", .entry = "PTM", .word = 0x02080000},
        {.device = "awd_x_8_0_extra", .mode = "PTM", .proto = "DHCP", .entry = "PTM", .word = 0x02080000},
        {.device = "awd_X_8_0", .mode = "PTM", .proto = "DHCP", .entry = "PTM", .word = 0x02080000},
        {.device = "awd_xyz_8_0", .mode = "PTM", .proto = "DHCP", .entry = "PTM", .word = 0x02080000},
        {.device = "probe_x_8_0", .mode = "PTM", .proto = "unknown", .entry = "PTM", .word = 0x02080000},
        {.device = "AWP_x_8_0", .mode = "PTM", .proto = "PPPoE", .entry = "PTM", .word = 0x02080000},
        // The index: -1 is read as 0, with a note; a text is 0 silently.
        {.device = "awd_x_8_-1",
         .message = "Invalid wan count. Setting to 0\n",
         .level = 7,
         .mode = "PTM",
         .proto = "DHCP",
         .entry = "PTM",
         .word = 0x02080000},
        {.device = "awp_x_1_-1",
         .message = "Invalid wan count. Setting to 0\n",
         .level = 7,
         .mode = "ATM",
         .proto = "PPPoE",
         .vpi = "0",
         .vci = "35",
         .encap = "llc",
         .entry = "ATM",
         .word = 0x03010000},
        {.device = "awp_x_1_abc",
         .mode = "ATM",
         .proto = "PPPoE",
         .vpi = "0",
         .vci = "35",
         .encap = "llc",
         .entry = "ATM",
         .word = 0x03010000},
        {.device = "awd_x_1_1",
         .mode = "ATM",
         .proto = "DHCP",
         .vpi = "1",
         .vci = "38",
         .encap = "vcmux",
         .entry = "ATM",
         .word = 0x03010000},
        // Mode token: first test that holds decides.
        {.device = "awd_x_16_0", .mode = "ETH", .proto = "DHCP", .word = 0x06100000},
        {.device = "awd_x_32_0", .mode = "ETH", .proto = "DHCP", .entry = "ETH", .word = 0x04200000},
        {.device = "awd_x_640_0", .mode = "LTE", .proto = "DHCP", .entry = "LTE", .word = 0x05400000},
        {.device = "awd_x_12_0",
         .mode = "ATM",
         .proto = "DHCP",
         .vpi = "0",
         .vci = "35",
         .encap = "llc",
         .entry = "ATM",
         .word = 0x03010000},
        {.device = "awd_x_128_0", .mode = "3G", .proto = "DHCP", .word = 0x06800000},
        // Refused.
        {.device = "awd_x_3_0", .status = -1},
        {.device = "awd_x_8", .status = -1, .message = "Invalid wan properties found in notification\n", .level = 3},
        {.device = "awd__x___8", .status = -1, .message = "Invalid wan properties found in notification\n", .level = 3},
        // An empty name is never a committed probe: nothing is split.
        {.device = ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.device);
        nextCase(0);
        hostlist::resetAccounting();
        EXPECT_EQ(probeUp(c.device), c.status);
        EXPECT_EQ(logged("Invalid wan"), c.message != nullptr);
        if (c.message != nullptr) {
            EXPECT_TRUE(logged(c.message, c.level)) << ::testing::PrintToString(logLines());
        }
        EXPECT_EQ(hostlist::liveHeads(), 0u);
        if (c.mode == nullptr) {
            expectNothingSent(0);
            continue;
        }
        const std::string user = *c.entry != '\0' ? std::string(c.entry) + "-user" : "";
        const std::string pass = *c.entry != '\0' ? std::string(c.entry) + "-pass" : "";
        const Params expected = {
            {"enable", "1"}, {"mode", c.mode},   {"vlanid", c.vlanid}, {"proto", c.proto}, {"vpi", c.vpi},
            {"vci", c.vci},  {"encap", c.encap}, {"username", user},   {"password", pass}, {"defaultroute", "1"},
        };
        ASSERT_EQ(notifications().size(), 1u);
        EXPECT_EQ(notifications().front().params, expected);
        EXPECT_TRUE(lastReply().replacedObjList);
        EXPECT_EQ(resultState(), std::to_string(c.word));
        EXPECT_EQ(storedState(), c.word);
    }
}

// The circuit sent is that of the sub-probe named by the index, counted
// as provisioning counts; a circuit that fails the check is not sent.
TEST_F(ReportTest, AtmCircuitOfTheSubProbe) {
    static const struct {
        const char *probeList;
        const char *device;
        const char *vpi, *vci, *encap;
        const char *message;  // ERROR line, or null
    } kCases[] = {
        {"pppoe:0/35/llc,dhcp:1/38/vcmux", "awd_x_1_1", "1", "38", "vcmux", nullptr},
        {"ab,pppoe:8/35/llc", "awp_x_1_0", "8", "35", "llc", "Invalid subprobelist[ab]\n"},
        {"pppoe:8/35", "awp_x_1_0", "8", "35", "llc", nullptr},  // the bridge was built LLC
        {"dhcp:100", "awd_100_1_0", "", "", "", "Invalid WAN VCC"},
        {"pppoe:0/35/llc", "awp_x_1_1", "", "", "", "Invalid WAN VCC"},
        {"pppoe:256/35/llc", "awp_x_1_0", "", "", "", "Invalid VCConfig\n"},
        {"pppoe:0/65536/llc", "awp_x_1_0", "", "", "", "Invalid VCConfig\n"},
        {"pppoe:0/3x/llc", "awp_x_1_0", "", "", "", "Invalid VCConfig\n"},
        {"pppoe:255/65535/llc", "awp_x_1_0", "255", "65535", "llc", nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.probeList << " " << c.device);
        addEntry(2, entry("ATM", "3", c.probeList));
        nextCase(0);
        ASSERT_EQ(probeUp(c.device), 0);
        EXPECT_EQ(sent("vpi"), c.vpi);
        EXPECT_EQ(sent("vci"), c.vci);
        EXPECT_EQ(sent("encap"), c.encap);
        EXPECT_EQ(sent("username"), "ATM-user");
        if (c.message != nullptr) {
            EXPECT_TRUE(logged(c.message, 3)) << ::testing::PrintToString(logLines());
        } else {
            EXPECT_TRUE(logTexts(3).empty()) << ::testing::PrintToString(logLines());
        }
        EXPECT_EQ(storedState(), 0x03010000u);
    }
}

TEST_F(ReportTest, RefusedNamesCreateNoListAndStopNothing) {
    for (const char *device : {"awd_x_8", "awd__x___8"}) {
        SCOPED_TRACE(device);
        nextCase(0);
        hostlist::resetAccounting();
        EXPECT_EQ(probeUp(device), -1);
        EXPECT_EQ(hostlist::callocCalls(), 0u);
        EXPECT_TRUE(uciTexts().empty());
    }
    // Mode bit 0: the stop runs and fails; the list made so far goes back.
    nextCase(0);
    hostlist::resetAccounting();
    EXPECT_EQ(probeUp("awd_x_3_0"), -1);
    EXPECT_EQ(stoppedModes(), 0u);
    EXPECT_EQ(hostlist::paramListsReleased(), 2u);  // the report's and the notification's
    expectNothingSent(0);
}

TEST_F(ReportTest, NotificationRecordAndOrderOfTheSteps) {
    ASSERT_EQ(probeUp("awd_x_8_0"), 0);
    ASSERT_EQ(notifications().size(), 1u);
    const hostlist::NotifyCall &call = notifications().front();
    EXPECT_EQ(call.id, AW_NOTIFY_WAN_REPORT);
    EXPECT_EQ(call.zero, 0u);
    EXPECT_EQ(call.flag, 1);
    EXPECT_TRUE(call.hasParamList);
    EXPECT_EQ(stoppedModes(), MODE_PTM);

    // Lookup, then the stop (deletes and commit), then the word is read
    // from a fresh fill, then the report.
    std::vector<std::string> road;
    for (const Event &e : events()) {
        const char *step = e.kind == Event::GetObject   ? "fill"
                           : e.kind == Event::UciCommit ? "commit"
                           : e.kind == Event::Notify    ? "report"
                                                        : nullptr;
        if (step != nullptr && (road.empty() || road.back() != step)) {
            road.push_back(step);
        }
    }
    EXPECT_EQ(road, (std::vector<std::string>{"fill", "commit", "fill", "report"}));
}

TEST_F(ReportTest, DefaultRouteGoesToTheBetterPriority) {
    static const struct {
        uint32_t word;                   // before
        const char *priority = nullptr;  // of the PTM entry; null: absent
        bool enabled = true;             // the PTM entry
        const char *defaultroute;
        uint32_t after;
    } kCases[] = {
        // Nothing provided yet; a stale route byte without any provided.
        {.word = 0, .priority = "2", .defaultroute = "1", .after = 0x02080000},
        {.word = 0x05000000, .priority = "6", .defaultroute = "1", .after = 0x06080000},
        // ETH holds it with 1; a tie keeps it; smaller takes it; nobody holds it.
        {.word = 0x01200808, .priority = "3", .defaultroute = "0", .after = 0x01280808},
        {.word = 0x01200000, .priority = "1", .defaultroute = "0", .after = 0x01280000},
        {.word = 0x03200000, .priority = "2", .defaultroute = "1", .after = 0x02280000},
        {.word = 0x00200000, .priority = "5", .defaultroute = "1", .after = 0x05280000},
        // Absent counts as 6, also in the byte written; so do 0, -3 and 9
        // (better than a stored 7); and so does no enabled entry.
        {.word = 0x01200000, .defaultroute = "0", .after = 0x01280000},
        {.word = 0x00200000, .defaultroute = "1", .after = 0x06280000},
        {.word = 0x05200000, .priority = "0", .defaultroute = "0", .after = 0x05280000},
        {.word = 0x06200000, .priority = "-3", .defaultroute = "0", .after = 0x06280000},
        {.word = 0x07200000, .priority = "9", .defaultroute = "1", .after = 0x06280000},
        {.word = 0x02200000, .priority = "1", .enabled = false, .defaultroute = "0", .after = 0x02280000},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.word << " priority " << (c.priority ? c.priority : "-"));
        EntryValues ptm = entry("PTM", c.priority ? std::optional<std::string>(c.priority) : std::nullopt, "dhcp");
        ptm.Enable = c.enabled ? "true" : "false";
        addEntry(1, ptm);
        nextCase(c.word);
        ASSERT_EQ(probeUp("awd_x_8_0"), 0);
        EXPECT_EQ(sent("defaultroute"), c.defaultroute);
        EXPECT_EQ(sent("username"), c.enabled ? "PTM-user" : "");
        EXPECT_EQ(storedState(), c.after);
    }
}

// A probe of a mode that the word read after the stop already provides (its
// sections written back by a writer that raced the teardown) is not
// reported: the stop runs, a DEBUG line, both lists released, no report, no
// word written, status 0, no result list. A mode not yet provided is
// reported whatever the others are.
TEST_F(ReportTest, ModeAlreadyProvidedIsNotReportedAgain) {
    static const struct {
        const char *device;
        uint32_t word;               // before
        const char *mode = nullptr;  // in the DEBUG line, or null: reported
        uint32_t stopped;            // the stop's modes
        uint32_t after = 0;          // when reported
    } kCases[] = {
        {.device = "awd_x_8_0", .word = 0x02080000, .mode = "PTM", .stopped = MODE_PTM},
        {.device = "awd_x_8_0", .word = 0x01290000, .mode = "PTM", .stopped = MODE_PTM},
        {.device = "awp_100_1_2", .word = 0x03010000, .mode = "ATM", .stopped = MODE_ATM},
        {.device = "awd_x_16_0", .word = 0x06100000, .mode = "ETH", .stopped = 16},
        {.device = "awd_x_16_0", .word = 0x01200000, .stopped = 16, .after = 0x01300000},
        {.device = "awd_x_32_0", .word = 0x02080000, .stopped = MODE_ETH, .after = 0x02280000},
        {.device = "awp_100_1_2", .word = 0x01fe0000, .stopped = MODE_ATM, .after = 0x01ff0000},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.device << " " << std::hex << c.word);
        nextCase(c.word);
        hostlist::resetAccounting();
        // Any write of the word would fail and fail the request.
        hostlist::failSetValue(c.mode != nullptr);
        EXPECT_EQ(probeUp(c.device), 0);
        hostlist::failSetValue(false);
        EXPECT_EQ(stoppedModes(), c.stopped);
        EXPECT_EQ(hostlist::liveHeads(), 0u);
        EXPECT_EQ(hostlist::badReleases(), 0u);
        if (c.mode == nullptr) {
            EXPECT_EQ(notifications().size(), 1u);
            EXPECT_EQ(storedState(), c.after);
            EXPECT_FALSE(logged("already provided"));
            continue;
        }
        EXPECT_TRUE(logged(std::string(c.mode) + " is already provided; nothing is reported\n", 7))
            << ::testing::PrintToString(logLines());
        EXPECT_EQ(hostlist::paramListsReleased(), 2u);  // the report's and the notification's
        EXPECT_FALSE(logged("Could not write"));
        expectNothingSent(c.word);
    }
}

// After the stop the word must be read and written back; when it cannot
// be, the report says so and fails, and nothing reaches the host.
TEST_F(ReportTest, UnusableStateWordFailsTheReport) {
    static const struct {
        const char *state;  // null: absent
        bool failWrite;
        const char *message;
    } kCases[] = {
        {nullptr, false, "Could not read AutoWANState"},
        {"-1", false, "Could not read AutoWANState"},
        {"99999999999", false, "Could not read AutoWANState"},
        {"0", true, "Could not write AutoWANState"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.state ? c.state : "absent");
        nextCase(0);
        if (c.state == nullptr) {
            eraseAutoWan("AutoWANState");
        } else {
            setAutoWan("AutoWANState", c.state);
        }
        hostlist::failSetValue(c.failWrite);
        EXPECT_EQ(probeUp("awd_x_8_0"), -1);
        hostlist::failSetValue(false);
        EXPECT_TRUE(logged(c.message, 3)) << ::testing::PrintToString(logLines());
        EXPECT_EQ(stoppedModes(), MODE_PTM) << "the probes go first";
        EXPECT_TRUE(notifications().empty());
        EXPECT_FALSE(lastReply().replacedObjList);
        EXPECT_EQ(storedValue(0, "AutoWANState"), c.state ? std::optional<std::string>(c.state) : std::nullopt);
        EXPECT_EQ(hostlist::liveHeads(), 0u);
    }
}

// The password travels to the host in clear and shows in no output: not in
// the log (either target), not in the printed parameter list.
TEST_F(ReportTest, PasswordShowsInNoOutput) {
    static const struct {
        const char *password;
        const char *sent;
    } kCases[] = {
        {"s3cret-Pa55", "s3cret-Pa55"},
        {"0123456789abcdefghijklmnopqrstu", "0123456789abcdefghijklmnopqrstu"},  // 31
        {"0123456789abcdefghijklmnopqrstuv", ""},                                // 32: too long
    };
    setLogSetting(73);  // DEBUG, system log and console
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.password);
        EntryValues ptm = entry("PTM", "2", "dhcp");
        ptm.Password = c.password;
        addEntry(1, ptm);

        nextCase(0);
        hostlist::setPrintSink({});
        const std::string out = stdoutOf([&] { EXPECT_EQ(probeUp("awd_x_8_0"), 0); });
        EXPECT_EQ(sent("password"), c.sent);
        EXPECT_NE(out.find("username=PTM-user\n"), std::string::npos) << "the list was printed";
        EXPECT_EQ(out.find(c.password), std::string::npos) << out;
        for (const LogLine &line : logLines()) {
            EXPECT_EQ(line.text.find(c.password), std::string::npos) << line.text;
        }
        hostlist::setPrintSink([this](const std::string &line) { printed_.push_back(line); });

        nextCase(0);
        printed_.clear();
        (void)stdoutOf([&] { EXPECT_EQ(probeUp("awd_x_8_0"), 0); });
        EXPECT_EQ(printed_.size(), 10u);
        for (const std::string &line : printed_) {
            EXPECT_EQ(line.find(c.password), std::string::npos) << line;
        }
    }
}

TEST_F(ReportTest, ResultReplacesAListAlreadyInTheRecord) {
    hostlist::Request r;
    r.opFlags = SL_OP_NOTIFY;
    r.notifyId = AW_NOTIFY_CONN_UP;
    commitDevice("awd_x_8_0");
    r.paramList = hostlist::newParamList();
    hostlist::addParam(r.paramList, "connname", "awd_8_0");
    hostlist::addParam(r.paramList, "device", "awd_x_8_0");
    r.objList = hostlist::newObjList();
    ASSERT_EQ(hostlist::addValue(r.objList, hostlist::kAutoWanObject, 0, hostlist::kAutoWanState, "77"), 0);
    EXPECT_EQ(send(r), 0);
    EXPECT_TRUE(lastReply().replacedObjList);
    EXPECT_EQ(storedState(), 34078720u);
    EXPECT_EQ(hostlist::badReleases(), 0u);
    EXPECT_EQ(hostlist::liveHeads(), 0u);
}

TEST_F(ReportTest, AllocationFailures) {
    static const struct {
        size_t failAt;
        int32_t status;
        const char *messages[2];
        bool stopped;
    } kCases[] = {
        {1,
         -1,
         {" malloc failed\n",
          "Could not create paramlist 'pxNotifyAddParam' with HELP_CREATE_PARAM for notification\n"},
         false},
        // The lookup could not look: nothing is torn down or reported.
        {2,
         -1,
         {"Failed to allocate memory for AutoWANObjList using HELP_CREATE_OBJ\n",
          "Could not look up the WAN parameters; no WAN report is sent\n"},
         false},
        {3, -1, {"Failed to create ObjList for 'pxAutoWANObjList'\n", nullptr}, true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.failAt);
        nextCase(0);
        failCallocAt(c.failAt);
        EXPECT_EQ(probeUp("awd_x_8_0"), c.status);
        for (const char *message : c.messages) {
            if (message != nullptr) {
                EXPECT_TRUE(logged(message)) << ::testing::PrintToString(logLines());
            }
        }
        EXPECT_EQ(stoppedModes() != 0, c.stopped);
        if (c.status == 0) {
            EXPECT_EQ(sent("username"), "");
            EXPECT_EQ(storedState(), 0x06080000u);
        } else {
            expectNothingSent(0);
        }
        EXPECT_EQ(hostlist::liveHeads(), 0u);
        EXPECT_EQ(hostlist::badReleases(), 0u);
    }
}

// Every allocation of a report, made to fail in turn: nothing leaks or is
// released twice, and a failure never passes for success.
TEST_F(ReportTest, EveryAllocationFailurePointIsClean) {
    for (const char *device : {"awd_x_8_0", "awp_100_1_2"}) {
        nextCase(0);
        hostlist::resetAccounting();
        ASSERT_EQ(probeUp(device), 0);
        const size_t allocations = hostlist::callocCalls();
        EXPECT_EQ(allocations, 3u) << device;
        for (size_t n = 1; n <= allocations + 1; ++n) {
            SCOPED_TRACE(::testing::Message() << device << ": allocation " << n);
            nextCase(0);
            hostlist::resetAccounting();
            failCallocAt(n);
            const int32_t status = probeUp(device);
            failCallocAt(0);
            EXPECT_EQ(hostlist::liveHeads(), 0u);
            EXPECT_EQ(hostlist::badReleases(), 0u);
            EXPECT_TRUE(hostlist::faults().empty()) << ::testing::PrintToString(hostlist::faults());
            EXPECT_EQ(notifications().size(), status == 0 ? 1u : 0u);
            EXPECT_EQ(lastReply().replacedObjList, status == 0);
            if (n > allocations) {
                EXPECT_EQ(status, 0);
            }
        }
    }
}

// A parameter the host does not append: the report stops there.
TEST_F(ReportTest, ParameterNotAppendedSendsNothing) {
    hostlist::failParamAdd(true);
    EXPECT_EQ(probeUp("awd_x_8_0"), -1);
    hostlist::failParamAdd(false);
    EXPECT_TRUE(logged("'pxNotifyAddParam'", 3));
    EXPECT_EQ(stoppedModes(), 0u);
    expectNothingSent(0);
}

// The report goes on only for a device that the committed network file
// names in an "option name" line, that line alone between blanks. Anything else (a probe already removed, a
// name never written, a name with a byte that would let the pattern mean
// another text) is noted at DEBUG and changes nothing: no list, no lookup,
// no stop, no report, no word, the request's list left alone.
TEST_F(ReportTest, OnlyACommittedProbeIsReported) {
    const std::string longLine = std::string(1500, ' ') + "option name 'awd_x_8_0'" + std::string(1500, '\t') + "\r\n";
    static const struct {
        const char *what;
        const char *file;  // appended to the gateway file; null: no file
        const char *device;
        bool reported;
    } kCases[] = {
        {"nothing committed", "", "awd_x_8_0", false},
        {"no file", nullptr, "awd_x_8_0", false},
        {"an empty name", "\toption name ''\n", "", false},
        {"committed", "config device\n\toption name 'awd_x_8_0'\n", "awd_x_8_0", true},
        {"case of the file", "# OPTION NAME 'AWD_X_8_0'\nconfig device\n\toption name 'Awd_X_8_0'\n", "awd_x_8_0",
         true},
        {"case of the device", "\toption name 'awd_x_8_0'\n", "AWD_x_8_0", true},
        {"blanks around the line", " \t option name 'awd_x_8_0' \t\r\n", "awd_x_8_0", true},
        {"a comment", "# option name 'awd_x_8_0'\n", "awd_x_8_0", false},
        {"a comment without its space", "#option name 'awd_x_8_0'\n", "awd_x_8_0", false},
        {"followed by a comment", "\toption name 'awd_x_8_0' # kept\n", "awd_x_8_0", false},
        {"inside another option's value", "\toption ifname 'x option name 'awd_x_8_0''\n", "awd_x_8_0", false},
        {"a list, not an option", "\tlist name 'awd_x_8_0'\n", "awd_x_8_0", false},
        {"a longer name", "\toption name 'awd_x_8_00'\n", "awd_x_8_0", false},
        {"another probe", "\toption name 'awd_x_8_1'\n", "awd_x_8_0", false},
        {"an ifname, not a name", "\toption ifname 'awd_x_8_0'\n", "awd_x_8_0", false},
        {"a quote in the device", "\toption name 'awd_x_8_0''\n", "awd_x_8_0'", false},
        {"a quote that closes early", "\toption name 'awd_x_8_0' x'\n", "awd_x_8_0' x", false},
        {"a backslash", "\toption name 'awd_x_8_0\\'\n", "awd_x_8_0\\", false},
        {"a space", "\toption name 'awd_x_8_0 '\n", "awd_x_8_0 ", false},
        {"a tab", "\toption name 'awd_x_8_0\t'\n", "awd_x_8_0\t", false},
        {"an escape", "\toption name 'awd_x_8_0\x1b'\n", "awd_x_8_0\x1b", false},
        {"a byte above 0x7f", "\toption name 'awd_x_8_0\xc3\xa9'\n", "awd_x_8_0\xc3\xa9", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.file == nullptr) {
            removeFile(kNetworkPath);
        } else {
            writeFile(kNetworkPath, initialConfigText() + c.file);
        }
        nextCase(0x01200000);
        hostlist::resetAccounting();
        EXPECT_EQ(notify(AW_NOTIFY_CONN_UP, {{"connname", "awd_8_0"}, {"device", c.device}}), 0);
        if (c.reported) {
            ASSERT_EQ(notifications().size(), 1u);
            EXPECT_EQ(stoppedModes(), MODE_PTM);
            EXPECT_EQ(storedState(), 0x01280000u);
            continue;
        }
        EXPECT_TRUE(logged("is not a committed probe; nothing is reported\n", 7))
            << ::testing::PrintToString(logLines());
        EXPECT_EQ(logLines().size(), 1u) << ::testing::PrintToString(logLines());
        EXPECT_EQ(hostlist::callocCalls(), 0u);
        EXPECT_TRUE(eventsOf(Event::GetObject).empty()) << "looked up";
        EXPECT_TRUE(uciTexts().empty());
        EXPECT_TRUE(commands().empty());
        expectNothingSent(0x01200000);
    }
    // Found in a line of any length, blanks and all.
    writeFile(kNetworkPath, initialConfigText() + longLine);
    nextCase(0);
    EXPECT_EQ(notify(AW_NOTIFY_CONN_UP, {{"connname", "awd_8_0"}, {"device", "awd_x_8_0"}}), 0);
    EXPECT_EQ(notifications().size(), 1u);

    // A list already in the record stays there.
    writeFile(kNetworkPath, initialConfigText());
    nextCase(0);
    hostlist::resetAccounting();
    hostlist::Request r;
    r.opFlags = SL_OP_NOTIFY;
    r.notifyId = AW_NOTIFY_CONN_UP_ALT;
    r.paramList = hostlist::newParamList();
    hostlist::addParam(r.paramList, "connname", "awp_8_1");
    hostlist::addParam(r.paramList, "device", "awp_x_8_1");
    r.objList = hostlist::newObjList();
    ASSERT_EQ(hostlist::addValue(r.objList, hostlist::kAutoWanObject, 0, hostlist::kAutoWanState, "77"), 0);
    EXPECT_EQ(send(r), 0);
    EXPECT_FALSE(lastReply().replacedObjList);
    EXPECT_EQ(hostlist::badReleases(), 0u);
    EXPECT_TRUE(notifications().empty());
}

// What the host is told of the circuit's encapsulation is one of two
// words (or nothing), whatever the sub-probe's text holds.
TEST_F(ReportTest, EncapIsVcmuxOrLlc) {
    static const struct {
        const char *probeList;
        const char *encap;
    } kCases[] = {
        {"pppoe:0/35/llc", "llc"},
        {"pppoe:0/35/vcmux", "vcmux"},
        {"pppoe:0/35/VC-MUX", "vcmux"},
        {"pppoe:0/35/MuxVc", "vcmux"},
        {"pppoe:0/35/vc", "llc"},
        {"pppoe:0/35/mux", "llc"},
        {"pppoe:0/35/LLC", "llc"},
        {"pppoe:0/35/llc`reboot`$(id)", "llc"},
        {"pppoe:0/35/vcmux;reboot", "vcmux"},
        {"pppoe:0/35", "llc"},  // the VCI stands in as the encapsulation
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.probeList);
        addEntry(2, entry("ATM", "3", c.probeList));
        nextCase(0);
        ASSERT_EQ(probeUp("awp_x_1_0"), 0);
        EXPECT_EQ(sent("encap"), c.encap);
        EXPECT_EQ(sent("vci"), "35");
    }
    // No circuit, no encapsulation.
    nextCase(0);
    ASSERT_EQ(probeUp("awd_x_8_0"), 0);
    EXPECT_EQ(sent("encap"), "");
}

// A user name or password with a control character goes to the host empty;
// the ERROR line names the parameter, never the value.
TEST_F(ReportTest, CredentialWithAControlCharacterIsSentEmpty) {
    static const struct {
        const char *username, *password;
        const char *sentUser, *sentPass;
        const char *message = nullptr;  // null: none
    } kCases[] = {
        {.username = "user",
         .password = "pa\tss",
         .sentUser = "user",
         .sentPass = "",
         .message = "Password holds a control character; it is reported empty\n"},
        {.username = "us\ner",
         .password = "pass",
         .sentUser = "",
         .sentPass = "pass",
         .message = "Username holds a control character; it is reported empty\n"},
        {.username = "u\x1b[2J",
         .password = "p\x7f",
         .sentUser = "",
         .sentPass = "",
         .message = "Username holds a control character; it is reported empty\n"},
        {.username = "us\xc3\xa9r", .password = "p ~ss", .sentUser = "us\xc3\xa9r", .sentPass = "p ~ss"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.sentUser);
        EntryValues ptm = entry("PTM", "2", "dhcp");
        ptm.Username = c.username;
        ptm.Password = c.password;
        addEntry(1, ptm);
        nextCase(0);
        ASSERT_EQ(probeUp("awd_x_8_0"), 0);
        EXPECT_EQ(sent("username"), c.sentUser);
        EXPECT_EQ(sent("password"), c.sentPass);
        if (c.message != nullptr) {
            EXPECT_TRUE(logged(c.message, 3)) << ::testing::PrintToString(logLines());
        } else {
            EXPECT_TRUE(logTexts(3).empty()) << ::testing::PrintToString(logLines());
        }
        for (const LogLine &line : logLines()) {
            EXPECT_EQ(line.text.find(c.username), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find(c.password), std::string::npos) << line.text;
        }
        EXPECT_EQ(storedState(), 0x02080000u);
    }
    EntryValues both = entry("PTM", "2", "dhcp");
    both.Username = "a\rb";
    both.Password = "c\rd";
    addEntry(1, both);
    nextCase(0);
    ASSERT_EQ(probeUp("awd_x_8_0"), 0);
    EXPECT_EQ(logTexts(3).size(), 2u);
    EXPECT_TRUE(logged("Username holds", 3));
    EXPECT_TRUE(logged("Password holds", 3));
}

// The lookup that cannot allocate its list fails the report before the
// stop: an ERROR line, status -1, the parameter list released once, and
// nothing torn down, written or sent.
TEST_F(ReportTest, LookupWithoutMemoryTearsNothingDown) {
    for (const char *device : {"awd_x_8_0", "awp_100_1_2", "awd_x_32_0"}) {
        SCOPED_TRACE(device);
        nextCase(0x01200000);
        hostlist::resetAccounting();
        failCallocAt(2);  // the report's parameter list, then the lookup's object list
        EXPECT_EQ(probeUp(device), -1);
        failCallocAt(0);
        EXPECT_TRUE(logged("Failed to allocate memory for AutoWANObjList using HELP_CREATE_OBJ\n", 2));
        EXPECT_TRUE(logged("Could not look up the WAN parameters; no WAN report is sent\n", 3));
        EXPECT_EQ(hostlist::paramListsReleased(), 2u);  // the report's and the notification's
        EXPECT_EQ(hostlist::liveHeads(), 0u);
        EXPECT_EQ(hostlist::badReleases(), 0u);
        EXPECT_TRUE(uciTexts().empty());
        EXPECT_TRUE(commands().empty());
        expectNothingSent(0x01200000);
    }
}

}  // namespace
}  // namespace aw::test

// The frame of every request: dispatch by operation flags, the log-setting
// refresh, and the one logging rule with its two targets.
#include <gtest/gtest.h>

#include <string>

#include "autowan/autowan.h"
#include "sl/log.h"
#include "support/full_match.h"
#include "support/gateway_fixture.h"

namespace aw::test {
namespace {

class FrameTest : public GatewayTest {};

// Which handler a request reached, seen from what it did to the platform.
enum class Reached { Nothing, Init, Timer, NotifyOnly };

TEST_F(FrameTest, DispatchTakesTheFirstFlagInItsOrder) {
    static const struct {
        uint32_t opFlags;
        int32_t status;
        Reached reached;
    } kCases[] = {
        {0, -10, Reached::Nothing},        {32, -10, Reached::Nothing},  // no flag of the library's
        {1u << 20, -10, Reached::Nothing}, {SL_OP_INIT, 0, Reached::Init}, {6, 0, Reached::Init},  // init before modify
        {4100, 0, Reached::Init},                                                                  // init before timer
        {9, 0, Reached::Nothing},                                                                  // 8 before 1
        {17, 0, Reached::Nothing},                                                                 // 1 before notify
        {24, 0, Reached::Nothing},                                                                 // 8 before notify
        {10, 0, Reached::Nothing},                                                                 // 8 before modify
        {4112, 0, Reached::NotifyOnly},  // notify before timer
        {SL_OP_TIMER, 0, Reached::Timer},
    };
    setEthOperstate("up");
    addEntry(1, {.Enable = "true", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp:100"});
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.opFlags);
        setState(0);
        clearEvents();
        // Whatever ran, the status must be written: start from a value no
        // handler writes.
        hostlist::Request r;
        r.opFlags = c.opFlags;
        EXPECT_EQ(send(r), c.status);
        const bool scanned = !eventsOf(Event::FileOpen).empty();
        const size_t deletes = uciDeletes().size();
        switch (c.reached) {
        case Reached::Nothing:
            EXPECT_TRUE(events().empty()) << ::testing::PrintToString(events());
            break;
        case Reached::Init:
            EXPECT_TRUE(scanned);
            EXPECT_EQ(deletes, 0u);
            EXPECT_EQ(storedState(), 8224u);
            break;
        case Reached::Timer:
            EXPECT_FALSE(scanned);
            EXPECT_EQ(deletes, 800u);
            break;
        case Reached::NotifyOnly:
            // Notification id 0 is none of the library's: nothing happens,
            // and the timer flag is not looked at.
            EXPECT_FALSE(scanned);
            EXPECT_EQ(deletes, 0u);
            EXPECT_TRUE(uciTexts().empty());
            break;
        }
        // Undo what an init provisioned, for the next case.
        (void)autoWAN_stopAutoDetectOn(MODE_ALL);
    }
}

TEST_F(FrameTest, EveryRequestStoresTheCallTable) {
    pxSlToCall = nullptr;
    request(0);
    EXPECT_EQ(pxSlToCall, host().table());
}

TEST_F(FrameTest, LogSettingRefresh) {
    static const struct {
        uint32_t setting;
        uint16_t level, type;
        size_t queries;
    } kCases[] = {
        {0, 5, 1, 1},                    // no setting: the earlier values stay
        {73, 7, 3, 3},                   // DEBUG, both targets
        {31, 3, 1, 3}, {100, 10, 0, 3},  // no target at all
        {20, 2, 0, 3}, {65535, 6553, 5, 3},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.setting);
        unlibautowanLogLevel = 5;
        unlibautowanLogType = 1;
        host().clearRecords();
        setLogSetting(c.setting);
        request(0, 0x1234);
        EXPECT_EQ(unlibautowanLogLevel, c.level);
        EXPECT_EQ(unlibautowanLogType, c.type);
        // Asked once, then once for each setting, always with the request's
        // key.
        EXPECT_EQ(host().logSettingKeys(), std::vector<uint16_t>(c.queries, 0x1234));
    }
    // A zero setting after a non-zero one keeps what the last one set.
    setLogSetting(73);
    request(0);
    setLogSetting(0);
    request(0);
    EXPECT_EQ(unlibautowanLogLevel, 7);
    EXPECT_EQ(unlibautowanLogType, 3);
}

TEST_F(FrameTest, ThresholdAndTargets) {
    static const struct {
        uint16_t level, type;
        bool critical, error, debug;  // reaches the targets at all
    } kCases[] = {
        {5, 1, true, true, false},                                                               // the initial settings
        {7, 3, true, true, true},     {2, 3, true, false, false},  {7, 0, false, false, false},  // no target: silence
        {10, 0, false, false, false}, {1, 3, false, false, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.level << "/" << c.type);
        unlibautowanLogLevel = c.level;
        unlibautowanLogType = c.type;
        clearEvents();
        const std::string out = stdoutOf([] {
            AW_LOG(kLogCritical, "opC", "critical %d\n", 1);
            AW_LOG(kLogError, "opE", "error %s\n", "two");
            AW_LOG(kLogDebug, "opD", "debug\n");
        });
        const bool syslog = (c.type & 1) != 0, console = (c.type & 2) != 0;
        EXPECT_EQ(logged("{opC, ", kLogCritical), c.critical && syslog);
        EXPECT_EQ(logged("{opE, ", kLogError), c.error && syslog);
        EXPECT_EQ(logged("{opD, ", kLogDebug), c.debug && syslog);
        EXPECT_EQ(out.find("[CRITICAL] ") != std::string::npos, c.critical && console);
        EXPECT_EQ(out.find("[ERROR] ") != std::string::npos, c.error && console);
        EXPECT_EQ(out.find("[DEBUG] ") != std::string::npos, c.debug && console);
    }
}

TEST_F(FrameTest, MessageHeadAndConsoleLine) {
    unlibautowanLogLevel = 7;
    unlibautowanLogType = 3;
    const std::string out = stdoutOf([] { AW_LOG(kLogError, "autoWAN_test", "Could not open %s\n", "/x"); });
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_EQ(logLines()[0].priority, 3);
    EXPECT_TRUE(fullMatch(logLines()[0].text, "libautowan\\{autoWAN_test, [0-9]+\\}:Could not open /x\n"))
        << logLines()[0].text;
    // Colour, time stamp, word, the message, and the reset after its line
    // feed.
    EXPECT_TRUE(fullMatch(out, "\x1b\\[38;5;214m<[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}> \\[ERROR\\] "
                               "libautowan\\{autoWAN_test, [0-9]+\\}:Could not open /x\n\x1b\\[0m"))
        << ::testing::PrintToString(out);

    const std::string critical = stdoutOf([] { AW_LOG(kLogCritical, "op", " malloc failed\n"); });
    EXPECT_EQ(critical.rfind("\x1b[31m<", 0), 0u) << ::testing::PrintToString(critical);
    const std::string debug = stdoutOf([] { AW_LOG(kLogDebug, "op", "x\n"); });
    EXPECT_EQ(debug.rfind("\x1b[0m<", 0), 0u) << ::testing::PrintToString(debug);
}

TEST_F(FrameTest, DataIsNeverAFormat) {
    // A value full of conversions is printed as it stands.
    unlibautowanLogLevel = 7;
    unlibautowanLogType = 3;
    const char *hostile = "%s%n%x%p";
    const std::string out = stdoutOf([&] { AW_LOG(kLogError, "op", "Invalid subprobelist[%s]\n", hostile); });
    EXPECT_TRUE(logged("Invalid subprobelist[%s%n%x%p]\n", kLogError));
    EXPECT_NE(out.find("[%s%n%x%p]"), std::string::npos);
}

}  // namespace
}  // namespace aw::test

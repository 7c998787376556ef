// The platform stand-ins themselves: what the tests and the simulator take
// for granted about the host's lists, the polling daemon, the system API and
// the file seam.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "autowan/platform.h"
#include "hostlist.h"
#include "polld.h"
#include "scapi_stub.h"
#include "sysroot.h"

namespace {

namespace fs = std::filesystem;

// The lists, counters, injected faults and the polling daemon are state of the whole process, so
// it is reset both before and after each test.
class HostListTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostlist::resetAccounting();
        hostlist::resetFaultInjection();
        hostlist::resetPolld();
    }
    void TearDown() override {
        // Lists left over by a test that stopped early are released before the counters are reset,
        // so that these releases are not counted for the next test.
        hostlist::releaseLive();
        hostlist::resetAccounting();
        hostlist::resetFaultInjection();
        hostlist::resetPolld();
        // A sink may hold references to local variables of the test that set it, as the one below
        // does, and must not outlive that test.
        hostlist::setPrintSink({});
    }
};

// The whole name is compared without regard to case, so "PassWord" is masked and "passwords" is
// not. The mask is eight stars for values of 11 and 12 characters alike, so it gives no hint of
// their length.
TEST_F(HostListTest, PrintedListMasksThePassword) {
    AwParamNode *list = hostlist::newParamList();
    hostlist::addParam(list, "username", "alice");
    hostlist::addParam(list, "password", "s3cret-Pa55");
    hostlist::addParam(list, "PassWord", "other-s3cret");
    hostlist::addParam(list, "passwords", "not-a-secret");
    std::string printed;
    hostlist::setPrintSink([&](const std::string &line) { printed += line; });
    help_printParamList(list);
    EXPECT_EQ(printed, "username=alice\npassword=********\nPassWord=********\npasswords=not-a-secret\n");
    // The list itself keeps the values for the host.
    EXPECT_EQ(hostlist::paramsOf(list)[1].second, "s3cret-Pa55");
    EXPECT_EQ(help_delParam(list, 4), 0);
    EXPECT_EQ(hostlist::liveHeads(), 0u);
}

// A refused release must change nothing but the count of bad ones: both lists are still live
// afterwards and can be released properly. The release counters for each kind count only the
// successful ones.
TEST_F(HostListTest, ReleasesAreCountedAndBadOnesFreeNothing) {
    AwObjList *objects = hostlist::newObjList();
    AwParamNode *params = hostlist::newParamList();
    EXPECT_EQ(hostlist::liveHeads(), 2u);
    // The wrong kind of release, then a release of something unknown.
    EXPECT_NE(help_delParam(reinterpret_cast<AwParamNode *>(objects), 4), 0);
    AwObjList stranger{};
    EXPECT_NE(help_delObj(&stranger, 4, 3), 0);
    EXPECT_EQ(hostlist::badReleases(), 2u);
    EXPECT_EQ(hostlist::liveHeads(), 2u);
    EXPECT_EQ(help_delObj(objects, 4, 3), 0);
    EXPECT_EQ(help_delParam(params, 4), 0);
    // Twice is once too many.
    EXPECT_NE(help_delObj(objects, 4, 3), 0);
    EXPECT_EQ(hostlist::badReleases(), 3u);
    EXPECT_EQ(hostlist::liveHeads(), 0u);
    EXPECT_EQ(hostlist::objListsReleased(), 1u);
    EXPECT_EQ(hostlist::paramListsReleased(), 1u);
}

// Calls are counted from 1 and the failing one counts as well, so the total is 3 although only two
// blocks were handed out. The fault is used up once it has struck.
TEST_F(HostListTest, CallocFailsOnceAtTheChosenCall) {
    hostlist::failCallocAt(2);
    void *first = help_calloc(1, sizeof(AwObjList), "f", 1);
    void *second = help_calloc(1, sizeof(AwObjList), "f", 2);
    void *third = help_calloc(1, sizeof(AwObjList), "f", 3);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(hostlist::callocCalls(), 3u);
    hostlist::releaseLive();
}

// The three numbers are object, instance and parameter, and all of them have to match. A value
// stored for instance 2 is not found under instance 1.
TEST_F(HostListTest, ValuesStayInTheirObjects) {
    AwObjList *list = hostlist::newObjList();
    ASSERT_EQ(hostlist::addValue(list, 1, 0, 5, "8224"), 0);
    ASSERT_EQ(hostlist::addValue(list, 6, 2, 8, "eth1"), 0);
    char value[1024];
    // Fills the buffer with non-zero bytes, so a value copied without its terminator would fail
    // the string comparison.
    std::memset(value, 'x', sizeof value);
    EXPECT_EQ(help_getValue(list, 1, 0, 5, value), 0);
    EXPECT_STREQ(value, "8224");
    EXPECT_EQ(help_getValue(list, 6, 1, 8, value), -1);  // another instance
    EXPECT_EQ(help_setValue(list, 1, 0, 5, "2056"), 0);
    EXPECT_EQ(help_getValue(list, 1, 0, 5, value), 0);
    EXPECT_STREQ(value, "2056");
    // Outside the schema nothing is stored.
    EXPECT_NE(hostlist::addValue(list, 1, 0, 99, "x"), 0);
    EXPECT_EQ(help_delObj(list, 4, 3), 0);
}

// One timer message as the plug-in builds it.
int32_t sendTimer(uint32_t action) {
    // Sends one message and releases both of its lists whatever the answer was. The test below
    // counts on that when it expects no live lists at the end, the refused message included.
    PolldTimerMsg msg{};
    msg.unOperation = SL_OP_TIMER;
    msg.unObjOption = 4;
    msg.unFixed16 = 16;
    msg.unFixed1 = 1;
    msg.pxTimerList = help_createTimerList();
    msg.pxObjList = hostlist::newObjList();
    (void)help_addObjList(msg.pxObjList, "Device.X_MERQEN_COM_AutoWan.", 0, 0, 0, 0);
    TimerEntry entry{};
    entry.unAction = action;
    entry.unTimeout = 120;
    (void)help_addTimerList(msg.pxTimerList, &entry);
    // The timer list is passed twice, inside the message and as an argument. The daemon records
    // whether the two are the same list, which is checked later as sameTimerList.
    const int32_t result = cal_sendMsgToPolld(&msg, msg.pxTimerList);
    help_delTimerList(&msg.pxTimerList);
    help_delMsg(&msg, 1);
    return result;
}

// Time passes only through polldAdvance, which returns true when the timer expires within the
// step. 119 seconds of 120 are not enough and one more is. After that the timer is gone, since it
// fires once.
TEST_F(HostListTest, PolldArmsCancelsAndExpiresOnItsClock) {
    EXPECT_EQ(sendTimer(AW_TIMER_ARM), 0);
    EXPECT_EQ(hostlist::armedTimeout(), 120u);
    EXPECT_FALSE(hostlist::polldAdvance(119));
    EXPECT_TRUE(hostlist::polldAdvance(1));
    EXPECT_FALSE(hostlist::armedTimeout().has_value());
    // A re-arm starts the window anew; a cancel disarms.
    EXPECT_EQ(sendTimer(AW_TIMER_ARM), 0);
    // 100 seconds before the re-arm and 100 after it add up to 200, more than the 120 of the
    // timer. Without a fresh window the second step would expire it.
    EXPECT_FALSE(hostlist::polldAdvance(100));
    EXPECT_EQ(sendTimer(AW_TIMER_ARM), 0);
    EXPECT_FALSE(hostlist::polldAdvance(100));
    EXPECT_EQ(sendTimer(AW_TIMER_CANCEL), 0);
    EXPECT_FALSE(hostlist::polldAdvance(1000));
    // A refusing daemon records the message and leaves the timer alone.
    hostlist::polldRefuse(true);
    EXPECT_EQ(sendTimer(AW_TIMER_ARM), -1);
    EXPECT_FALSE(hostlist::armedTimeout().has_value());
    // Three arms, one cancel and the refused arm make five messages, so index 3 is the cancel.
    ASSERT_EQ(hostlist::polldMessages().size(), 5u);
    EXPECT_EQ(hostlist::polldMessages()[3].timers.at(0).unAction, AW_TIMER_CANCEL);
    EXPECT_TRUE(hostlist::polldMessages()[0].sameTimerList);
    EXPECT_EQ(hostlist::liveHeads(), 0u);
    EXPECT_EQ(hostlist::liveTimerLists(), 0u);
    EXPECT_TRUE(hostlist::faults().empty()) << ::testing::PrintToString(hostlist::faults());
}

// Interface states outlive a test unless they are reset here.
class ScapiTest : public ::testing::Test {
protected:
    void TearDown() override { scapi_reset(); }
};

// The return value says that the line was run, and status says how it ended, so a command that
// exits with 3 still returns 0. Reading the file straight afterwards works only because the call
// waits for the command to finish.
TEST_F(ScapiTest, SpawnRunsTheLineWithTheShellAndWaits) {
    const fs::path out = fs::temp_directory_path() / ("scapi-" + std::to_string(::getpid()));
    const std::string line = "echo one two > '" + out.string() + "'; exit 3";
    int32_t status = -1;
    EXPECT_EQ(scapi_spawn(line.c_str(), 1, &status), 0);
    EXPECT_EQ(status, 3);
    std::ifstream in(out);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "one two");
    fs::remove(out);
    // The shell sends the signal to itself. Death by a signal is reported the way shells do it, as
    // 128 plus the signal number: 143 for SIGTERM.
    EXPECT_EQ(scapi_spawn("kill -TERM $$", 1, &status), 0);
    EXPECT_EQ(status, 128 + 15);
}

// An address has to depend on the device name alone, so that asking twice gives the same one, and
// the six names, the empty one among them, must not collide.
TEST_F(ScapiTest, AddressesAreStablePerDeviceAndLocallyAdministered) {
    std::set<std::string> seen;
    const char *kDevices[] = {"awd_100_32_0", "awp_x_32_1", "awd_x_1_0", "awp_x_1_0", "a", ""};
    for (const char *device : kDevices) {
        SCOPED_TRACE(device);
        char mac[32] = {};
        char again[32] = {};
        ASSERT_EQ(scapi_getNextMacaddr(device, 1, mac), 0);
        ASSERT_EQ(scapi_getNextMacaddr(device, 1, again), 0);
        EXPECT_STREQ(mac, again);
        // Six pairs of hex digits and five separators make 17 characters.
        ASSERT_EQ(std::strlen(mac), 17u);
        unsigned first = 0;
        ASSERT_EQ(std::sscanf(mac, "%2x:", &first), 1);
        // In the first byte, bit 0x02 marks a locally administered address and bit 0x01 a
        // multicast one, so the first has to be set and the second clear.
        EXPECT_EQ(first & 0x02u, 0x02u) << "locally administered";
        EXPECT_EQ(first & 0x01u, 0u) << "unicast";
        seen.insert(mac);
    }
    EXPECT_EQ(seen.size(), std::size(kDevices));
}

// -1 stands for an interface whose state was never set, and a reset brings it back.
TEST_F(ScapiTest, InterfaceStatesAreRemembered) {
    EXPECT_EQ(scapi_interfaceState("nas100"), -1);
    EXPECT_EQ(scapi_setIfcUpdown("nas100", 1), 0);
    EXPECT_EQ(scapi_interfaceState("nas100"), 1);
    scapi_reset();
    EXPECT_EQ(scapi_interfaceState("nas100"), -1);
}

// The redirection works on plain fopen calls, so the code under test needs no special open
// function. Only a known set of paths is moved: the file "other" lies under the root by its full
// name and is opened just as given.
TEST(SysrootTest, OnlyTheFixedPathsMoveIntoTheRoot) {
    const fs::path root = fs::temp_directory_path() / ("sysroot-" + std::to_string(::getpid()));
    fs::create_directories(root / "tmp");
    std::ofstream(root / "tmp" / "dsl_tc") << "ATM\n";
    const fs::path other = root / "other";
    std::ofstream(other) << "x";
    sysroot_setRoot(root.c_str());
    char line[32] = {};
    FILE *f = std::fopen("/tmp/dsl_tc", "r");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(line, "ATM\n");
    // A fixed path missing under the root is missing, whatever the machine has.
    EXPECT_EQ(std::fopen("/etc/config/network", "r"), nullptr);
    // Every other path is the machine's own.
    f = std::fopen(other.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    sysroot_reset();
    fs::remove_all(root);
}

// With kernel links on, paths under /sys are opened as asked while the other fixed paths still go
// to the root. The hook notes both names of each open, so the mapping can be checked although
// nothing exists under this root.
TEST(SysrootTest, KernelLinksLeaveTheSysfsPathsToTheKernel) {
    std::vector<std::pair<std::string, std::string>> opened;  // asked for, opened
    sysroot_setOpenHook(
        [](void *ctx, const char *path, const char *mapped, int) {
        static_cast<std::vector<std::pair<std::string, std::string>> *>(ctx)->emplace_back(path, mapped);
        },
        &opened);
    sysroot_setRoot("/nonexistent-root");
    sysroot_setKernelLinks(1);
    for (const char *path : {"/sys/class/net/eth1/operstate", "/tmp/dsl_status"}) {
        // Whether the machine has an eth1 is unknown, so the result is not checked. The file is
        // merely closed if it did open.
        if (FILE *f = std::fopen(path, "r")) {
            std::fclose(f);
        }
    }
    // Reset turns the setting off with the rest.
    sysroot_reset();
    // The reset also dropped the root and the hook, so both are set again. Kernel links are left
    // off on purpose, and the same path must now map into the root.
    sysroot_setRoot("/nonexistent-root");
    sysroot_setOpenHook(
        [](void *ctx, const char *path, const char *mapped, int) {
        static_cast<std::vector<std::pair<std::string, std::string>> *>(ctx)->emplace_back(path, mapped);
        },
        &opened);
    EXPECT_EQ(std::fopen("/sys/class/net/eth1/operstate", "r"), nullptr);
    sysroot_reset();
    const std::vector<std::pair<std::string, std::string>> want = {
        {"/sys/class/net/eth1/operstate", "/sys/class/net/eth1/operstate"},
        {"/tmp/dsl_status", "/nonexistent-root/tmp/dsl_status"},
        {"/sys/class/net/eth1/operstate", "/nonexistent-root/sys/class/net/eth1/operstate"},
    };
    EXPECT_EQ(opened, want);
}

}  // namespace

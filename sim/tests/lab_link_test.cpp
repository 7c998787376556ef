// The lab's looks at eth1: always the kernel's, never the test bed's copy
// that the seam hands the plug-in's fixed paths; the settle ends only when
// carrier and operational state agree; a change of either is an event.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lab/link.h"
#include "lab/process.h"
#include "sysroot.h"

namespace {

namespace fs = std::filesystem;
using gwsim::lab::LinkLook;
using gwsim::lab::LinkWatch;

// A test bed whose copy of a fixed path says "up": what the seam gives a
// reader that goes through the C library.
class TestBed : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("awlab-link-" + std::to_string(getpid()));
        fs::create_directories(root_ / "sys/class/net/eth1");
        fs::create_directories(root_ / "etc/config");
        std::ofstream(root_ / "sys/class/net/eth1/operstate") << "up\n";
        std::ofstream(root_ / "etc/config/network") << "the test bed's\n";
        sysroot_setRoot(root_.c_str());
    }
    void TearDown() override {
        sysroot_reset();
        fs::remove_all(root_);
    }
    fs::path root_;
};

std::string rawRead(const char *path) {
    std::string text;
    const long fd = syscall(SYS_openat, AT_FDCWD, path, O_RDONLY);
    if (fd >= 0) {
        char buf[256];
        long n;
        while ((n = syscall(SYS_read, fd, buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<size_t>(n));
        }
        syscall(SYS_close, fd);
    }
    return text;
}

TEST_F(TestBed, TheLabReadsTheSystemsFilePastTheSeam) {
    // The seam is on: a C library read of the fixed path gets the test bed.
    std::ifstream viaSeam("/etc/config/network");
    std::string seen;
    std::getline(viaSeam, seen);
    ASSERT_EQ(seen, "the test bed's");
    // The lab's read gets what the machine has there (nothing, usually).
    EXPECT_EQ(gwsim::lab::readFile("/etc/config/network"), rawRead("/etc/config/network"));
    EXPECT_EQ(gwsim::lab::readFile("/sys/class/net/eth1/operstate"), rawRead("/sys/class/net/eth1/operstate"));
}

// In a network namespace of its own, eth1 is the namespace's loopback
// device renamed: carrier, but the operational state "unknown", never "up". The test bed says "up". The
// settle must not end, and the look must say what the kernel says.
TEST_F(TestBed, SettleWaitsForTheKernelsOperationalState) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a network namespace needs root";
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 10;
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 && mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0 &&
            gwsim::lab::runCommand({"ip", "link", "set", "lo", "name", "eth1"}) == 0 &&
            gwsim::lab::runCommand({"ip", "link", "set", "eth1", "up"}) == 0) {
            const gwsim::lab::Settled s = gwsim::lab::settleLink("eth1", true, 100, 400, 10);
            code = s.settled ? 1 : (s.last.carrier && s.last.operstate == "unknown" ? 0 : 2);
            // Down is wanted: carrier says no.
            const gwsim::lab::Settled down = gwsim::lab::settleLink("eth1", false, 100, 200, 10);
            code = code != 0 ? code : (down.settled ? 3 : 0);
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 10: no namespace of its own here: the kernel cannot show it.
    if (WEXITSTATUS(status) == 10) {
        GTEST_SKIP() << "no network namespace of the test's own";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: settled on the test bed's 'up'; 2: the look is not the kernel's; "
                                         "3: settled down with carrier";
}

LinkLook look(bool carrier, const char *operstate) {
    LinkLook l;
    l.present = true;
    l.carrier = carrier;
    l.operstate = operstate;
    return l;
}

// A fake kernel for the settle: a script of looks, one a call.
std::vector<LinkLook> gScript;
size_t gAt = 0;
LinkLook scripted(const std::string &) { return gScript[std::min(gAt++, gScript.size() - 1)]; }

TEST(LinkSettle, EndsOnlyAfterCarrierAndOperationalStateAgreeLongEnough) {
    struct Case {
        const char *what;
        std::vector<LinkLook> looks;
        bool wantUp;
        bool settled;
    };
    const std::vector<Case> cases = {
        {"carrier with the link watch still behind", {look(true, "down")}, true, false},
        {"up from the start", {look(true, "up")}, true, true},
        {"operational state follows", {look(true, "down"), look(true, "down"), look(true, "up")}, true, true},
        {"a flap restarts the count",
         {look(true, "up"), look(true, "up"), look(false, "down"), look(true, "up")},
         true,
         true},
        {"down wanted, no carrier", {look(false, "lowerlayerdown")}, false, true},
        {"down wanted, operational state still up", {look(false, "up")}, false, false},
        {"down wanted, carrier", {look(true, "unknown")}, false, false},
    };
    for (const Case &c : cases) {
        gScript = c.looks;
        gAt = 0;
        // Steady for 3 looks, 20 looks at most, no pauses to speak of.
        const gwsim::lab::Settled s = gwsim::lab::settleLink("eth1", c.wantUp, 3, 20, 1, scripted);
        EXPECT_EQ(s.settled, c.settled) << c.what;
    }
    // The flap: three steady looks after it, not before.
    gScript = {look(true, "up"), look(true, "up"), look(false, "down"), look(true, "up")};
    gAt = 0;
    EXPECT_EQ(gwsim::lab::settleLink("eth1", true, 3, 20, 1, scripted).waitedMillis, 5u);
}

TEST(LinkWatchTest, AnOperationalStateChangeAloneIsALinkEvent) {
    struct Step {
        LinkLook now;
        bool carrier;
        bool link;
    };
    LinkWatch w;
    // Booted with carrier but the operational state still down.
    w.start(look(true, "down"));
    const std::vector<Step> steps = {
        {look(true, "down"), false, false},
        {look(true, "up"), false, true},  // the link watch caught up: the host must hear it
        {look(true, "up"), false, false},
        {look(false, "down"), true, true},  // the cable out
        {look(true, "down"), true, false},  // carrier back, not up yet
        {look(true, "up"), false, true},
        {look(true, "dormant"), false, true},  // down without a carrier change
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const LinkWatch::Change c = w.update(steps[i].now);
        EXPECT_EQ(c.carrier, steps[i].carrier) << "step " << i;
        EXPECT_EQ(c.link, steps[i].link) << "step " << i;
    }
}

TEST(LinkLogTest, MonitorLinesJoinADevicesSecondLine) {
    const std::string out =
        "[2027-01-03T19:52:18.623000] 2: eth1@if3: <NO-CARRIER,BROADCAST,UP> mtu 1500 state DOWN\n"
        "    link/ether 02:00:00:00:00:01 brd ff:ff:ff:ff:ff:ff\n"
        "[2027-01-03T19:52:19.460000] Deleted 2: eth1@if3: <BROADCAST> state DOWN\n";
    const auto lines = gwsim::lab::LinkLog::monitorLines(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, "2027-01-03T19:52:18.623000");
    EXPECT_EQ(lines[0].second, "2: eth1@if3: <NO-CARRIER,BROADCAST,UP> mtu 1500 state DOWN | "
                               "link/ether 02:00:00:00:00:01 brd ff:ff:ff:ff:ff:ff");
    EXPECT_EQ(lines[1].second, "Deleted 2: eth1@if3: <BROADCAST> state DOWN");
}

TEST(LinkLookTest, TextSaysWhatTheKernelSays) {
    LinkLook l = look(true, "up");
    l.flags = 0x1003;
    EXPECT_EQ(l.text(), "carrier 1, operstate up, flags 0x1003");
    EXPECT_EQ(LinkLook{}.text(), "absent");
}

}  // namespace

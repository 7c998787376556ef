// The status files are the system's, but /tmp is anyone's: whatever sits at
// their paths, the link scan never waits, reads only a regular file of root
// or of the process's own user, and follows only the links of those two.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "detect_support.h"

namespace aw::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWatchdogMillis = 5000;
constexpr uid_t kOtherUid = 4242;

class StatusFileTest : public DetectTest {
protected:
    // Runs fn in a child process: true when it returned within the
    // watchdog's time. A child that hangs is killed, and the test fails
    // instead of hanging.
    static bool returnsInTime(const std::function<void()> &fn) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            return false;
        }
        if (pid == 0) {
            alarm(kWatchdogMillis / 1000 * 2);  // never outlive a lost parent
            fn();
            _exit(0);
        }
        int status = 0;
        for (int waited = 0; waited < kWatchdogMillis; waited += 10) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            (void)poll(nullptr, 0, 10);
        }
        (void)kill(pid, SIGKILL);
        (void)waitpid(pid, &status, 0);
        return false;
    }

    void makeFifo(const char *fixedPath) {
        removeFile(fixedPath);
        ASSERT_EQ(mkfifo(pathOf(fixedPath).c_str(), 0666), 0) << std::strerror(errno);
    }
};

// The descriptors the process holds open.
size_t openDescriptors() {
    size_t count = 0;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

std::string refused(const char *path, const char *reason) {
    return std::string("Status file ") + path + " is not read: " + reason + "\n";
}

// A FIFO at each status path: the init request returns, the FIFO counts as
// a file that cannot be opened, and the request goes on as it would without
// that file.
TEST_F(StatusFileTest, InitRequestReturnsWithFifosAtTheStatusPaths) {
    static const struct {
        const char *what;
        const char *fifo;
        const char *ethState;   // operstate text when it is not the FIFO
        const char *dslStatus;  // "" the FIFO or absent
        uint32_t word;          // state word handed back
    } kCases[] = {
        {"line status", kDslStatusPath, "up", "", 0x2020},
        {"transfer mode", kDslModePath, "up", "1\n", 0x2020},
        {"operstate", kEthOperstatePath, nullptr, "1\n", 0x0808},
    };
    addEntry(1, {.Enable = "true", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp"});
    addEntry(2, {.Enable = "true", .Name = "ptm0", .Mode = "PTM", .ProbeList = "dhcp"});
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        writeFile(kNetworkPath, initialConfigText());
        setState(0);
        removeStatusFile(StatusFile::DslStatus);
        removeStatusFile(StatusFile::DslMode);
        if (c.ethState != nullptr) {
            setEthOperstate(c.ethState);
        }
        if (c.dslStatus[0] != '\0') {
            setDslStatus(c.dslStatus);
            setDslMode("PTM\n");
        }
        makeFifo(c.fifo);

        ASSERT_TRUE(returnsInTime([this] { (void)request(SL_OP_INIT); }))
            << "the init request blocked on a FIFO at " << c.fifo;
        // What the child committed is undone.
        writeFile(kNetworkPath, initialConfigText());

        clearEvents();
        EXPECT_EQ(request(SL_OP_INIT), 0);
        EXPECT_EQ(storedState(), c.word);
        EXPECT_EQ(messages(kError), std::vector<std::string>{refused(c.fifo, "not a regular file")});
        const bool eth = c.fifo == std::string(kEthOperstatePath);
        EXPECT_EQ(messages(kCritical), eth ? std::vector<std::string>{"Could not open /sys/class/net/eth1/operstate\n"}
                                           : std::vector<std::string>{});
        // The FIFO is still there and nobody wrote to it.
        EXPECT_TRUE(fs::is_fifo(pathOf(c.fifo)));
        removeFile(c.fifo);
        if (eth) {
            setEthOperstate("down");
        }
    }
}

// What may sit at a status path, and what the scan makes of it.
TEST_F(StatusFileTest, WhatSitsAtAStatusPath) {
    enum class Kind {
        Fifo,
        Directory,
        DeviceLink,
        LinkToFifo,
        OtherUser,
        OtherUsersLink,
        LinkToOtherUsersLink,
        LinkToOwnFile,
        LinkToLinkToOwnFile,
        LongLink,
        OwnFile,
        SecondNameOfOwnFile,
        SecondNameOfOwnLink,
        LinkToFileOfTwoNames
    };
    static const struct {
        const char *what;
        Kind kind;
        const char *reason = nullptr;  // nullptr: read as usual
        bool needsRoot = false;        // to hand a file or link to another user
    } kKinds[] = {
        {.what = "FIFO", .kind = Kind::Fifo, .reason = "not a regular file"},
        {.what = "directory", .kind = Kind::Directory, .reason = "not a regular file"},
        {.what = "link to /dev/null", .kind = Kind::DeviceLink, .reason = "not a regular file"},
        {.what = "link to a FIFO", .kind = Kind::LinkToFifo, .reason = "not a regular file"},
        {.what = "file of another user", .kind = Kind::OtherUser, .reason = "owned by another user", .needsRoot = true},
        // The file it leads to is root's and reads as a live link: the link
        // itself decides.
        {.what = "link of another user to a file of root",
         .kind = Kind::OtherUsersLink,
         .reason = "link owned by another user",
         .needsRoot = true},
        {.what = "link of root to a link of another user",
         .kind = Kind::LinkToOtherUsersLink,
         .reason = "link owned by another user",
         .needsRoot = true},
        {.what = "link to a file of root", .kind = Kind::LinkToOwnFile},
        {.what = "link to a link to a file of root", .kind = Kind::LinkToLinkToOwnFile},
        // The bound of a hop's path.
        {.what = "link of 256 characters", .kind = Kind::LongLink, .reason = "link target cannot be read"},
        {.what = "file of root", .kind = Kind::OwnFile},
        // Anyone may give root's file or link a second name: the owner of a
        // name of two says nothing of who put it there.
        {.what = "file of root with a second name",
         .kind = Kind::SecondNameOfOwnFile,
         .reason = "more than one hard link"},
        {.what = "second name of a link of root to a file of root",
         .kind = Kind::SecondNameOfOwnLink,
         .reason = "link with more than one hard link"},
        {.what = "link of root to a file of root with a second name",
         .kind = Kind::LinkToFileOfTwoNames,
         .reason = "more than one hard link"},
    };
    // Each status file with the text that makes it count, and what the scan
    // gives when it counts and when it is refused; the others are set so
    // that this one decides.
    static const struct {
        const char *path;
        const char *text;
        uint32_t counted, refusedModes;
        bool modeFileOpened;  // when refused
    } kFiles[] = {
        {.path = kEthOperstatePath,
         .text = "up\n",
         .counted = MODE_ETH | MODE_ATM,
         .refusedModes = MODE_ATM,
         .modeFileOpened = true},
        {.path = kDslStatusPath, .text = "Up\n", .counted = MODE_ATM, .refusedModes = 0, .modeFileOpened = false},
        {.path = kDslModePath, .text = "ATM\n", .counted = MODE_ATM, .refusedModes = 0, .modeFileOpened = true},
    };
    const bool asRoot = geteuid() == 0;
    for (const auto &f : kFiles) {
        for (const auto &k : kKinds) {
            SCOPED_TRACE(std::string(f.path) + ", " + k.what);
            if (k.needsRoot && !asRoot) {
                std::printf("not root: the case of a %s is left out\n", k.what);
                continue;
            }
            setEthOperstate("down");
            setDslStatus("1\n");
            setDslMode("ATM\n");
            const std::string path = pathOf(f.path);
            const std::string aside = root() + "/aside";
            const std::string between = root() + "/between";
            std::error_code ec;
            fs::remove_all(path, ec);
            fs::remove_all(aside, ec);
            fs::remove_all(between, ec);
            switch (k.kind) {
            case Kind::Fifo:
                ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
                break;
            case Kind::Directory:
                fs::create_directories(path);
                break;
            case Kind::DeviceLink:
                fs::create_symlink("/dev/null", path);
                break;
            case Kind::LinkToFifo:
                ASSERT_EQ(mkfifo(aside.c_str(), 0666), 0);
                fs::create_symlink(aside, path);
                break;
            case Kind::OtherUser:
                writeFile(f.path, f.text);
                ASSERT_EQ(chown(path.c_str(), kOtherUid, kOtherUid), 0) << std::strerror(errno);
                break;
            case Kind::OtherUsersLink:
                writeFile("/aside", f.text);
                fs::create_symlink(aside, path);
                ASSERT_EQ(lchown(path.c_str(), kOtherUid, kOtherUid), 0) << std::strerror(errno);
                break;
            case Kind::LinkToOtherUsersLink:
                writeFile("/aside", f.text);
                fs::create_symlink(aside, between);
                ASSERT_EQ(lchown(between.c_str(), kOtherUid, kOtherUid), 0) << std::strerror(errno);
                fs::create_symlink(between, path);
                break;
            case Kind::LinkToOwnFile:
                writeFile("/aside", f.text);
                fs::create_symlink(aside, path);
                break;
            case Kind::LinkToLinkToOwnFile:
                writeFile("/aside", f.text);
                fs::create_symlink(aside, between);
                fs::create_symlink(between, path);
                break;
            case Kind::LongLink:
                writeFile("/aside", f.text);
                fs::create_symlink(aside + std::string(256 - aside.size(), '/'), path);
                break;
            case Kind::OwnFile:
                writeFile(f.path, f.text);
                break;
            case Kind::SecondNameOfOwnFile:
                writeFile(f.path, f.text);
                ASSERT_EQ(link(path.c_str(), aside.c_str()), 0) << std::strerror(errno);
                break;
            case Kind::SecondNameOfOwnLink:
                writeFile("/aside", f.text);
                fs::create_symlink(aside, between);
                // linkat without AT_SYMLINK_FOLLOW names the link itself.
                ASSERT_EQ(linkat(AT_FDCWD, between.c_str(), AT_FDCWD, path.c_str(), 0), 0) << std::strerror(errno);
                ASSERT_TRUE(fs::is_symlink(path));
                break;
            case Kind::LinkToFileOfTwoNames:
                writeFile("/aside", f.text);
                ASSERT_EQ(link(aside.c_str(), between.c_str()), 0) << std::strerror(errno);
                fs::create_symlink(aside, path);
                break;
            }
            clearEvents();

            uint32_t modes = 0;
            ASSERT_TRUE(returnsInTime([] { (void)autoWAN_scanPhyStates(); })) << "the scan blocked";
            // Whatever was opened and refused is closed again.
            const size_t descriptors = openDescriptors();
            modes = autoWAN_scanPhyStates();
            EXPECT_EQ(openDescriptors(), descriptors);

            const bool eth = f.path == std::string(kEthOperstatePath);
            if (k.reason == nullptr) {
                EXPECT_EQ(modes, f.counted);
                EXPECT_TRUE(logLines().empty());
            } else {
                EXPECT_EQ(modes, f.refusedModes);
                EXPECT_EQ(messages(kError), std::vector<std::string>{refused(f.path, k.reason)});
                EXPECT_EQ(messages(kCritical),
                          eth ? std::vector<std::string>{"Could not open /sys/class/net/eth1/operstate\n"}
                              : std::vector<std::string>{});
                bool modeAsked = false;
                for (const Event &e : eventsOf(Event::FileOpen)) {
                    modeAsked = modeAsked || e.text == kDslModePath;
                }
                EXPECT_EQ(modeAsked, f.modeFileOpened);
            }
            // Nothing changed hands: the scan did nothing to the platform.
            EXPECT_TRUE(platformEvents().empty());
            fs::remove_all(path, ec);
            fs::remove_all(aside, ec);
            fs::remove_all(between, ec);
        }
    }
}

// A status path is followed through 8 links of root's, no more: with a
// chain of 9 the file counts as one that cannot be opened, as it would with
// the kernel's own limit on links (no reason to name).
TEST_F(StatusFileTest, EightLinksAreFollowedNotNine) {
    static const struct {
        int links;
        uint32_t modes;
    } kChains[] = {{1, MODE_ETH}, {8, MODE_ETH}, {9, 0}};
    for (const auto &c : kChains) {
        SCOPED_TRACE(std::to_string(c.links) + " links");
        writeFile("/operstate", "up\n");
        const std::string target = root() + "/operstate";
        // The path is the first link, chain1 the second, ...; the last one
        // names the file.
        std::string next = target;
        for (int i = c.links - 1; i >= 1; --i) {
            const std::string name = root() + "/chain" + std::to_string(i);
            fs::create_symlink(next, name);
            next = name;
        }
        removeFile(kEthOperstatePath);
        fs::create_symlink(next, pathOf(kEthOperstatePath));
        clearEvents();

        EXPECT_EQ(autoWAN_scanPhyStates(), c.modes);
        EXPECT_TRUE(messages(kError).empty()) << ::testing::PrintToString(messages());
        EXPECT_EQ(messages(kCritical),
                  c.modes != 0 ? std::vector<std::string>{}
                               : std::vector<std::string>{"Could not open /sys/class/net/eth1/operstate\n"});
        for (int i = 1; i < c.links; ++i) {
            removeFile("/chain" + std::to_string(i));
        }
        removeFile(kEthOperstatePath);
    }
}

// A relative link of root names a file in its own directory: here the line
// status leads to the transfer mode file, whose text counts as both.
TEST_F(StatusFileTest, RelativeLinkOfRootIsFollowed) {
    setEthOperstate("down");
    setDslMode("Up ATM\n");
    removeFile(kDslStatusPath);
    ASSERT_EQ(symlink("dsl_tc", pathOf(kDslStatusPath).c_str()), 0) << std::strerror(errno);
    EXPECT_EQ(autoWAN_scanPhyStates(), static_cast<uint32_t>(MODE_ATM));
    EXPECT_TRUE(logLines().empty()) << ::testing::PrintToString(messages());
}

// Another user swaps a link of theirs and one of root's at the line status
// path as fast as it can while the scan runs: whichever the scan meets, it
// never reads through the other user's link. Root's link leads to a line
// that is down; the other user's to a file of root that reads as up.
TEST_F(StatusFileTest, SwappedLinkIsNeverFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand a link to another user";
    }
    setEthOperstate("down");
    setDslMode("ATM\n");
    writeFile("/down", "0\n");
    writeFile("/up", "1\n");
    const std::string path = pathOf(kDslStatusPath);
    const std::string spare = root() + "/tmp/spare";
    removeFile(kDslStatusPath);
    ASSERT_EQ(symlink((root() + "/down").c_str(), path.c_str()), 0);

    std::atomic<bool> stop{false};
    std::atomic<unsigned> swaps{0};
    std::thread swapper([&] {
        for (unsigned i = 0; !stop.load(); ++i) {
            const bool other = i % 2 == 0;
            (void)unlink(spare.c_str());
            if (symlink((root() + (other ? "/up" : "/down")).c_str(), spare.c_str()) != 0 ||
                (other && lchown(spare.c_str(), kOtherUid, kOtherUid) != 0) ||
                rename(spare.c_str(), path.c_str()) != 0) {
                continue;
            }
            swaps.fetch_add(1);
        }
    });
    const std::string refusal = refused(kDslStatusPath, "link owned by another user");
    unsigned refusals = 0;
    for (int round = 0; round < 2000; ++round) {
        clearEvents();
        const uint32_t modes = autoWAN_scanPhyStates();
        const std::vector<std::string> errors = messages(kError);
        if (modes != 0 || (!errors.empty() && errors != std::vector<std::string>{refusal})) {
            ADD_FAILURE() << "round " << round << ": modes " << modes << ", " << ::testing::PrintToString(errors);
            break;
        }
        refusals += errors.empty() ? 0 : 1;
    }
    stop.store(true);
    swapper.join();
    EXPECT_GT(swaps.load(), 0u);
    std::printf("%u of 2000 scans met the other user's link, %u swaps\n", refusals, swaps.load());
}

// A file of the process's own user other than root is read, and a link of
// that user is followed.
TEST_F(StatusFileTest, FileAndLinkOfTheEffectiveUserAreRead) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand the file to another user";
    }
    setEthOperstate("up");
    // The temporary root is root's alone; the other user must get through.
    fs::permissions(root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ASSERT_EQ(chown(pathOf(kEthOperstatePath).c_str(), kOtherUid, kOtherUid), 0);
    setDslStatus("1\n");
    writeFile("/mode", "PTM\n");
    removeFile(kDslModePath);
    ASSERT_EQ(symlink((root() + "/mode").c_str(), pathOf(kDslModePath).c_str()), 0);
    ASSERT_EQ(lchown(pathOf(kDslModePath).c_str(), kOtherUid, kOtherUid), 0);
    ASSERT_EQ(seteuid(kOtherUid), 0) << std::strerror(errno);
    const uint32_t modes = autoWAN_scanPhyStates();
    ASSERT_EQ(seteuid(0), 0);
    EXPECT_EQ(modes, static_cast<uint32_t>(MODE_ETH | MODE_PTM));
    EXPECT_TRUE(logLines().empty()) << ::testing::PrintToString(messages());
}

}  // namespace
}  // namespace aw::test

// The UCI helper stand-in against the files of a real gateway: the lock it
// shares with the gateway's configuration library, the files that library
// reads, links, missing files, full and read-only file systems, and crashes
// in the middle of a commit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "autowan/platform.h"
#include "uci_store.h"
#include "uci_test_support.h"
#include "ucihelper_fixture.h"
#include "ucihelper_stub.h"

namespace {

using ucistore::Store;
using ucitest::describe;
using ucitest::kRunGap;
using ucitest::parsed;
using ucitest::readText;
using ucitest::SteppingClock;
using ucitest::writeText;

// The store's temporary files in a directory.
std::vector<std::string> tempFiles(const std::string &dir) {
    std::vector<std::string> out;
    for (const std::string &name : ucitest::listDir(dir)) {
        if (name.find(".ucistore-") != std::string::npos)
            out.push_back(name);
    }
    return out;
}

mode_t modeOf(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A writer that commits as the gateway's configuration library does: an
// exclusive flock on the file, the file read again under it (and the lock
// taken again when the path was replaced meanwhile), the new text written,
// the lock released. It writes in place or through a renamed temporary file,
// and may hold the lock a while first (so that the other writer waits for
// it on a file that is then replaced). Returns false on any error.
bool lockedEdit(const std::string &path, bool replace, const std::function<std::string(const std::string &)> &edit,
                unsigned holdMicros = 0) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat held {};
        struct stat now {};
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0) {
            close(fd);
            return false;
        }
        if (stat(path.c_str(), &now) != 0 || now.st_ino != held.st_ino || now.st_dev != held.st_dev) {
            close(fd);
            continue;
        }
        std::string text;
        if (!ucitest::readText(path, text)) {
            close(fd);
            return false;
        }
        const std::string next = edit(text);
        if (holdMicros != 0)
            usleep(holdMicros);
        bool ok;
        if (replace) {
            const std::string temp = path + ".other-writer";
            const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ok = out >= 0 && write(out, next.data(), next.size()) == static_cast<ssize_t>(next.size());
            ok = out >= 0 && close(out) == 0 && ok;
            ok = ok && rename(temp.c_str(), path.c_str()) == 0;
        } else {
            ok = ftruncate(fd, 0) == 0 && pwrite(fd, next.data(), next.size(), 0) == static_cast<ssize_t>(next.size());
        }
        close(fd);
        return ok;
    }
    return false;
}

std::string addSection(const std::string &text, const std::string &name) {
    return text + "\nconfig route '" + name + "'\n\toption target '" + name + "'\n";
}

// Waits for a child; its exit status, or -1 when it did not exit.
int waitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class UciFiles : public ucitest::HelperTest {};

// ---- Two writers, one lock -------------------------------------------------

constexpr int kSections = 40;

// The store and another process commit in turn, strictly alternating: while
// the store holds the file between its read and its rename, the other
// writer finds the file locked; and every section both wrote is there.
TEST_F(UciFiles, AlternatingWritersShareTheLock) {
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 'p': probe the lock now; 'w': commit one section (in place or through
        // a rename, in turn); 'q': quit. Answers '1' (locked or written) or '0'.
        char command;
        int turn = 0;
        while (read(toChild[0], &command, 1) == 1 && command != 'q') {
            bool ok = false;
            if (command == 'p') {
                const int fd = open(network().c_str(), O_RDONLY | O_CLOEXEC);
                ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
                if (fd >= 0)
                    close(fd);
            } else {
                const std::string name = "other" + std::to_string(turn);
                ok = lockedEdit(network(), turn % 2 == 1,
                                [&](const std::string &text) { return addSection(text, name); });
                ++turn;
            }
            const char answer = ok ? '1' : '0';
            if (write(toParent[1], &answer, 1) != 1)
                _exit(2);
        }
        _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    struct Pipes {
        int out;
        int in;
        bool ask(char command) const {
            char answer = 0;
            return write(out, &command, 1) == 1 && read(in, &answer, 1) == 1 && answer == '1';
        }
    } pipes{toChild[1], toParent[0]};

    // Between its read and its rename, the store lets the other writer try.
    struct Probe {
        Pipes *pipes;
        int locked = 0;
    } probe{&pipes};
    ucihelper_setCrashHook(
        [](void *ctx, const char *) {
        auto *p = static_cast<Probe *>(ctx);
        p->locked += p->pipes->ask('p') ? 1 : 0;
        },
        &probe);
    for (int i = 0; i < kSections; ++i) {
        const std::string name = "store" + std::to_string(i);
        ASSERT_EQ(libucihelper_UCISet(("network." + name + "=route").c_str()), 0);
        ASSERT_EQ(libucihelper_UCISet(("network." + name + ".target=" + name).c_str()), 0);
        ASSERT_EQ(libucihelper_UCICommit("network"), 0);
        ASSERT_TRUE(pipes.ask('w')) << i;
    }
    const char quit = 'q';
    ASSERT_EQ(write(toChild[1], &quit, 1), 1);
    close(toChild[1]);
    close(toParent[0]);
    EXPECT_EQ(waitExit(child), 0);

    EXPECT_EQ(probe.locked, kSections);
    const Store store = parsed(readText(network()));
    for (int i = 0; i < kSections; ++i) {
        EXPECT_EQ(store.option("store" + std::to_string(i), "target"), "store" + std::to_string(i));
        EXPECT_EQ(store.option("other" + std::to_string(i), "target"), "other" + std::to_string(i));
    }
    EXPECT_EQ(store.sections().size(), parsed(fixture_).sections().size() + 2 * kSections);
    EXPECT_TRUE(tempFiles(dir_.path()).empty());
}

// The same two writers, each as fast as it can at the same time.
TEST_F(UciFiles, ConcurrentWritersLoseNothing) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < kSections; ++i) {
            const std::string name = "other" + std::to_string(i);
            if (!lockedEdit(
                    network(), i % 2 == 1, [&](const std::string &text) { return addSection(text, name); }, 2000)) {
                _exit(1);
            }
        }
        _exit(0);
    }
    for (int i = 0; i < kSections; ++i) {
        const std::string name = "store" + std::to_string(i);
        ASSERT_EQ(libucihelper_UCISet(("network." + name + "=route").c_str()), 0);
        ASSERT_EQ(libucihelper_UCISet(("network." + name + ".target=" + name).c_str()), 0);
        ASSERT_EQ(libucihelper_UCICommit("network"), 0);
    }
    EXPECT_EQ(waitExit(child), 0);
    const Store store = parsed(readText(network()));
    for (int i = 0; i < kSections; ++i) {
        EXPECT_TRUE(store.hasSection("store" + std::to_string(i))) << i;
        EXPECT_TRUE(store.hasSection("other" + std::to_string(i))) << i;
    }
    EXPECT_EQ(store.sections().size(), parsed(fixture_).sections().size() + 2 * kSections);
}

// Whether process pid holds a descriptor of the file that path names now.
bool holdsOpen(pid_t pid, const std::string &path) {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0)
        return false;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    for (const std::string &fd : ucitest::listDir(fds)) {
        struct stat st {};
        if (stat((fds + fd).c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino)
            return true;
    }
    return false;
}

// Waits (5 s at most) until process pid holds a descriptor of path.
void awaitOpen(pid_t pid, const std::string &path) {
    for (int i = 0; i < 5000 && !holdsOpen(pid, path); ++i)
        usleep(1000);
}

size_t openDescriptors() { return ucitest::listDir("/proc/self/fd").size(); }

// The other writer holds the lock while the store waits for it, then
// replaces the file: the store locks the new file, reads it again, and
// keeps no descriptor of the old one.
TEST_F(UciFiles, StoreWaitingOnAReplacedFileLocksTheNewOne) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t parent = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        const bool ok = lockedEdit(network(), true, [&](const std::string &text) {
            const char go = 'L';
            if (write(ready[1], &go, 1) != 1)
                _exit(2);
            awaitOpen(parent, network());  // the store has opened the file and waits for its lock
            return addSection(text, "other");
        });
        _exit(ok ? 0 : 1);
    }
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    const size_t descriptors = openDescriptors();
    ASSERT_EQ(libucihelper_UCISet("network.mine=route"), 0);
    ASSERT_EQ(libucihelper_UCICommit("network"), 0);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(waitExit(child), 0);
    const Store store = parsed(readText(network()));
    EXPECT_TRUE(store.hasSection("other"));
    EXPECT_TRUE(store.hasSection("mine"));
}

// Anyone who can read the file can flock it. A lock that stays held, shared
// or exclusive, by another process or another descriptor, on the file or on
// the file that replaced it while the commit waited, fails the commit once
// the wait is over: the file as it was, nothing staged, no temporary file,
// and an error text that says so.
TEST_F(UciFiles, LockHeldByAReaderFailsTheCommitInBoundedTime) {
    enum class Holder { ownDescriptor, otherProcess, replacement };
    static const struct {
        const char *what;
        Holder holder;
        int lock;
    } kCases[] = {
        {"shared, another descriptor", Holder::ownDescriptor, LOCK_SH},
        {"exclusive, another descriptor", Holder::ownDescriptor, LOCK_EX},
        {"shared, another process", Holder::otherProcess, LOCK_SH},
        {"exclusive, another process", Holder::otherProcess, LOCK_EX},
        {"shared, on the file that replaced it", Holder::replacement, LOCK_SH},
    };
    const std::string replaced = addSection(fixture_, "other");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        writeText(network(), fixture_);
        int held = -1;
        pid_t child = -1;
        int release[2] = {-1, -1};
        if (c.holder == Holder::ownDescriptor) {
            held = open(network().c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(flock(held, c.lock | LOCK_NB), 0);
        } else {
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            ASSERT_EQ(pipe(release), 0);
            const pid_t parent = getpid();
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Holds the lock until the parent closes the release pipe.
                close(release[1]);
                close(ready[0]);
                const int fd = open(network().c_str(), O_RDONLY | O_CLOEXEC);
                const char go = 'L';
                if (fd < 0 || flock(fd, (c.holder == Holder::replacement ? LOCK_EX : c.lock) | LOCK_NB) != 0 ||
                    write(ready[1], &go, 1) != 1) {
                    _exit(2);
                }
                if (c.holder == Holder::replacement) {
                    // Once the store waits for this file: a new file, locked,
                    // takes its place, and the old one's lock goes.
                    awaitOpen(parent, network());
                    const std::string temp = network() + ".next";
                    writeText(temp, replaced);
                    const int next = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
                    if (next < 0 || flock(next, c.lock | LOCK_NB) != 0 || rename(temp.c_str(), network().c_str()) != 0)
                        _exit(3);
                    close(fd);
                }
                char byte;
                while (read(release[0], &byte, 1) > 0) {
                }
                _exit(0);
            }
            close(ready[1]);
            close(release[0]);
            char go = 0;
            ASSERT_EQ(read(ready[0], &go, 1), 1);
            close(ready[0]);
        }
        const ino_t inode = ucitest::inodeOf(network());
        ucihelper_setLockWait(c.holder == Holder::replacement ? 1000 : 100);
        ASSERT_EQ(libucihelper_UCISet("network.mine=route"), 0);
        ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
        EXPECT_EQ(libucihelper_UCICommit("network"), -1);
        const std::string error = ucihelper_lastError();
        EXPECT_NE(error.find("lock"), std::string::npos) << error;
        EXPECT_NE(error.find("held"), std::string::npos) << error;
        EXPECT_EQ(ucihelper_stagedCount(), 0);
        if (c.holder == Holder::replacement) {
            EXPECT_EQ(readText(network()), replaced);
        } else {
            EXPECT_EQ(readText(network()), fixture_);
            EXPECT_EQ(ucitest::inodeOf(network()), inode);
        }
        EXPECT_TRUE(tempFiles(dir_.path()).empty());

        if (held >= 0)
            close(held);
        if (child > 0) {
            close(release[1]);
            EXPECT_EQ(waitExit(child), 0);
        }
        // The lock is free again: the next commit goes through.
        ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
        EXPECT_EQ(libucihelper_UCICommit("network"), 0);
        EXPECT_STREQ(ucihelper_lastError(), "");
        EXPECT_EQ(parsed(readText(network())).option("wan", "proto"), "pppoe");
    }
}

// A reader keeps its shared lock through the 20 commits of one request: the
// first commit waits its bound and gives up, the 19 after it fail at once,
// each saying the lock was held. Once the lock is free a commit takes it,
// and a lock held after that is waited for again once a quiet while has
// ended that run of commits.
TEST_F(UciFiles, AfterAGivenUpLockCommitsFailAtOnce) {
    constexpr int kCommits = 20;
    SteppingClock clock;
    ucihelper_setClock(SteppingClock::read, &clock);
    ucihelper_setLockWait(100);
    int reader = open(network().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
    for (int i = 0; i < kCommits; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(libucihelper_UCISet(("network.probe" + std::to_string(i) + "=interface").c_str()), 0);
        EXPECT_EQ(libucihelper_UCICommit(nullptr), -1);
        const std::string error = ucihelper_lastError();
        EXPECT_NE(error.find("lock on " + network() + " was held"), std::string::npos) << error;
        EXPECT_EQ(ucihelper_stagedCount(), 0);
    }
    EXPECT_EQ(ucihelper_lockWaits(), 1);
    EXPECT_EQ(readText(network()), fixture_);

    close(reader);
    ASSERT_EQ(libucihelper_UCISet("network.mine=route"), 0);
    EXPECT_EQ(libucihelper_UCICommit(nullptr), 0);
    EXPECT_EQ(ucihelper_lockWaits(), 1);
    EXPECT_TRUE(parsed(readText(network())).hasSection("mine"));

    // The commit replaced the file: the reader locks the new one. A commit
    // after a quiet while begins a new run of commits: it waits its bound.
    clock.now += kRunGap;
    reader = open(network().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
    ASSERT_EQ(libucihelper_UCISet("network.other=route"), 0);
    EXPECT_EQ(libucihelper_UCICommit(nullptr), -1);
    EXPECT_EQ(ucihelper_lockWaits(), 2);
    close(reader);
}

// A reader that holds its shared lock 2.9 s, lets go of it for 30 ms and
// takes it again, over and over (it opens the file anew each time), while
// the daemon's request makes 20 commits close together: they share one
// bound of 3 s for their waits, so the request waits 3 s in all, not 20
// times nearly 3 s. The reader lives on the helper's clock, stepped by the
// test: every reading is 10 ms later, and the reader takes or drops its lock
// by that time, so the outcome does not hang on this machine's speed.
struct FlappingReader {
    SteppingClock clock;
    std::string path;
    int fd = -1;
    int releases = 0;  // times it let go
    static int64_t read(void *ctx) {
        auto *r = static_cast<FlappingReader *>(ctx);
        const int64_t now = SteppingClock::read(&r->clock);
        const bool holds = now % 2930 < 2900;
        if (holds && r->fd < 0) {
            r->fd = open(r->path.c_str(), O_RDONLY | O_CLOEXEC);
            if (r->fd >= 0 && flock(r->fd, LOCK_SH | LOCK_NB) != 0) {
                close(r->fd);
                r->fd = -1;
            }
        } else if (!holds && r->fd >= 0) {
            close(r->fd);
            r->fd = -1;
            ++r->releases;
        }
        return now;
    }
};

TEST_F(UciFiles, CommitsCloseTogetherShareOneBound) {
    constexpr int kCommits = 20;
    FlappingReader reader;
    reader.path = network();
    reader.clock.now = 2930;  // the reader takes its lock at the first reading
    ucihelper_setLockWait(3000);
    ucihelper_setClock(FlappingReader::read, &reader);
    const int64_t start = reader.clock.now;
    int failed = 0;
    for (int i = 0; i < kCommits; ++i) {
        ASSERT_EQ(libucihelper_UCISet(("network.probe" + std::to_string(i) + "=interface").c_str()), 0);
        if (libucihelper_UCICommit("network") != 0) {
            ++failed;
            const std::string error = ucihelper_lastError();
            EXPECT_NE(error.find("lock on " + network() + " was held"), std::string::npos) << error;
        }
    }
    const int64_t took = reader.clock.now - start;
    ucihelper_setClock(nullptr, nullptr);
    if (reader.fd >= 0)
        close(reader.fd);
    // The first commit waits for the first release and takes the lock; the
    // next ones spend what is left of the bound and then try once each.
    EXPECT_GE(reader.releases, 1);
    EXPECT_GE(failed, kCommits - 2);
    // Waits of 3 s in all, and a few readings (10 ms each) per commit.
    EXPECT_LE(took, 3000 + kCommits * 100) << took << " ms on the helper's clock";
    EXPECT_EQ(ucihelper_stagedCount(), 0);
}

// ---- The files a gateway may hold --------------------------------------------

// Takes CAP_DAC_OVERRIDE out of the effective set of the calling thread for
// its lifetime, so that root meets the permissions of a read-only directory.
class WithoutDacOverride {
public:
    WithoutDacOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        ok_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutDacOverride() {
        if (ok_)
            syscall(SYS_capset, &header_, saved_);
    }
    WithoutDacOverride(const WithoutDacOverride &) = delete;
    WithoutDacOverride &operator=(const WithoutDacOverride &) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

enum class FileKind { plain, symlink, missing, readOnlyDir, fullDisk };

// Each file, what the store reads in it, and what a commit of one change to
// it does. A failed commit leaves the file as it was and nothing staged.
TEST_F(UciFiles, WhatTheStoreReadsAndWhatACommitDoes) {
    static const struct {
        const char *what;
        FileKind kind;
        const char *text;    // the file
        const char *wan;     // describe() of "wan" as read; nullptr: refused (or no file)
        const char *change;  // staged before the commit
        const char *after;   // the file after a commit that worked; nullptr: failed
    } kCases[] = {
        {"option without a value", FileKind::plain, "config interface 'wan'\n\toption mtu\n\toption proto 'dhcp'\n",
         "proto=dhcp", "network.wan.proto=pppoe", "config interface 'wan'\n\toption mtu\n\toption proto 'pppoe'\n"},
        {"a name twice", FileKind::plain,
         "config interface 'wan'\n\toption proto 'dhcp'\n\nconfig interface 'lan'\n\n"
         "# wan again\nconfig interface 'wan'\n\toption mtu '1492'\n",
         "proto=dhcp mtu=1492", "network.wan.proto=pppoe",
         "config interface 'wan'\n\toption proto 'pppoe'\n# wan again\n\toption mtu '1492'\n\n"
         "config interface 'lan'\n"},
        {"a name twice, another section changed", FileKind::plain,
         "config interface 'wan'\n\toption proto 'dhcp'\n\nconfig interface 'lan'\n\n"
         "config interface 'wan'\n\toption mtu '1492'\n",
         "proto=dhcp mtu=1492", "network.lan.proto=static",
         "config interface 'wan'\n\toption proto 'dhcp'\n\nconfig interface 'lan'\n"
         "\toption proto 'static'\n\nconfig interface 'wan'\n\toption mtu '1492'\n"},
        {"a continued line", FileKind::plain, "config interface 'wan'\n\toption proto dh\\\ncp\n\toption mtu 1492\n",
         "proto=dhcp mtu=1492", "network.wan.mtu=1500",
         "config interface 'wan'\n\toption proto 'dhcp'\n\toption mtu '1500'\n"},
        {"CRLF", FileKind::plain, "# crlf\r\nconfig interface 'wan'\r\n\toption proto 'dhcp'\r\n", "proto=dhcp",
         "network.wan.mtu=1500", "# crlf\r\nconfig interface 'wan'\n\toption proto 'dhcp'\n\toption mtu '1500'\n"},
        {"no final newline", FileKind::plain, "config interface 'wan'\n\toption proto 'dhcp'", "proto=dhcp",
         "network.lan=interface", "config interface 'wan'\n\toption proto 'dhcp'\n\nconfig interface 'lan'\n"},
        {"an unterminated quote", FileKind::plain, "config interface 'wan'\n\toption proto 'dhcp\n", nullptr,
         "network.wan.proto=pppoe", nullptr},
        {"a symbolic link", FileKind::symlink, "config interface 'wan'\n\toption proto 'dhcp'\n", "proto=dhcp",
         "network.wan.proto=pppoe", "config interface 'wan'\n\toption proto 'pppoe'\n"},
        {"a missing file", FileKind::missing, "", nullptr, "network.wan=interface", nullptr},
        {"a read-only directory", FileKind::readOnlyDir, "config interface 'wan'\n\toption proto 'dhcp'\n",
         "proto=dhcp", "network.wan.proto=pppoe", nullptr},
        {"a full file system", FileKind::fullDisk, "config interface 'wan'\n\toption proto 'dhcp'\n", "proto=dhcp",
         "network.wan.proto=pppoe", nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        ucihelper_reset();
        ucitest::TempDir dir;
        const std::string link = dir.file("network");
        // The file itself: behind a link in a directory of its own, or there.
        const std::string real = c.kind == FileKind::symlink ? dir.file("overlay/network.conf") : link;
        if (c.kind == FileKind::symlink) {
            ASSERT_EQ(mkdir(dir.file("overlay").c_str(), 0755), 0);
            ASSERT_EQ(symlink("overlay/network.conf", link.c_str()), 0);
        }
        if (c.kind != FileKind::missing)
            writeText(real, c.text);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);

        if (c.kind != FileKind::missing) {
            Store read;
            const bool reads = read.read(c.text).ok;
            EXPECT_EQ(reads, c.wan != nullptr);
            if (reads) {
                EXPECT_EQ(describe(read, "wan"), c.wan);
            }
        }

        ucihelper_setConfigDir(dir.path().c_str());
        ASSERT_EQ(libucihelper_UCISet(c.change), 0);
        if (c.kind == FileKind::fullDisk)
            ucihelper_setDiskSpace(10);
        int32_t result;
        {
            std::optional<WithoutDacOverride> asUser;
            if (c.kind == FileKind::readOnlyDir) {
                ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
                asUser.emplace();
            }
            result = libucihelper_UCICommit("network");
        }
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        EXPECT_EQ(result == 0, c.after != nullptr);
        EXPECT_EQ(ucihelper_stagedCount(), 0);
        if (c.kind == FileKind::missing) {
            EXPECT_TRUE(ucitest::listDir(dir.path()).empty());
            continue;
        }
        EXPECT_EQ(readText(real), c.after != nullptr ? c.after : c.text);
        EXPECT_TRUE(tempFiles(dir.path()).empty());
        if (c.kind == FileKind::symlink) {
            struct stat st {};
            ASSERT_EQ(lstat(link.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_TRUE(tempFiles(dir.file("overlay")).empty());
        }
        // Nothing of a failed commit comes back with the next one.
        ucihelper_setDiskSpace(-1);
        const std::string now = readText(real);
        EXPECT_EQ(libucihelper_UCICommit("network"), 0);
        EXPECT_EQ(readText(real), now);
    }
}

// A dangling link is a missing file; a link is written through as often as
// the store commits, keeping the target's mode.
TEST_F(UciFiles, LinksStayLinks) {
    ASSERT_EQ(unlink(network().c_str()), 0);
    ASSERT_EQ(symlink("nowhere/network", network().c_str()), 0);
    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
    EXPECT_NE(libucihelper_UCICommit("network"), 0);
    EXPECT_EQ(ucihelper_stagedCount(), 0);

    ASSERT_EQ(mkdir(dir_.file("nowhere").c_str(), 0700), 0);
    const std::string real = dir_.file("nowhere/network");
    writeText(real, fixture_);
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    for (const char *proto : {"pppoe", "static", "dhcp"}) {
        ASSERT_EQ(libucihelper_UCISet((std::string("network.wan.proto=") + proto).c_str()), 0);
        ASSERT_EQ(libucihelper_UCICommit("network"), 0);
        EXPECT_EQ(parsed(readText(network())).option("wan", "proto"), proto);
    }
    struct stat st {};
    ASSERT_EQ(lstat(network().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(modeOf(real), 0640u);
    EXPECT_EQ(ucitest::listDir(dir_.file("nowhere")), std::vector<std::string>{"network"});
}

// A real full file system: a small tmpfs, filled. Needs the right to mount.
TEST_F(UciFiles, FullTmpfsFailsTheCommitAndKeepsTheFile) {
    const std::string mountPoint = dir_.file("tmpfs");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    if (mount("ucitest", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno)
                     << "); the full file system is covered by the disk-space hook";
    }
    const std::string path = mountPoint + "/network";
    writeText(path, fixture_);
    {
        // Fill what is left.
        const int fd = open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
    }
    ucihelper_setConfigDir(mountPoint.c_str());
    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
    EXPECT_NE(libucihelper_UCICommit("network"), 0);
    EXPECT_EQ(ucihelper_stagedCount(), 0);
    EXPECT_EQ(readText(path), fixture_);
    EXPECT_TRUE(tempFiles(mountPoint).empty());

    ASSERT_EQ(unlink((mountPoint + "/filler").c_str()), 0);
    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
    EXPECT_EQ(libucihelper_UCICommit("network"), 0);
    EXPECT_EQ(parsed(readText(path)).option("wan", "proto"), "pppoe");
    ASSERT_EQ(umount(mountPoint.c_str()), 0);
}

// ---- Crashes -------------------------------------------------------------------

// A process that dies between writing its temporary file and the rename
// leaves the old file and a temporary file only its owner can read; the next
// commit removes that file under the lock.
TEST_F(UciFiles, CrashBeforeTheRenameLeavesTheOldFile) {
    ASSERT_EQ(chmod(network().c_str(), 0644), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ucihelper_setCrashHook([](void *, const char *) { _exit(0); }, nullptr);
        libucihelper_UCISet("network.wan.password=secret");
        libucihelper_UCICommit("network");
        _exit(3);  // the hook was not reached
    }
    ASSERT_EQ(waitExit(child), 0);
    EXPECT_EQ(readText(network()), fixture_);
    const std::vector<std::string> left = tempFiles(dir_.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(modeOf(dir_.file(left[0])), 0600u);
    EXPECT_EQ(parsed(readText(dir_.file(left[0]))).option("wan", "password"), "secret");

    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
    ASSERT_EQ(libucihelper_UCICommit("network"), 0);
    EXPECT_TRUE(tempFiles(dir_.path()).empty());
    const Store store = parsed(readText(network()));
    EXPECT_EQ(store.option("wan", "proto"), "pppoe");
    EXPECT_EQ(store.option("wan", "password"), std::nullopt);
    EXPECT_EQ(modeOf(network()), 0644u);
}

// Killed at any moment of its commits, a writer leaves one whole file: the
// one before or the one after a commit, never a mix; a temporary file it
// leaves is readable by its owner only, or (killed in the instant between
// the mode and the rename) by whom the file itself is.
TEST_F(UciFiles, KilledWriterLeavesAWholeFile) {
    ASSERT_EQ(chmod(network().c_str(), 0640), 0);
    const std::string big(4000, 'v');
    std::vector<std::string> wholes = {fixture_};
    for (const char *mark : {"a", "b"}) {
        Store store = parsed(fixture_);
        ASSERT_EQ(store.setOption("wan", "note", mark + big), ucistore::Status::ok);
        wholes.push_back(store.render());
    }
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                libucihelper_UCISet(("network.wan.note=" + std::string(i % 2 ? "b" : "a") + big).c_str());
                libucihelper_UCICommit("network");
            }
        }
        usleep(std::uniform_int_distribution<unsigned>(0, 20000)(random));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string text = readText(network());
        EXPECT_NE(std::find(wholes.begin(), wholes.end(), text), wholes.end());
        for (const std::string &name : tempFiles(dir_.path())) {
            const mode_t mode = modeOf(dir_.file(name));
            EXPECT_TRUE(mode == 0600u || mode == 0640u) << name << " " << std::oct << mode;
        }
    }
    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
    ASSERT_EQ(libucihelper_UCICommit("network"), 0);
    EXPECT_TRUE(tempFiles(dir_.path()).empty());
    EXPECT_EQ(modeOf(network()), 0640u);
}

}  // namespace

// The UCI helper stand-in, the commit: the staged changes of a
// configuration applied to its file under the file's lock, and the file
// replaced atomically. See ucihelper_stub.h for what it guarantees.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "autowan/platform.h"
#include "uci_store.h"
#include "ucihelper_state.h"

namespace ucihelper {
namespace {

// The clock of the lock waits, in milliseconds: the monotonic clock, or
// the one a test set (ucihelper_setClock). Read with the state locked.
int64_t nowMillis(const State &s) {
    if (s.clock != nullptr)
        return s.clock(s.clockCtx);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Deadline {
    int64_t at;      // on the clock of nowMillis
    int32_t millis;  // the bound it was set from, for the messages
};

// How one commit may wait for its locks, and how it went.
struct LockWait {
    const State *state = nullptr;  // for its clock
    Deadline deadline;
    // An earlier commit gave up on a held lock and none has obtained one
    // since, or the run's bound is spent: one attempt per lock, no waiting.
    bool oneAttempt = false;
    bool waited = false;      // paused at least once for a held lock
    bool gaveUp = false;      // a lock stayed held
    bool obtained = false;    // a lock was taken
    int64_t waitedMillis = 0;  // from the first held attempt to the end, over its locks
};

void apply(ucistore::Store &store, const Change &change) {
    switch (change.op) {
    case Op::setSection:
        store.setSection(change.section, change.value);
        break;
    case Op::setOption:
        store.setOption(change.section, change.option, change.value);  // dropped if no section
        break;
    case Op::deleteSection:
        store.deleteSection(change.section);
        break;
    case Op::deleteOption:
        store.deleteOption(change.section, change.option);
        break;
    }
}

enum class WriteResult { written, failed, interrupted };

// The temporary files of a commit of NAME: DIR/.NAME.ucistore-XXXXXX.
constexpr std::string_view kTempMark = ".ucistore-";
constexpr size_t kTempRandom = 6;

bool isTempName(std::string_view entry, std::string_view name) {
    return entry.size() == 1 + name.size() + kTempMark.size() + kTempRandom && entry[0] == '.' &&
           entry.substr(1, name.size()) == name && entry.substr(1 + name.size(), kTempMark.size()) == kTempMark;
}

// The configuration file, opened and locked: the lock is the one the
// gateway's configuration library takes, an exclusive flock on the file.
struct LockedFile {
    int fd = -1;
    int dirFd = -1;    // the directory of the file itself, after symbolic links
    std::string dir;   // its path
    std::string name;  // the file's name there
    std::string text;
    mode_t mode = 0;
    LockedFile() = default;
    LockedFile(const LockedFile &) = delete;
    LockedFile &operator=(const LockedFile &) = delete;
    ~LockedFile() { release(); }
    void release() {
        if (fd >= 0)
            close(fd);  // releases the lock
        if (dirFd >= 0)
            close(dirFd);
        fd = -1;
        dirFd = -1;
    }
};

// Reads a regular file to its end: a read that fills less than it was
// given has reached the end.
bool readAll(int fd, size_t expected, std::string &text) {
    text.clear();
    text.resize(expected + 1);  // one more byte: a file that grew is read to its end
    size_t have = 0;
    while (true) {
        if (have == text.size())
            text.resize(text.size() * 2);
        const size_t room = text.size() - have;
        const ssize_t got = ::read(fd, text.data() + have, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        have += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < room)
            break;
    }
    text.resize(have);
    return true;
}

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string errorText(const std::string &what, int error) { return what + ": " + std::strerror(error); }

// Takes the exclusive flock on fd by non-blocking attempts with short pauses
// until the deadline, or by one attempt after an earlier commit gave up or
// once the run's bound is spent; false (and why) when it stays held. The
// time from the first held attempt on counts as waited.
bool lockUntil(int fd, const std::string &path, LockWait &wait, std::string &error) {
    int64_t pause = 1;
    int64_t heldSince = -1;
    const auto waitedSoFar = [&] {
        if (heldSince >= 0)
            wait.waitedMillis += nowMillis(*wait.state) - heldSince;
    };
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            error = errorText("cannot lock " + path, errno);
            waitedSoFar();
            return false;
        }
        if (wait.oneAttempt) {
            wait.gaveUp = true;
            error = "the lock on " + path +
                    " was held by another holder, as when an earlier commit gave up on it or the commits before "
                    "this one, close together, spent their bound; tried once, nothing was written";
            return false;
        }
        const int64_t now = nowMillis(*wait.state);
        heldSince = heldSince < 0 ? now : heldSince;
        if (now >= wait.deadline.at) {
            wait.gaveUp = true;
            error = "the lock on " + path + " was held by another holder while the commits waited their bound of " +
                    std::to_string(wait.deadline.millis) + " ms; nothing was written";
            waitedSoFar();
            return false;
        }
        wait.waited = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(pause, wait.deadline.at - now)));
        pause = std::min<int64_t>(pause * 2, 10);
    }
    waitedSoFar();
    wait.obtained = true;
    return true;
}

// Opens the file that path names (through a symbolic link), locks it and
// reads it. When the path names another file once the lock is held (another
// writer replaced it meanwhile), the new file is locked and read instead;
// the deadline holds for all of it. A missing file fails.
bool lockAndRead(const std::string &path, LockWait &wait, LockedFile &out, std::string &error) {
    const Deadline deadline = wait.deadline;
    while (true) {
        out.release();
        // The file itself is the path, unless the path is a symbolic link.
        struct stat seen {};
        if (lstat(path.c_str(), &seen) != 0) {
            error = errorText("cannot find " + path, errno);
            return false;
        }
        const bool isLink = S_ISLNK(seen.st_mode);
        std::string target = path;
        if (isLink) {
            char *resolved = realpath(path.c_str(), nullptr);
            if (resolved == nullptr) {
                error = errorText("cannot follow the link " + path, errno);
                return false;
            }
            target = resolved;
            std::free(resolved);
        }
        const size_t slash = target.rfind('/');
        out.dir = slash == 0 ? "/" : target.substr(0, slash);
        out.name = target.substr(slash + 1);
        out.dirFd = open(out.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (out.dirFd >= 0)
            out.fd = openat(out.dirFd, out.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (out.fd < 0) {
            if ((errno == ENOENT || errno == ELOOP) && nowMillis(*wait.state) < deadline.at)
                continue;  // replaced between the look and the open
            error = errorText("cannot open " + target, errno);
            return false;
        }
        struct stat held {};
        if (fstat(out.fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            error = target + " is not a regular file";
            return false;
        }
        if (!lockUntil(out.fd, target, wait, error))
            return false;
        // Under the lock: does the path still name the file that is locked?
        struct stat now {};
        bool same;
        if (!isLink) {
            same = lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && sameFile(now, held);
        } else {
            char *again = realpath(path.c_str(), nullptr);
            same = again != nullptr && target == again && stat(target.c_str(), &now) == 0 && sameFile(now, held);
            std::free(again);
        }
        if (same) {
            out.mode = held.st_mode & 07777;
            if (!readAll(out.fd, static_cast<size_t>(held.st_size), out.text)) {
                error = errorText("cannot read " + target, errno);
                return false;
            }
            return true;
        }
        if (nowMillis(*wait.state) >= deadline.at) {
            error = path + " was replaced again and again while the commit waited for its lock";
            return false;
        }
    }
}

// Removes the temporary files that a commit of this file left behind when
// it was stopped before its rename. Called with the lock held: every other
// commit of the file that takes it has no temporary file now. One pass over
// the directory's entries; only the temporary files of this file go.
void removeLeftovers(const LockedFile &file) {
    // The directory was opened for this commit: its entries are read from
    // the first.
    alignas(dirent64) char buffer[8192];
    while (true) {
        const ssize_t got = getdents64(file.dirFd, buffer, sizeof buffer);
        if (got <= 0)
            return;
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            at += entry->d_reclen;
            if ((entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) || !isTempName(entry->d_name, file.name))
                continue;
            struct stat st {};
            if (fstatat(file.dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                unlinkat(file.dirFd, entry->d_name, 0);
        }
    }
}

// Writes all of text to fd; a full file system (real, or the one the test
// hook sets up) fails it.
bool writeAll(int fd, std::string_view text, int64_t space) {
    if (space >= 0 && static_cast<uint64_t>(space) < text.size()) {
        (void)writeAll(fd, text.substr(0, static_cast<size_t>(space)), -1);
        errno = ENOSPC;
        return false;
    }
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

struct WriteHooks {
    bool interrupt = false;
    int64_t space = -1;
    ucihelper_crash_fn crash = nullptr;
    void *crashCtx = nullptr;
};

// A fresh temporary name .NAME.ucistore-XXXXXX (letters and digits).
std::string tempName(const std::string &name) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<uint32_t> counter{0};  // 32 bits: lock-free on 32-bit MIPS too
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // splitmix64 of the time, the process and a counter.
    uint64_t x = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 30) ^
                 (static_cast<uint64_t>(getpid()) << 40) ^ (uint64_t{counter.fetch_add(1)} * 0x9e3779b97f4a7c15ULL);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    std::string out = "." + name + std::string(kTempMark);
    for (size_t i = 0; i < kTempRandom; ++i) {
        out.push_back(kChars[x % (sizeof kChars - 1)]);
        x /= sizeof kChars - 1;
    }
    return out;
}

// Replaces the locked file by text: a temporary file in the file's own
// directory, created readable by its owner only; write, sync; the file's
// mode; rename over the file; sync the directory. The lock is held all along.
WriteResult writeAtomically(const LockedFile &file, const std::string &text, const WriteHooks &hooks,
                            std::string &error) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = tempName(file.name);
        fd = openat(file.dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = errorText("cannot create a temporary file in " + file.dir, errno);
        return WriteResult::failed;
    }
    bool ok = writeAll(fd, text, hooks.space);
    ok = ok && fsync(fd) == 0;
    if (ok && hooks.crash != nullptr)
        hooks.crash(hooks.crashCtx, (file.dir + "/" + temp).c_str());
    if (ok && hooks.interrupt) {
        close(fd);
        error = "interrupted before the rename (test hook)";
        return WriteResult::interrupted;
    }
    ok = ok && fchmod(fd, file.mode) == 0;
    ok = ok && renameat(file.dirFd, temp.c_str(), file.dirFd, file.name.c_str()) == 0;
    const int failure = errno;
    close(fd);  // written and synced: nothing is left to fail here
    if (!ok) {
        unlinkat(file.dirFd, temp.c_str(), 0);
        error = errorText("cannot write " + file.dir + "/" + file.name, failure);
        return WriteResult::failed;
    }
    // The rename is in place; without the directory sync it may not survive a
    // power cut, which is reported as a failure.
    if (fsync(file.dirFd) != 0) {
        error = errorText("cannot sync " + file.dir, errno);
        return WriteResult::failed;
    }
    return WriteResult::written;
}

// Commits one configuration; the caller holds the mutex. Its staged changes
// are gone afterwards, whether the commit worked or not.
WriteResult commitOne(State &s, const std::string &config, LockWait &wait, std::string &error) {
    std::vector<Change> mine;
    mine.reserve(s.staged.size());
    std::erase_if(s.staged, [&](Change &change) {
        if (change.config != config)
            return false;
        mine.push_back(std::move(change));
        return true;
    });
    if (mine.empty())
        return WriteResult::written;  // nothing to do, the file is not read

    LockedFile file;
    if (!lockAndRead(s.configDir + "/" + config, wait, file, error))
        return WriteResult::failed;
    removeLeftovers(file);
    ucistore::Store store;
    if (const ucistore::ReadResult read = store.read(file.text); !read) {
        error = file.dir + "/" + file.name + ":" + std::to_string(read.line) + ": " + read.message;
        return WriteResult::failed;
    }
    for (const Change &change : mine)
        apply(store, change);
    const std::string next = store.render();
    if (next == file.text)
        return WriteResult::written;
    WriteHooks hooks;
    hooks.interrupt = s.interruptBeforeRename > 0;
    if (hooks.interrupt)
        --s.interruptBeforeRename;
    hooks.space = s.diskSpace;
    hooks.crash = s.crash;
    hooks.crashCtx = s.crashCtx;
    return writeAtomically(file, next, hooks, error);
}

}  // namespace
}  // namespace ucihelper

using ucihelper::Change;
using ucihelper::commitOne;
using ucihelper::kRunGapMillis;
using ucihelper::LockWait;
using ucihelper::notifyObserver;
using ucihelper::nowMillis;
using ucihelper::State;
using ucihelper::state;
using ucihelper::WriteResult;

extern "C" {

UCIHELPER_EXPORT int32_t libucihelper_UCICommit(const char *config) {
    State &s = state();
    int32_t result = 0;
    ucihelper_observer_fn fn;
    void *ctx;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        fn = s.observer;
        ctx = s.observerCtx;
        s.lastError.clear();
        if (s.failCommits > 0) {
            --s.failCommits;
            result = -1;
            s.lastError = "commit failed (test hook)";
            // Forgotten as by any failed commit.
            std::erase_if(s.staged, [&](const Change &change) { return config == nullptr || change.config == config; });
        } else if (config != nullptr && !ucistore::isValidName(config)) {
            result = -1;
            s.lastError = "invalid configuration name";
        } else {
            std::vector<std::string> configs;
            if (config != nullptr) {
                configs.emplace_back(config);
            } else {
                for (const Change &change : s.staged) {
                    bool seen = false;
                    for (const std::string &name : configs)
                        seen = seen || name == change.config;
                    if (!seen)
                        configs.push_back(change.config);
                }
            }
            // One bound on the waits for every lock of a run of commits;
            // none after a commit that gave up, until a lock is obtained
            // again.
            const int64_t start = nowMillis(s);
            if (!s.runStarted || start - s.runEndMillis >= kRunGapMillis) {
                s.runStarted = true;
                s.runWaitedMillis = 0;
            }
            LockWait wait;
            wait.state = &s;
            const int64_t left = std::max<int64_t>(0, s.lockWaitMillis - s.runWaitedMillis);
            wait.deadline = {start + left, s.lockWaitMillis};
            wait.oneAttempt = s.lockGivenUp || left == 0;
            for (const std::string &name : configs) {
                std::string error;
                const WriteResult one = commitOne(s, name, wait, error);
                if (one != WriteResult::written) {
                    result = -1;
                    if (s.lastError.empty())
                        s.lastError = name + ": " + error;
                }
                if (one == WriteResult::interrupted) {
                    s.staged.clear();  // a crash stops everything, and forgets it
                    break;
                }
            }
            s.lockWaits += wait.waited ? 1 : 0;
            s.runWaitedMillis += wait.waitedMillis;
            s.runEndMillis = nowMillis(s);
            if (wait.gaveUp)
                s.lockGivenUp = true;
            else if (wait.obtained)
                s.lockGivenUp = false;
        }
    }
    notifyObserver(fn, ctx, UCIHELPER_KIND_COMMIT, config, result);
    return result;
}

}  // extern "C"

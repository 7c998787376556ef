// The UCI helper stand-in: stages set/delete requests and writes them into
// the configuration files on commit. See ucihelper_stub.h.
#include "autowan/platform.h"
#include "uci_store.h"
#include "ucihelper_stub.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#define UCIHELPER_EXPORT __attribute__((visibility("default")))

namespace {

constexpr const char *kDefaultConfigDir = "/etc/config";

enum class Op { setSection, setOption, deleteSection, deleteOption };

struct Change {
    Op op;
    std::string config;
    std::string section;
    std::string option;  // setOption, deleteOption
    std::string value;   // the type for setSection, the value for setOption
};

struct State {
    std::mutex mutex;
    std::string configDir = kDefaultConfigDir;
    std::vector<Change> staged;
    ucihelper_observer_fn observer = nullptr;
    void *observerCtx = nullptr;
    int32_t failCommits = 0;
    int32_t interruptBeforeRename = 0;
    int64_t diskSpace = -1;  // bytes a temporary file may take; -1: no limit
    ucihelper_crash_fn crash = nullptr;
    void *crashCtx = nullptr;
};

// Never destroyed: nothing runs at exit, whatever other exit handlers do.
State &state() {
    static State *const instance = new State();
    return *instance;
}

void notifyObserver(ucihelper_observer_fn fn, void *ctx, int32_t kind, const char *text, int32_t result) {
    if (fn != nullptr)
        fn(ctx, kind, text != nullptr ? text : "", result);
}

// Splits "a.b" or "a.b.c" into names; false unless every part is a name.
bool splitPath(std::string_view path, std::vector<std::string> &parts) {
    parts.clear();
    size_t start = 0;
    while (true) {
        const size_t dot = path.find('.', start);
        const std::string_view part =
            path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!ucistore::isValidName(part))
            return false;
        parts.emplace_back(part);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts.size() == 2 || parts.size() == 3;
}

bool parseSet(const char *text, Change &change) {
    if (text == nullptr)
        return false;
    const std::string_view all(text);
    const size_t eq = all.find('=');
    if (eq == std::string_view::npos)
        return false;
    std::vector<std::string> parts;
    if (!splitPath(all.substr(0, eq), parts))
        return false;
    const std::string_view value = all.substr(eq + 1);
    change.config = parts[0];
    change.section = parts[1];
    if (parts.size() == 2) {
        if (!ucistore::isValidName(value))
            return false;
        change.op = Op::setSection;
    } else {
        if (!ucistore::isValidValue(value))
            return false;
        change.op = Op::setOption;
        change.option = parts[2];
    }
    change.value.assign(value);
    return true;
}

bool parseDelete(const char *text, Change &change) {
    if (text == nullptr)
        return false;
    std::vector<std::string> parts;
    if (!splitPath(text, parts))
        return false;
    change.config = parts[0];
    change.section = parts[1];
    if (parts.size() == 2) {
        change.op = Op::deleteSection;
    } else {
        change.op = Op::deleteOption;
        change.option = parts[2];
    }
    return true;
}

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
    std::string dir;   // the directory of the file itself, after symbolic links
    std::string name;  // its name there
    std::string text;
    mode_t mode = 0;
    LockedFile() = default;
    LockedFile(const LockedFile &) = delete;
    LockedFile &operator=(const LockedFile &) = delete;
    ~LockedFile() {
        if (fd >= 0)
            close(fd);  // releases the lock
    }
};

bool readAll(int fd, std::string &text) {
    text.clear();
    char buffer[8192];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, static_cast<size_t>(got));
    }
}

// Opens the file that path names (through symbolic links), locks it and
// reads it. When the path names another file once the lock is held (another
// writer replaced it meanwhile), the new file is locked and read instead.
// A missing file fails.
bool lockAndRead(const std::string &path, LockedFile &out) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char *resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr)
            return false;
        const std::string target = resolved;
        std::free(resolved);
        const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno == ENOENT || errno == ELOOP)
                continue;  // replaced between the two
            return false;
        }
        struct stat held {};
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            return false;
        }
        int locked;
        do {
            locked = flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            close(fd);
            return false;
        }
        struct stat now {};
        char *again = realpath(path.c_str(), nullptr);
        const bool same = again != nullptr && target == again && stat(target.c_str(), &now) == 0 &&
                          now.st_dev == held.st_dev && now.st_ino == held.st_ino;
        std::free(again);
        if (!same) {
            close(fd);
            continue;
        }
        const size_t slash = target.rfind('/');
        out.fd = fd;
        out.dir = slash == 0 ? "/" : target.substr(0, slash);
        out.name = target.substr(slash + 1);
        out.mode = held.st_mode & 07777;
        return readAll(fd, out.text);
    }
    return false;
}

// Removes the temporary files that a commit of this file left behind when
// it was stopped before its rename. Called with the lock held: every other
// commit of the file that takes it has no temporary file now.
void removeLeftovers(const LockedFile &file) {
    DIR *dir = opendir(file.dir.c_str());
    if (dir == nullptr)
        return;
    const int dirFd = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        if (!isTempName(entry->d_name, file.name))
            continue;
        struct stat st {};
        if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            unlinkat(dirFd, entry->d_name, 0);
        }
    }
    closedir(dir);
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

// Replaces the locked file by text: a temporary file in the file's own
// directory, created readable by its owner only; write, sync; the file's
// mode; rename over the file; sync the directory. The lock is held all along.
WriteResult writeAtomically(const LockedFile &file, const std::string &text, const WriteHooks &hooks) {
    const std::string path = file.dir + "/" + file.name;
    std::string temp = file.dir + "/." + file.name + std::string(kTempMark) + std::string(kTempRandom, 'X');
    const int fd = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0)
        return WriteResult::failed;
    bool ok = writeAll(fd, text, hooks.space);
    ok = ok && fsync(fd) == 0;
    if (ok && hooks.crash != nullptr)
        hooks.crash(hooks.crashCtx, temp.c_str());
    if (ok && hooks.interrupt) {
        close(fd);
        return WriteResult::interrupted;
    }
    ok = ok && fchmod(fd, file.mode) == 0;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    close(fd);  // written and synced: nothing is left to fail here
    if (!ok) {
        unlink(temp.c_str());
        return WriteResult::failed;
    }
    // The rename is in place; without the directory sync it may not survive a
    // power cut, which is reported as a failure.
    const int dirFd = open(file.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return WriteResult::failed;
    const bool synced = fsync(dirFd) == 0;
    close(dirFd);
    return synced ? WriteResult::written : WriteResult::failed;
}

// Commits one configuration; the caller holds the mutex. Its staged changes
// are gone afterwards, whether the commit worked or not.
WriteResult commitOne(State &s, const std::string &config) {
    std::vector<Change> mine;
    std::erase_if(s.staged, [&](Change &change) {
        if (change.config != config)
            return false;
        mine.push_back(std::move(change));
        return true;
    });
    if (mine.empty())
        return WriteResult::written;  // nothing to do, the file is not read

    LockedFile file;
    if (!lockAndRead(s.configDir + "/" + config, file))
        return WriteResult::failed;
    removeLeftovers(file);
    ucistore::Store store;
    if (!store.read(file.text))
        return WriteResult::failed;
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
    return writeAtomically(file, next, hooks);
}

// Stages a parsed change (none when the text was refused) and reports it.
int32_t stageAndNotify(int32_t kind, const char *text, const Change *change) {
    State &s = state();
    ucihelper_observer_fn fn;
    void *ctx;
    int32_t result = -1;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (change != nullptr) {
            s.staged.push_back(*change);
            result = 0;
        }
        fn = s.observer;
        ctx = s.observerCtx;
    }
    notifyObserver(fn, ctx, kind, text, result);
    return result;
}

}  // namespace

extern "C" {

UCIHELPER_EXPORT int32_t libucihelper_UCISet(const char *text) {
    Change change;
    return stageAndNotify(UCIHELPER_KIND_SET, text, parseSet(text, change) ? &change : nullptr);
}

UCIHELPER_EXPORT int32_t libucihelper_UCIDelete(const char *text) {
    Change change;
    return stageAndNotify(UCIHELPER_KIND_DELETE, text, parseDelete(text, change) ? &change : nullptr);
}

UCIHELPER_EXPORT int32_t libucihelper_UCICommit(const char *config) {
    State &s = state();
    int32_t result = 0;
    ucihelper_observer_fn fn;
    void *ctx;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        fn = s.observer;
        ctx = s.observerCtx;
        if (s.failCommits > 0) {
            --s.failCommits;
            result = -1;
            // Forgotten as by any failed commit.
            std::erase_if(s.staged, [&](const Change &change) { return config == nullptr || change.config == config; });
        } else if (config != nullptr && !ucistore::isValidName(config)) {
            result = -1;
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
            for (const std::string &name : configs) {
                const WriteResult one = commitOne(s, name);
                if (one != WriteResult::written)
                    result = -1;
                if (one == WriteResult::interrupted) {
                    s.staged.clear();  // a crash stops everything, and forgets it
                    break;
                }
            }
        }
    }
    notifyObserver(fn, ctx, UCIHELPER_KIND_COMMIT, config, result);
    return result;
}

UCIHELPER_EXPORT void ucihelper_setConfigDir(const char *dir) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.configDir = (dir == nullptr || *dir == '\0') ? kDefaultConfigDir : dir;
}

UCIHELPER_EXPORT const char *ucihelper_configDir(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.configDir.c_str();
}

UCIHELPER_EXPORT void ucihelper_setObserver(ucihelper_observer_fn fn, void *ctx) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.observer = fn;
    s.observerCtx = ctx;
}

UCIHELPER_EXPORT void ucihelper_failCommits(int32_t count) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failCommits = count > 0 ? count : 0;
}

UCIHELPER_EXPORT void ucihelper_interruptBeforeRename(int32_t count) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.interruptBeforeRename = count > 0 ? count : 0;
}

UCIHELPER_EXPORT void ucihelper_setDiskSpace(int64_t bytes) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.diskSpace = bytes >= 0 ? bytes : -1;
}

UCIHELPER_EXPORT void ucihelper_setCrashHook(ucihelper_crash_fn fn, void *ctx) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.crash = fn;
    s.crashCtx = ctx;
}

UCIHELPER_EXPORT int32_t ucihelper_stagedCount(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int32_t>(s.staged.size());
}

UCIHELPER_EXPORT void ucihelper_reset(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.staged.clear();
    s.observer = nullptr;
    s.observerCtx = nullptr;
    s.failCommits = 0;
    s.interruptBeforeRename = 0;
    s.diskSpace = -1;
    s.crash = nullptr;
    s.crashCtx = nullptr;
}

}  // extern "C"

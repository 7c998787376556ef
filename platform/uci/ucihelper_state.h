// What the parts of the UCI helper stand-in share: the staged changes, the
// settings of the test controls, the observer and the last commit's error,
// all behind one mutex. Private to libucihelper.so: staging
// (ucihelper_staging.cpp), the locked atomic commit (ucihelper_commit.cpp)
// and the test controls (ucihelper_controls.cpp). See ucihelper_stub.h.
#ifndef UCIHELPER_STATE_H
#define UCIHELPER_STATE_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ucihelper_stub.h"

#define UCIHELPER_EXPORT __attribute__((visibility("default")))

namespace ucihelper {

inline constexpr const char *kDefaultConfigDir = "/etc/config";
// How long commits that follow each other closely wait for the locks they
// need, in all; a commit that starts this long after the last one ended
// or later begins a new run of commits with the whole bound.
inline constexpr int32_t kDefaultLockWaitMillis = 3000;
inline constexpr int64_t kRunGapMillis = 3000;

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
    int32_t lockWaitMillis = kDefaultLockWaitMillis;
    // The run of commits: when its last commit ended and how long its
    // commits have waited for locks so far (milliseconds of the clock).
    bool runStarted = false;
    int64_t runEndMillis = 0;
    int64_t runWaitedMillis = 0;
    ucihelper_clock_fn clock = nullptr;  // NULL: the monotonic clock
    void *clockCtx = nullptr;
    // A commit gave up on a held lock, and no commit has obtained a lock
    // since: the next ones try once and fail at once.
    bool lockGivenUp = false;
    int32_t lockWaits = 0;  // commits that paused for a held lock
    std::string lastError;  // of the last commit; empty when it worked
};

// Never destroyed: nothing runs at exit, whatever other exit handlers do.
inline State &state() {
    static State *const instance = new State();
    return *instance;
}

inline void notifyObserver(ucihelper_observer_fn fn, void *ctx, int32_t kind, const char *text, int32_t result) {
    if (fn != nullptr)
        fn(ctx, kind, text != nullptr ? text : "", result);
}

}  // namespace ucihelper

#endif  // UCIHELPER_STATE_H

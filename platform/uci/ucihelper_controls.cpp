// The UCI helper stand-in, the controls of the tests and the simulator: the
// configuration directory, the observer, the failure and crash hooks, the
// lock wait and what the last commits did. See ucihelper_stub.h.
#include <mutex>

#include "ucihelper_state.h"

using ucihelper::kDefaultConfigDir;
using ucihelper::kDefaultLockWaitMillis;
using ucihelper::State;
using ucihelper::state;

extern "C" {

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
    s.lockWaitMillis = kDefaultLockWaitMillis;
    s.lockGivenUp = false;
    s.runStarted = false;
    s.runWaitedMillis = 0;
    s.clock = nullptr;
    s.clockCtx = nullptr;
    s.lockWaits = 0;
    s.lastError.clear();
}

UCIHELPER_EXPORT void ucihelper_setClock(ucihelper_clock_fn fn, void *ctx) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clock = fn;
    s.clockCtx = ctx;
    s.runStarted = false;  // its readings and the old clock's do not compare
}

UCIHELPER_EXPORT void ucihelper_setLockWait(int32_t millis) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lockWaitMillis = millis >= 0 ? millis : kDefaultLockWaitMillis;
}

UCIHELPER_EXPORT int32_t ucihelper_lockWaits(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lockWaits;
}

UCIHELPER_EXPORT const char *ucihelper_lastError(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastError.c_str();
}

}  // extern "C"

// The system API library, off-target: commands run through /bin/sh, interface
// states and MAC addresses recorded in memory.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "autowan/platform.h"
#include "scapi_stub.h"

// Passed to posix_spawn so that the shell inherits this process's environment.
extern char **environ;

namespace {

struct State {
    ScapiHooks hooks{};
    void *ctx = nullptr;
    // Holds 1 or 0 by interface name; a missing name means the state was never set.
    std::map<std::string, int32_t> interfaces;
};

State &state() {
    static State *s = new State;
    return *s;
}

// FNV-1a, 64 bits: stable across runs and builds.
uint64_t nameHash(const char *text) {
    uint64_t h = 14695981039346656037ull;
    // Bytes are read as unsigned, so one above 0x7f is not sign-extended into the upper bits of
    // the hash.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        h ^= *p;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

extern "C" {

int32_t scapi_runCommand(const char *commandLine, int32_t *status) {
    if (commandLine == nullptr) {
        return -1;
    }
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    // A writable copy, because argv takes non-const pointers; it must live until posix_spawn
    // returns.
    std::string line = commandLine;
    char *argv[] = {sh, dashC, line.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number rather than setting errno. On failure *status is left
    // untouched.
    if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0) {
        return -1;
    }
    int wstatus = 0;
    pid_t got;
    do {
        // A signal can interrupt the wait; repeating it keeps the child from being left unreaped.
        got = waitpid(pid, &wstatus, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid) {
        return -1;
    }
    if (status != nullptr) {
        // The return value says only that the shell ran; the command's outcome is here. Exit code
        // 3 gives 3, and death by signal 9 gives 137.
        if (WIFEXITED(wstatus)) {
            *status = WEXITSTATUS(wstatus);
        } else if (WIFSIGNALED(wstatus)) {
            *status = 128 + WTERMSIG(wstatus);
        } else {
            *status = -1;
        }
    }
    return 0;
}

int32_t scapi_spawn(const char *commandLine, int32_t flag, int32_t *status) {
    const State &s = state();
    // The flag matters only to the hook; a real run ignores it.
    if (s.hooks.spawn != nullptr) {
        return s.hooks.spawn(s.ctx, commandLine, flag, status);
    }
    return scapi_runCommand(commandLine, status);
}

int32_t scapi_setIfcUpdown(const char *ifname, int32_t up) {
    State &s = state();
    if (ifname != nullptr) {
        // Stored as 0 or 1 before the hook runs, so the hook can already query it, while the hook
        // itself receives the raw value. A null name is not stored.
        s.interfaces[ifname] = up != 0 ? 1 : 0;
    }
    if (s.hooks.ifcUpdown != nullptr) {
        s.hooks.ifcUpdown(s.ctx, ifname != nullptr ? ifname : "", up);
    }
    return 0;
}

void scapi_macFor(const char *device, char *mac32) {
    const uint64_t h = nameHash(device != nullptr ? device : "");
    // The low 40 bits of the hash become five bytes after the fixed 02: bits 0x0a0b0c0d0e give
    // "02:0a:0b:0c:0d:0e". That is 17 characters and a terminator.
    std::snprintf(mac32, 32, "02:%02x:%02x:%02x:%02x:%02x", static_cast<unsigned>((h >> 32) & 0xff),
                  static_cast<unsigned>((h >> 24) & 0xff), static_cast<unsigned>((h >> 16) & 0xff),
                  static_cast<unsigned>((h >> 8) & 0xff), static_cast<unsigned>(h & 0xff));
}

int32_t scapi_getNextMacaddr(const char *device, int32_t flag, char *mac32) {
    if (mac32 == nullptr) {
        return -1;
    }
    scapi_macFor(device, mac32);
    const State &s = state();
    if (s.hooks.nextMacaddr != nullptr) {
        return s.hooks.nextMacaddr(s.ctx, device != nullptr ? device : "", flag, mac32);
    }
    return 0;
}

void scapi_setHooks(const ScapiHooks *hooks, void *ctx) {
    State &s = state();
    s.hooks = hooks != nullptr ? *hooks : ScapiHooks{};
    // The context is dropped along with the hooks, whatever was passed.
    s.ctx = hooks != nullptr ? ctx : nullptr;
}

int32_t scapi_interfaceState(const char *ifname) {
    const State &s = state();
    // Uses find, since operator[] would insert the queried name as 0, which reads as down.
    const auto it = s.interfaces.find(ifname != nullptr ? ifname : "");
    return it == s.interfaces.end() ? -1 : it->second;
}

void scapi_reset(void) {
    scapi_setHooks(nullptr, nullptr);
    state().interfaces.clear();
}

}  // extern "C"

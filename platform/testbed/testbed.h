// The test bed: a temporary gateway root behind the plug-in's fixed paths,
// for the tests, the simulator, the benchmarks and the fuzz targets. A
// production host never links it.
//
// One GatewayRoot at a time owns the platform stand-ins' controls. Made, it
// holds a fresh directory ROOT ($TMPDIR, or /tmp, followed by
// /PREFIX-XXXXXX) with the empty directories etc/config, sys/class/net/eth1
// and tmp; the seam (libawsysroot) points the fixed paths into ROOT; the UCI
// helper commits into ROOT/etc/config; and its hooks are installed. Gone, it
// takes every hook away again and removes ROOT, while the seam and the UCI
// helper stay pointed at the removed root: a stray read or commit then
// fails rather than touch the machine's own files.
#ifndef TESTBED_TESTBED_H
#define TESTBED_TESTBED_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sl/paths.h"
#include "ucihelper_stub.h"

namespace testbed {

// The plug-in's fixed paths (sl/paths.h), to name a file under the root.
inline constexpr char kNetworkPath[] = AW_PATH_NETWORK;
inline constexpr char kEthOperstatePath[] = AW_PATH_ETH_OPERSTATE;
inline constexpr char kDslStatusPath[] = AW_PATH_DSL_STATUS;
inline constexpr char kDslModePath[] = AW_PATH_DSL_MODE;
inline constexpr char kBridgePathPrefix[] = AW_PATH_BRIDGE_PREFIX;

// What the platform tells a test bed's owner, in this order; all with the
// one context. A hook left null has the quiet default given with it.
struct Hooks {
    void *ctx = nullptr;
    // Instead of running a command (scapi_spawn); null: the command is not
    // run, its result and status are 0.
    int32_t (*spawn)(void *ctx, const char *commandLine, int32_t flag, int32_t *status) = nullptr;
    // scapi_setIfcUpdown and scapi_getNextMacaddr (see scapi_stub.h); null:
    // nobody is told.
    void (*ifcUpdown)(void *ctx, const char *ifname, int32_t up) = nullptr;
    int32_t (*nextMacaddr)(void *ctx, const char *device, int32_t flag, const char *mac) = nullptr;
    // Instead of a pause (usleep); null: no time passes.
    void (*sleep)(void *ctx, unsigned micros) = nullptr;
    // A system-log message; null: dropped.
    void (*syslog)(void *ctx, int priority, const char *message) = nullptr;
    // An open of a fixed path (sysroot_setOpenHook); null: nobody is told.
    void (*open)(void *ctx, const char *path, const char *opened, int ok) = nullptr;
    // UCI sets, deletes and commits (ucihelper_setObserver); null: nobody
    // is told.
    ucihelper_observer_fn uci = nullptr;
};

class GatewayRoot {
public:
    // A fresh gateway root named after prefix ("autowan-test"), or null and
    // a message in *error.
    static std::unique_ptr<GatewayRoot> create(std::string_view prefix, const Hooks &hooks, std::string *error);
    ~GatewayRoot();
    GatewayRoot(const GatewayRoot &) = delete;
    GatewayRoot &operator=(const GatewayRoot &) = delete;

    const std::string &dir() const { return dir_; }
    // ROOT followed by a fixed path ("/tmp/dsl_tc" -> ROOT/tmp/dsl_tc).
    std::string pathOf(std::string_view fixedPath) const { return dir_ + std::string(fixedPath); }
    // Writes exactly text under the root; creates the directories on the way.
    bool write(std::string_view fixedPath, std::string_view text) const;
    // The whole file under the root; false when it cannot be read.
    bool read(std::string_view fixedPath, std::string *text) const;
    void remove(std::string_view fixedPath) const;

    // The fixed paths under /sys/ open the running kernel's own files
    // (sysroot_setKernelLinks); off until asked for.
    void useKernelLinks(bool on);
    // Drops the UCI helper's staged changes and failure hooks
    // (ucihelper_reset); the observer and the directory stay.
    void resetUci();
    // The root is left on disk when the test bed goes.
    void keep(bool on) { keep_ = on; }

private:
    GatewayRoot(std::string dir, const Hooks &hooks);
    void install();

    std::string dir_;
    Hooks hooks_;
    bool keep_ = false;
};

}  // namespace testbed

#endif

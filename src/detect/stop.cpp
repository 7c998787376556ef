#include "detect/detect.h"
#include "probe/probe.h"
#include "sl/log.h"
#include "sl/paths.h"
#include "sl/sys.h"
#include "sl/text.h"

namespace aw::detect {

namespace {

constexpr char kOp[] = "autoWAN_stopAutoDetectOn";

// The section families of a probe, removed in three passes: probe
// interfaces, then their macvlan devices, then the VLAN interfaces.
struct TeardownPass {
    const char *families[2];
};
constexpr TeardownPass kTeardownPasses[] = {
    {{"awd", "awp"}},
    {{"amvd", "amvp"}},
    {{"av", nullptr}},
};
static_assert(sizeof(kTeardownPasses) / sizeof(kTeardownPasses[0]) == 3);

constexpr uint32_t kModeBitValues[] = {1, 2, 4, 8, 16, 32, 64, 128};
constexpr int32_t kSubProbes = 20;

void deleteSection(const char *family, uint32_t mode, int32_t index) {
    char name[2048] = {};
    if (formatText(name, sizeof name, "network.%s_%d_%d", family, static_cast<int32_t>(mode), index)) {
        sys::uciDelete(name);
    }
}

bool bridgeExists(int32_t n) {
    char path[64] = {};
    return formatText(path, sizeof path, AW_PATH_BRIDGE, n) && sys::pathExists(path);
}

// Every removal runs, existing bridge or not; only the removal of a bridge
// that existed gives the kernel its pause, so that a gateway without ATM
// bridges is not held up for nothing.
void removeBridges() {
    for (int32_t n = probe::kBridgeBase; n < probe::kBridgeBase + kSubProbes; ++n) {
        const bool existed = bridgeExists(n);
        char command[32] = {};
        if (formatText(command, sizeof command, "br2684ctl -k %d", n)) {
            sys::spawn(command);
        }
        if (existed) {
            sys::pauseMicros(kBridgePauseMicros);
        }
    }
}

}  // namespace

int32_t stopOn(uint32_t modes) {
    int32_t result = -1;
    for (const TeardownPass &pass : kTeardownPasses) {
        for (const uint32_t mode : kModeBitValues) {
            if ((modes & mode) == 0) {
                continue;
            }
            result = 0;
            for (int32_t index = 0; index < kSubProbes; ++index) {
                for (const char *family : pass.families) {
                    if (family != nullptr) {
                        deleteSection(family, mode, index);
                    }
                }
            }
        }
    }
    if ((modes & MODE_ATM) != 0) {
        removeBridges();
    }
    if (!sys::uciCommit()) {
        AW_LOG(kLogError, kOp, "UCI Commit failed\n");
        return -1;
    }
    sys::reloadNetwork();
    return result;
}

}  // namespace aw::detect

#include "detect/detect.h"
#include "model/probe_names.h"
#include "model/sub_probe.h"
#include "probe/probe.h"
#include "sl/bridge_commands.h"
#include "sl/log.h"
#include "sl/paths.h"
#include "sl/sys.h"
#include "sl/text.h"

namespace aw::detect {

namespace {

constexpr char kOp[] = "autoWAN_stopAutoDetectOn";

constexpr int32_t kSubProbes = static_cast<int32_t>(kMaxSubProbes);

// Every section of one kind for one mode and index, family by family.
void deleteSections(SectionKind kind, uint32_t mode, int32_t index) {
    forEachFamily(kind, [mode, index](const char *family) {
        char name[2048];
        char section[64];
        if (formatSectionName(section, family, mode, index) && probe::formatNetworkPath(name, sizeof name, section)) {
            // kept: a deletion's result is not looked at (docs/compat.md).
            (void)sys::uciDelete(name);
        }
    });
}

bool bridgePath(int32_t n, char (&path)[64]) { return formatText(path, sizeof path, AW_PATH_BRIDGE, n); }

// Every removal runs, existing bridge or not; only the removal of a bridge
// that existed gives the kernel its pause, so that a gateway without ATM
// bridges is not held up for nothing. A bridge that still carries a device
// is removed only once the network daemon has taken that device down after
// the reload, or when the pauses left for that wait (releasePauses, shared
// by all twenty) are spent: a bridge pulled from under a PPPoE probe ends
// its session with a hang-up that the access concentrator never hears of,
// where the daemon's own stop of the probe terminates it.
void removeBridges(unsigned releasePauses) {
    for (int32_t n = probe::kBridgeBase; n < probe::kBridgeBase + kSubProbes; ++n) {
        char path[64];
        const bool named = bridgePath(n, path);
        const bool existed = named && sys::pathExists(path);
        while (existed && releasePauses > 0 && sys::listsUpperDevice(path)) {
            sys::pauseMicros(kReleasePauseMicros);
            --releasePauses;
        }
        char command[32];
        if (formatBridgeRemove(command, n)) {
            // kept: a command's result is not looked at (docs/compat.md).
            (void)sys::spawn(command);
        }
        if (existed) {
            sys::pauseMicros(kBridgePauseMicros);
        }
    }
}

}  // namespace

int32_t stopOn(uint32_t modes) {
    int32_t result = kFailed;
    for (const SectionKind kind : kTeardownOrder) {
        // Every bit of the mode byte, a mode of kModes or not.
        for (uint32_t mode = 1; mode <= MODE_ALL; mode <<= 1) {
            if ((modes & mode) == 0) {
                continue;
            }
            result = kOk;
            for (int32_t index = 0; index < kSubProbes; ++index) {
                deleteSections(kind, mode, index);
            }
        }
    }
    // The bridges go last, after the reload, so that the network daemon
    // stops the probes on them first; a failed commit reloads nothing, and
    // nothing is then waited for.
    const bool committed = sys::uciCommit();
    if (committed) {
        // kept: a command's result is not looked at (docs/compat.md).
        (void)sys::reloadNetwork();
    } else {
        AW_LOG(kLogError, kOp, "UCI Commit failed\n");
        result = kFailed;
    }
    if ((modes & MODE_ATM) != 0) {
        removeBridges(committed ? kReleasePauses : 0);
    }
    return result;
}

}  // namespace aw::detect

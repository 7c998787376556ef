/*
 * Starts detection on a set of modes from one loaded object list. The service switch and the state
 * word decide whether detection may start and which modes remain, then the matching diagnostics
 * entries go to provisioning. The network reload follows, and the timer is armed afresh only if an
 * entry was handed over.
 */
#include "detect/detect.h"
#include "model/autowan_model.h"
#include "model/diag_entry.h"
#include "model/modes.h"
#include "probe/probe.h"
#include "sl/help_objlist.h"
#include "sl/host.h"
#include "sl/log.h"
#include "sl/sys.h"

namespace aw::detect {

namespace {

constexpr char kOp[] = "autoWAN_startAutoDetectOn";

const char *providedWord(uint32_t provided, uint32_t mode) {
    return (provided & mode) != 0 ? "is already" : "is yet to be";
}

// Everything up to the walk of the entries: the modes to start, or false.
bool checkService(AwObjList *list, uint32_t &modes, int32_t force) {
    ValueBuffer value;
    if (!readValue(list, kObjAutoWan, kAutoWanInstance, kParamEnable, value)) {
        return false;
    }
    const int32_t enable = serviceSwitch(fieldText(value));
    if (enable == kStrtol10Failed) {
        AW_LOG(kLogError, kOp, "Invalid value for AutoDetect Enable\n");
        return false;
    }
    // Any number other than 1 counts as disabled, not just 0.
    if (enable != 1) {
        // kept: the full stop after the line feed (docs/compat.md).
        AW_LOG(kLogError, kOp, "AutoDetect Service is disabled on CPE\n.");
        return false;
    }
    uint32_t state = 0;
    const NumberRead read = readState(list, state);
    if (read == NumberRead::Invalid) {
        AW_LOG(kLogError, kOp, "Invalid value for nAutoWANState\n");
    }
    // An absent state ends the start without a log line of its own; an invalid one was logged
    // above.
    if (read != NumberRead::Found) {
        return false;
    }
    const uint32_t provided = providedByte(state);
    for (const ModeRow &m : kModes) {
        if (m.uplink) {
            AW_LOG(kLogDebug, kOp, "Autowan on %s %s provided.\n", m.name, providedWord(provided, m.bit));
        }
    }
    // This changes the caller's modes: wanted bits 101 with provided bits 001 leave 100. If
    // nothing is left the check still succeeds, but no entry will match and startOn returns
    // kFailed.
    if (force == 0) {
        modes &= ~provided;
    } else {
        AW_LOG(kLogDebug, kOp, "Forcefully re-creating all autowans on CPE.\n");
    }
    return true;
}

// Hands every enabled entry of a wanted mode to provisioning, when it is
// the entry that serves its mode (model/diag_entry.h). kOk when an entry
// was handed over.
int32_t provisionEntries(AwObjList *list, uint32_t modes, uint32_t count) {
    int32_t result = kFailed;
    DiagEntry entry;
    // Entries are numbered from 1, so count itself is a valid index.
    for (uint32_t i = 1; i <= count; ++i) {
        if (!entryEnabled(list, i)) {
            continue;
        }
        loadEntry(list, i, entry, EntryFiller::Detection);
        if ((entry.Mode & modes) == 0) {
            continue;
        }
        // When several enabled entries share a mode, only the one named by servingEntry is
        // provisioned, so a mode is not set up twice.
        const uint32_t serving = servingEntry(list, count, entry.Mode);
        if (serving != i) {
            AW_LOG(kLogError, kOp, "Diagnostics entry %u passed over: entry %u already serves mode %s\n", i, serving,
                   modeName(entry.Mode));
            continue;
        }
        probe::provisionEntry(entry);
        result = kOk;
    }
    return result;
}

}  // namespace

int32_t startOn(uint32_t modes, int32_t force) {
    int32_t result = kFailed;
    ObjListOwner list(host::loadAutoWan(
        [] { AW_LOG(kLogCritical, kOp, "Failed to allocate memory for AutoWANObjList with HELP_CREATE_OBJ\n"); }));
    if (!list) {
        result = kNoMemory;
    } else {
        uint32_t count = 0;
        // The order matters: modes is trimmed before the entries are walked. If either call fails,
        // nothing is provisioned or reloaded and the result stays kFailed.
        if (checkService(list.get(), modes, force) && readEntryCount(list.get(), count)) {
            result = provisionEntries(list.get(), modes, count);
            // kept: a command's result is not looked at (docs/compat.md).
            (void)sys::reloadNetwork();
            // The old timer is cancelled before a new one is armed. Neither result is used, so the
            // start counts as kOk even if the timer could not be set.
            if (result == kOk) {
                (void)deleteTimer();
                (void)createTimer();
                return kOk;
            }
        }
    }
    // Every unsuccessful path ends here, including kNoMemory, so these lines can follow a more
    // specific message.
    AW_LOG(kLogDebug, kOp, "No new autodetect operation was started on CPE.\n");
    AW_LOG(kLogDebug, kOp,
           "This may be because relevant autowans are already provided, or because autodetect has been "
           "disabled.\n");
    return result;
}

}  // namespace aw::detect

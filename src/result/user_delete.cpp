#include "model/autowan_model.h"
#include "model/diag_entry.h"
#include "result/result.h"
#include "sl/help_objlist.h"
#include "sl/host.h"
#include "sl/log.h"

namespace aw::result {

namespace {

constexpr char kOp[] = "autoWAN_handleAutoWANUserDeleteFor";

// The priority of the entry that serves a mode, by the Priority rule. A
// mode that no enabled entry serves, or whose entry has no Priority, counts
// as the lowest, as the report counted it when the lookup found nothing:
// its connection still holds the default route it was given then.
uint32_t servingPriority(AwObjList *list, uint32_t count, uint32_t mode) {
    const uint32_t instance = firstEntryOfMode(list, count, mode);
    ValueBuffer value;
    if (instance == 0 || !readValue(list, kObjDiag, instance, kDiagPriority, value)) {
        return static_cast<uint32_t>(priorityRule(0));
    }
    return static_cast<uint32_t>(priorityRule(strtol10(value)));
}

}  // namespace

AwObjList *userDeleteFor(uint32_t modes) {
    ObjListOwner list(
        host::loadAutoWan([] { AW_LOG(kLogCritical, kOp, "Failed to create ObjList in pxAutoWANObjList\n"); }));
    if (!list) {
        return nullptr;
    }
    uint32_t word = 0;
    uint32_t count = 0;
    const bool haveWord = readStateWord(list.get(), word);
    const bool haveCount = readEntryCount(list.get(), count);
    if (!haveWord || !haveCount) {
        AW_LOG(kLogError, kOp, "Reading parameters 'nDiagnosticsNumberOfEntries' and 'nAutoWANState' failed\n");
        return nullptr;
    }

    word &= ~providedBits(modes);
    const uint32_t provided = providedByte(word);
    // The best priority among the connections still provided; 0 when none
    // is left, so that the next report takes the default route.
    uint32_t best = 0;
    for (const ModeName &m : kModeNames) {
        if ((provided & m.bit) == 0) {
            continue;
        }
        const uint32_t p = servingPriority(list.get(), count, m.bit);
        if (p != 0 && (best == 0 || p < best)) {
            best = p;
        }
    }
    word = withRoutePriority(word, best);
    if (!writeStateWord(list.get(), word)) {
        return nullptr;
    }
    return list.release();
}

}  // namespace aw::result

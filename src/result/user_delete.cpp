#include "model/autowan_model.h"
#include "model/diag_entry.h"
#include "model/modes.h"
#include "result/result.h"
#include "sl/help_objlist.h"
#include "sl/host.h"
#include "sl/log.h"

namespace aw::result {

namespace {

constexpr char kOp[] = "autoWAN_handleAutoWANUserDeleteFor";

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
    // The best priority that the connections still provided offer; 0 when
    // none does (model/diag_entry.h says why), so that the next report takes
    // the default route.
    uint32_t best = 0;
    for (const ModeRow &m : kModes) {
        if (!m.named || (provided & m.bit) == 0) {
            continue;
        }
        const int32_t p = entryPriority(list.get(), servingEntry(list.get(), count, m.bit));
        if (p != kNoPriority && (best == 0 || static_cast<uint32_t>(p) < best)) {
            best = static_cast<uint32_t>(p);
        }
    }
    word = withRoutePriority(word, best);
    if (!writeStateWord(list.get(), word)) {
        return nullptr;
    }
    return list.release();
}

}  // namespace aw::result

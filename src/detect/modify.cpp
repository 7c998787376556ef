#include "detect/detect.h"
#include "model/autowan_model.h"
#include "sl/help_objlist.h"
#include "sl/host.h"
#include "sl/log.h"

namespace aw::detect {

namespace {

constexpr char kOp[] = "sl_autowan_modify";

void redetect(SlMsg *msg) {
    if (stopOn(MODE_ALL) != kOk) {
        AW_LOG(kLogError, kOp, "Deleting all Autowan network entries failed\n");
        return;
    }
    const uint32_t phy = scanPhyStates();
    if (startOn(phy, 1) != kOk) {
        return;
    }
    ObjListOwner list(host::loadAutoWan());
    if (!list) {
        return;
    }
    // Built from the scan alone: link and started byte the scan, nothing
    // provided, no route priority.
    const uint32_t word = linkBits(phy) | startedBits(phy);
    (void)writeStateWord(list.get(), word);
    storeResultList(msg, list.release());
}

}  // namespace

void handleModify(SlMsg *msg) {
    msg->status = SL_STATUS_OK;
    ValueBuffer value;
    if (readValue(msg->objList, kObjAutoWan, kAutoWanInstance, kParamRedetect, value)) {
        redetect(msg);
        return;
    }
    // Only an Enable that the service switch rule reads as 0 switches off;
    // -1 (no number) leaves everything as it is.
    if (!readValue(msg->objList, kObjAutoWan, kAutoWanInstance, kParamEnable, value) ||
        serviceSwitch(fieldText(value)) != 0) {
        return;
    }
    if (stopOn(MODE_ALL) != kOk) {
        AW_LOG(kLogError, kOp, "Deleting all autowan network failed\n");
        return;
    }
    AW_LOG(kLogDebug, kOp, "Stopped Autowan operation.\n");
    AW_LOG(kLogDebug, kOp, "Autowans already provided to CPE may persist.\n");
}

}  // namespace aw::detect

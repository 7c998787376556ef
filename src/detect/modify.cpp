#include "detect/detect.h"
#include "model/autowan_model.h"
#include "sl/help_objlist.h"
#include "sl/host.h"
#include "sl/log.h"

namespace aw::detect {

namespace {

constexpr char kOp[] = "sl_autowan_modify";

void redetect(SlMsg *msg) {
    if (stopOn(MODE_ALL) != 0) {
        AW_LOG(kLogError, kOp, "Deleting all Autowan network entries failed\n");
        return;
    }
    const uint32_t phy = scanPhyStates();
    if (startOn(phy, 1) != 0) {
        return;
    }
    ObjListOwner list(host::loadAutoWan());
    if (!list) {
        return;
    }
    // Built from the scan alone: link and started byte the scan, nothing
    // provided, no route priority.
    const uint32_t word = (phy & 0xffu) | ((phy & 0xffu) << 8);
    (void)writeStateWord(list.get(), word);
    storeResultList(msg, list.release());
}

bool switchesOff(std::string_view value) {
    if (containsNoCase(value, "true")) {
        return false;
    }
    if (containsNoCase(value, "false")) {
        return true;
    }
    char copy[kValueSize];
    copyText(copy, value);
    return strtol10(copy) == 0;
}

}  // namespace

void handleModify(SlMsg *msg) {
    msg->status = SL_STATUS_OK;
    ValueBuffer value;
    if (readValue(msg->objList, kObjAutoWan, kAutoWanInstance, kParamRedetect, value)) {
        redetect(msg);
        return;
    }
    if (!readValue(msg->objList, kObjAutoWan, kAutoWanInstance, kParamEnable, value) ||
        !switchesOff(fieldText(value))) {
        return;
    }
    if (stopOn(MODE_ALL) != 0) {
        AW_LOG(kLogError, kOp, "Deleting all autowan network failed\n");
        return;
    }
    AW_LOG(kLogDebug, kOp, "Stopped Autowan operation.\n");
    AW_LOG(kLogDebug, kOp, "Autowans already provided to CPE may persist.\n");
}

}  // namespace aw::detect

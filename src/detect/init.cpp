#include "detect/detect.h"
#include "model/autowan_model.h"
#include "model/modes.h"
#include "sl/help_objlist.h"
#include "sl/host.h"
#include "sl/log.h"

namespace aw::detect {

namespace {
constexpr char kOp[] = "sl_autowan_init";
}

void handleInit(SlMsg *msg) {
    msg->status = SL_STATUS_FAILED;
    ObjListOwner list(host::loadAutoWan(
        [] { AW_LOG(kLogError, kOp, "Failed to allocate memory for pxAutoWANObjList with HELP_CREATE_OBJ\n"); }));
    if (!list) {
        return;
    }

    const uint32_t phy = scanPhyStates();
    // The uplinks found, from the Ethernet port down: kModes backwards.
    for (size_t row = sizeof kModes / sizeof kModes[0]; row-- > 0;) {
        if (kModes[row].uplink && (phy & kModes[row].bit) != 0) {
            AW_LOG(kLogDebug, kOp, "%s mode active\n", kModes[row].name);
        }
    }

    uint32_t stored = 0;
    switch (readState(list.get(), stored)) {
    case NumberRead::Absent:
        AW_LOG(kLogError, kOp, "Unable to get DEVICE_X_MERQEN_COM_AUTOWAN_AUTOWANSTATE object list with HELP_SL_GET\n");
        return;
    case NumberRead::Invalid:
        AW_LOG(kLogError, kOp, "Invalid autowan init state\n");
        return;
    case NumberRead::Found:
        break;
    }

    // Provided modes and route priority survive a restart; the link byte is
    // the scan and the started byte is rebuilt.
    uint32_t word = (stored & 0xffff0000u) | linkBits(phy);
    const uint32_t modes = phy & ~providedByte(word);
    if (startOn(modes, 0) == kOk) {
        word |= startedBits(modes);
        msg->status = SL_STATUS_OK;
    }

    if (!writeStateWord(list.get(), word)) {
        // kept: "get" in the text of a failed write (docs/compat.md).
        AW_LOG(kLogError, kOp, "Unable to get DEVICE_X_MERQEN_COM_AUTOWAN_AUTOWANSTATE object list with HELP_SL_SET\n");
        // The new word did not reach the host: the request failed, even when
        // detection is running.
        msg->status = SL_STATUS_FAILED;
        return;
    }
    storeResultList(msg, list.release());
    msg->status = SL_STATUS_OK;
}

}  // namespace aw::detect

#include "service/dispatch.h"

#include "detect/detect.h"
#include "result/result.h"
#include "sl/host.h"

namespace aw::service {

namespace {

void answerOk(SlMsg *msg) { msg->status = SL_STATUS_OK; }
void timerRequest(SlMsg *msg) { (void)timerAction(msg); }

// The host's two operations that have no name and nothing to do here (the
// flags 8 and 1): acknowledged with success, nothing else.
constexpr uint32_t kOpsAcknowledged = 8u | 1u;

struct Dispatch {
    uint32_t flags;
    void (*handle)(SlMsg *msg);
};

// Tested in this order; the first row with a flag set decides.
constexpr Dispatch kDispatch[] = {
    {SL_OP_INIT, detect::handleInit},     {kOpsAcknowledged, answerOk}, {SL_OP_MODIFY, detect::handleModify},
    {SL_OP_NOTIFY, result::handleNotify}, {SL_OP_TIMER, timerRequest},
};

void refreshLogSettings(uint16_t key) {
    if (host::logSetting(key) == 0) {
        return;
    }
    // kept: the host is asked again for each of the two settings
    // (docs/compat.md).
    unlibautowanLogLevel = static_cast<uint16_t>(host::logSetting(key) / 10);
    unlibautowanLogType = static_cast<uint16_t>(host::logSetting(key) % 10);
}

}  // namespace

void handleRequest(SlCallTable *callTable, SlMsg *msg) {
    pxSlToCall = callTable;
    if (msg == nullptr) {
        return;
    }
    refreshLogSettings(msg->logKey);
    for (const Dispatch &d : kDispatch) {
        if ((msg->opFlags & d.flags) != 0) {
            d.handle(msg);
            return;
        }
    }
    msg->status = SL_STATUS_NOT_SERVED;
}

int32_t timerAction(SlMsg *msg) {
    const int32_t result = detect::stopOn(MODE_ALL);
    if (msg != nullptr) {
        msg->status = SL_STATUS_OK;
    }
    return result;
}

}  // namespace aw::service

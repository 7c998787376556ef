#include "detect/detect.h"
#include "sl/help_objlist.h"
#include "sl/host.h"
#include "sl/log.h"

namespace aw::detect {

namespace {

// Builds the timer message afresh, sends it, and releases everything it
// built, whatever happened on the way.
int32_t sendTimerMessage(uint32_t action) {
    TimerEntry entry = {};
    PolldTimerMsg msg = {};
    int32_t result = kOk;

    msg.pxTimerList = host::createTimerList();
    if (msg.pxTimerList == nullptr) {
        // kept: the arming's text has a blank before its line feed
        // (docs/compat.md).
        if (action == AW_TIMER_ARM) {
            AW_LOG(kLogCritical, "autoWAN_createTimer", "Failed to allocate timer list memory \n");
        } else {
            AW_LOG(kLogCritical, "autoWAN_deleteTimer", "Failed to allocate timer list memory\n");
        }
        result = kNoMemory;
    } else {
        msg.unOperation = SL_OP_TIMER;
        msg.unObjOption = host::kObjValueOption;
        msg.unFixed16 = 16;
        msg.unFixed1 = 1;
        msg.unReserved = 0;
        msg.pxObjList = createObjList();
        if (msg.pxObjList == nullptr || addObject(msg.pxObjList, host::kAutoWanObjectName) == nullptr) {
            result = kNoMemory;
        } else {
            entry.unAction = action;
            entry.unReserved1 = 0;
            entry.unTimeout = AW_TIMER_TIMEOUT;
            // A timer list without its entry would ask the daemon for
            // nothing: a list failure, and nothing is sent.
            if (!host::addTimer(msg.pxTimerList, entry)) {
                result = kNoMemory;
            } else {
                result = host::sendToPolld(msg, msg.pxTimerList) ? kOk : kRefused;
            }
        }
    }

    if (msg.pxTimerList != nullptr) {
        host::deleteTimerList(msg.pxTimerList);
    }
    host::releaseTimerMessage(msg);
    return result;
}

}  // namespace

int32_t createTimer() {
    const int32_t result = sendTimerMessage(AW_TIMER_ARM);
    if (result != kOk) {
        AW_LOG(kLogCritical, "autoWAN_createTimer", "Failed to add autowan timer\n");
    }
    return result;
}

// Adds no log line for a failed send; the caller has only the result code.
int32_t deleteTimer() { return sendTimerMessage(AW_TIMER_CANCEL); }

}  // namespace aw::detect

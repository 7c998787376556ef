#include "service/dispatch.h"

#include "detect/detect.h"
#include "result/result.h"
#include "sl/host.h"

namespace aw::service {

namespace {

void answerOk(SlMsg *msg) { msg->status = SL_STATUS_OK; }
void timerRequest(SlMsg *msg) { (void)timerAction(msg); }

// Two operations that have no name and no handler: they are answered with
// success and nothing else.
constexpr uint32_t kOpAnsweredBit3 = 1u << 3;
constexpr uint32_t kOpAnsweredBit0 = 1u << 0;

struct Dispatch {
    uint32_t flag;
    void (*handle)(SlMsg *msg);
};

// Tested in this order; the first flag found set decides.
constexpr Dispatch kDispatch[] = {
    {SL_OP_INIT, detect::handleInit},     {kOpAnsweredBit3, answerOk},          {kOpAnsweredBit0, answerOk},
    {SL_OP_MODIFY, detect::handleModify}, {SL_OP_NOTIFY, result::handleNotify}, {SL_OP_TIMER, timerRequest},
};
static_assert(sizeof(kDispatch) / sizeof(kDispatch[0]) == 6);

void refreshLogSettings(uint16_t key) {
    if (host::logSetting(key) == 0) {
        return;
    }
    // The host is asked again for each of the two settings.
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
        if ((msg->opFlags & d.flag) != 0) {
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

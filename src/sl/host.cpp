#include "sl/host.h"

#include "autowan/platform.h"
#include "sl/help_objlist.h"

namespace aw::host {

namespace {

constexpr int32_t kNotifyFlag = 1;
constexpr uint32_t kDelMsgFlag = 1;

// The host fills the list with the AutoWan object and its Diagnostics
// entries; its result is not used. Without a call table the list stays
// empty, so every read of it finds nothing.
void fillAutoWan(AwObjList *list) {
    const SlCallTable *table = pxSlToCall;
    if (table == nullptr || table->fnGetObject == nullptr || list == nullptr) {
        return;
    }
    unsigned char work[260] = {};
    (void)table->fnGetObject(list, work, kAutoWanObjectName, kObjValueOption, 0);
}

}  // namespace

uint32_t logSetting(uint16_t key) {
    const SlCallTable *table = pxSlToCall;
    if (table == nullptr || table->fnGetLogSetting == nullptr) {
        return 0;
    }
    return table->fnGetLogSetting(key);
}

AwObjList *loadAutoWan() {
    AwObjList *list = createObjList();
    if (list != nullptr) {
        fillAutoWan(list);
    }
    return list;
}

void sendNotify(uint32_t id, AwParamNode *params) {
    const SlCallTable *table = pxSlToCall;
    if (table == nullptr || table->fnSendNotify == nullptr) {
        // Nobody to hand the list to: it must not leak.
        releaseParamList(params);
        return;
    }
    const AwNotifyRecord record{id, 0, params};
    (void)table->fnSendNotify(&record, kNotifyFlag);
}

bool getValue(AwObjList *list, uint32_t object, uint32_t instance, uint32_t param, char (&value)[kValueTextSize]) {
    const bool present = help_getValue(list, object, instance, param, value) == 0;
    value[sizeof value - 1] = '\0';
    if (!present) {
        value[0] = '\0';
    }
    return present;
}

bool setValue(AwObjList *list, uint32_t object, uint32_t instance, uint32_t param, const char *value) {
    return help_setValue(list, object, instance, param, value) == 0;
}

void printParamList(AwParamNode *list) { help_printParamList(list); }

void *createTimerList() { return help_createTimerList(); }

bool addTimer(void *timerList, const TimerEntry &entry) { return help_addTimerList(timerList, &entry) == 0; }

void deleteTimerList(void *&timerList) {
    help_delTimerList(&timerList);
    timerList = nullptr;
}

bool sendToPolld(PolldTimerMsg &msg, void *timerList) { return cal_sendMsgToPolld(&msg, timerList) == 0; }

void releaseTimerMessage(PolldTimerMsg &msg) { help_delMsg(&msg, kDelMsgFlag); }

}  // namespace aw::host

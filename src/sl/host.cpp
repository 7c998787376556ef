#include "sl/host.h"

#include "sl/help_objlist.h"

namespace aw::host {

namespace {

constexpr int32_t kNotifyFlag = 1;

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
    AwObjList *list = HELP_CREATE_OBJ();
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

}  // namespace aw::host

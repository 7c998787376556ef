// The one translation file between the exported C interface and the C++
// inside. Every function here is a thin wrapper; none can throw.
#include <cstddef>
#include <cstdint>

#include "autowan/autowan.h"
#include "detect/detect.h"
#include "probe/probe.h"
#include "result/result.h"
#include "service/abi_check.h"
#include "service/dispatch.h"
#include "sl/host.h"
#include "sl/result_code.h"
#include "sl/text.h"

namespace {

template <class T, size_t N>
constexpr uint32_t countOf(const T (&)[N]) {
    return static_cast<uint32_t>(N);
}

}  // namespace

extern "C" {

// The lists take their lengths from the header's declarations: a list of
// another length does not compile.

// The objects the library serves, by the names it asks the host for.
const char *const supported[] = {
    aw::host::kAutoWanObjectName,
    aw::host::kDiagObjectName,
};

const char *const depends[] = {
    "Device.Ethernet.",
    "Device.DSL.Line.",
    "Device.DSL.Channel.",
};

// The notifications the host delivers, in the order the host reads them.
// kept: 87, the library's own report, among them, though notify.cpp
// ignores it (docs/compat.md).
const uint32_t notify[] = {
    AW_NOTIFY_CONN_UP_ALT, AW_NOTIFY_CONN_UP,  AW_NOTIFY_WAN_REPORT,
    AW_NOTIFY_WAN_DELETED, AW_NOTIFY_LINK_ATM, AW_NOTIFY_LINK_DSL_ETH,
};

// The identity; the counts are those of the lists. kept: the words 4 and 0,
// whose meaning is the host's (docs/compat.md).
const SlId _sl_id = {
    .name = "sl_autowan",
    .word2 = 4,
    .word3 = 0,
    .supported = supported,
    .supportedCount = countOf(supported),
    .depends = depends,
    .dependsCount = countOf(depends),
    .reserved = {0, 0, 0, 0},
    .notify = notify,
    .notifyCount = countOf(notify),
    .word14 = 0,
};

// Both settings hold until a request finds a nonzero host setting, which is split by decimal
// digits: 51 would give level 5 and type 1, the same as these defaults.
uint16_t unlibautowanLogType = 1;
uint16_t unlibautowanLogLevel = 5;
// Null until the first request; handleRequest stores the caller's table here before it looks at
// the message.
SlCallTable *pxSlToCall = nullptr;

AUTOWAN_EXPORT void sl_autowan_handler(SlCallTable *callTable, SlMsg *msg) {
    aw::service::handleRequest(callTable, msg);
}

AUTOWAN_EXPORT int32_t sl_autoWAN_timerAction(SlMsg *msg) { return aw::service::timerAction(msg); }

AUTOWAN_EXPORT int32_t slAutoWANStrtol10(const char *text) { return aw::strtol10(text); }

AUTOWAN_EXPORT uint32_t autoWAN_scanPhyStates(void) { return aw::detect::scanPhyStates(); }

AUTOWAN_EXPORT int32_t autoWAN_createTimer(void) { return aw::detect::createTimer(); }

AUTOWAN_EXPORT int32_t autoWAN_deleteTimer(void) { return aw::detect::deleteTimer(); }

AUTOWAN_EXPORT int32_t autoWAN_startAutoDetectOn(uint32_t modes, int32_t force) {
    return aw::detect::startOn(modes, force);
}

AUTOWAN_EXPORT int32_t autoWAN_stopAutoDetectOn(uint32_t modes) { return aw::detect::stopOn(modes); }

AUTOWAN_EXPORT void autoWAN_startAutoDetect(const DiagEntry *entry) {
    if (entry != nullptr) {
        aw::probe::provisionEntry(*entry);
    }
}

AUTOWAN_EXPORT int32_t autoWAN_UCISet(const char *path, const char *value) {
    if (path == nullptr || value == nullptr) {
        return aw::kFailed;
    }
    return aw::probe::uciSet(path, value);
}

AUTOWAN_EXPORT int32_t autoWAN_UCIEntryNotFound(const char *name, const char *vlan) {
    return aw::probe::ifnameUseCode(aw::probe::ifnameUse(name == nullptr ? "" : name, vlan == nullptr ? "" : vlan));
}

AUTOWAN_EXPORT void sl_autoWAN_getWANParams(uint32_t modes, int32_t subProbeIndex, DiagEntry *entry) {
    if (entry != nullptr) {
        (void)aw::probe::getWanParams(modes, subProbeIndex, *entry);
    }
}

AUTOWAN_EXPORT AwObjList *autoWAN_handleAutoWANUserDeleteFor(uint32_t modes) {
    return aw::result::userDeleteFor(modes);
}

}  // extern "C"

#include "detect/detect.h"
#include "model/autowan_model.h"
#include "model/diag_entry.h"
#include "model/probe_names.h"
#include "probe/probe.h"
#include "result/result.h"
#include "sl/help_objlist.h"
#include "sl/host.h"
#include "sl/log.h"
#include "sl/text.h"

namespace aw::result {

namespace {

constexpr char kOp[] = "autoWAN_reportWANConnection";

// Appends name/value pairs in their order: false when one was not added.
template <size_t N>
bool addParams(AwParamNode *list, const char *const (&pairs)[N][2]) {
    for (const auto &pair : pairs) {
        if (addParam(list, pair[0], pair[1]) == nullptr) {
            AW_LOG(kLogError, kOp, "Could not add parameter %s to 'pxNotifyAddParam'\n", pair[0]);
            return false;
        }
    }
    return true;
}

// What the host is told of the circuit's encapsulation: only ever one of
// its two words, whatever the entry's text holds.
const char *encapOf(std::string_view encapsulation) {
    if (encapsulation.empty()) {
        return "";
    }
    return probe::isVcMux(encapsulation) ? "vcmux" : "llc";
}

// A credential with a control character goes to the host empty; the
// message names the parameter, never the value.
const char *credentialOf(const char *value, size_t size, const char *parameter) {
    if (hasControlChar(fieldText(value, size))) {
        AW_LOG(kLogError, kOp, "%s holds a control character; it is reported empty\n", parameter);
        return "";
    }
    return value;
}

// Builds and sends the report of a committed probe's device, and stores the
// new state word: false on any failure, nothing sent then.
bool sendReport(SlMsg *msg, std::string_view device) {
    DeviceName name;
    if (!parseDeviceName(device, name)) {
        AW_LOG(kLogError, kOp, "Invalid wan properties found in notification\n");
        return false;
    }
    int32_t index = name.index;
    if (index == kStrtol10Failed) {
        AW_LOG(kLogDebug, kOp, "Invalid wan count. Setting to 0\n");
        index = 0;
    }
    const ModeRow &mode = *name.mode;

    ParamListOwner params(createParamList());
    if (!params) {
        AW_LOG(kLogError, kOp,
               "Could not create paramlist 'pxNotifyAddParam' with HELP_CREATE_PARAM for notification\n");
        return false;
    }
    const char *const head[][2] = {
        {"enable", "1"},
        {"mode", mode.name},
        {"vlanid", name.vlan},
        {"proto", name.proto},
    };
    if (!addParams(params.get(), head)) {
        return false;
    }

    DiagEntry entry;
    if (probe::getWanParams(mode.bit, index, entry) != kOk) {
        AW_LOG(kLogError, kOp, "Could not look up the WAN parameters; no WAN report is sent\n");
        return false;
    }
    const char *const fromEntry[][2] = {
        {"vpi", entry.VPI},
        {"vci", entry.VCI},
        {"encap", encapOf(fieldText(entry.Encapsulation))},
        {"username", credentialOf(entry.Username, sizeof entry.Username, "Username")},
        {"password", credentialOf(entry.Password, sizeof entry.Password, "Password")},
    };
    if (!addParams(params.get(), fromEntry)) {
        return false;
    }

    // Every probe of the mode goes, the winner included.
    if (detect::stopOn(mode.bit) != kOk) {
        return false;
    }
    ObjListOwner list(
        host::loadAutoWan([] { AW_LOG(kLogCritical, kOp, "Failed to create ObjList for 'pxAutoWANObjList'\n"); }));
    if (!list) {
        return false;
    }
    uint32_t word = 0;
    if (!readStateWord(list.get(), word)) {
        AW_LOG(kLogError, kOp, "Could not read AutoWANState; no WAN report is sent\n");
        return false;
    }
    // A mode already provided has its connection: a probe of it that came
    // up again (its sections written back by a writer that raced the
    // teardown commit) would be a second connection on the same uplink.
    // The stop above has removed them again; nothing more is done.
    if ((word & providedBits(mode.bit)) != 0) {
        AW_LOG(kLogDebug, kOp, "%s is already provided; nothing is reported\n", mode.name);
        return true;
    }

    // The default route goes to the new connection when none holds it, or
    // when its priority is better than that of the one that does.
    const uint32_t priority = rankedPriority(entry.Priority);
    const uint32_t routePriority = routePriorityByte(word);
    const bool takesRoute = providedByte(word) == 0 || routePriority == 0 || priority < routePriority;
    if (takesRoute) {
        word = withRoutePriority(word, priority);
    }
    const char *const tail[][2] = {{"defaultroute", takesRoute ? "1" : "0"}};
    if (!addParams(params.get(), tail)) {
        return false;
    }
    word |= providedBits(mode.bit);
    if (!writeStateWord(list.get(), word)) {
        AW_LOG(kLogError, kOp, "Could not write AutoWANState; no WAN report is sent\n");
        return false;
    }

    host::printParamList(params.get());
    host::sendNotify(AW_NOTIFY_WAN_REPORT, params.release());
    storeResultList(msg, list.release());
    return true;
}

}  // namespace

void reportWan(SlMsg *msg, const char *device) {
    // Only a probe that provisioning wrote and committed is reported: a late
    // connection-up of a probe already removed, or one that names a device
    // never written, changes nothing.
    const std::string_view text = cText(device);
    if (!probe::deviceCommitted(text)) {
        AW_LOG(kLogDebug, kOp, "Device %s is not a committed probe; nothing is reported\n",
               text.empty() ? "(empty)" : device);
        return;
    }
    if (!sendReport(msg, text)) {
        msg->status = SL_STATUS_FAILED;
    }
}

}  // namespace aw::result

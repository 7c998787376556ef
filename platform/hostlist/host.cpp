// The host daemon stand-in: data-model store, call table and requests.
#include "host.h"

#include <climits>
#include <cstring>

#include "autowan/platform.h"
#include "schema.h"

namespace hostlist {

namespace {

// Bytes of the caller's work area that getObject reads, so a non-null work pointer must have at
// least this many behind it.
constexpr size_t kWorkAreaSize = 260;
// Put in msg.status before a handler runs. It differs from 0, -1 and -10, so a status left
// unwritten shows up in the reply.
constexpr int32_t kStatusUnset = INT32_MIN;

// The call table holds plain function pointers without a context argument, so its entries find
// their host here. Not owned.
Host *gCurrent = nullptr;

// A null return has already been recorded as a fault; the table entries then do nothing or answer
// -1 or 0.
Host *currentOrFault(const char *entry) {
    if (gCurrent == nullptr) {
        recordFault(std::string(entry) + ": called with no host installed");
    }
    return gCurrent;
}

void reserved0() {
    if (Host *host = currentOrFault("call table entry 0")) {
        host->reserved(0);
    }
}
void reserved2() {
    if (Host *host = currentOrFault("call table entry 2")) {
        host->reserved(2);
    }
}
void reserved3() {
    if (Host *host = currentOrFault("call table entry 3")) {
        host->reserved(3);
    }
}
int32_t sendNotifyEntry(const AwNotifyRecord *record, int32_t flag) {
    Host *host = currentOrFault("fnSendNotify");
    return host != nullptr ? host->sendNotify(record, flag) : -1;
}
uint32_t getLogSettingEntry(uint16_t key) {
    Host *host = currentOrFault("fnGetLogSetting");
    return host != nullptr ? host->getLogSetting(key) : 0;
}
int32_t getObjectEntry(AwObjList *list, void *work260, const char *name, uint32_t option, uint32_t flags) {
    Host *host = currentOrFault("fnGetObject");
    return host != nullptr ? host->getObject(list, work260, name, option, flags) : -1;
}

// Instance 0 belongs to kAutoWanObject, every other one to kDiagObject. The lookup is dereferenced
// unchecked, so the schema must define both ids.
const ObjectDef &objectForInstance(uint32_t instance) {
    return *objectById(instance == 0 ? kAutoWanObject : kDiagObject);
}

}  // namespace

// ---- Store --------------------------------------------------------------

bool Store::set(uint32_t objectId, uint32_t instance, uint32_t paramId, std::string value) {
    // A refused key leaves the store as it was.
    if (!validKey(objectId, instance, paramId)) {
        return false;
    }
    values_[Key{objectId, instance, paramId}] = std::move(value);
    return true;
}

bool Store::set(uint32_t instance, std::string_view paramName, std::string value) {
    const ObjectDef &object = objectForInstance(instance);
    const ParamDef *param = paramByName(object, paramName);
    return param != nullptr && set(object.id, instance, param->id, std::move(value));
}

// Keeps an absent value (nullopt) apart from one stored as an empty text.
std::optional<std::string> Store::get(uint32_t objectId, uint32_t instance, uint32_t paramId) const {
    const auto it = values_.find(Key{objectId, instance, paramId});
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::string> Store::get(uint32_t instance, std::string_view paramName) const {
    const ObjectDef &object = objectForInstance(instance);
    const ParamDef *param = paramByName(object, paramName);
    if (param == nullptr) {
        return std::nullopt;
    }
    return get(object.id, instance, param->id);
}

void Store::erase(uint32_t objectId, uint32_t instance, uint32_t paramId) {
    values_.erase(Key{objectId, instance, paramId});
}

void Store::eraseInstance(uint32_t objectId, uint32_t instance) {
    for (auto it = values_.begin(); it != values_.end();) {
        if (it->first.objectId == objectId && it->first.instance == instance) {
            // Erasing invalidates the iterator, so the walk goes on from the one erase returns and
            // steps by itself only when nothing was removed.
            it = values_.erase(it);
        } else {
            ++it;
        }
    }
}

void Store::clear() { values_.clear(); }

// The root name copies every value, the diagnostics name only those of kDiagObject. Any other name
// adds nothing, and getObject still answers 0.
void Store::fillList(AwObjList *list, std::string_view objectName) const {
    const bool all = objectName == kAutoWanObjectName;
    const bool entries = all || objectName == kDiagObjectName;
    for (const auto &[key, value] : values_) {
        if (all || (entries && key.objectId == kDiagObject)) {
            (void)addValue(list, key.objectId, key.instance, key.paramId, value.c_str());
        }
    }
}

// Merges rather than replaces: values that the list does not mention stay, and keys that set
// refuses are dropped.
void Store::applyResult(const AwObjList *list) {
    forEachValue(list, [this](uint32_t obj, uint32_t inst, uint32_t param, const char *value) {
        (void)set(obj, inst, param, value);
    });
}

// ---- Host ---------------------------------------------------------------

Host::Host() : table_{reserved0, sendNotifyEntry, reserved2, reserved3, getLogSettingEntry, getObjectEntry} {}

// Without this, a later call through the table would reach a destroyed host.
Host::~Host() { uninstall(); }

void Host::install() { gCurrent = this; }

void Host::uninstall() {
    // Destroying an older host must not remove one installed after it.
    if (gCurrent == this) {
        gCurrent = nullptr;
    }
}

Host *Host::current() { return gCurrent; }

void Host::clearRecords() {
    notifications_.clear();
    getObjectCalls_.clear();
    logSettingKeys_.clear();
    reservedCalls_.clear();
}

int32_t Host::sendNotify(const AwNotifyRecord *record, int32_t flag) {
    if (record == nullptr) {
        recordFault("fnSendNotify: null record");
        return -1;
    }
    // Everything is copied out of the record first, because the parameter list is freed before
    // returning while the recorded call is kept.
    NotifyCall call;
    call.id = record->id;
    call.zero = record->zero;
    call.flag = flag;
    call.hasParamList = record->paramList != nullptr;
    if (call.hasParamList) {
        call.params = paramsOf(record->paramList);
    }
    notifications_.push_back(call);
    if (hooks_.onNotify) {
        hooks_.onNotify(notifications_.back());
    }
    // The host owns the parameter list from here on.
    if (record->paramList != nullptr) {
        (void)help_delParam(record->paramList, 4);
    }
    return 0;
}

uint32_t Host::getLogSetting(uint16_t key) {
    logSettingKeys_.push_back(key);
    if (hooks_.onLogSetting) {
        hooks_.onLogSetting(key, logSetting_);
    }
    // The same setting answers every key; the key is only recorded.
    return logSetting_;
}

int32_t Host::getObject(AwObjList *list, void *work260, const char *name, uint32_t option, uint32_t flags) {
    GetObjectCall call;
    call.name = name != nullptr ? name : "";
    call.option = option;
    call.flags = flags;
    if (work260 != nullptr) {
        const auto *bytes = static_cast<const unsigned char *>(work260);
        call.workZeroed = true;
        for (size_t i = 0; i < kWorkAreaSize; ++i) {
            call.workZeroed = call.workZeroed && bytes[i] == 0;
        }
    }
    // The order matters: objectsOf walks the list only once isLiveHead has accepted it.
    call.listLive = list != nullptr && isLiveHead(list) && objectsOf(list).empty();
    // Recorded before the checks below, so refused calls are kept too.
    getObjectCalls_.push_back(call);
    if (hooks_.onGetObject) {
        hooks_.onGetObject(getObjectCalls_.back());
    }
    if (!call.listLive) {
        recordFault("fnGetObject: not a live, empty object list");
        return -1;
    }
    // A simulated host failure: -1 like the case above, but with no fault recorded against the
    // caller.
    if (failGetObject_) {
        return -1;
    }
    store_.fillList(list, call.name);
    return 0;
}

void Host::reserved(int entry) {
    reservedCalls_.push_back(entry);
    if (hooks_.onReserved) {
        hooks_.onReserved(entry);
    }
}

// Takes over both lists of the request: they are freed here after the handler returns, so the
// caller must not use them again. If the handler swaps objList, only the list it leaves in msg is
// freed.
Reply Host::send(Handler handler, const Request &request) {
    // The handler may call back through table_, whose entries need a current host. It stays
    // installed afterwards.
    install();
    SlMsg msg;
    std::memset(&msg, 0, sizeof msg);
    msg.logKey = request.logKey;
    msg.opFlags = request.opFlags;
    msg.objList = request.objList;
    msg.notifyId = request.notifyId;
    msg.paramList = request.paramList;
    // A handler must always write the status.
    msg.status = kStatusUnset;

    handler(&table_, &msg);

    Reply reply;
    reply.status = msg.status;
    // Compares pointers only; a list changed in place does not count as replaced.
    reply.replacedObjList = msg.objList != request.objList;
    if (msg.objList != nullptr) {
        // Values go into the reply and the store before the list holding them is deleted. With a
        // null list the store stays unchanged.
        reply.result = valuesOf(msg.objList);
        store_.applyResult(msg.objList);
        (void)help_delObj(msg.objList, 4, 3);
    }
    if (msg.paramList != request.paramList) {
        recordFault("request: the handler changed paramList");
    }
    // Frees through the request's own pointer, so a handler that changed msg.paramList cannot
    // redirect the release.
    if (request.paramList != nullptr) {
        (void)help_delParam(request.paramList, 4);
    }
    return reply;
}

}  // namespace hostlist

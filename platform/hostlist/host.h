// The host daemon stand-in: the data-model store of the AutoWan service, the
// call table that the host hands to the plug-in with every request, and a
// helper that sends one request the way the host does.
//
// The call table holds plain C functions; they act on the one current Host
// (install()). Entries 0, 2 and 3 only record that they were called: the
// plug-in never calls them.
#ifndef HOSTLIST_HOST_H
#define HOSTLIST_HOST_H

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "autowan/autowan.h"
#include "hostlist.h"

namespace hostlist {

// The values of the data model, by object, instance and parameter id.
class Store {
public:
    struct Key {
        uint32_t objectId;
        uint32_t instance;
        uint32_t paramId;
        auto operator<=>(const Key &) const = default;
    };

    // False (nothing stored) for a key outside the schema.
    bool set(uint32_t objectId, uint32_t instance, uint32_t paramId, std::string value);
    // By parameter name: instance 0 names the AutoWan object, 1 and up a
    // Diagnostics entry ("Enable" is parameter 2 on 0, parameter 7 on 1).
    bool set(uint32_t instance, std::string_view paramName, std::string value);
    std::optional<std::string> get(uint32_t objectId, uint32_t instance, uint32_t paramId) const;
    std::optional<std::string> get(uint32_t instance, std::string_view paramName) const;
    void erase(uint32_t objectId, uint32_t instance, uint32_t paramId);
    // Every value of one instance.
    void eraseInstance(uint32_t objectId, uint32_t instance);
    void clear();

    const std::map<Key, std::string> &values() const { return values_; }

    // Adds every value to a list (as addValue does): the AutoWan object with
    // its Diagnostics entries. With a Diagnostics object name, the entries
    // only.
    void fillList(AwObjList *list, std::string_view objectName = kAutoWanObjectName) const;
    // Copies every value of a result list into the store.
    void applyResult(const AwObjList *list);

private:
    std::map<Key, std::string> values_;
};

struct NotifyCall {
    uint32_t id = 0;
    uint32_t zero = 0;  // the record's second word
    int32_t flag = 0;
    bool hasParamList = false;
    std::vector<std::pair<std::string, std::string>> params;
};

struct GetObjectCall {
    std::string name;
    uint32_t option = 0;
    uint32_t flags = 0;
    bool workZeroed = false;  // a work area was given and its 260 bytes were 0
    bool listLive = false;    // the list was a live, empty object list head
};

// Observers of the call table; any may be empty.
struct HostHooks {
    std::function<void(const NotifyCall &)> onNotify;
    std::function<void(const GetObjectCall &)> onGetObject;
    std::function<void(uint16_t logKey, uint32_t setting)> onLogSetting;
    std::function<void(int entry)> onReserved;
};

// One request as the host sends it. paramList and objList belong to the
// host: send() releases them (or the list the handler put in their place).
struct Request {
    uint32_t opFlags = 0;
    uint16_t logKey = 0;
    uint32_t notifyId = 0;
    AwParamNode *paramList = nullptr;
    AwObjList *objList = nullptr;
};

struct Reply {
    int32_t status = 0;
    // The handler stored a list of its own in objList.
    bool replacedObjList = false;
    // The values of the list found in objList after the call (applied to
    // the store), empty when there was none.
    std::vector<Value> result;
};

using Handler = void (*)(SlCallTable *, SlMsg *);

class Host {
public:
    Host();
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Makes this the host that the call table acts on; the destructor
    // uninstalls it.
    void install();
    void uninstall();
    static Host *current();

    SlCallTable *table() { return &table_; }
    Store &store() { return store_; }
    const Store &store() const { return store_; }
    void setHooks(HostHooks hooks) { hooks_ = std::move(hooks); }

    // The value fnGetLogSetting returns for every key (0: no setting).
    void setLogSetting(uint32_t setting) { logSetting_ = setting; }
    // fnGetObject fills nothing and returns -1.
    void failGetObject(bool on) { failGetObject_ = on; }

    const std::vector<NotifyCall> &notifications() const { return notifications_; }
    const std::vector<GetObjectCall> &getObjectCalls() const { return getObjectCalls_; }
    const std::vector<uint16_t> &logSettingKeys() const { return logSettingKeys_; }
    // Entries 0, 2, 3 called, by position.
    const std::vector<int> &reservedCalls() const { return reservedCalls_; }
    void clearRecords();

    // Builds the record, calls the handler with this host's table, applies
    // the list in objList to the store and releases it, releases paramList.
    Reply send(Handler handler, const Request &request);

    // The call table entries, public for the table's C trampolines.
    int32_t sendNotify(const AwNotifyRecord *record, int32_t flag);
    uint32_t getLogSetting(uint16_t key);
    int32_t getObject(AwObjList *list, void *work260, const char *name, uint32_t option, uint32_t flags);
    void reserved(int entry);

private:
    SlCallTable table_;
    Store store_;
    HostHooks hooks_;
    uint32_t logSetting_ = 0;
    bool failGetObject_ = false;
    std::vector<NotifyCall> notifications_;
    std::vector<GetObjectCall> getObjectCalls_;
    std::vector<uint16_t> logSettingKeys_;
    std::vector<int> reservedCalls_;
};

}  // namespace hostlist

#endif

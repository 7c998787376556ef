// The host's list library, off-target: object lists and parameter lists,
// with the accounting and fault injection of hostlist.h. The timer lists and
// the polling daemon are polld.cpp.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "autowan/platform.h"
#include "hostlist.h"
#include "list_state.h"

namespace hostlist {

namespace detail {

// One object of a list, identified by id and instance together. The values sit in an ordered map,
// so a walk gives them by ascending parameter id whatever order they were set in.
struct Object {
    uint32_t id = 0;
    uint32_t instance = 0;
    std::string name;
    bool attributes = false;
    std::map<uint32_t, std::string> values;
};

// Objects are held through unique_ptr so that an Object pointer handed out earlier stays valid
// when the vector grows. The order of the vector is the order of adding, which forEachValue and
// objectsOf pass on.
struct ObjData {
    std::vector<std::unique_ptr<Object>> objects;
};

// Created on the first call and never deleted, so code that runs during static destruction can
// still use it.
State &state() {
    static State *s = new State;
    return *s;
}

// Recording a fault does not stop anything by itself; each caller decides whether to give up or
// carry on afterwards.
void fault(std::string text) { state().faults.push_back(std::move(text)); }

}  // namespace detail

using namespace detail;

namespace {

// The flag help_delParam expects. Another value is recorded as a fault, but the list is released
// all the same.
constexpr uint32_t kDelParamFlag = 4;
constexpr size_t kValueMax = 1023;  // help_getValue's buffer holds 1024 bytes

// Gives the words that complete claimHead's "head is ..." fault text.
const char *kindName(HeadKind kind) {
    switch (kind) {
    case HeadKind::objList:
        return "an object list";
    case HeadKind::paramList:
        return "a parameter list";
    case HeadKind::unknown:
        break;
    }
    return "an unused head";
}

// The live head, claimed for a kind on first use; null (and a fault) when the
// pointer is not a live head, is too small, or was used as the other kind.
HeadInfo *claimHead(const void *head, HeadKind kind, const char *op) {
    State &s = state();
    auto it = s.heads.find(head);
    if (it == s.heads.end()) {
        fault(std::string(op) + ": not a live list head");
        return nullptr;
    }
    HeadInfo &info = it->second;
    // A head from help_calloc carries no type, so its byte count is checked against the list type
    // about to be used. This happens before the kind is set, so a head that is too small stays
    // unclaimed.
    const size_t need = kind == HeadKind::objList ? sizeof(AwObjList) : sizeof(AwParamNode);
    if (info.bytes < need) {
        fault(std::string(op) + ": head of " + std::to_string(info.bytes) + " bytes, " + std::to_string(need) +
              " needed");
        return nullptr;
    }
    if (info.kind != HeadKind::unknown && info.kind != kind) {
        fault(std::string(op) + ": head is " + kindName(info.kind));
        return nullptr;
    }
    // From here until its release the head keeps this kind. A head first used by help_setValue,
    // for example, is an object list, and a later help_paramListOnly on it is a fault.
    info.kind = kind;
    return &info;
}

// A zero-filled head from help_calloc has null links until its owner points them at the head
// itself. The head must already be known to be live, because its memory is read here.
bool linksReady(const AwListLink &link, const char *op) {
    if (link.next == nullptr || link.prev == nullptr) {
        fault(std::string(op) + ": head links were never set");
        return false;
    }
    return true;
}

// The host data of an object list; created when asked to. Null when the
// list is not a live object list, or (create false) holds nothing yet.
ObjData *objData(const AwObjList *list, const char *op, bool create) {
    HeadInfo *info = claimHead(list, HeadKind::objList, op);
    if (info == nullptr) {
        return nullptr;
    }
    ObjData *inArea = nullptr;
    // The pointer in the host area is only compared, never followed: the tracked info->data is
    // what the library works with. On an unused list both are null. An overwritten area is
    // reported, and the call goes on with the tracked data.
    std::memcpy(&inArea, list->hostArea, sizeof inArea);
    if (inArea != info->data) {
        fault(std::string(op) + ": the host area of the list was overwritten");
    }
    if (info->data == nullptr && create) {
        info->data = new ObjData;
        // The head is the caller's memory, but its host area is the host's.
        std::memcpy(const_cast<AwObjList *>(list)->hostArea, &info->data, sizeof info->data);
    }
    return info->data;
}

// Id and instance together are the key; the name is not compared. Null means the list has no such
// object.
Object *findObject(ObjData &data, uint32_t id, uint32_t instance) {
    for (auto &object : data.objects) {
        if (object->id == id && object->instance == instance) {
            return object.get();
        }
    }
    return nullptr;
}

Object *addObject(ObjData &data, const ObjectDef &def, uint32_t instance, bool attributes) {
    // An existing object comes back unchanged, including its attributes mark. If help_addObjList
    // added it first, a later help_addObjAttrList returns the same object with attributes still
    // false.
    if (Object *found = findObject(data, def.id, instance)) {
        return found;
    }
    auto object = std::make_unique<Object>();
    object->id = def.id;
    object->instance = instance;
    object->name = def.name;
    object->attributes = attributes;
    data.objects.push_back(std::move(object));
    return data.objects.back().get();
}

// help_addObjList and help_addObjAttrList: the object of a schema name on
// instance 0, added once; arguments other than zero are a fault.
void *addNamedObject(AwObjList *list, const char *name, bool zeroArguments, bool attributes, const char *op) {
    // Injected failure comes before every check, so it records no fault and leaves the list
    // untouched.
    if (state().failAddObject) {
        return nullptr;
    }
    if (!zeroArguments) {
        fault(std::string(op) + ": unexpected arguments");
    }
    // A null or unknown name gives null without a fault, and the head is not claimed.
    const ObjectDef *def = name != nullptr ? objectByName(name) : nullptr;
    if (def == nullptr) {
        return nullptr;
    }
    // objData must come first: it proves that the list is a live head of sufficient size before
    // linksReady reads its links.
    ObjData *data = objData(list, op, true);
    if (data == nullptr || !linksReady(list->link, op)) {
        return nullptr;
    }
    return addObject(*data, *def, 0, attributes);
}

// Shared by addValue and help_setValue; op only names the caller in fault texts. The value and the
// key are checked before the list, so a rejected call neither claims the head nor creates its
// data. The links are not examined here.
int32_t storeValue(AwObjList *list, uint32_t objectId, uint32_t instance, uint32_t paramId, const char *value,
                   const char *op) {
    if (value == nullptr) {
        fault(std::string(op) + ": null value");
        return -1;
    }
    if (!validKey(objectId, instance, paramId)) {
        fault(std::string(op) + ": no parameter " + std::to_string(objectId) + "." + std::to_string(instance) + "." +
              std::to_string(paramId) + " in the schema");
        return -1;
    }
    ObjData *data = objData(list, op, true);
    if (data == nullptr) {
        return -1;
    }
    // objectById is dereferenced without a check of its own, relying on validKey having accepted
    // the key above. An object created this way has attributes false.
    Object *object = addObject(*data, *objectById(objectId), instance, false);
    // Copies the text, so the caller keeps its buffer. Setting the same parameter again replaces
    // the old value.
    object->values[paramId] = value;
    return 0;
}

// The links point at the link member inside a node, not at the node's start, so the member's
// offset is subtracted. Only the address is computed; chainOf checks it before the node is read.
const AwParamNode *nodeOf(const AwListLink *link) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(link);
    return reinterpret_cast<const AwParamNode *>(bytes - offsetof(AwParamNode, link));
}

// The nodes of a chain in order, walked through the links. A chain that
// breaks off or does not come back to the head is a fault; the walk then
// gives the nodes up to the fault.
std::vector<const AwParamNode *> chainOf(const AwParamNode *head, const char *op) {
    std::vector<const AwParamNode *> nodes;
    // The bound is the number of tracked nodes over all parameter lists, which no sound chain can
    // exceed. With 3 tracked nodes, a chain that loops without reaching the head is cut when a
    // fourth node would be added.
    const size_t bound = state().nodes.size();
    const AwListLink *link = head->link.next;
    while (link != &head->link) {
        if (link == nullptr) {
            fault(std::string(op) + ": broken link in a parameter list");
            break;
        }
        const AwParamNode *node = nodeOf(link);
        // The node must be tracked before link->next is read, so a stray pointer is reported
        // instead of followed. The set is shared by all lists, so a node that belongs to another
        // list passes this test.
        if (state().nodes.count(node) == 0 || nodes.size() >= bound) {
            fault(std::string(op) + ": parameter list chain leaves its nodes");
            break;
        }
        nodes.push_back(node);
        link = link->next;
    }
    return nodes;
}

// strnlen stops at the field's size, so a field filled to the end without a terminator is not read
// past.
std::string fieldText(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

// Matches the whole name, ignoring ASCII case: "Password" and "PASSWORD" match, while "Password1"
// fails on its length of 9 against 8.
bool isPasswordName(const std::string &name) {
    static constexpr char kPassword[] = "password";
    if (name.size() != sizeof kPassword - 1) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kPassword[i]) {
            return false;
        }
    }
    return true;
}

// Deleting the data destroys its objects and their values; null, for a list that was never used,
// is fine.
void freeObjData(ObjData *data) { delete data; }

void *newHead(size_t bytes, HeadKind kind) {
    void *head = std::calloc(1, bytes);
    if (head == nullptr) {
        return nullptr;
    }
    // The size is kept for claimHead's check. A failed allocation returns earlier, so null is
    // never tracked as a head.
    state().heads[head] = HeadInfo{bytes, kind, nullptr};
    return head;
}

// A head of the host's own: zero-filled, linked to itself, tracked.
template <class List>
List *newLinkedHead(HeadKind kind) {
    auto *list = static_cast<List *>(newHead(sizeof(List), kind));
    if (list != nullptr) {
        // A list linked to itself is the empty list: appending finds the head as its own tail, and
        // a walk ends at once.
        list->link.next = &list->link;
        list->link.prev = &list->link;
    }
    return list;
}

// A copy that does not depend on the list afterwards; the values are reduced to their count.
ObjectInfo infoOf(const Object &object) {
    return ObjectInfo{object.id, object.instance, object.name, object.attributes, object.values.size()};
}

}  // namespace

// ---- Accounting ---------------------------------------------------------

Accounting accounting() { return state().acc; }
size_t callocCalls() { return state().acc.callocCalls; }
size_t objListsReleased() { return state().acc.objListsReleased; }
size_t paramListsReleased() { return state().acc.paramListsReleased; }
size_t badReleases() { return state().acc.badReleases; }
size_t liveHeads() { return state().heads.size(); }
size_t liveTimerLists() { return state().timerLists.size(); }
const std::vector<std::string> &faults() { return state().faults; }
void recordFault(std::string text) { fault(std::move(text)); }
bool isLiveHead(const void *head) { return state().heads.count(head) != 0; }

void resetAccounting() {
    // This also clears the timer list counters, which share the structure. Fault injection
    // settings and the print sink are not touched.
    state().acc = Accounting{};
    state().faults.clear();
}

size_t releaseLive() {
    State &s = state();
    // Counted before the containers are emptied. Parameter nodes are freed below but are not part
    // of the number.
    const size_t count = s.heads.size() + s.timerLists.size();
    for (auto &[head, info] : s.heads) {
        freeObjData(info.data);
        std::free(const_cast<void *>(head));
    }
    s.heads.clear();
    // Nodes are freed from the tracking set instead of by walking chains, so nodes cut off by a
    // broken link are freed too.
    for (const void *node : s.nodes) {
        std::free(const_cast<void *>(node));
    }
    s.nodes.clear();
    for (const void *list : s.timerLists) {
        // The set holds untyped pointers, so the cast back is needed for delete to run the
        // TimerList destructor.
        delete static_cast<const TimerList *>(list);
    }
    s.timerLists.clear();
    return count;
}

// ---- Fault injection ----------------------------------------------------

void failCallocAt(size_t n) { state().failCallocCountdown = n; }
void failSetValue(bool on) { state().failSetValue = on; }
void failAddObject(bool on) { state().failAddObject = on; }
void failCreateTimerList(bool on) { state().failCreateTimerList = on; }
void failAddTimerListAt(size_t n) { state().failAddTimerCountdown = n; }
void failParamAdd(bool on) { state().failParamAdd = on; }

void resetFaultInjection() {
    failCallocAt(0);
    failSetValue(false);
    failAddObject(false);
    failCreateTimerList(false);
    failAddTimerListAt(0);
    failParamAdd(false);
}

// ---- Host-side helpers --------------------------------------------------

AwObjList *newObjList() { return newLinkedHead<AwObjList>(HeadKind::objList); }

int32_t addValue(AwObjList *list, uint32_t objectId, uint32_t instance, uint32_t paramId, const char *value) {
    return storeValue(list, objectId, instance, paramId, value, "addValue");
}

void forEachValue(const AwObjList *list, const std::function<void(uint32_t, uint32_t, uint32_t, const char *)> &fn) {
    // Asking without create means that reading an empty list allocates nothing, though it still
    // claims an unused head as an object list. The callback must not add objects to the same list,
    // as that can invalidate the loop over the vector. The text pointer belongs to the list, so
    // valuesOf copies it.
    const ObjData *data = objData(list, "forEachValue", false);
    if (data == nullptr) {
        return;
    }
    for (const auto &object : data->objects) {
        for (const auto &[param, value] : object->values) {
            fn(object->id, object->instance, param, value.c_str());
        }
    }
}

std::vector<Value> valuesOf(const AwObjList *list) {
    std::vector<Value> values;
    forEachValue(list, [&](uint32_t obj, uint32_t inst, uint32_t param, const char *value) {
        values.push_back(Value{obj, inst, param, value});
    });
    return values;
}

std::vector<ObjectInfo> objectsOf(const AwObjList *list) {
    std::vector<ObjectInfo> objects;
    if (const ObjData *data = objData(list, "objectsOf", false)) {
        for (const auto &object : data->objects) {
            objects.push_back(infoOf(*object));
        }
    }
    return objects;
}

AwParamNode *newParamList() { return newLinkedHead<AwParamNode>(HeadKind::paramList); }

namespace {

AwParamNode *appendParam(AwParamNode *list, const char *name, const char *value, const char *op) {
    // The order matters: claimHead confirms that the head is live before its links are read.
    if (claimHead(list, HeadKind::paramList, op) == nullptr || !linksReady(list->link, op)) {
        return nullptr;
    }
    if (name == nullptr) {
        fault(std::string(op) + ": null name");
        return nullptr;
    }
    auto *node = static_cast<AwParamNode *>(std::calloc(1, sizeof(AwParamNode)));
    if (node == nullptr) {
        return nullptr;
    }
    // snprintf cuts a long name or value to fit its field and always terminates it. A null value
    // is stored as empty text, whereas a null name was refused above.
    std::snprintf(node->name, sizeof node->name, "%s", name);
    std::snprintf(node->value, sizeof node->value, "%s", value != nullptr ? value : "");
    // The new node goes between the last node and the head. In an empty list the tail is the
    // head's own link, so tail->next sets the head's next and the same four assignments serve both
    // cases.
    AwListLink *tail = list->link.prev;
    node->link.next = &list->link;
    node->link.prev = tail;
    tail->next = &node->link;
    list->link.prev = &node->link;
    // Without this entry chainOf would treat the node as foreign, and neither help_delParam nor
    // releaseLive would free it.
    state().nodes.insert(node);
    return node;
}

}  // namespace

// The result is dropped, so a misuse shows only in faults(), and a failed allocation leaves no
// trace.
void addParam(AwParamNode *list, const std::string &name, const std::string &value) {
    (void)appendParam(list, name.c_str(), value.c_str(), "addParam");
}

std::vector<std::pair<std::string, std::string>> paramsOf(const AwParamNode *list) {
    std::vector<std::pair<std::string, std::string>> params;
    if (claimHead(list, HeadKind::paramList, "paramsOf") == nullptr || !linksReady(list->link, "paramsOf")) {
        return params;
    }
    // After a broken chain the result holds the pairs up to the break, and the break is in
    // faults().
    for (const AwParamNode *node : chainOf(list, "paramsOf")) {
        params.emplace_back(fieldText(node->name, sizeof node->name), fieldText(node->value, sizeof node->value));
    }
    return params;
}

void setPrintSink(std::function<void(const std::string &)> sink) { state().printSink = std::move(sink); }

}  // namespace hostlist

// ---- The C functions of autowan/platform.h -------------------------------

using namespace hostlist;

extern "C" {

void *help_calloc(size_t count, size_t size, const char * /*file*/, int32_t /*line*/) {
    State &s = state();
    ++s.acc.callocCalls;
    // The countdown fails the call on which it reaches zero. After failCallocAt(2) the first call
    // takes it from 2 to 1 and succeeds, the second takes it to 0 and returns null, and at 0 the
    // test is off again.
    if (s.failCallocCountdown > 0 && --s.failCallocCountdown == 0) {
        return nullptr;
    }
    // Refuses a product that would wrap around in size_t; testing count first avoids dividing by
    // zero.
    if (count != 0 && size > SIZE_MAX / count) {
        return nullptr;
    }
    return newHead(count * size, HeadKind::unknown);
}

int32_t help_getValue(AwObjList *list, uint32_t objectId, uint32_t instance, uint32_t paramId, char *value1024) {
    if (value1024 == nullptr) {
        fault("help_getValue: null buffer");
        return -1;
    }
    // A key outside the schema is a misuse and is recorded. A valid key that merely has no value
    // returns -1 further down without a fault. In each failing case the buffer is left as it was.
    if (!validKey(objectId, instance, paramId)) {
        fault("help_getValue: no parameter " + std::to_string(objectId) + "." + std::to_string(instance) + "." +
              std::to_string(paramId) + " in the schema");
        return -1;
    }
    ObjData *data = objData(list, "help_getValue", false);
    if (data == nullptr) {
        return -1;
    }
    const Object *object = findObject(*data, objectId, instance);
    if (object == nullptr) {
        return -1;
    }
    const auto it = object->values.find(paramId);
    if (it == object->values.end()) {
        return -1;
    }
    // Leaves room for the terminator: a value of 2000 characters is cut to 1023, and the zero goes
    // to index 1023, the last byte of the buffer.
    const size_t len = std::min(it->second.size(), kValueMax);
    std::memcpy(value1024, it->second.data(), len);
    value1024[len] = '\0';
    return 0;
}

int32_t help_setValue(AwObjList *list, uint32_t objectId, uint32_t instance, uint32_t paramId, const char *value) {
    // Tested first, so an injected failure records no fault even when the arguments are wrong.
    if (state().failSetValue) {
        return -1;
    }
    return storeValue(list, objectId, instance, paramId, value, "help_setValue");
}

int32_t help_delObj(AwObjList *list, uint32_t option, uint32_t flag) {
    State &s = state();
    const auto it = s.heads.find(list);
    // A head of unknown kind is accepted, so one from help_calloc that was never used can be
    // released here or by help_delParam.
    if (it == s.heads.end() || it->second.kind == HeadKind::paramList) {
        ++s.acc.badReleases;
        fault(it == s.heads.end() ? "help_delObj: not a live list head" : "help_delObj: head is a parameter list");
        return -1;
    }
    // Wrong arguments are only recorded; the release goes ahead and counts as a good one.
    if (option != kDelOption || flag != kDelObjFlag) {
        fault("help_delObj: option " + std::to_string(option) + " flag " + std::to_string(flag));
    }
    // The data is taken from the tracked entry, not from the host area, so an overwritten area
    // does no harm here. It must be freed before the entry that holds its pointer is erased.
    freeObjData(it->second.data);
    s.heads.erase(it);
    std::free(list);
    ++s.acc.objListsReleased;
    return 0;
}

// The returned pointer refers to an object owned by the list and is valid until the list is
// released. Asking for the same name again gives the same pointer.
void *help_addObjList(AwObjList *list, const char *name, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return addNamedObject(list, name, a == 0 && b == 0 && c == 0 && d == 0, false, "help_addObjList");
}

void *help_addObjAttrList(AwObjList *list, const char *name, uint32_t a, uint32_t b) {
    return addNamedObject(list, name, a == 0 && b == 0, true, "help_addObjAttrList");
}

void *help_paramListOnly(AwParamNode *list, const char *name, uint32_t id, const char *value, uint32_t flags) {
    if (state().failParamAdd) {
        return nullptr;
    }
    // Nonzero arguments are recorded as a fault, but the parameter is still appended.
    if (id != 0 || flags != 0) {
        fault("help_paramListOnly: unexpected id or flags");
    }
    return appendParam(list, name, value, "help_paramListOnly");
}

void help_printParamList(AwParamNode *list) {
    if (claimHead(list, HeadKind::paramList, "help_printParamList") == nullptr ||
        !linksReady(list->link, "help_printParamList")) {
        return;
    }
    State &s = state();
    for (const AwParamNode *node : chainOf(list, "help_printParamList")) {
        const std::string name = fieldText(node->name, sizeof node->name);
        // The mask has a fixed length, so the output does not show how long the value is. Only
        // printing masks; paramsOf returns the stored text.
        const std::string value = isPasswordName(name) ? "********" : fieldText(node->value, sizeof node->value);
        const std::string line = name + "=" + value + "\n";
        if (s.printSink) {
            s.printSink(line);
        } else {
            std::fputs(line.c_str(), stdout);
        }
    }
}

int32_t help_delParam(AwParamNode *list, uint32_t flag) {
    State &s = state();
    const auto it = s.heads.find(list);
    if (it == s.heads.end() || it->second.kind == HeadKind::objList) {
        ++s.acc.badReleases;
        fault(it == s.heads.end() ? "help_delParam: not a live list head" : "help_delParam: head is an object list");
        return -1;
    }
    if (flag != kDelParamFlag) {
        fault("help_delParam: flag " + std::to_string(flag));
    }
    // A head that was never linked has a null next. Skipping the walk lets it be released without
    // a broken-link fault.
    if (list->link.next != nullptr) {
        // chainOf has collected all the nodes before the first is freed, so the loop never reads a
        // link from freed memory. If the chain is broken, the nodes beyond the break stay tracked
        // until releaseLive.
        for (const AwParamNode *node : chainOf(list, "help_delParam")) {
            s.nodes.erase(node);
            std::free(const_cast<AwParamNode *>(node));
        }
    }
    s.heads.erase(it);
    std::free(list);
    ++s.acc.paramListsReleased;
    return 0;
}

}  // extern "C"

// List operations of the host framework, as the framework header gives them:
// creating the object and parameter list heads that the library hands to the
// host, adding objects and parameters, and walking a parameter list.
#ifndef AUTOWAN_SL_HELP_OBJLIST_H
#define AUTOWAN_SL_HELP_OBJLIST_H

#include <cstddef>
#include <cstdint>

#include "autowan/autowan.h"

namespace aw {

// One empty object list from help_calloc, or null (logged at CRITICAL).
AwObjList *HELP_CREATE_OBJ();
// One empty parameter list head from help_calloc, or null (logged at CRITICAL).
AwParamNode *HELP_CREATE_PARAM();
// Adds an object to a list by option class: values (SOPT_OBJVALUE) or
// attributes (SOPT_OBJATTR). Null on failure or for any other option.
void *HELP_OBJECT_GET(AwObjList *list, uint32_t option, const char *name);
// Appends name=value to a parameter list: the node, or null.
void *HELP_PARAM_ADD(AwParamNode *list, const char *name, const char *value);

// Releases an object list with help_delObj; null is ignored.
void releaseObjList(AwObjList *list);
// Releases a parameter list with help_delParam; null is ignored.
void releaseParamList(AwParamNode *list);

// Owns one object list until it is released or handed on.
class ObjListOwner {
public:
    explicit ObjListOwner(AwObjList *list) : list_(list) {}
    ObjListOwner(const ObjListOwner &) = delete;
    ObjListOwner &operator=(const ObjListOwner &) = delete;
    ~ObjListOwner() { releaseObjList(list_); }
    AwObjList *get() const { return list_; }
    explicit operator bool() const { return list_ != nullptr; }
    AwObjList *release() {
        AwObjList *list = list_;
        list_ = nullptr;
        return list;
    }

private:
    AwObjList *list_;
};

// Owns one parameter list until it is released or handed on.
class ParamListOwner {
public:
    explicit ParamListOwner(AwParamNode *list) : list_(list) {}
    ParamListOwner(const ParamListOwner &) = delete;
    ParamListOwner &operator=(const ParamListOwner &) = delete;
    ~ParamListOwner() { releaseParamList(list_); }
    AwParamNode *get() const { return list_; }
    explicit operator bool() const { return list_ != nullptr; }
    AwParamNode *release() {
        AwParamNode *list = list_;
        list_ = nullptr;
        return list;
    }

private:
    AwParamNode *list_;
};

// Hands a result object list to the request record: a list already there is
// released first; the record owns the new one from then on.
void storeResultList(SlMsg *msg, AwObjList *list);

// Walks a host parameter list from its first node to its last, calling
// fn(name, value) with both texts bounded by their fields. The walk stops at
// the head, at a broken link, or after a bound on the number of nodes.
// fn returns false to stop early.
template <class Fn>
void forEachParam(const AwParamNode *head, Fn &&fn);

const AwParamNode *paramNodeOf(const AwListLink *link);

inline constexpr size_t kMaxParamNodes = 4096;

}  // namespace aw

#include "sl/text.h"

namespace aw {

template <class Fn>
void forEachParam(const AwParamNode *head, Fn &&fn) {
    if (head == nullptr) {
        return;
    }
    const AwListLink *link = head->link.next;
    for (size_t n = 0; link != nullptr && link != &head->link && n < kMaxParamNodes; ++n) {
        const AwParamNode *node = paramNodeOf(link);
        if (!fn(fieldText(node->name), fieldText(node->value))) {
            return;
        }
        link = link->next;
    }
}

}  // namespace aw

#endif

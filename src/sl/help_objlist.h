// List operations of the host framework, as the framework header gives them:
// creating the object and parameter list heads that the library hands to the
// host, adding objects and parameters, and walking a parameter list.
#ifndef AUTOWAN_SL_HELP_OBJLIST_H
#define AUTOWAN_SL_HELP_OBJLIST_H

#include <cstddef>
#include <cstdint>

#include "autowan/autowan.h"
#include "sl/no_copy.h"

namespace aw {

// One empty object list from help_calloc, or null (logged at CRITICAL under
// the framework's operation name "HELP_CREATE_OBJ").
AwObjList *createObjList();
// One empty parameter list head from help_calloc, or null (logged at CRITICAL
// under "HELP_CREATE_PARAM").
AwParamNode *createParamList();
// Adds an object to a list, for its values: the object, or null.
void *addObject(AwObjList *list, const char *name);
// Appends name=value to a parameter list: the node, or null.
void *addParam(AwParamNode *list, const char *name, const char *value);

// Releases an object list with help_delObj; null is ignored.
void releaseObjList(AwObjList *list);
// Releases a parameter list with help_delParam; null is ignored.
void releaseParamList(AwParamNode *list);

// Owns one list until it is released or handed on.
template <typename List, void (*Release)(List *)>
class ListOwner : NoCopy {
public:
    explicit ListOwner(List *list) : list_(list) {}
    ~ListOwner() { Release(list_); }
    List *get() const { return list_; }
    explicit operator bool() const { return list_ != nullptr; }
    List *release() {
        List *list = list_;
        list_ = nullptr;
        return list;
    }

private:
    List *list_;
};
using ObjListOwner = ListOwner<AwObjList, releaseObjList>;
using ParamListOwner = ListOwner<AwParamNode, releaseParamList>;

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

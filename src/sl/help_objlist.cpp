#include "sl/help_objlist.h"

#include "autowan/platform.h"
#include "sl/log.h"

namespace aw {

namespace {

// kept: the source location that the framework header gives its
// allocations, which the host's allocator records (docs/compat.md).
constexpr char kHeaderFile[] = "help_objlist.h";
constexpr int32_t kObjListLine = 163;
constexpr int32_t kParamListLine = 178;

constexpr uint32_t kDelOption = 4;
constexpr uint32_t kDelObjFlag = 3;
constexpr uint32_t kDelParamFlag = 4;

}  // namespace

// The link must be one embedded in an AwParamNode. It lies 1288 bytes into the node, so that much
// is subtracted; the link of an object list has another offset and would give a wrong address.
const AwParamNode *paramNodeOf(const AwListLink *link) {
    // The link pair sits at a fixed place in the node; step back to its start.
    const auto *bytes = reinterpret_cast<const unsigned char *>(link);
    return reinterpret_cast<const AwParamNode *>(bytes - offsetof(AwParamNode, link));
}

namespace {

// One zero-filled list head from the host, its chain made empty.
template <typename List>
List *createList(int32_t line, const char *op) {
    auto *list = static_cast<List *>(help_calloc(1, sizeof(List), kHeaderFile, line));
    if (list == nullptr) {
        // kept: the blank that starts the text (docs/compat.md).
        AW_LOG(kLogCritical, op, " malloc failed\n");
        return nullptr;
    }
    // The zero fill leaves null links; pointing both at the head itself closes the ring, and
    // forEachParam then stops before its first call.
    list->link.next = &list->link;
    list->link.prev = &list->link;
    return list;
}

}  // namespace

AwObjList *createObjList() { return createList<AwObjList>(kObjListLine, "HELP_CREATE_OBJ"); }

AwParamNode *createParamList() { return createList<AwParamNode>(kParamListLine, "HELP_CREATE_PARAM"); }

void *addObject(AwObjList *list, const char *name) { return help_addObjList(list, name, 0, 0, 0, 0); }

void *addParam(AwParamNode *list, const char *name, const char *value) {
    return help_paramListOnly(list, name, 0, value, 0);
}

void releaseObjList(AwObjList *list) {
    if (list != nullptr) {
        (void)help_delObj(list, kDelOption, kDelObjFlag);
    }
}

void releaseParamList(AwParamNode *list) {
    if (list != nullptr) {
        (void)help_delParam(list, kDelParamFlag);
    }
}

void storeResultList(SlMsg *msg, AwObjList *list) {
    // Storing the list that is already there must not release it, or the record would point to
    // freed memory. A null list releases the old one and leaves the record empty.
    if (msg->objList != nullptr && msg->objList != list) {
        releaseObjList(msg->objList);
    }
    msg->objList = list;
}

}  // namespace aw

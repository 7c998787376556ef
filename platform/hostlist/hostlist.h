// Host-side controls of the list library stand-in (libawhost.so): the
// accounting of list heads, fault injection, and helpers with which a test or
// the simulator builds and reads lists as the host does.
//
// The C functions themselves (help_calloc, help_getValue, ...) are declared
// in autowan/platform.h. The stand-in is not thread-safe: like the host, it
// serves one request at a time.
//
// Object lists. The head is the caller's (help_calloc, zero-filled, links
// pointing at themselves); the stand-in keeps its own data behind it, a
// pointer in the first bytes of hostArea, created on first use. A list holds
// objects (object id, instance, name) and their values (parameter id ->
// text), only those the schema of schema.h knows.
//
// Parameter lists. A circular chain of AwParamNode through `link`; the head
// is a zero-filled node linked to itself. Nodes added by help_paramListOnly
// are calloc'd by the stand-in; help_delParam frees them and the head.
//
// Accounting. Every head given out by help_calloc, newObjList or
// newParamList is tracked until it is released. Releasing a pointer that is
// not a live head (unknown, or released already), or releasing an object
// list as a parameter list or the other way round, frees nothing and counts
// as a bad release. Every other misuse (a value call on an unknown list, an
// unexpected option or flag, a broken chain) is recorded in faults().
#ifndef HOSTLIST_HOSTLIST_H
#define HOSTLIST_HOSTLIST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "autowan/autowan.h"
#include "schema.h"

namespace hostlist {

// ---- Accounting ---------------------------------------------------------

struct Accounting {
    size_t callocCalls = 0;         // help_calloc calls, failed ones included
    size_t objListsReleased = 0;    // good help_delObj calls
    size_t paramListsReleased = 0;  // good help_delParam calls
    size_t badReleases = 0;         // releases of something not a live head of that kind
    size_t timerListsCreated = 0;
    size_t timerListsReleased = 0;
    size_t addTimerCalls = 0;  // help_addTimerList calls, refused ones included
};

Accounting accounting();
size_t callocCalls();
size_t objListsReleased();
size_t paramListsReleased();
size_t badReleases();
// Heads given out and not released yet (object and parameter lists).
size_t liveHeads();
size_t liveTimerLists();
// Misuses seen since the last reset, one text each.
const std::vector<std::string> &faults();
// Adds a misuse seen by another part of the host (the call table).
void recordFault(std::string text);
// True for a head given out and not released yet.
bool isLiveHead(const void *head);

// Zeroes the counters and forgets the faults. Heads still live stay tracked,
// so that their release later is still a good one.
void resetAccounting();
// Frees every live head and timer list (a test's leftovers) without counting
// them as releases; the number freed.
size_t releaseLive();

// ---- Fault injection ----------------------------------------------------

// The n-th next help_calloc returns null (1: the very next one); 0 turns it
// off. One shot: the calls after it succeed again.
void failCallocAt(size_t n);
// help_setValue returns -1 and stores nothing.
void failSetValue(bool on);
// help_addObjList and help_addObjAttrList return null and add nothing.
void failAddObject(bool on);
// help_createTimerList returns null.
void failCreateTimerList(bool on);
// The n-th next help_addTimerList returns -1 and appends nothing (1: the
// very next one); 0 turns it off. One shot, as failCallocAt.
void failAddTimerListAt(size_t n);
// help_paramListOnly returns null and appends nothing.
void failParamAdd(bool on);
// Turns every fault above off.
void resetFaultInjection();

// ---- Host-side helpers --------------------------------------------------

// A head like the plug-in's (zero-filled, linked to itself), tracked like
// one; release it with help_delObj. Does not count as a help_calloc call.
AwObjList *newObjList();
// Adds a value as the host does (creating the object): 0, or -1 for a key
// outside the schema or an unknown list. Not subject to failSetValue.
int32_t addValue(AwObjList *list, uint32_t objectId, uint32_t instance, uint32_t paramId, const char *value);

struct Value {
    uint32_t objectId;
    uint32_t instance;
    uint32_t paramId;
    std::string value;
    bool operator==(const Value &) const = default;
};

// Every value of a list: objects in the order they were added, parameters
// by id.
void forEachValue(
    const AwObjList *list,
    const std::function<void(uint32_t objectId, uint32_t instance, uint32_t paramId, const char *value)> &fn);
std::vector<Value> valuesOf(const AwObjList *list);

struct ObjectInfo {
    uint32_t objectId;
    uint32_t instance;
    std::string name;
    bool attributes;  // added with help_addObjAttrList
    size_t valueCount;
    bool operator==(const ObjectInfo &) const = default;
};
// The objects of a list, in the order they were added.
std::vector<ObjectInfo> objectsOf(const AwObjList *list);

// A parameter list head (zero-filled, linked to itself), tracked; release it
// with help_delParam. Does not count as a help_calloc call.
AwParamNode *newParamList();
// Appends name=value as help_paramListOnly does; not subject to failParamAdd.
void addParam(AwParamNode *list, const std::string &name, const std::string &value);
// The nodes of a parameter list, walked through the links as the plug-in
// walks them.
std::vector<std::pair<std::string, std::string>> paramsOf(const AwParamNode *list);

// Where help_printParamList writes its lines ("name=value\n" each); an empty
// function restores standard output.
void setPrintSink(std::function<void(const std::string &)> sink);

}  // namespace hostlist

#endif

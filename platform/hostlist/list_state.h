// What the list library stand-in (hostlist.cpp) and its timer lists and
// polling daemon (polld.cpp) share: the live heads and timer lists, the
// accounting, the faults and the fault injection. Internal to libawhost.so;
// tests and the simulator use hostlist.h and polld.h.
#ifndef HOSTLIST_LIST_STATE_H
#define HOSTLIST_LIST_STATE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "autowan/autowan.h"
#include "hostlist.h"

namespace hostlist::detail {

// help_delObj's option and flag, as the plug-in and help_delMsg pass them.
inline constexpr uint32_t kDelOption = 4;
inline constexpr uint32_t kDelObjFlag = 3;

// What the host keeps behind an object list head (hostlist.cpp).
struct ObjData;

enum class HeadKind { unknown, objList, paramList };

struct HeadInfo {
    size_t bytes = 0;
    HeadKind kind = HeadKind::unknown;
    ObjData *data = nullptr;
};

struct TimerList {
    std::vector<TimerEntry> entries;
};

struct State {
    std::unordered_map<const void *, HeadInfo> heads;
    std::unordered_set<const void *> nodes;
    std::unordered_set<const void *> timerLists;
    Accounting acc;
    std::vector<std::string> faults;

    size_t failCallocCountdown = 0;
    bool failSetValue = false;
    bool failAddObject = false;
    bool failCreateTimerList = false;
    size_t failAddTimerCountdown = 0;
    bool failParamAdd = false;

    std::function<void(const std::string &)> printSink;
};

// The one state of the library, never destroyed: lists may still be
// released while the process exits.
State &state();
// Records a misuse (faults()).
void fault(std::string text);

}  // namespace hostlist::detail

#endif

// The timer lists of the list library and the polling daemon, off-target:
// the functions of polld.h and the C functions help_createTimerList,
// help_addTimerList, help_delTimerList, cal_sendMsgToPolld and help_delMsg.
// Live timer lists are counted with the list heads (list_state.h).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "autowan/platform.h"
#include "list_state.h"
#include "polld.h"

namespace hostlist {

using namespace detail;

namespace {

// The flag value help_delMsg expects; another value is recorded as a fault but does not stop the
// release.
constexpr uint32_t kDelMsgFlag = 1;

// What the polling daemon keeps: the messages, the one detection timer and
// its clock.
struct Daemon {
    std::vector<PolldMessage> messages;
    std::function<void(const PolldMessage &)> observer;
    bool refuse = false;
    // Set and cleared together with armedExpiry, so either both hold a value or neither does.
    std::optional<uint32_t> armedTimeout;
    std::optional<uint64_t> armedExpiry;
    uint64_t clock = 0;
};

// Never destroyed, as the list library's state.
Daemon &polld() {
    static Daemon *d = new Daemon;
    return *d;
}

}  // namespace

// Hands out the live record, not a copy: it grows with each sent message and resetPolld empties
// it.
const std::vector<PolldMessage> &polldMessages() { return polld().messages; }
void setPolldObserver(std::function<void(const PolldMessage &)> fn) { polld().observer = std::move(fn); }
void polldRefuse(bool on) { polld().refuse = on; }
std::optional<uint32_t> armedTimeout() { return polld().armedTimeout; }
std::optional<uint64_t> armedExpiry() { return polld().armedExpiry; }
uint64_t polldClock() { return polld().clock; }

// With the clock at 10, arming with time-out 5 gives expiry 15; advancing by 4 returns false, by 1
// more returns true, and later calls return false until another arm.
bool polldAdvance(uint64_t units) {
    Daemon &d = polld();
    d.clock += units;
    // The comparison is inclusive: the timer expires when the clock reaches the expiry exactly.
    if (d.armedExpiry && *d.armedExpiry <= d.clock) {
        d.armedExpiry.reset();
        d.armedTimeout.reset();
        return true;
    }
    return false;
}

void resetPolld() {
    Daemon &d = polld();
    d.messages.clear();
    d.observer = nullptr;
    d.refuse = false;
    d.armedTimeout.reset();
    d.armedExpiry.reset();
    d.clock = 0;
}

}  // namespace hostlist

// ---- The C functions of autowan/platform.h -------------------------------

using namespace hostlist;

extern "C" {

void *help_createTimerList(void) {
    State &s = state();
    if (s.failCreateTimerList) {
        return nullptr;
    }
    auto *list = new TimerList;
    // This registration makes the list live: the other functions look the pointer up here before
    // they cast it.
    s.timerLists.insert(list);
    ++s.acc.timerListsCreated;
    return list;
}

int32_t help_addTimerList(void *timerList, const TimerEntry *entry) {
    State &s = state();
    ++s.acc.addTimerCalls;
    if (s.failAddTimerCountdown > 0 && --s.failAddTimerCountdown == 0) {
        return -1;
    }
    if (s.timerLists.count(timerList) == 0) {
        fault("help_addTimerList: not a live timer list");
        return -1;
    }
    if (entry == nullptr) {
        fault("help_addTimerList: null entry");
        return -1;
    }
    static_cast<TimerList *>(timerList)->entries.push_back(*entry);
    return 0;
}

void help_delTimerList(void **timerList) {
    State &s = state();
    if (timerList == nullptr) {
        fault("help_delTimerList: null address");
        return;
    }
    // A null list is accepted silently. As a release also nulls the caller's variable, a second
    // call through the same variable ends here.
    if (*timerList == nullptr) {
        return;
    }
    // Erasing both tests and unregisters the list; an unknown pointer is counted as a bad release
    // and never reaches delete.
    if (s.timerLists.erase(*timerList) == 0) {
        ++s.acc.badReleases;
        fault("help_delTimerList: not a live timer list");
        return;
    }
    delete static_cast<TimerList *>(*timerList);
    *timerList = nullptr;
    ++s.acc.timerListsReleased;
}

int32_t cal_sendMsgToPolld(PolldTimerMsg *msg, void *timerList) {
    State &s = state();
    Daemon &d = polld();
    if (msg == nullptr) {
        fault("cal_sendMsgToPolld: null message");
        return -1;
    }
    PolldMessage m;
    m.operation = msg->unOperation;
    m.objOption = msg->unObjOption;
    m.fixed16 = msg->unFixed16;
    m.fixed1 = msg->unFixed1;
    m.reserved = msg->unReserved;
    m.hasObjList = msg->pxObjList != nullptr;
    if (m.hasObjList) {
        m.objects = objectsOf(msg->pxObjList);
    }
    m.hasTimerList = timerList != nullptr;
    // False when both pointers are null, because hasTimerList must hold first.
    m.sameTimerList = m.hasTimerList && msg->pxTimerList == timerList;
    if (m.hasTimerList) {
        if (s.timerLists.count(timerList) != 0) {
            // The entries are copied, so the record stays readable after the caller deletes the
            // list.
            m.timers = static_cast<const TimerList *>(timerList)->entries;
        } else {
            // Only a fault is noted: the message is still recorded, with no timers, and its result
            // depends on refuse alone.
            fault("cal_sendMsgToPolld: not a live timer list");
        }
    }
    m.result = d.refuse ? -1 : 0;
    if (m.result == 0) {
        // Entries act in list order and the last one wins. At clock 100, cancel then arm with 30
        // leaves time-out 30 and expiry 130; the reverse order leaves nothing armed.
        for (const TimerEntry &entry : m.timers) {
            if (entry.unAction == AW_TIMER_ARM) {
                d.armedTimeout = entry.unTimeout;
                d.armedExpiry = d.clock + entry.unTimeout;
            } else if (entry.unAction == AW_TIMER_CANCEL) {
                d.armedTimeout.reset();
                d.armedExpiry.reset();
            } else {
                fault("cal_sendMsgToPolld: timer action " + std::to_string(entry.unAction));
            }
        }
    }
    d.messages.push_back(m);
    // The observer runs after the timer change and the recording, so it already sees both through
    // the query functions.
    if (d.observer) {
        d.observer(d.messages.back());
    }
    return m.result;
}

void help_delMsg(PolldTimerMsg *msg, uint32_t flag) {
    if (msg == nullptr) {
        fault("help_delMsg: null message");
        return;
    }
    if (flag != kDelMsgFlag) {
        fault("help_delMsg: flag " + std::to_string(flag));
    }
    // Releases only the object list. The message itself and its timer list stay with the caller,
    // and the nulled pointer keeps a repeated call from releasing the objects twice.
    if (msg->pxObjList != nullptr) {
        (void)help_delObj(msg->pxObjList, kDelOption, kDelObjFlag);
        msg->pxObjList = nullptr;
    }
}

}  // extern "C"

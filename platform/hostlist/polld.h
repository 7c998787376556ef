// The polling daemon stand-in behind cal_sendMsgToPolld, and the timer lists
// of the list library (help_createTimerList, help_addTimerList,
// help_delTimerList, help_delMsg).
//
// Every message is recorded, accepted or refused. An accepted message acts
// on the one detection timer: an entry with action 0 (arm) and time-out T
// arms it to expire at clock() + T, an entry with action 1 (cancel) disarms
// it; a cancel of a timer that is not armed does nothing. The clock moves
// only by advance(), in the time-out's unit.
#ifndef HOSTLIST_POLLD_H
#define HOSTLIST_POLLD_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "autowan/autowan.h"
#include "hostlist.h"

namespace hostlist {

struct PolldMessage {
    uint32_t operation = 0;   // word 1
    uint32_t objOption = 0;   // word 2
    uint32_t fixed16 = 0;     // word 3
    uint32_t fixed1 = 0;      // word 4
    uint32_t reserved = 0;    // word 5
    bool hasObjList = false;  // word 6 was set
    std::vector<ObjectInfo> objects;
    bool hasTimerList = false;   // a timer list was given
    bool sameTimerList = false;  // and it is the one in the message's word 7
    std::vector<TimerEntry> timers;
    int32_t result = 0;  // what cal_sendMsgToPolld returned
};

// Every message, in order.
const std::vector<PolldMessage> &polldMessages();
// Called with every message as it is recorded; an empty function removes it.
void setPolldObserver(std::function<void(const PolldMessage &)> fn);
// cal_sendMsgToPolld returns -1 (the message is recorded, the timer
// untouched).
void polldRefuse(bool on);

// The time-out of the armed timer, or nothing when none is armed.
std::optional<uint32_t> armedTimeout();
// The clock value at which the armed timer expires.
std::optional<uint64_t> armedExpiry();
uint64_t polldClock();
// Moves the clock on; true when the armed timer expired on the way (it is
// then no longer armed: the host would now send the timer request).
bool polldAdvance(uint64_t units);

// Forgets the messages, disarms, sets the clock to 0, removes the observer
// and stops refusing.
void resetPolld();

}  // namespace hostlist

#endif

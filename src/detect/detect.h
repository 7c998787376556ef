// Detection control: the link scan, the init and modify requests, starting
// and stopping detection on a set of modes, and the detection timer.
#ifndef AUTOWAN_DETECT_DETECT_H
#define AUTOWAN_DETECT_DETECT_H

#include <cstdint>

#include "autowan/autowan.h"
#include "sl/result_code.h"

namespace aw::detect {

// Mode bits of the physical layers found up: MODE_ETH, MODE_PTM or MODE_ATM.
uint32_t scanPhyStates();

// Init request: scan, start detection on the layers not yet provided, and
// hand back the new state word.
void handleInit(SlMsg *msg);
// Modify request: Redetect forces a complete re-detection; an Enable that
// switches the service off removes every probe.
void handleModify(SlMsg *msg);

// Starts detection on a set of modes: kOk when an entry was provisioned,
// kNoMemory without an object list, kFailed otherwise.
int32_t startOn(uint32_t modes, int32_t force);
// Removes every probe of a set of modes: kOk, or kFailed for no mode bit or
// a failed commit.
int32_t stopOn(uint32_t modes);

// Arms / cancels the detection timer: kOk, kNoMemory (no timer list, no
// object list) or kRefused (the polling daemon did not take it).
int32_t createTimer();
int32_t deleteTimer();

// Pause after the removal of a bridge that existed.
inline constexpr unsigned kBridgePauseMicros = 125000;
// Before the removal of a bridge that still carries a device, after the
// reload: pauses of 50 ms until it carries none, at most 60 (3 s) over the
// whole stop.
inline constexpr unsigned kReleasePauseMicros = 50000;
inline constexpr unsigned kReleasePauses = 60;

}  // namespace aw::detect

#endif

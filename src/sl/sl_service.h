// The service library frame: log-setting refresh and dispatch of a request
// by its operation flags.
#ifndef AUTOWAN_SL_SL_SERVICE_H
#define AUTOWAN_SL_SL_SERVICE_H

#include <cstdint>

#include "autowan/autowan.h"

namespace aw::sl {

void handleRequest(SlCallTable *callTable, SlMsg *msg);
// Timer expiry: every probe of every mode is removed; status 0 regardless.
int32_t timerAction(SlMsg *msg);

}  // namespace aw::sl

#endif

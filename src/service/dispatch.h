// The service's top floor: the log-setting refresh and the dispatch of a
// request by its operation flags to the handlers of the floors below.
#ifndef AUTOWAN_SERVICE_DISPATCH_H
#define AUTOWAN_SERVICE_DISPATCH_H

#include <cstdint>

#include "autowan/autowan.h"

namespace aw::service {

void handleRequest(SlCallTable *callTable, SlMsg *msg);
// Timer expiry: every probe of every mode is removed; status 0 regardless.
int32_t timerAction(SlMsg *msg);

}  // namespace aw::service

#endif

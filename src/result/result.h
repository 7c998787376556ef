// Result handling: notifications from the network layer, the WAN connection
// report to the host, and a user's deletion of an auto-detected connection.
#ifndef AUTOWAN_RESULT_RESULT_H
#define AUTOWAN_RESULT_RESULT_H

#include <cstdint>

#include "autowan/autowan.h"

namespace aw::result {

void handleNotify(SlMsg *msg);
// Reports the probe whose macvlan device came up (at most 63 characters).
void reportWan(SlMsg *msg, const char *device);
// Clears the deleted modes' provided bits and recomputes the route priority:
// the object list holding the new word, or null when nothing was written.
AwObjList *userDeleteFor(uint32_t modes);

}  // namespace aw::result

#endif

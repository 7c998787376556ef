// The host's call table, as stored by the entry point for each request.
#ifndef AUTOWAN_SL_HOST_H
#define AUTOWAN_SL_HOST_H

#include <cstdint>

#include "autowan/autowan.h"

namespace aw::host {

inline constexpr char kAutoWanObjectName[] = "Device.X_MERQEN_COM_AutoWan.";
inline constexpr char kDiagObjectName[] = "Device.X_MERQEN_COM_AutoWan.Diagnostics.";
inline constexpr uint32_t kObjValueOption = 4;

// The host's log setting for a key: threshold * 10 + targets, 0 for none.
// 0 as well when no call table is known.
uint32_t logSetting(uint16_t key);

// Creates an object list and has the host fill it with the AutoWan object
// and its Diagnostics entries (the fill's result is not used): null when the
// list could not be created (HELP_CREATE_OBJ has logged that).
AwObjList *loadAutoWan();

// Sends a notification with its parameter list; the list passes to the host.
void sendNotify(uint32_t id, AwParamNode *params);

}  // namespace aw::host

#endif

// The host's data model as the simulated gateway fills it from the
// scenario, and the state word read back from it.
#ifndef GWSIM_GATEWAY_DATA_MODEL_H
#define GWSIM_GATEWAY_DATA_MODEL_H

#include <cstdint>
#include <optional>

#include "host.h"

namespace gwsim::gw {

// The state word stored in the data model, or nothing when its text is no
// word to the plug-in.
std::optional<uint32_t> storedState(const hostlist::Store &store);

}  // namespace gwsim::gw

#endif

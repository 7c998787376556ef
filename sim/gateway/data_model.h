// The host's data model as the simulated gateway fills it from the
// scenario, and the state word read back from it.
#ifndef GWSIM_GATEWAY_DATA_MODEL_H
#define GWSIM_GATEWAY_DATA_MODEL_H

#include <cstdint>
#include <optional>

#include <string>

#include "host.h"
#include "scenario.h"

namespace gwsim::gw {

// The data model at the start of a run: the service enabled, the state word
// 0, the scenario's values of the AutoWan object and its Diagnostics
// entries. False, and why, when the scenario names a parameter that does
// not exist.
bool fillDataModel(const Scenario &scenario, hostlist::Store *store, std::string *error);

// The state word stored in the data model, or nothing when its text is no
// word to the plug-in.
std::optional<uint32_t> storedState(const hostlist::Store &store);

}  // namespace gwsim::gw

#endif

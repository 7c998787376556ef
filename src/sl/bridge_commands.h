// The command lines of the ATM bridge tool (sl/paths.h): the one that
// creates RFC 2684 bridge N on a circuit, and the one that removes it.
// Each is false when the line did not fit; nothing is to be run then.
#ifndef AUTOWAN_SL_BRIDGE_COMMANDS_H
#define AUTOWAN_SL_BRIDGE_COMMANDS_H

#include <cstddef>
#include <cstdint>

#include "sl/paths.h"
#include "sl/text.h"

namespace aw {

// By the tool's absolute path. The -e switch chooses the encapsulation: 1
// for VC multiplexing, 0 for LLC.
template <size_t N>
bool formatBridgeCreate(char (&dst)[N], int32_t bridge, bool vcMux, uint32_t vpi, uint32_t vci) {
    return formatText(dst, N, AW_PATH_BRIDGE_TOOL " -p 1 -c %d -e %d -q 1 -a %d.%d -s 65536", bridge, vcMux ? 1 : 0,
                      static_cast<int32_t>(vpi), static_cast<int32_t>(vci));
}

// By the tool's name alone (sl/paths.h).
template <size_t N>
bool formatBridgeRemove(char (&dst)[N], int32_t bridge) {
    return formatText(dst, N, AW_BRIDGE_TOOL " -k %d", bridge);
}

}  // namespace aw

#endif

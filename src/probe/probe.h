// Probe provisioning: one Diagnostics entry into UCI sections and ATM
// bridges; the two UCI access operations; the lookup of a mode's WAN
// parameters for the report.
#ifndef AUTOWAN_PROBE_PROBE_H
#define AUTOWAN_PROBE_PROBE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "autowan/autowan.h"
#include "sl/result_code.h"

namespace aw::probe {

// Writes and commits, sub-probe by sub-probe, the probes of one entry.
void provisionEntry(const DiagEntry &entry);

// The UCI path of a section of the probes' configuration, "network.SECTION",
// or of one of its options, "network.SECTION.OPTION" (option not null):
// false when it does not fit, and then nothing is to be staged or deleted.
bool formatNetworkPath(char *buf, size_t size, const char *section, const char *option = nullptr);

// Stages path=value through the UCI helper: its result, or kFailed when the
// text does not fit (nothing is staged then).
int32_t uciSet(const char *path, const char *value);
// The already-named check: whether the interface that a sub-probe would be
// built on (NAME, or NAME.VLAN with a VLAN text) is used already, by the
// lines of the committed network file that hold option ifname '<it>' (any
// case, anywhere in the line, a comment too). Without a VLAN one such line
// is the gateway's own and the interface is still Free; with a VLAN any
// line makes it Named. Provisioning passes over a sub-probe whose
// interface is not Free.
enum class IfnameUse {
    Free,
    Named,
    NoConfiguration,  // the file cannot be read
};
IfnameUse ifnameUse(const char *name, const char *vlan);
// The answer of autoWAN_UCIEntryNotFound, whose name reads the other way
// round: kOk for Free, kFailed for Named, kNoConfiguration.
int32_t ifnameUseCode(IfnameUse use);

// True when the committed network file names the macvlan device: a line
// that contains option name '<device>' (letters without regard to case).
// An empty name, one longer than kMaxDeviceName characters, or one with a
// byte that provisioning never writes in a device name (anything but
// letters, digits, '_', '-' and '.') is never committed.
inline constexpr size_t kMaxDeviceName = 63;
bool deviceCommitted(std::string_view device);

// Fills `entry` with the parameters of the entry serving `modes` and, for
// ATM, the circuit of sub-probe `index`. kOk, also when no entry serves the
// modes (every text empty then); kNoMemory when the object list could not
// be allocated (the record is empty then, and says nothing).
int32_t getWanParams(uint32_t modes, int32_t index, DiagEntry &entry);

// A circuit's encapsulation is VC-MUX when it holds "vc" and "mux" in any
// case; any other text is LLC.
bool isVcMux(std::string_view encapsulation);

// ATM bridges: interface number 100 + index, Linux name AW_BRIDGE_NAME
// (sl/paths.h) of that number.
inline constexpr int32_t kBridgeBase = 100;

}  // namespace aw::probe

#endif

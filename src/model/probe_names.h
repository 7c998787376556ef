// The names of a probe: the families of its UCI sections, the formatters of
// its section names and of its macvlan device name, the reader of a device
// name, and the order in which the teardown removes the sections. Every
// writer and every reader of a probe's names goes through here, so that a
// name is written and read by the same code. Nothing here logs or allocates.
//
// A new probe protocol is one row of kProbeFamilies and a kFlag* bit of its
// own: provisioning writes it, the teardown removes its sections and the
// report names its protocol (the simulator, which reads the names by its own
// rules, learns the two families in sim/network.cpp). Its section and proto
// names are held in the row, not pointed to: a pointer costs the loader a
// relocation each.
#ifndef AUTOWAN_MODEL_PROBE_NAMES_H
#define AUTOWAN_MODEL_PROBE_NAMES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "autowan/autowan.h"
#include "model/modes.h"

namespace aw {

// ---- Sub-probe protocol flags -------------------------------------------
inline constexpr uint32_t kFlagDhcp = 1;
inline constexpr uint32_t kFlagPppoe = 2;
inline constexpr uint32_t kFlagPppoa = 4;  // no probe of its own: the ATM bridge is skipped

// ---- Families -----------------------------------------------------------
// One probe protocol: the macvlan device section "<device>_<mode>_<index>",
// the interface section "<iface>_<mode>_<index>" and the device's name
// "<iface>_<vlan or x>_<mode>_<index>".
struct ProbeFamily {
    uint32_t flag;          // kFlag* that a sub-probe's protocol token raises
    std::string_view word;  // that token's word, any case, anywhere in it
    bool byDefault;         // written for an item that names no protocol
    char device[5];         // macvlan device section family
    char iface[4];          // probe interface section family
    char proto[6];          // value of the interface's proto
    char reported[6];       // the proto that the WAN report names
    bool credentials;       // the interface carries user name and password
    bool enableVlan;        // a tagged interface carries enable_vlan
};
// clang-format off
inline constexpr ProbeFamily kProbeFamilies[] = {
    {.flag = kFlagDhcp, .word = "dhcp", .byDefault = true, .device = "amvd", .iface = "awd", .proto = "dhcp",
     .reported = "DHCP", .credentials = false, .enableVlan = true},
    {.flag = kFlagPppoe, .word = "pppoe", .byDefault = false, .device = "amvp", .iface = "awp", .proto = "pppoe",
     .reported = "PPPoE", .credentials = true, .enableVlan = false},
};
// clang-format on

// The VLAN interface "av_<mode>_<index>" that a tagged sub-probe stacks its
// devices on; one per sub-probe, whatever its protocols.
inline constexpr char kVlanFamily[] = "av";

// ---- Sections and their removal -----------------------------------------
enum class SectionKind { Interface, Device, Vlan };

// The teardown removes in three passes: probe interfaces, then their
// macvlan devices, then the VLAN interfaces; within a pass mode by mode,
// index by index, family by family.
inline constexpr SectionKind kTeardownOrder[] = {SectionKind::Interface, SectionKind::Device, SectionKind::Vlan};

// The section families of one kind: every row's interface or device
// family, in table order, or the one VLAN family.
template <class Fn>
void forEachFamily(SectionKind kind, Fn &&fn) {
    if (kind == SectionKind::Vlan) {
        fn(kVlanFamily);
        return;
    }
    for (const ProbeFamily &family : kProbeFamilies) {
        fn(kind == SectionKind::Interface ? family.iface : family.device);
    }
}

// A section name: "<family>_<mode>_<index>". False when it did not fit.
bool formatSectionName(char *dst, size_t size, const char *family, uint32_t mode, int32_t index);
template <size_t N>
bool formatSectionName(char (&dst)[N], const char *family, uint32_t mode, int32_t index) {
    return formatSectionName(dst, N, family, mode, index);
}

// The macvlan device name: "<iface>_<vlan>_<mode>_<index>", "x" standing
// for an empty VLAN text. False when it did not fit.
bool formatDeviceName(char *dst, size_t size, const ProbeFamily &family, const char *vlan, uint32_t mode,
                      int32_t index);
template <size_t N>
bool formatDeviceName(char (&dst)[N], const ProbeFamily &family, const char *vlan, uint32_t mode, int32_t index) {
    return formatDeviceName(dst, N, family, vlan, mode, index);
}

// True when a connection name holds "<iface>_" of a family (any case,
// anywhere): a connection of a probe interface.
bool namesProbeInterface(std::string_view connection);

// ---- Reading a device name ----------------------------------------------
// A device name read back: its first four tokens between '_' (empty tokens
// skipped, anything after the fourth ignored), each cut to 63 characters.
struct DeviceName {
    const char *proto;    // the family's reported proto, or "unknown"
    char vlan[64];        // the VLAN token; empty when it starts with x or X
    const ModeRow *mode;  // never null: modeOfToken of the mode token (model/modes.h)
    int32_t index;        // the index token as strtol10 reads it (kStrtol10Failed invalid)
};

// Reads a device name; false when it has fewer than four tokens. The
// family is the one whose interface family the first token contains,
// tried from the last row up.
bool parseDeviceName(std::string_view device, DeviceName &out);

}  // namespace aw

#endif

#include <cstdio>

#include "model/autowan_model.h"
#include "model/probe_names.h"
#include "model/sub_probe.h"
#include "probe/probe.h"
#include "sl/bridge_commands.h"
#include "sl/log.h"
#include "sl/paths.h"
#include "sl/sys.h"
#include "sl/text.h"

namespace aw::probe {

namespace {

constexpr char kOp[] = "autoWAN_startAutoDetect";

constexpr size_t kBaseMax = 30;          // of the entry's Name
constexpr size_t kIfnameLimit = 128;     // a probe's ifname is shorter
constexpr size_t kCredentialLimit = 32;  // user name and password are shorter

// What one entry gives every sub-probe, copied out of the record so that an
// unterminated field is read within its bounds only.
struct EntryTexts {
    char name[sizeof(DiagEntry::Name) + 1];
    char username[sizeof(DiagEntry::Username) + 1];
    char password[sizeof(DiagEntry::Password) + 1];
    uint32_t mode;
};

// The working texts of one sub-probe.
struct Work {
    int32_t index;
    char vlan[32];  // canonical "%d" of the VLAN, or empty
    char base[32];  // the interface the devices stack on
};

// What follows a step of one sub-probe.
enum class Next {
    Build,  // go on building this sub-probe
    Item,   // pass it over; the next item follows
    Stop,   // the entry ends here
};

// The buffers below that formatText fills first are not cleared beforehand:
// it terminates them whether the text fits or not.
void setSection(const char *section, const char *type) {
    char path[64];
    if (formatNetworkPath(path, sizeof path, section)) {
        (void)uciSet(path, type);
    }
}

void setFixed(const char *section, const char *option, const char *value) {
    char path[96];
    if (formatNetworkPath(path, sizeof path, section, option)) {
        (void)uciSet(path, value);
    }
}

// An option whose value comes from a name, the entry or the MAC allocator:
// empty or blank-led values are left out; control characters and values at
// or over a limit are left out with a line that names the option, never the
// value.
void setValueOption(const char *section, const char *option, const char *value, size_t limit = 0) {
    const std::string_view text = cText(value);
    if (text.empty() || text.front() == ' ') {
        return;
    }
    if (hasControlChar(text) || (limit != 0 && text.size() >= limit)) {
        // kept: on standard output (docs/compat.md). Not through the
        // library's log: this line goes to the console
        // whatever the log threshold and targets, so that an integrator
        // always sees a value that was left out. It names the option only.
        std::printf("Improper value of \"%s\"\n", option);
        std::fflush(stdout);
        return;
    }
    setFixed(section, option, value);
}

void writeProbe(const ProbeFamily &family, const EntryTexts &entry, const Work &work) {
    char device[32];
    char iface[32];
    char macvlan[64];
    (void)formatSectionName(device, family.device, entry.mode, work.index);
    (void)formatSectionName(iface, family.iface, entry.mode, work.index);
    (void)formatDeviceName(macvlan, family, work.vlan, entry.mode, work.index);

    setSection(device, "device");
    setFixed(device, "type", "macvlan");
    setValueOption(device, "name", macvlan);
    setValueOption(device, "ifname", work.base);
    char mac[32];
    if (sys::nextMacAddress(macvlan, mac)) {
        setValueOption(device, "macaddr", mac);
    }

    setSection(iface, "interface");
    setFixed(iface, "proto", family.proto);
    if (family.credentials) {
        setValueOption(iface, "username", entry.username, kCredentialLimit);
        setValueOption(iface, "password", entry.password, kCredentialLimit);
    }
    setValueOption(iface, "ifname", macvlan, kIfnameLimit);
    if (family.enableVlan && work.vlan[0] != '\0') {
        setFixed(iface, "enable_vlan", "1");
    }
}

// The RFC 2684 bridge of an ATM sub-probe becomes its base interface.
Next buildBridge(const SubProbe &sub, const EntryTexts &entry, Work &work) {
    if (sub.circuit[0] == '\0') {
        return Next::Stop;
    }
    if (!containsNoCase(fieldText(entry.name), AW_BRIDGE_STEM ""sv)) {
        AW_LOG(kLogError, kOp, "Invalid naming for Autowan NAS test interface (%s)\n", entry.name);
        return Next::Stop;
    }
    Circuit circuit;
    if (!splitCircuit(fieldText(sub.circuit), circuit, kOp)) {
        return Next::Item;
    }
    const std::string_view encapsulation = fieldText(circuit.encapsulation);
    const bool vcMux = isVcMux(encapsulation);
    const int32_t bridge = kBridgeBase + work.index;
    char command[256];
    const bool ok = formatBridgeCreate(command, bridge, vcMux, circuit.vpi, circuit.vci);
    (void)formatText(work.base, sizeof work.base, AW_BRIDGE_NAME, bridge);
    // kept: a command's result is not looked at, nor the bridge's bring-up
    // (docs/compat.md).
    if (ok) {
        (void)sys::spawn(command);
    }
    (void)sys::interfaceUp(work.base);
    return Next::Build;
}

Next provisionSubProbe(const SubProbe &sub, const EntryTexts &entry, Work &work) {
    const bool pppoe = (sub.flags & kFlagPppoe) != 0;
    const bool pppoa = (sub.flags & kFlagPppoa) != 0;
    if (pppoe && pppoa) {
        AW_LOG(kLogError, kOp, "Invalid ProbeList\n");
        return Next::Item;
    }

    if (sub.vlan[0] != '\0') {
        const int32_t vlan = strtol10(sub.vlan);
        if (vlan < 1 || vlan > 4094) {
            return Next::Item;
        }
        (void)formatText(work.vlan, sizeof work.vlan, "%d", vlan);
    }
    if (ifnameUse(entry.name, work.vlan) != IfnameUse::Free) {
        return Next::Item;
    }

    if (entry.mode == MODE_ATM && !pppoa) {
        const Next next = buildBridge(sub, entry, work);
        if (next != Next::Build) {
            return next;
        }
    } else {
        (void)copyText(work.base, headOf(fieldText(entry.name), kBaseMax));
    }

    if (work.vlan[0] != '\0') {
        char section[32];
        char ifname[64];
        (void)formatSectionName(section, kVlanFamily, entry.mode, work.index);
        (void)formatText(ifname, sizeof ifname, "%s.%s", work.base, work.vlan);
        setSection(section, "interface");
        setValueOption(section, "ifname", ifname);
        setFixed(section, "enable_vlan", "1");
        (void)copyText(work.base, fieldText(ifname));
    }
    // Each family the item names; an item that names no protocol at all
    // (not even PPPoA, which has no probe) gets the default one.
    for (const ProbeFamily &family : kProbeFamilies) {
        if ((sub.flags & family.flag) != 0 || (family.byDefault && sub.flags == 0)) {
            writeProbe(family, entry, work);
        }
    }
    if (!sys::uciCommit()) {
        AW_LOG(kLogError, kOp, "UCI Commit failed\n");
    }
    return Next::Item;
}

}  // namespace

bool formatNetworkPath(char *buf, size_t size, const char *section, const char *option) {
    if (option == nullptr) {
        return formatText(buf, size, AW_UCI_NETWORK ".%s", section);
    }
    return formatText(buf, size, AW_UCI_NETWORK ".%s.%s", section, option);
}

bool isVcMux(std::string_view encapsulation) {
    return containsNoCase(encapsulation, "vc"sv) && containsNoCase(encapsulation, "mux"sv);
}

void provisionEntry(const DiagEntry &record) {
    EntryTexts entry = {};
    (void)copyText(entry.name, fieldText(record.Name));
    (void)copyText(entry.username, fieldText(record.Username));
    (void)copyText(entry.password, fieldText(record.Password));
    entry.mode = record.Mode;
    char list[sizeof(DiagEntry::ProbeList)];
    (void)copyText(list, fieldText(record.ProbeList));

    if (entry.name[0] == '\0') {
        AW_LOG(kLogError, kOp, "No name provided in diagnostics\n");
        return;
    }
    IndexedProbeItems items(fieldText(list), kOp);
    int32_t index = 0;
    std::string_view item;
    while (items.next(index, item)) {
        SubProbe sub;
        (void)parseSubProbe(item, sub, kOp);
        Work work = {};
        work.index = index;
        if (provisionSubProbe(sub, entry, work) == Next::Stop) {
            return;
        }
    }
}

}  // namespace aw::probe

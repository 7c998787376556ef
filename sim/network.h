// The network daemon stand-in: from the committed network configuration it
// builds the probe interfaces (interface section, macvlan device, VLAN
// interface, ATM bridge) and decides, from the links and what the line
// answers, which of them come up.
#ifndef GWSIM_NETWORK_H
#define GWSIM_NETWORK_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scenario.h"
#include "sl/paths.h"
#include "uci_store.h"

namespace gwsim {

// The plug-in's ATM bridges, named as it names them: the stem followed by
// the number (nas100), and the tool that creates and removes them.
inline constexpr char kBridgeStem[] = AW_BRIDGE_STEM;
inline constexpr size_t kBridgeStemLength = sizeof kBridgeStem - 1;
inline constexpr char kBridgeTool[] = AW_BRIDGE_TOOL;

// The names under which the DSL line shows itself in link notifications.
inline constexpr char kPtmDevice[] = "ptm0";
inline constexpr char kAtmIface[] = "atm0";

struct Links {
    bool eth1Up = false;
    bool dslUp = false;
    Mode dslMode = Mode::ptm;  // Mode::atm or Mode::ptm
};

// An RFC 2684 bridge that br2684ctl created: interface nasNUMBER.
struct Bridge {
    int vpi = 0;
    int vci = 0;
    bool vcmux = false;
    bool up = false;  // brought up with scapi_setIfcUpdown
};

// What a connection runs on, as the daemon sees it.
struct Path {
    std::string proto;        // "dhcp" or "pppoe"
    std::string phys;         // eth1, ptm0, nas100
    std::optional<int> vlan;  // nothing: untagged
    std::string username, password;
    std::optional<Bridge> bridge;  // for a nas bridge
};

// The answer that brings a path up, or nothing and why not.
struct Verdict {
    const Answer *answer = nullptr;
    std::string why;  // when answer is null
};

// The number N of an ATM bridge's interface nasN, or nothing.
std::optional<int> nasNumber(const std::string &phys);

// Which uplink a physical interface belongs to: eth1 the Ethernet WAN port,
// ptm* the VDSL line, nas* an ATM bridge on the ADSL line.
std::optional<Answer::Uplink> uplinkOf(const std::string &phys);

Verdict judge(const Path &path, const Links &links, const std::vector<Answer> &answers);

// One probe interface built from the configuration.
struct Probe {
    std::string iface;   // interface section: the connection name
    std::string device;  // macvlan device name: the interface's ifname
    std::string lower;   // what the macvlan device sits on (eth1.100, nas100)
    Path path;
    std::string fault;  // a configuration fault that keeps it down
};

// The probe interfaces of a configuration: every interface section with
// proto dhcp or pppoe whose ifname is the name of a macvlan device section.
// bridges: the bridges that exist, by number.
std::vector<Probe> probesOf(const ucistore::Store &config, const std::map<int, Bridge> &bridges);

// "DHCP on ethernet VLAN 100", "PPPoE on adsl 0/35 vcmux (nas100)".
std::string describePath(const Path &path);

// True for the section names the plug-in writes: a probe family, "_", a
// mode number, "_", an index number (digits alone), read from the naming
// rules by the simulator itself, not by the plug-in's names module, so that
// a fault there cannot blind the invariants that judge the plug-in.
bool isProbeSection(const std::string &name);

}  // namespace gwsim

#endif

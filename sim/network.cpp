/*
 * Turns the committed network configuration into probe connections and decides which of them the
 * line brings up. probesOf joins an interface section to its macvlan device section and takes the
 * device's lower interface apart into physical interface, VLAN and ATM bridge. judge then holds
 * such a path against the links and the possible answers, and gives either the matching answer or
 * the reason why there is none. The functions keep no state between calls. A configuration fault
 * stands in Probe::fault, which judge does not see, so a caller has to look at both.
 */
#include "network.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace gwsim {

namespace {

// The families of the sections that the plug-in writes, as its naming rules
// give them: the VLAN interface av, the macvlan devices amvd and amvp, the
// probe interfaces awd and awp.
constexpr const char *kProbeSectionFamilies[] = {"av", "amvd", "awd", "amvp", "awp"};

// An empty text is no number, so a name such as awd__1 fails in isProbeSection.
bool isDigits(const std::string &s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Every text but pppoe reads as DHCP; probesOf lets no other protocol than these two through.
std::string protoWord(const std::string &proto) { return proto == "pppoe" ? "PPPoE" : "DHCP"; }

std::string vlanWord(const std::optional<int> &vlan) { return vlan ? "VLAN " + std::to_string(*vlan) : "untagged"; }

}  // namespace

// The prefix test comes first, so that substr never starts past the end of a shorter name. The
// limit of 8 characters keeps the digits few enough for atoi: nas100 gives 100.
std::optional<int> nasNumber(const std::string &phys) {
    if (phys.rfind(kBridgeStem, 0) != 0 || !isDigits(phys.substr(kBridgeStemLength)) || phys.size() > 8) {
        return std::nullopt;
    }
    return std::atoi(phys.c_str() + kBridgeStemLength);
}

std::optional<Answer::Uplink> uplinkOf(const std::string &phys) {
    if (phys == "eth1") {
        return Answer::Uplink::ethernet;
    }
    if (phys.rfind("ptm", 0) == 0) {
        return Answer::Uplink::vdsl;
    }
    if (nasNumber(phys)) {
        return Answer::Uplink::adsl;
    }
    return std::nullopt;
}

std::string describePath(const Path &path) {
    std::string out = protoWord(path.proto) + " on ";
    const std::optional<Answer::Uplink> uplink = uplinkOf(path.phys);
    out += uplink ? uplinkName(*uplink) : "unknown interface";
    if (path.bridge) {
        out += " " + std::to_string(path.bridge->vpi) + "/" + std::to_string(path.bridge->vci) +
               (path.bridge->vcmux ? " vcmux" : " llc");
    }
    out += " " + vlanWord(path.vlan) + " (" + path.phys + ")";
    return out;
}

// The checks run from the uplink through the link to the answers, so the reason names the first
// obstacle met. The answer returned points into the caller's vector and is good only as long as
// that vector is left unchanged.
Verdict judge(const Path &path, const Links &links, const std::vector<Answer> &answers) {
    const std::optional<Answer::Uplink> uplink = uplinkOf(path.phys);
    if (!uplink) {
        return {nullptr, path.phys + " is no WAN uplink of this gateway"};
    }
    switch (*uplink) {
    case Answer::Uplink::ethernet:
        if (!links.eth1Up) {
            return {nullptr, "eth1 has no link"};
        }
        break;
    case Answer::Uplink::vdsl:
    case Answer::Uplink::adsl: {
        const Mode wanted = *uplink == Answer::Uplink::vdsl ? Mode::ptm : Mode::atm;
        if (!links.dslUp) {
            return {nullptr, "the DSL line is down"};
        }
        // A line that is up still serves only one kind of path: in PTM mode it refuses nas
        // bridges, in ATM mode ptm interfaces.
        if (links.dslMode != wanted) {
            return {nullptr, "the DSL line trains in " + std::string(modeName(links.dslMode)) + " mode, not " +
                                 modeName(wanted)};
        }
        if (*uplink == Answer::Uplink::adsl) {
            if (!path.bridge) {
                return {nullptr, "no ATM bridge " + path.phys};
            }
            if (!path.bridge->up) {
                return {nullptr, "the ATM bridge " + path.phys + " is not up"};
            }
        }
        break;
    }
    }
    std::string refusal;
    for (const Answer &a : answers) {
        // An untagged path has an empty vlan and so never matches an answer that carries a VLAN
        // number.
        if (a.uplink != *uplink || a.proto != path.proto || a.vlan != path.vlan) {
            continue;
        }
        // Reading path.bridge needs no test here, because an ADSL path without a bridge has
        // already returned above.
        if (*uplink == Answer::Uplink::adsl &&
            (a.vpi != path.bridge->vpi || a.vci != path.bridge->vci || a.vcmux != path.bridge->vcmux)) {
            continue;
        }
        // A refusal does not end the search, since a later answer may accept the same user. It
        // becomes the reason only when no answer matches in full.
        if (a.proto == "pppoe" && (a.username != path.username || a.password != path.password)) {
            refusal = "the PPPoE server refuses the credentials of user '" + path.username + "'";
            continue;
        }
        return {&a, ""};
    }
    if (!refusal.empty()) {
        return {nullptr, refusal};
    }
    return {nullptr, "nothing on the line answers " + describePath(path)};
}

std::vector<Probe> probesOf(const ucistore::Store &config, const std::map<int, Bridge> &bridges) {
    std::vector<Probe> out;
    const std::vector<ucistore::SectionInfo> sections = config.sections();
    // Finds a macvlan device section by its name option, not by its section name; the first match
    // counts.
    auto macvlanNamed = [&](const std::string &name) -> std::optional<std::string> {
        for (const ucistore::SectionInfo &s : sections) {
            if (s.type == "device" && !s.name.empty() && config.option(s.name, "type") == "macvlan" &&
                config.option(s.name, "name") == name) {
                return s.name;
            }
        }
        return std::nullopt;
    };
    auto interfaceOn = [&](const std::string &ifname) {
        for (const ucistore::SectionInfo &s : sections) {
            if (s.type == "interface" && !s.name.empty() && config.option(s.name, "ifname") == ifname) {
                return true;
            }
        }
        return false;
    };
    for (const ucistore::SectionInfo &s : sections) {
        if (s.type != "interface" || s.name.empty()) {
            continue;
        }
        const std::optional<std::string> proto = config.option(s.name, "proto");
        const std::optional<std::string> ifname = config.option(s.name, "ifname");
        if (!proto || (*proto != "dhcp" && *proto != "pppoe") || !ifname) {
            continue;
        }
        const std::optional<std::string> device = macvlanNamed(*ifname);
        if (!device) {
            continue;  // a connection of the gateway's own, not a probe
        }
        Probe p;
        p.iface = s.name;
        p.device = *ifname;
        p.path.proto = *proto;
        p.path.username = config.option(s.name, "username").value_or("");
        p.path.password = config.option(s.name, "password").value_or("");
        // An interface whose ifname names a macvlan device on eth1.100 gets lower eth1.100, phys
        // eth1 and VLAN 100. On plain nas100, phys equals lower and the path stays untagged.
        p.lower = config.option(*device, "ifname").value_or("");
        p.path.phys = p.lower;
        const size_t dot = p.lower.find('.');
        if (p.lower.empty()) {
            p.fault = "its macvlan device " + *device + " names no lower interface";
        } else if (dot != std::string::npos) {
            p.path.phys = p.lower.substr(0, dot);
            const std::string vlan = p.lower.substr(dot + 1);
            // Zero stands for a text that is no number and falls to the range test below: both
            // "eth1." and "eth1.100.5" end as faults. Four digits at most keep atoi in range.
            const int number = isDigits(vlan) && vlan.size() <= 4 ? std::atoi(vlan.c_str()) : 0;
            if (number < 1 || number > 4094) {
                // On either fault path.vlan stays empty, so the path alone would read as untagged;
                // only the fault tells the difference.
                p.fault = "'" + vlan + "' is no VLAN number";
            } else if (!interfaceOn(p.lower)) {
                p.fault = "no VLAN interface section sets up " + p.lower;
            } else {
                p.path.vlan = number;
            }
        }
        // A nas interface with no bridge in the map leaves path.bridge empty, which judge reports
        // as a missing bridge.
        if (const std::optional<int> nas = nasNumber(p.path.phys)) {
            const auto it = bridges.find(*nas);
            if (it != bridges.end()) {
                p.path.bridge = it->second;
            }
        }
        out.push_back(p);
    }
    return out;
}

// For awd_8_12 the underscores stand at 3 and 5, giving the family awd and the numbers 8 and 12. A
// third underscore falls into the last part and fails the digit test, so awd_8_12_1 is refused.
bool isProbeSection(const std::string &name) {
    const size_t first = name.find('_');
    const size_t second = first == std::string::npos ? std::string::npos : name.find('_', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    const std::string family = name.substr(0, first);
    return std::find(std::begin(kProbeSectionFamilies), std::end(kProbeSectionFamilies), family) !=
               std::end(kProbeSectionFamilies) &&
           isDigits(name.substr(first + 1, second - first - 1)) && isDigits(name.substr(second + 1));
}

}  // namespace gwsim

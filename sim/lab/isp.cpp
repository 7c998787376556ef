/*
 * Builds the ISP's side of the line from the scenario's answers and runs its servers there.
 * start() first gives each answer it can serve a device through device(), which reuses or creates
 * it and picks its subnet, and marks the protocols wanted on it. Then it writes the PPP secrets,
 * starts one dnsmasq for all DHCP devices and one pppoe-server for each PPPoE device. The list
 * devices_ links these steps: the servers take their interfaces and address ranges from it, so it
 * has to be complete before the first of them starts. sessions() counts the pppd processes later.
 */
#include "lab/isp.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "lab/limits.h"
#include "lab/output.h"
#include "network.h"

namespace gwsim::lab {

// The ISP's device for an answer (isp0, isp1 or a VLAN on one of them)
// with its subnet 10.77.K.0/24; made when it is new.
Isp::Device *Isp::device(const Answer &a, std::string *error) {
    const bool dsl = a.uplink == Answer::Uplink::vdsl;
    const bool atm = a.uplink == Answer::Uplink::adsl;
    std::string name = dsl ? kIspDsl : kIspEnd;
    if (a.vlan) {
        name += "." + std::to_string(*a.vlan);
    }
    if (atm) {
        // One ISP bridge per circuit and encapsulation: nas200 and up.
        const std::string circuit = std::to_string(a.vpi) + "." + std::to_string(a.vci);
        // Encapsulation is part of the key: the same vpi.vci once as LLC and once as VC-MUX makes
        // two bridges, while a second answer with both alike shares the first one's.
        for (Device &d : devices_) {
            if (d.circuit == circuit && d.vcmux == a.vcmux) {
                return &d;
            }
        }
        // Only ATM devices have a circuit, so this counts the bridges made so far: with two in the
        // list the third gets kIspFirstBridge + 2.
        const int n =
            kIspFirstBridge + static_cast<int>(std::count_if(devices_.begin(), devices_.end(),
                                                             [](const Device &d) { return !d.circuit.empty(); }));
        name = kBridgeStem + std::to_string(n);
        // The bridge must exist in the ISP's namespace before the steps below can give it an
        // address.
        if (!atm_.makeBridge(n, atm_.ispItf(), a.vpi, a.vci, a.vcmux, ns_.isp(), error)) {
            return nullptr;
        }
    }
    // Answers on the same line and VLAN meet here and share one device, and with it one subnet.
    for (Device &d : devices_) {
        if (d.name == name) {
            return &d;
        }
    }
    // 10.77.0 for eth1 untagged, 10.77.V for VLAN V, else the next free one.
    int k = a.vlan ? *a.vlan : (atm ? kAtmSubnet : dsl ? kDslSubnet : 0);
    auto used = [&](int n) {
        return std::any_of(devices_.begin(), devices_.end(), [&](const Device &d) { return d.subnet == n; });
    };
    // k becomes the third part of an IPv4 address, which a VLAN number can exceed; such a VLAN
    // starts its search at 1.
    if (k > kLastSubnet) {
        k = 1;
    }
    // Two devices with one subnet would give out the same addresses. The search goes up from k and
    // from kLastSubnet back to 1, not to 0. For example, VLAN 7 on both eth1 and ptm0: the first
    // device gets 10.77.7, the second 10.77.8 if that is free.
    while (used(k)) {
        k = k % kLastSubnet + 1;
    }
    const std::string net = kDhcpNet + std::to_string(k);
    // For the untagged kIspEnd no command runs; it is only entered in the list.
    if (name != kIspEnd) {
        std::string out;
        std::vector<std::vector<std::string>> steps;
        // The order counts: a VLAN device has to be created before it can take an address. The
        // first command that fails ends the work, and the device does not enter the list.
        if (a.vlan) {
            steps.push_back({"ip", "-n", ns_.isp(), "link", "add", "link", dsl ? kIspDsl : kIspEnd, "name", name,
                             "type", "vlan", "id", std::to_string(*a.vlan)});
        }
        steps.push_back({"ip", "-n", ns_.isp(), "addr", "add", net + ".1/24", "dev", name});
        steps.push_back({"ip", "-n", ns_.isp(), "link", "set", name, "up"});
        for (const auto &argv : steps) {
            if (runCommand(argv, &out) != 0) {
                *error = "the lab cannot build the ISP's " + name + ": '" + joined(argv) + "' failed: " + lastLine(out);
                return nullptr;
            }
        }
        story_.say(1, "lab",
                   "lab: ISP device " + name + (a.vlan ? " (802.1Q VLAN " + std::to_string(*a.vlan) + ")" : "") +
                       " at " + net + ".1/24",
                   {str("device", name)});
    }
    // Both protocol flags start as false; start() sets them through the pointer returned here, so
    // a device can serve DHCP and PPPoE together.
    Device made{name, k, false, false, "", false};
    if (atm) {
        made.circuit = std::to_string(a.vpi) + "." + std::to_string(a.vci);
        made.vcmux = a.vcmux;
    }
    devices_.push_back(made);
    return &devices_.back();
}

bool Isp::start(const Scenario &sc, std::string *error) {
    std::string secrets;
    for (const Answer &a : sc.answers) {
        // Skipping the answer is not a failure: the lab still starts with the answers that need no
        // VLAN.
        if (a.vlan && !kernel_.vlan) {
            if (!kernel_.vlanSaid) {
                story_.say(1, "lab",
                           "lab: this kernel has no 802.1Q support: no answer on a VLAN, and VLAN probes "
                           "stay down");
                kernel_.vlanSaid = true;
            }
            continue;
        }
        Device *d = device(a, error);
        if (d == nullptr) {
            return false;
        }
        (a.proto == "dhcp" ? d->dhcp : d->pppoe) = true;
        if (a.proto == "pppoe" && kernel_.ppp) {
            // The credentials go between double quotes on one line of the secrets file, where a
            // quote, backslash or line break would change how pppd reads it. An answer refused
            // here, also for an empty name or password, still gets its access concentrator, but no
            // login of its own.
            const auto plain = [](const std::string &t) {
                return t.find_first_of("\"\\\n\r\t ") == std::string::npos && !t.empty();
            };
            if (plain(a.username) && plain(a.password)) {
                // The fields are client, server, secret and addresses, and each * allows any. User
                // u1 with password p1 becomes "u1" * "p1" *.
                secrets += "\"" + a.username + "\" * \"" + a.password + "\" *\n";
            } else {
                story_.say(1, "lab",
                           "lab: the answer of line " + std::to_string(a.line) +
                               " has credentials that the lab does not write to a secrets file (blanks, quotes): "
                               "it accepts nobody");
            }
        }
    }
    // Has to come before the pppoe-server starts below, because the pppd that it runs for a
    // session reads /etc/ppp.
    if (kernel_.ppp && !writePppConfig(secrets, error)) {
        return false;
    }
    // --port=0 turns dnsmasq's DNS off, and /dev/null as configuration keeps the machine's own
    // settings out. --no-ping lets it offer an address without first testing whether it is in use,
    // which saves the client a wait.
    std::vector<std::string> dhcp = {"ip",
                                     "netns",
                                     "exec",
                                     ns_.isp(),
                                     "dnsmasq",
                                     "--keep-in-foreground",
                                     "--port=0",
                                     "--conf-file=/dev/null",
                                     "--user=root",
                                     "--bind-interfaces",
                                     "--dhcp-authoritative",
                                     "--no-ping",
                                     "--log-dhcp",
                                     "--dhcp-leasefile=" + leaseFile(),
                                     "--pid-file=" + dir_ + "/dnsmasq.pid",
                                     "--log-facility=" + dir_ + "/dnsmasq.log"};
    std::string dhcpOn;
    const std::string first = "." + std::to_string(kDhcpFirst), last = "." + std::to_string(kDhcpLast);
    for (const Device &d : devices_) {
        if (d.dhcp) {
            const std::string net = kDhcpNet + std::to_string(d.subnet);
            dhcp.push_back("--interface=" + d.name);
            dhcp.push_back("--dhcp-range=" + net + first + "," + net + last + ",255.255.255.0," + kDhcpLeaseTime);
            dhcpOn += (dhcpOn.empty() ? "" : ", ") + d.name + " (" + net + first + " to " + net + last + ")";
        }
    }
    // Without any --interface dnsmasq would serve every interface it finds, so with no DHCP answer
    // it is not started at all.
    if (!dhcpOn.empty()) {
        const pid_t pid = servers_.start("dnsmasq", dhcp, error);
        if (pid < 0) {
            return false;
        }
        story_.say(1, "lab", "lab: DHCP server dnsmasq (pid " + std::to_string(pid) + ") on " + dhcpOn, pidFields(pid));
    }
    const std::string ac = ns_.run() + "-ac";
    for (const Device &d : devices_) {
        if (!d.pppoe) {
            continue;
        }
        // Sessions use kPppNet with the device's subnet number, so two concentrators hand out
        // different addresses. pppoe-server counts up from the -R address, one for each session,
        // to at most kPppMaxSessions.
        const std::string net = kPppNet + std::to_string(d.subnet);
        const std::string remote = net + "." + std::to_string(kPppFirstRemote);
        const std::vector<std::string> argv = {"ip",   "netns",        "exec", ns_.isp(), "pppoe-server", "-F", "-I",
                                               d.name, "-C",           ac,     "-L",      net + ".1",     "-R", remote,
                                               "-N",   kPppMaxSessions};
        const pid_t pid = servers_.start("pppoe-server-" + d.name, argv, error);
        if (pid < 0) {
            return false;
        }
        story_.say(1, "lab",
                   "lab: PPPoE access concentrator pppoe-server (pid " + std::to_string(pid) + ") on " + d.name +
                       ", named " + ac +
                       (kernel_.ppp ? ", sessions " + net + ".1 to " + remote + " and up, its pppd requires CHAP"
                                    : "; this kernel has no PPP: a PPPoE probe counts as up when discovery gets an "
                                      "offer, and the credentials are not checked"),
                   pidFields(pid));
    }
    return servers_.checkStarted(error);
}

// The PPP configuration of this run, mounted over /etc/ppp in the lab's
// own mount namespace (so for the ISP's pppd and the gateway's alike, and
// nothing of the machine's is read or changed): no options for every pppd,
// the access concentrator's pppd requires CHAP, and the secrets are the
// answers' credentials.
bool Isp::writePppConfig(const std::string &secrets, std::string *error) {
    const std::string ppp = dir_ + "/ppp";
    // Mode 0700, because the folder will hold passwords in plain text. The result is not looked
    // at; a folder that is missing shows when the first file is written.
    mkdir(ppp.c_str(), 0700);
    const std::pair<const char *, std::string> files[] = {
        {"options", ""},
        {"pppoe-server-options", "auth\nrequire-chap\nlcp-echo-interval 0\nnoccp\nnodefaultroute\n"},
        {"chap-secrets", secrets},
        {"pap-secrets", secrets},
    };
    for (const auto &[name, text] : files) {
        std::ofstream out(ppp + "/" + name, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            *error = "the lab cannot write " + ppp + "/" + name;
            return false;
        }
    }
    // Done last, so that /etc/ppp never shows a half-written set of files. A bind mount needs its
    // target to exist, so a machine without /etc/ppp fails here.
    if (mount(ppp.c_str(), "/etc/ppp", nullptr, MS_BIND, nullptr) != 0) {
        *error = std::string("the lab cannot mount its PPP configuration on /etc/ppp: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// The gateway's own pppd clients have the same process name but live in another network namespace,
// so they are not counted. The pids are appended to the caller's list without clearing it; a null
// pointer asks for the number alone.
int Isp::sessions(std::vector<pid_t> *pids) const {
    int n = 0;
    for (const pid_t pid : processesIn(namespaceOf(std::string(kNetnsFolder) + "/" + ns_.isp()))) {
        if (lastLine(readFile("/proc/" + std::to_string(pid) + "/comm")) == "pppd") {
            ++n;
            if (pids != nullptr) {
                pids->push_back(pid);
            }
        }
    }
    return n;
}

}  // namespace gwsim::lab

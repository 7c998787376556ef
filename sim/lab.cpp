// The lab put together: the order in which its jobs (sim/lab/) build the
// network, answer the host's calls and take everything down again.
//
//   lab/process     signals, commands, the servers' and clients' guard, reaping
//   lab/namespaces  the run's namespaces, its record, stale runs' clean-up
//   lab/isp         the ISP's devices and servers (dnsmasq, pppoe-server)
//   lab/atm_line    the ADSL line and its RFC 2684 bridges
//   lab/clients     udhcpc, pppd, pppoe-discovery and what their output says
//   lab/reload      the network reload's devices and the lasting connections
//   lab/output      the pure reading of the tools' output
//   lab/limits.h    names, addresses, ports and time limits
#include "lab.h"

#include <fcntl.h>
#include <unistd.h>

#include "lab/atm_line.h"
#include "lab/clients.h"
#include "lab/isp.h"
#include "lab/kernel.h"
#include "lab/limits.h"
#include "lab/link.h"
#include "lab/namespaces.h"
#include "lab/output.h"
#include "lab/process.h"
#include "lab/reload.h"

namespace gwsim {

using lab::kUplink;
using lab::lastLine;

struct Lab::Rooms {
    Rooms(Story &story, const std::string &dir)
        : servers(dir),
          ns(story),
          atm(story, dir, servers),
          isp(story, dir, servers, ns, atm, kernel),
          clients(story, dir, ns, isp.leaseFile(), kernel),
          reload(story, clients, atm, kernel, ns) {}
    lab::Kernel kernel;
    lab::Servers servers;
    lab::Namespaces ns;
    lab::AtmLine atm;
    lab::Isp isp;
    lab::Clients clients;
    lab::Reload reload;
    lab::LinkWatch eth1;  // eth1 as the last poll saw it
    lab::LinkLog links;
};

// Names that pass are used both as arguments of ip and as parts of /sys paths. Linux takes at most
// 15 characters for an interface; a leading dash would read as an option, and a slash, "." or ".."
// would change the path.
bool isKernelName(const std::string &name) {
    if (name.empty() || name.size() > 15 || name[0] == '-') {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return name != "." && name != "..";
}

// Six pairs of digits and five colons make 17 characters, and the colons stand where i % 3 is 2:
// at 2, 5, 8, 11 and 14. Both cases of the hex digits pass.
bool isMacAddress(const std::string &text) {
    if (text.size() != 17) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (i % 3 == 2 ? c != ':' : !hex) {
            return false;
        }
    }
    return true;
}

int Lab::interrupted() { return lab::caughtSignal(); }

Lab::Lab(Story &story, const std::string &workDir, const std::string &linksFile)
    : story_(story), rooms_(new Rooms(story, workDir)), dir_(workDir), linksFile_(linksFile) {}

std::unique_ptr<Lab> Lab::open(const Scenario &scenario, const std::string &workDir, const std::string &linksFile,
                               Story &story, std::string *error) {
    lab::catchSignals();
    std::unique_ptr<Lab> lab(new Lab(story, workDir, linksFile));
    if (!lab->build(scenario, error)) {
        lab.reset();
        return nullptr;
    }
    return lab;
}

Lab::~Lab() {
    tearDown();
    lab::restoreSignals();
}

bool Lab::build(const Scenario &sc, std::string *error) {
    Rooms &r = *rooms_;
    if (geteuid() != 0) {
        *error = "the lab needs root (network namespaces, devices, servers)";
        return false;
    }
    bool vdsl = sc.dslUp && sc.dslMode == Mode::ptm;
    bool adsl = sc.dslUp && sc.dslMode == Mode::atm;
    for (const Answer &a : sc.answers) {
        if (a.uplink == Answer::Uplink::adsl && access("/proc/net/atm", F_OK) != 0) {
            *error = sc.file + ":" + std::to_string(a.line) + ": the lab has no ADSL line: this kernel has no ATM";
            return false;
        }
        vdsl = vdsl || a.uplink == Answer::Uplink::vdsl;
        adsl = adsl || a.uplink == Answer::Uplink::adsl;
    }
    r.links.open(linksFile_, dir_);
    if (!r.ns.build(sc.eth1Up, vdsl, error, &r.links)) {
        return false;
    }
    r.kernel.vlan = r.ns.hasVlan();
    r.kernel.ppp = access("/dev/ppp", F_OK) == 0 && lab::runCommand({"pppd", "--version"}) == 0;
    story_.say(1, "lab",
               std::string("lab: this kernel has ") + (r.kernel.vlan ? "802.1Q" : "no 802.1Q") + " and " +
                   (r.kernel.ppp
                        ? "PPP: PPPoE probes get real sessions (pppd with pppoe.so), the ISP's pppd checks the "
                          "credentials (CHAP)"
                        : "no PPP: a PPPoE probe counts as up when discovery gets an offer, and the "
                          "credentials are not checked"),
               {flag("vlan", r.kernel.vlan), flag("ppp", r.kernel.ppp)});
    if (!r.ns.enterGateway(error) || (adsl && !r.atm.start(r.ns.gateway(), error)) || !r.isp.start(sc, error)) {
        return false;
    }
    // The carrier takes a moment to show on a fresh veth pair, and the
    // operational state (what the plug-in reads) follows it later still
    // (the kernel's link watch: up to a second after an earlier change,
    // more under emulation). Settled means the same answer from the kernel
    // for a fifth of a second, so that a state that flaps right after the
    // servers start is waited out.
    const lab::Settled s = lab::settleLink(kUplink, sc.eth1Up, lab::kSteadyMillis, lab::kSettleMillis,
                                           lab::kLookMillis, lab::lookAt, [] { return lab::caughtSignal() != 0; });
    r.eth1.start(s.last);
    const std::string look = "eth1 " + s.last.text() + (s.settled ? "" : ", not settled") + " after " +
                             std::to_string(s.waitedMillis) + " ms";
    r.links.note("settle ends: " + look);
    story_.say(1, "lab",
               std::string("lab: this process runs in ") + r.ns.gateway() + " with its own sysfs; the kernel's " + look,
               {flag("carrier", s.last.carrier), str("operstate", s.last.operstate), flag("settled", s.settled)});
    if (lab::caughtSignal() != 0) {
        *error = "interrupted by signal " + std::to_string(lab::caughtSignal()) + " while the lab was built";
        return false;
    }
    return true;
}

// Everything in the reverse order of its making: the plug-in's bridges
// that it left, the clients, the probe devices (from inside the gateway's
// namespace), the servers, the cable and the namespaces.
void Lab::tearDown() {
    Rooms &r = *rooms_;
    std::vector<std::string> gone;
    r.atm.tearDown(&gone);
    r.clients.stopAll();
    if (r.ns.entered()) {
        r.reload.tearDown(&gone);
        r.ns.leaveGateway();
    }
    r.servers.endAll(&gone);
    r.ns.tearDown(&gone);
    r.links.finish();
    if (!gone.empty()) {
        std::string text;
        for (const std::string &g : gone) {
            text += (text.empty() ? "" : ", ") + g;
        }
        story_.say(0, "lab", "lab: taken down: " + text, {strings("gone", gone)});
    }
}

void Lab::apply(const ucistore::Store &config) { rooms_->reload.apply(config); }

void Lab::startConnection(const std::string &name, const Path &path) {
    rooms_->reload.startConnection(name, path, rooms_->eth1.last().carrier);
}

void Lab::stopConnection(const std::string &name) { rooms_->reload.stopConnection(name); }

void Lab::setIspLink(bool up) { rooms_->ns.setIspLink(up); }

std::vector<std::string> Lab::probeDevices() { return rooms_->reload.probeDevices(); }

int Lab::ispSessions() { return rooms_->isp.sessions(); }

void Lab::noteLink(const std::string &text) { rooms_->links.note(text); }

std::vector<LabEvent> Lab::poll() {
    Rooms &r = *rooms_;
    std::vector<LabEvent> events;
    const uint64_t now = lab::wallMillis();
    const lab::LinkLook look = lab::lookAt(kUplink);
    const lab::LinkWatch::Change change = r.eth1.update(look);
    if (change.carrier || change.link) {
        r.links.note("poll sees eth1 " + look.text());
        LabEvent e;
        e.kind = LabEvent::Kind::link;
        e.device = kUplink;
        e.up = look.up();
        e.carrier = look.carrier;
        e.detail = look.text();
        e.carrierChanged = change.carrier;
        e.linkChanged = change.link;
        events.push_back(e);
    }
    if (change.carrier) {
        r.clients.carrierChanged(look.carrier, &events);
    }
    r.clients.poll(now, &events);
    return events;
}

}  // namespace gwsim

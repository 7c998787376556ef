// The lab: the gateway's network for real, inside two network namespaces of
// the run's own. The ISP's namespace holds a DHCP server (dnsmasq) and a
// PPPoE access concentrator (pppoe-server) on one end of a veth pair; the
// gateway's namespace holds the other end, eth1, and the probe devices.
// A VDSL line is a second veth pair (ptm0), an ADSL line two virtual ATM
// interfaces joined by atmtcp with RFC 2684 bridges on them. This process
// moves into the gateway's namespace, with a sysfs mounted for it, so that
// the plug-in reads the kernel's own eth1 state.
//
// On every network reload the lab applies the committed probe sections to
// the kernel: it creates and deletes the macvlan devices with the names,
// parents and MAC addresses of their sections (on a VLAN device it makes
// where the kernel has 802.1Q), runs udhcpc on DHCP probes and, on PPPoE
// probes, pppd (where the kernel has PPP; the ISP's pppd checks the
// credentials) or else pppoe-discovery, and reports a lease, a session or
// an offer as an event. A lasting WAN connection runs its protocol on the
// device it names, its lease configured there.
//
// Commands run as argument vectors, never through a shell; every name that
// reaches the kernel comes from the committed file and is checked first
// (isKernelName). Everything the lab starts is taken down by its
// destructor, also after a failure or a signal (interrupted()); and dies
// with gwsim when gwsim is killed (a parent-death signal, and a PID
// namespace per server or client). The next run removes the namespaces of
// a run that is gone, known by its pid and its start time
// (lab/namespaces.h). The jobs behind this interface live in sim/lab/
// (lab.cpp lists them).
#ifndef GWSIM_LAB_H
#define GWSIM_LAB_H

#include <memory>
#include <string>
#include <vector>

#include "lab/event.h"
#include "lab/kernel.h"
#include "network.h"
#include "scenario.h"
#include "story.h"
#include "uci_store.h"

namespace gwsim {

class Lab {
public:
    // Builds the lab for the scenario's line in workDir (the run's temporary
    // directory) and moves this process into the gateway's namespace.
    // Nothing and the reason when it cannot; what was built is gone again.
    // linksFile ("": none): where the kernel's link log of the run goes
    // when it ends (lab/link.h).
    static std::unique_ptr<Lab> open(const Scenario &scenario, const std::string &workDir,
                                     const std::string &linksFile, Story &story, std::string *error);
    ~Lab();
    Lab(const Lab &) = delete;
    Lab &operator=(const Lab &) = delete;

    // The network reload: the probe sections of the committed configuration
    // become kernel devices with their clients; devices of sections gone
    // are deleted.
    void apply(const ucistore::Store &config);
    // A lasting WAN connection: its protocol on the device of its path
    // (eth1, ptm0 or a VLAN on one of them), its lease configured there.
    void startConnection(const std::string &name, const Path &path);
    void stopConnection(const std::string &name);
    // The ISP's end of the cable: down takes eth1's carrier away.
    void setIspLink(bool up);
    // What happened since the last call; never blocks.
    std::vector<LabEvent> poll();
    // The macvlan devices in the gateway's namespace.
    std::vector<std::string> probeDevices();
    // A line in the run's link log, stamped with the time now.
    void noteLink(const std::string &text);
    // The PPPoE sessions that the ISP's access concentrator holds: its pppd
    // processes, one per session, in the ISP's namespace.
    int ispSessions();

    // The signal (SIGINT, SIGTERM, SIGHUP) that arrived while a lab was
    // open, or 0.
    static int interrupted();

private:
    // The lab's jobs (sim/lab/): process supervision, the namespaces, the
    // ISP, the ADSL line, the gateway's clients and the network reload with
    // the lasting connections, put together in lab.cpp.
    struct Rooms;
    Lab(Story &story, const std::string &workDir, const std::string &linksFile);
    bool build(const Scenario &scenario, std::string *error);
    void tearDown();

    Story &story_;
    std::unique_ptr<Rooms> rooms_;
    std::string dir_;
    std::string linksFile_;
};

}  // namespace gwsim

#endif

// The network daemon's part in the lab: at every network reload the probe
// sections of the committed configuration become kernel devices (a macvlan
// with its section's name, parent and MAC address, on a VLAN device made
// once where the kernel has 802.1Q) with their clients, and devices whose
// section is gone are deleted with theirs. The lasting WAN connections run
// their protocol on the device they name.
#ifndef GWSIM_LAB_RELOAD_H
#define GWSIM_LAB_RELOAD_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lab/atm_line.h"
#include "lab/clients.h"
#include "lab/kernel.h"
#include "lab/namespaces.h"
#include "network.h"
#include "story.h"
#include "uci_store.h"

namespace gwsim::lab {

class Reload {
public:
    Reload(Story &story, Clients &clients, AtmLine &atm, Kernel &kernel, const Namespaces &ns)
        : story_(story), clients_(clients), atm_(atm), kernel_(kernel), ns_(ns) {}

    void apply(const ucistore::Store &config);
    // carrier: eth1 has it (else a connection on eth1 waits for it).
    void startConnection(const std::string &name, const Path &path, bool carrier);
    void stopConnection(const std::string &name);
    // The macvlan devices in the gateway's namespace.
    std::vector<std::string> probeDevices();
    // Deletes the probes' devices (each in gone); their clients must have ended.
    void tearDown(std::vector<std::string> *gone);

private:
    struct ProbeDevice {
        std::string device, lower, mac, proto;
        bool inKernel = false;
    };
    void removeProbe(const std::string &iface);
    std::string lowerDevice(const std::string &phys, std::optional<int> vlan, const std::string &lower);

    Story &story_;
    Clients &clients_;
    AtmLine &atm_;
    Kernel &kernel_;
    const Namespaces &ns_;
    std::map<std::string, ProbeDevice> probes_;  // by probe interface
};

}  // namespace gwsim::lab

#endif

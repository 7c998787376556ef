// The gateway's clients: udhcpc on a DHCP probe or connection, pppd with
// its PPPoE plug-in (where the kernel has PPP) or else pppoe-discovery on a
// PPPoE one; what their output says (lab/output.h) becomes the lab's
// events. A client that got nothing asks again; a lasting connection on
// eth1 waits while eth1 has no carrier.
#ifndef GWSIM_LAB_CLIENTS_H
#define GWSIM_LAB_CLIENTS_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lab/event.h"
#include "lab/kernel.h"
#include "lab/namespaces.h"
#include "story.h"

namespace gwsim::lab {

struct Client {
    std::string owner;  // probe interface or connection name
    bool connection = false;
    std::string device;  // where it runs
    std::string proto;
    pid_t pid = -1;
    std::string output;  // file that holds what it printed
    uint64_t restartAt = 0;
    bool up = false;                 // got its lease or offer
    bool parked = false;             // a connection without carrier: not running
    std::string username, password;  // pppoe
    std::string ifname;              // pppoe connection: its session's device
    bool said = false;               // a failed session is said once
};

class Clients {
public:
    Clients(Story &story, std::string dir, const Namespaces &ns, std::string leaseFile, const Kernel &kernel)
        : story_(story), dir_(std::move(dir)), ns_(ns), leaseFile_(std::move(leaseFile)), kernel_(kernel) {}
    ~Clients() { stopAll(); }
    Clients(const Clients &) = delete;
    Clients &operator=(const Clients &) = delete;

    // Starts the client (unless parked) and keeps it.
    Client &add(Client c);
    // Ends and forgets the probe's (connection false) or connection's client.
    void remove(const std::string &owner, bool connection);
    void stopAll();
    // "udhcpc", "pppd" or "pppoe-discovery".
    const char *nameOf(const Client &c) const;

    // eth1's carrier changed: its connections stop (down, if they were up)
    // or start again.
    void carrierChanged(bool carrier, std::vector<LabEvent> *events);
    // What the clients got since the last call.
    void poll(uint64_t now, std::vector<LabEvent> *events);

private:
    void start(Client &c);
    void stop(Client &c);
    void pollSession(Client &c, uint64_t now, std::vector<LabEvent> *events);
    std::string configure(const std::string &device, const std::string &address);
    std::string configuredOn(const std::string &device, const std::string &address);

    Story &story_;
    std::string dir_;
    const Namespaces &ns_;  // the run's name is udhcpc's hostname
    std::string leaseFile_;
    const Kernel &kernel_;
    std::vector<Client> clients_;
    unsigned runs_ = 0;
};

}  // namespace gwsim::lab

#endif

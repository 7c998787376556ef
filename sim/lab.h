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
// a run whose gwsim is gone.
#ifndef GWSIM_LAB_H
#define GWSIM_LAB_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network.h"
#include "scenario.h"
#include "story.h"
#include "uci_store.h"

namespace gwsim {

// What the lab saw happen since the last poll.
struct LabEvent {
    enum class Kind { probeUp, connectionUp, connectionDown, carrier };
    Kind kind = Kind::carrier;
    std::string name;    // the probe interface or the connection
    std::string device;  // what it runs on
    std::string proto;   // "dhcp" or "pppoe"
    std::string detail;  // "lease of 10.77.0.134 from 10.77.0.1", ...
    bool up = false;     // carrier: eth1 has it
};

// A name that the lab gives to the kernel: 1 to 15 characters of
// [A-Za-z0-9_.-], not beginning with '-'.
bool isKernelName(const std::string &name);
// "02:ab:..": six pairs of hexadecimal digits.
bool isMacAddress(const std::string &text);

class Lab {
public:
    // Builds the lab for the scenario's line in workDir (the run's temporary
    // directory) and moves this process into the gateway's namespace.
    // Nothing and the reason when it cannot; what was built is gone again.
    static std::unique_ptr<Lab> open(const Scenario &scenario, const std::string &workDir, Story &story,
                                     std::string *error);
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

    // The signal (SIGINT, SIGTERM, SIGHUP) that arrived while a lab was
    // open, or 0.
    static int interrupted();

private:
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
    struct ProbeDevice {
        std::string device, lower, mac, proto;
        bool inKernel = false;
    };

    Lab(Story &story, std::string workDir) : story_(story), dir_(std::move(workDir)) {}
    bool build(const Scenario &scenario, std::string *error);
    void removeStale();
    bool startServers(const Scenario &scenario, std::string *error);
    // An ISP end where answers are served: isp0, isp1 or a VLAN on one.
    struct IspDevice {
        std::string name;
        int subnet = 0;  // 10.77.subnet.0/24, PPP sessions in 10.78.subnet
        bool dhcp = false, pppoe = false;
        std::string circuit;  // an ATM bridge: "VPI.VCI"
        bool vcmux = false;
    };
    bool startAtm(std::string *error);
    bool makeBridge(int n, int itf, int vpi, int vci, bool vcmux, const std::string &ns, std::string *error);
    IspDevice *ispDevice(const Answer &answer, std::string *error);
    bool writePppConfig(const std::string &secrets, std::string *error);
    bool enterGateway(std::string *error);
    void tearDown();

    // Runs a command to its end; its exit status (-1: it did not run) and
    // what it printed.
    int run(const std::vector<std::string> &argv, std::string *output = nullptr);
    // Starts a command in the background, its output into a file.
    pid_t start(const std::vector<std::string> &argv, const std::string &outputFile);
    pid_t startServer(const char *name, const std::vector<std::string> &argv, std::string *error);
    void startClient(Client &c);
    void pollSession(Client &c, uint64_t now, std::vector<LabEvent> *events);
    const char *clientName(const Client &c) const;
    std::string configure(const std::string &device, const std::string &address);
    std::string configuredOn(const std::string &device, const std::string &address);
    void stopClient(Client &c);
    void removeProbe(const std::string &iface);
    std::string lowerDevice(const std::string &phys, std::optional<int> vlan, const std::string &lower);
    bool readCarrier();
    std::string leasedTo(const std::string &address) const;
    static uint64_t wallMillis();

    Story &story_;
    std::string dir_;
    std::string run_;  // the run's name: awlab-PID
    std::string ispNs_, gwNs_;
    bool ispMade_ = false, gwMade_ = false, vethMade_ = false;
    int origMnt_ = -1, origNet_ = -1;
    bool entered_ = false;
    std::vector<std::pair<std::string, pid_t>> servers_;
    bool dhcpServer_ = false, pppoeServer_ = false;
    std::map<std::string, ProbeDevice> probes_;  // by probe interface
    std::vector<Client> clients_;
    bool carrier_ = false;
    bool vlanSaid_ = false;
    bool vlanOk_ = false, pppOk_ = false;  // what this kernel has
    bool atm_ = false;                     // the ADSL line is built
    int gwItf_ = -1, ispItf_ = -1;         // its ATM interfaces
    std::vector<IspDevice> isp_;
    unsigned clientRuns_ = 0;
};

}  // namespace gwsim

#endif

// The ISP: its devices (isp0, isp1, a VLAN on one of them, or an ATM
// bridge nas200 and up), each with a subnet of its own, and its servers,
// one dnsmasq for every device with a DHCP answer and one pppoe-server for
// each device with a PPPoE answer, whose pppd checks the answers'
// credentials with CHAP where the kernel has PPP.
#ifndef GWSIM_LAB_ISP_H
#define GWSIM_LAB_ISP_H

#include <string>
#include <vector>

#include "lab/atm_line.h"
#include "lab/kernel.h"
#include "lab/namespaces.h"
#include "lab/process.h"
#include "scenario.h"
#include "story.h"

namespace gwsim::lab {

class Isp {
public:
    Isp(Story &story, std::string dir, Servers &servers, Namespaces &ns, AtmLine &atm, Kernel &kernel)
        : story_(story), dir_(std::move(dir)), servers_(servers), ns_(ns), atm_(atm), kernel_(kernel) {}

    // The devices and servers for the scenario's answers.
    bool start(const Scenario &scenario, std::string *error);
    // The PPPoE sessions the access concentrator holds: its pppd processes
    // in the ISP's namespace, one per session (their pids in pids).
    int sessions(std::vector<pid_t> *pids = nullptr) const;
    // The file of dnsmasq's leases.
    std::string leaseFile() const { return dir_ + "/dnsmasq.leases"; }

private:
    // An ISP end where answers are served.
    struct Device {
        std::string name;
        int subnet = 0;  // 10.77.subnet.0/24, PPP sessions in 10.78.subnet
        bool dhcp = false, pppoe = false;
        std::string circuit;  // an ATM bridge: "VPI.VCI"
        bool vcmux = false;
    };
    Device *device(const Answer &answer, std::string *error);
    bool writePppConfig(const std::string &secrets, std::string *error);

    Story &story_;
    std::string dir_;
    Servers &servers_;
    Namespaces &ns_;
    AtmLine &atm_;
    Kernel &kernel_;
    std::vector<Device> devices_;
};

}  // namespace gwsim::lab

#endif

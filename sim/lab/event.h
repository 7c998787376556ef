// What the lab tells the gateway: one event that it saw happen in the
// kernel, the ISP or a client since the last poll (lab.h).
#ifndef GWSIM_LAB_EVENT_H
#define GWSIM_LAB_EVENT_H

#include <string>

namespace gwsim {

// What the lab saw happen since the last poll.
struct LabEvent {
    enum class Kind { probeUp, connectionUp, connectionDown, link };
    Kind kind = Kind::link;
    std::string name;    // the probe interface or the connection
    std::string device;  // what it runs on
    std::string proto;   // "dhcp" or "pppoe"
    std::string detail;  // "lease of 10.77.0.134 from 10.77.0.1", ...; link: the kernel's look at eth1
    // link: eth1's carrier or its operational state changed. up: carrier
    // and operational state "up", what the plug-in reads as up.
    bool up = false;
    bool carrier = false;
    bool carrierChanged = false;
    bool linkChanged = false;
};

}  // namespace gwsim

#endif

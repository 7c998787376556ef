// The network configuration that a simulated gateway starts with when its
// scenario gives none: a loopback and a LAN bridge, no WAN.
#include "scenario.h"

namespace gwsim {

const char kDefaultNetwork[] =
    "# Network configuration of the simulated home gateway.\n"
    "\n"
    "config interface 'loopback'\n"
    "\toption device 'lo'\n"
    "\toption proto 'static'\n"
    "\toption ipaddr '127.0.0.1'\n"
    "\toption netmask '255.0.0.0'\n"
    "\n"
    "config device 'lan_dev'\n"
    "\toption name 'br-lan'\n"
    "\toption type 'bridge'\n"
    "\tlist ports 'eth0'\n"
    "\n"
    "config interface 'lan'\n"
    "\toption device 'br-lan'\n"
    "\toption proto 'static'\n"
    "\toption ipaddr '192.168.1.1'\n"
    "\toption netmask '255.255.255.0'\n";

}  // namespace gwsim

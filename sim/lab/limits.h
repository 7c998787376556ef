// The lab's fixed names, addresses, ports and time limits, each written
// once. Every address stays inside the run's own namespaces.
#ifndef GWSIM_LAB_LIMITS_H
#define GWSIM_LAB_LIMITS_H

#include <cstdint>

#include "sl/paths.h"

namespace gwsim::lab {

// ---- names -----------------------------------------------------------------

// A run's namespaces are awlab-PID-isp and awlab-PID-gw; its access
// concentrator is awlab-PID-ac.
inline constexpr char kRunPrefix[] = "awlab-";
// Root's own folder of the runs' records (awlab-PID: the start time of the
// gwsim that made the namespaces awlab-PID-*).
inline constexpr char kRecordFolder[] = "/run/awlab";
inline constexpr char kNetnsFolder[] = "/run/netns";
// The kernel's view of the devices of this process's network namespace:
// kSysNet followed by a device's name.
inline constexpr char kSysNet[] = "/sys/class/net/";

// ---- the cables and their addresses -----------------------------------------

// The Ethernet cable: the ISP's isp0, the gateway's eth1.
inline constexpr char kIspEnd[] = "isp0";
inline constexpr char kUplink[] = "eth1";
inline constexpr char kIspAddress[] = "10.77.0.1/24";
// The VDSL line: the ISP's isp1, the gateway's ptm0.
inline constexpr char kIspDsl[] = "isp1";
inline constexpr char kPtm[] = "ptm0";
// The ISP's devices serve 10.77.K.0/24 (K: the VLAN, 0 untagged, 200 and up
// for ATM bridges, 250 for the VDSL line untagged, else the next free one up
// to kLastSubnet); their PPP sessions take 10.78.K.
inline constexpr char kDhcpNet[] = "10.77.";
inline constexpr char kPppNet[] = "10.78.";
inline constexpr int kAtmSubnet = 200;
inline constexpr int kDslSubnet = 250;
inline constexpr int kLastSubnet = 250;
// dnsmasq leases K.100 to K.199 for ten minutes.
inline constexpr int kDhcpFirst = 100;
inline constexpr int kDhcpLast = 199;
inline constexpr char kDhcpLeaseTime[] = "10m";
// pppoe-server: its own address K.1, the sessions' from K.10, at most 4.
inline constexpr int kPppFirstRemote = 10;
inline constexpr char kPppMaxSessions[] = "4";
// The device the lab makes once to see whether the kernel has 802.1Q.
inline constexpr char kVlanProbeDevice[] = "awlab-vlan";
inline constexpr char kVlanProbeId[] = "4094";

// ---- the ADSL line -----------------------------------------------------------

// ATM sockets and br2684ctl live in the initial network namespace.
inline constexpr char kInitNet[] = "--net=/proc/1/ns/net";
inline constexpr char kRealBridgeTool[] = AW_PATH_BRIDGE_TOOL;
// The ISP's bridges are nas200 and up; the MAC address of bridge N is
// 02:aa:00:00:NN:NN.
inline constexpr int kIspFirstBridge = 200;
// atmtcp's TCP port: 20000 + pid % 20000, the run's own (a closed run's port
// may still linger).
inline constexpr int kAtmtcpPortBase = 20000;
inline constexpr int kAtmtcpPortSpan = 20000;
// The plug-in's bridges sit on the gateway's ATM interface 0.
inline constexpr int kGatewayAtmItf = 0;
inline constexpr int kIspAtmItf = 1;

// ---- time limits (milliseconds) ----------------------------------------------

// Between two looks at something the lab waits for.
inline constexpr unsigned kLookMillis = 10;
// A client that got nothing asks again after this long.
inline constexpr uint64_t kRetryMillis = 1000;
// A child's time to end after SIGTERM, and again after SIGKILL.
inline constexpr unsigned kEndMillis = 2000;
// The servers' time to fail at once (a bad option, a busy device).
inline constexpr unsigned kServerStartMillis = 300;
// A new device's time to become operational.
inline constexpr unsigned kDeviceUpMillis = 1000;
// atmtcp's interface, a new bridge: their time to appear.
inline constexpr unsigned kAppearMillis = 3000;
// eth1's carrier and operational state settle when the same for
// kSteadyMillis, waited for kSettleMillis at most.
inline constexpr unsigned kSteadyMillis = 200;
inline constexpr unsigned kSettleMillis = 5000;

}  // namespace gwsim::lab

#endif

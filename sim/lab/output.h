// What the lab reads out of its tools' output and the kernel's files: pure
// functions of the text, tested against captured output
// (sim/tests/lab_output_test.cpp, sim/tests/lab_output/).
#ifndef GWSIM_LAB_OUTPUT_H
#define GWSIM_LAB_OUTPUT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gwsim::lab {

// The text after marker up to the first character in stops, or "".
std::string after(const std::string &text, const std::string &marker, const char *stops);
// The last line, without trailing newlines and blanks.
std::string lastLine(std::string text);
// The words with one blank between them.
std::string joined(const std::vector<std::string> &words);

// udhcpc -q that got a lease ("udhcpc: lease of 10.77.0.100 obtained from
// 10.77.0.1, lease time 600"): the address and the server; nothing when no
// lease is named.
struct DhcpLease {
    std::string address;
    std::string server;  // "" when udhcpc does not name it
};
std::optional<DhcpLease> parseUdhcpc(const std::string &text);

// pppoe-discovery that got an offer: the access concentrator's name
// ("Access-Concentrator: awlab-42-ac"); "" when none offered.
std::string parseDiscovery(const std::string &text);

// What pppd (pppoe.so plug-in, logfd 2) has said so far.
struct PppdSession {
    bool up = false;      // IPCP has the addresses ("local  IP address")
    std::string session;  // "PPP session is 1"
    std::string peer;     // "Connected to MAC via interface DEV": MAC and the rest
    std::string ifname;   // "Using interface ppp0"
    std::string local, remote;
    bool chap = false;        // "CHAP authentication succeeded"
    bool authFailed = false;  // "... authentication failed"
};
PppdSession parsePppd(const std::string &text);

// atmtcp's virtual interface ("... virtual interface 2"); -1 when not yet said.
int parseAtmtcpInterface(const std::string &text);

// `ip -o -4 addr show dev DEV`: the kernel's "inet ..." words when address is
// configured there ("inet 10.77.100.121/24 brd ..." or, on a PPP link, "inet
// 10.78.100.11 peer 10.78.100.1/32"), else "".
std::string inetWith(const std::string &ipOutput, const std::string &address);

// `ip -o link show`: the devices' names ("3: awd_x_32_0@eth1: <...>" gives
// awd_x_32_0).
std::vector<std::string> linkNames(const std::string &ipOutput);

// dnsmasq's lease file ("EXPIRY MAC ADDRESS HOSTNAME CLIENT-ID" a line): the
// MAC address that holds address, or "".
std::string leasedMac(const std::string &leases, const std::string &address);

// /proc/PID/stat: the process's start time (field 22, clock ticks after
// boot); 0 when the text is not a stat line.
uint64_t startTimeOf(const std::string &stat);

}  // namespace gwsim::lab

#endif

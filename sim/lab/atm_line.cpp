#include "lab/atm_line.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "lab/limits.h"
#include "lab/output.h"
#include "network.h"

namespace gwsim::lab {

// The ADSL line over atmtcp: two virtual ATM interfaces joined over TCP.
bool AtmLine::startAtmtcp(std::string *error) {
    const auto itfOf = [&](const char *name) {
        const std::string file = servers_.outputOf(name);
        for (unsigned waited = 0; waited < kAppearMillis && caughtSignal() == 0; waited += kLookMillis) {
            const int itf = parseAtmtcpInterface(readFile(file));
            if (itf >= 0) {
                return itf;
            }
            pauseMillis(kLookMillis);
        }
        return -1;
    };
    const std::string port = std::to_string(kAtmtcpPortBase + getpid() % kAtmtcpPortSpan);
    if (servers_.start("atmtcp-listen", {"nsenter", kInitNet, "atmtcp", "virtual", "listen", port}, error) < 0) {
        return false;
    }
    gwItf_ = itfOf("atmtcp-listen");
    if (gwItf_ < 0 ||
        servers_.start("atmtcp-connect", {"nsenter", kInitNet, "atmtcp", "virtual", "connect", "127.0.0.1", port},
                       error) < 0) {
        *error = "the lab's atmtcp gives no virtual ATM interface";
        return false;
    }
    ispItf_ = itfOf("atmtcp-connect");
    if (ispItf_ < 0) {
        *error = "the lab's second atmtcp gives no virtual ATM interface: " +
                 lastLine(readFile(servers_.outputOf("atmtcp-connect")));
        return false;
    }
    if (gwItf_ != kGatewayAtmItf) {
        *error = "the gateway's ATM interface is " + std::to_string(gwItf_) +
                 ", not 0 (the plug-in's bridges use 0): another ATM device is here";
        return false;
    }
    story_.say(0, "lab",
               "lab: the ADSL line: virtual ATM interfaces " + std::to_string(gwItf_) + " (gateway) and " +
                   std::to_string(ispItf_) +
                   " (ISP) joined by atmtcp over TCP, in the initial network namespace where ATM sockets live",
               {num("gateway_itf", gwItf_), num("isp_itf", ispItf_)});
    return true;
}

// Debian's kernels since 6.1.149 refuse every answer atmtcp writes to the
// kernel ("write to kernel: Invalid argument": the control circuit's
// pre_send turns away each message marked as a command, the kind that
// completes a circuit's open or close), so no circuit over atmtcp ever
// becomes ready there. scripts/lab-vm.sh therefore builds a lasting line of
// its own before the lab starts (two USB ATM modems, xusbatm, whose cells a
// user-space program relays; docs/lab.md) and names it in
// AUTOWAN_LAB_ATM_LINE: the gateway's interface 0, the ISP's the other.
bool AtmLine::start(const std::string &gatewayNs, std::string *error) {
    const char *line = std::getenv("AUTOWAN_LAB_ATM_LINE");
    if (line != nullptr && *line != '\0') {
        gwItf_ = kGatewayAtmItf;
        ispItf_ = kIspAtmItf;
        story_.say(0, "lab",
                   std::string("lab: the ADSL line: ATM interfaces 0 (gateway) and 1 (ISP) of the machine: ") + line,
                   {num("gateway_itf", gwItf_), num("isp_itf", ispItf_)});
    } else if (!startAtmtcp(error)) {
        return false;
    }
    story_.say(0, "lab",
               "lab: br2684ctl: the stand-in in sim/bin stands in front of Debian's br2684ctl, which has no -k N: "
               "for -k N it ends the bridge of nasN, every other call goes to Debian's tool (in the initial "
               "namespace), and the new nasN is moved into " +
                   gatewayNs + " with a MAC address and up");
    setenv("GWSIM_LAB_GW", gatewayNs.c_str(), 1);
    setenv("GWSIM_LAB_DIR", dir_.c_str(), 1);
    built_ = true;
    return true;
}

bool AtmLine::makeBridge(int n, int itf, int vpi, int vci, bool vcmux, const std::string &ns, std::string *error) {
    const std::string nas = kBridgeStem + std::to_string(n);
    const std::string circuit = std::to_string(itf) + "." + std::to_string(vpi) + "." + std::to_string(vci);
    const pid_t pid = servers_.start("br2684ctl-" + nas,
                                     {"nsenter", kInitNet, kRealBridgeTool, "-p", "1", "-c", std::to_string(n), "-e",
                                      vcmux ? "1" : "0", "-a", circuit},
                                     error);
    if (pid < 0) {
        return false;
    }
    std::string out;
    bool there = false;
    for (unsigned waited = 0; waited < kAppearMillis && !there && caughtSignal() == 0; waited += kLookMillis) {
        there = runCommand({"nsenter", kInitNet, "ip", "link", "show", nas}) == 0;
        if (!there) {
            pauseMillis(kLookMillis);
        }
    }
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:aa:00:00:%02x:%02x", (n >> 8) & 0xff, n & 0xff);
    if (!there || runCommand({"nsenter", kInitNet, "ip", "link", "set", nas, "netns", ns}, &out) != 0 ||
        runCommand({"ip", "-n", ns, "link", "set", nas, "address", mac}, &out) != 0 ||
        runCommand({"ip", "-n", ns, "link", "set", nas, "up"}, &out) != 0) {
        *error = "the lab cannot make the bridge " + nas + " on " + circuit + ": " +
                 (there ? lastLine(out) : lastLine(readFile(servers_.outputOf("br2684ctl-" + nas))));
        return false;
    }
    std::vector<Field> fields = {str("device", nas)};
    for (Field &f : pidFields(pid)) {
        fields.push_back(std::move(f));
    }
    story_.say(1, "lab",
               "kernel: RFC 2684 bridge " + nas + " on ATM " + circuit + " (" + (vcmux ? "VC-MUX" : "LLC") +
                   "), br2684ctl pid " + std::to_string(pid) + ", in " + ns + " as " + mac,
               std::move(fields));
    return true;
}

void AtmLine::tearDown(std::vector<std::string> *gone) {
    if (!built_) {
        return;
    }
    // The plug-in's bridges that it did not remove (br2684ctl -k): their
    // br2684ctl, started by the stand-in, holds the pid file.
    if (DIR *d = opendir(dir_.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("br2684ctl-nas", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".pid") {
                const long pid = std::atol(readFile(dir_ + "/" + name).c_str());
                if (pid > 1 && kill(static_cast<pid_t>(pid), SIGTERM) == 0) {
                    gone->push_back(name.substr(10, name.size() - 14) + " (br2684ctl pid " + std::to_string(pid) + ")");
                }
            }
        }
        closedir(d);
    }
    unsetenv("GWSIM_LAB_GW");
    unsetenv("GWSIM_LAB_DIR");
}

}  // namespace gwsim::lab

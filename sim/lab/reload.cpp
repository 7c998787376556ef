/*
 * Brings the gateway's macvlan probe devices into line with a configuration and starts and stops
 * the clients that ask for addresses on them and on the WAN connections. apply() compares the
 * wanted probes with probes_, the record of the last run, removes what changed and then builds
 * what is lacking. Probes and unbridged connections both get the device below them from
 * lowerDevice(). A probe or connection that cannot be built is told to the story with its reason,
 * and the others go on. tearDown() deletes the probe devices alone, not clients or VLAN devices.
 */
#include "lab/reload.h"

#include <unistd.h>

#include <cstdlib>

#include "lab/kernel.h"
#include "lab/limits.h"
#include "lab/output.h"
#include "lab/process.h"

namespace gwsim::lab {

namespace {

// The device is found by its name option, not by its section's name, and the first match wins. ""
// means that no address is configured, and the kernel then chooses one.
std::string macOf(const ucistore::Store &config, const std::string &device) {
    for (const ucistore::SectionInfo &s : config.sections()) {
        if (s.type == "device" && !s.name.empty() && config.option(s.name, "type") == "macvlan" &&
            config.option(s.name, "name") == device) {
            return config.option(s.name, "macaddr").value_or("");
        }
    }
    return "";
}

// A client's first question is lost while a new device is not yet
// operational.
void waitOperational(const std::string &device) {
    // The wait is bounded and its outcome is not reported: a device whose state never reads "up"
    // costs the full kDeviceUpMillis, and the caller goes on.
    for (unsigned waited = 0; waited < kDeviceUpMillis && lastLine(readFile(kSysNet + device + "/operstate")) != "up";
         waited += kLookMillis) {
        pauseMillis(kLookMillis);
    }
}

}  // namespace

// Ends the interface's client first, while its device still exists, then deletes the device. The
// record is dropped even when the kernel refuses the deletion, so apply() treats the interface as
// new afterwards.
void Reload::removeProbe(const std::string &iface) {
    const auto it = probes_.find(iface);
    if (it == probes_.end()) {
        return;
    }
    clients_.remove(iface, false);
    if (it->second.inKernel) {
        std::string out;
        if (runCommand({"ip", "link", "del", "dev", it->second.device}, &out) == 0) {
            story_.say(2, "lab_device", "kernel: macvlan " + it->second.device + " deleted",
                       {str("device", it->second.device), flag("up", false)});
        } else {
            story_.say(2, "lab_device",
                       "kernel: macvlan " + it->second.device + " cannot be deleted: " + lastLine(out));
        }
    }
    probes_.erase(it);
}

// Works on differences, so an unchanged probe keeps its device and its running client. A probe
// that stayed down keeps its record too, and is not tried again until its device, lower device,
// MAC address or protocol changes or it leaves the configuration.
void Reload::apply(const ucistore::Store &config) {
    const std::vector<Probe> built = probesOf(config, {});
    std::map<std::string, ProbeDevice> want;
    for (const Probe &p : built) {
        want[p.iface] = ProbeDevice{p.device, p.lower, macOf(config, p.device), p.path.proto, false};
    }
    // Names are gathered first because removeProbe() erases from probes_, which would invalidate
    // the iterator of this loop.
    std::vector<std::string> stale;
    for (const auto &[iface, d] : probes_) {
        const auto w = want.find(iface);
        if (w == want.end() || w->second.device != d.device || w->second.lower != d.lower || w->second.mac != d.mac ||
            w->second.proto != d.proto) {
            stale.push_back(iface);
        }
    }
    // All removals come before the first creation, so a device name that moves from one interface
    // to another is free again when it is added.
    for (const std::string &iface : stale) {
        removeProbe(iface);
    }
    for (const Probe &p : built) {
        if (probes_.count(p.iface) != 0) {
            continue;
        }
        // The record is stored before the checks, with inKernel false; each early continue below
        // leaves it so, and no later clean-up tries to delete a device that was never made.
        ProbeDevice &d = probes_[p.iface] = want[p.iface];
        const std::string head = "kernel: probe " + p.iface + " (" + describePath(p.path) + ")";
        std::string why;
        // The first reason found is the one told. lowerDevice() comes last because it can create a
        // VLAN device, which should not happen for a probe that is refused anyway.
        if (!p.fault.empty()) {
            why = p.fault;
        } else if (!isKernelName(d.device) || !isKernelName(d.lower)) {
            why = "'" + d.device + "' on '" + d.lower + "' is not a device name the lab gives to the kernel";
        } else if (!d.mac.empty() && !isMacAddress(d.mac)) {
            why = "'" + d.mac + "' is not a MAC address";
        } else if (p.path.vlan && !kernel_.vlan) {
            if (!kernel_.vlanSaid) {
                story_.say(1, "lab", "lab: this kernel has no 802.1Q support: VLAN probes stay down");
                kernel_.vlanSaid = true;
            }
            why = "no VLAN interface " + d.lower + " in this kernel";
        } else {
            why = lowerDevice(p.path.phys, p.path.vlan, d.lower);
        }
        if (!why.empty()) {
            story_.say(2, "lab_device", head + " stays down: " + why, {str("iface", p.iface), str("why", why)});
            continue;
        }
        std::vector<std::string> argv = {"ip", "link", "add", d.device, "link", d.lower};
        // The address has to stand before "type": ip reads what follows the type as options of
        // macvlan itself.
        if (!d.mac.empty()) {
            argv.insert(argv.end(), {"address", d.mac});
        }
        argv.insert(argv.end(), {"type", "macvlan"});
        std::string out;
        if (runCommand(argv, &out) != 0) {
            story_.say(2, "lab_device", head + ": the kernel refuses the device: " + lastLine(out),
                       {str("iface", p.iface)});
            continue;
        }
        // Set as soon as the device exists, so that it is deleted later even if a step below
        // fails. A different MAC address or a failure to come up is only reported, and the client
        // still starts.
        d.inKernel = true;
        const std::string kernelMac = lastLine(readFile(kSysNet + d.device + "/address"));
        if (!d.mac.empty() && kernelMac != d.mac) {
            story_.say(2, "lab_device",
                       head + ": the kernel gave " + d.device + " the MAC address " + kernelMac + ", not " + d.mac);
        }
        if (runCommand({"ip", "link", "set", "dev", d.device, "up"}, &out) != 0) {
            story_.say(2, "lab_device", head + ": " + d.device + " does not come up: " + lastLine(out));
        }
        waitOperational(d.device);
        Client c;
        c.owner = p.iface;
        c.device = d.device;
        c.proto = d.proto;
        c.username = p.path.username;
        c.password = p.path.password;
        // c is moved from here, so the pid and the name are read from the stored client.
        const Client &started = clients_.add(std::move(c));
        std::vector<Field> fields = {str("device", d.device), str("mac", d.mac), flag("up", true)};
        for (Field &f : pidFields(started.pid)) {
            fields.push_back(std::move(f));
        }
        story_.say(2, "lab_device",
                   "kernel: macvlan " + d.device + " on " + d.lower + (d.mac.empty() ? "" : " (" + d.mac + ")") +
                       " created, " + clients_.nameOf(started) + " (pid " + std::to_string(started.pid) +
                       ") asks for " + p.iface,
                   std::move(fields));
    }
}

// The device a probe or connection sits on: phys itself, or its VLAN
// device (phys.V), made once and kept until the lab is taken down. "" when
// it is there, else why not.
std::string Reload::lowerDevice(const std::string &phys, std::optional<int> vlan, const std::string &lower) {
    // The names are checked before they become part of a sysfs path or a command.
    if (!isKernelName(phys) || !isKernelName(lower)) {
        return "'" + lower + "' is not a device name the lab gives to the kernel";
    }
    if (access((kSysNet + phys).c_str(), F_OK) != 0) {
        return "the lab has no " + phys;
    }
    // Without a VLAN, phys is enough. With one, an existing device is reused, so several probes
    // and connections can share it: VLAN 7 on eth1 is made once as eth1.7.
    if (!vlan || access((kSysNet + lower).c_str(), F_OK) == 0) {
        return "";
    }
    std::string out;
    // The second command runs only when the first succeeded, so out holds the words of the one
    // that failed.
    if (runCommand({"ip", "link", "add", "link", phys, "name", lower, "type", "vlan", "id", std::to_string(*vlan)},
                   &out) != 0 ||
        runCommand({"ip", "link", "set", "dev", lower, "up"}, &out) != 0) {
        return "the kernel refuses the VLAN device " + lower + ": " + lastLine(out);
    }
    waitOperational(lower);
    story_.say(2, "lab_device",
               "kernel: VLAN device " + lower + " (802.1Q, VLAN " + std::to_string(*vlan) + " on " + phys + ") created",
               {str("device", lower), num("vlan", *vlan)});
    return "";
}

// Finds or makes the device below the connection, then hands a client to clients_. A bridged path
// uses the ATM line, any other goes through lowerDevice(); with a reason in why, no client is
// added.
void Reload::startConnection(const std::string &name, const Path &path, bool carrier) {
    std::string device = path.phys;
    if (path.vlan) {
        device += "." + std::to_string(*path.vlan);
    }
    std::string why;
    if (path.bridge) {
        // The host's own bridge for the connection, on the report's circuit.
        std::string error;
        if (!atm_.built()) {
            // A bridge that already exists is used as it is. A missing one is made only when its
            // name begins with kBridgeStem, and the digits after the stem give its number.
            why = "the lab has no ATM line";
        } else if (access((kSysNet + device).c_str(), F_OK) != 0 && device.rfind(kBridgeStem, 0) == 0 &&
                   !atm_.makeBridge(std::atoi(device.c_str() + kBridgeStemLength), atm_.gatewayItf(), path.bridge->vpi,
                                    path.bridge->vci, path.bridge->vcmux, ns_.gateway(), &error)) {
            why = error;
        }
    } else if (path.vlan && !kernel_.vlan) {
        why = "it is on a VLAN and this kernel has no 802.1Q";
    } else {
        why = lowerDevice(path.phys, path.vlan, device);
    }
    if (!why.empty()) {
        story_.say(2, "lab", "network: WAN connection " + name + " stays down: " + why);
        return;
    }
    Client c;
    c.owner = name;
    c.connection = true;
    c.device = device;
    c.proto = path.proto;
    c.username = path.username;
    c.password = path.password;
    // The session's device, named as the host names it.
    c.ifname = "pppoe-" + name;
    // Linux device names hold at most 15 characters and the prefix takes 6, so a long connection
    // name does not fit; the client then gets no device name.
    if (!isKernelName(c.ifname)) {
        c.ifname.clear();
    }
    // The test is on phys, so a connection on a VLAN of the uplink waits for the carrier as well,
    // while one on another device starts at once.
    c.parked = !carrier && path.phys == kUplink;
    const Client &started = clients_.add(std::move(c));
    if (started.parked) {
        story_.say(2, "lab", "network: WAN connection " + name + " waits for eth1's carrier");
    } else {
        std::vector<Field> fields = {str("name", name)};
        for (Field &f : pidFields(started.pid)) {
            fields.push_back(std::move(f));
        }
        story_.say(2, "lab",
                   "network: WAN connection " + name + " runs " + clients_.nameOf(started) + " (pid " +
                       std::to_string(started.pid) + ") on " + device,
                   std::move(fields));
    }
}

// Only the client goes; the VLAN device or bridge below it is not deleted here.
void Reload::stopConnection(const std::string &name) { clients_.remove(name, true); }

// Asks the kernel, not probes_, so it names every macvlan device in the current network namespace.
// A failed command looks the same as no devices.
std::vector<std::string> Reload::probeDevices() {
    std::string out;
    if (runCommand({"ip", "-o", "link", "show", "type", "macvlan"}, &out) != 0) {
        return {};
    }
    return linkNames(out);
}

void Reload::tearDown(std::vector<std::string> *gone) {
    for (auto &[iface, d] : probes_) {
        // gone names only devices whose deletion succeeded, but the records are all cleared below,
        // so a second call does nothing.
        if (d.inKernel && runCommand({"ip", "link", "del", "dev", d.device}) == 0) {
            gone->push_back(d.device);
        }
    }
    probes_.clear();
}

}  // namespace gwsim::lab

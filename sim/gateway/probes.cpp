#include "gateway/probes.h"

#include <algorithm>

#include "sl/paths.h"

namespace gwsim::gw {

namespace {

// What becomes of a probe's client when the network daemon takes the probe
// down.
std::string clientStop(const ProbeState &p) {
    if (p.probe.path.proto != "pppoe") {
        return "its DHCP client stops";
    }
    return p.state == Up::up ? "pppd terminates the PPPoE session (signal 15), and the ISP closes its side"
                             : "pppd stops";
}

std::string upperPath(int bridge, const std::string &device) {
    return AW_PATH_BRIDGE_PREFIX + std::to_string(bridge) + "/upper_" + device;
}

}  // namespace

void Probes::reload(const ucistore::Store &config, const std::map<int, Bridge> &bridges) {
    std::vector<Probe> built = probesOf(config, bridges);
    story_.say(2, "reload", "network: reload, " + std::to_string(built.size()) + " probe interface(s) configured",
               {num("probes", static_cast<long long>(built.size()))});
    update(std::move(built));
}

void Probes::update(std::vector<Probe> built) {
    for (auto it = probes_.begin(); it != probes_.end();) {
        const bool kept =
            std::any_of(built.begin(), built.end(), [&](const Probe &p) { return p.iface == it->probe.iface; });
        if (kept) {
            ++it;
            continue;
        }
        // The daemon stops the probe's client as on any interface it takes
        // down: pppd on a signal, which ends its session with a terminate.
        story_.say(2, "probe_gone",
                   "network: probe " + it->probe.iface + " removed" +
                       (it->state == Up::up        ? " (it was up)"
                        : it->state == Up::pending ? " before it came up"
                                                   : "") +
                       ": " + clientStop(*it),
                   {str("iface", it->probe.iface), str("client", "terminated")});
        it = probes_.erase(it);
    }
    for (Probe &p : built) {
        auto it =
            std::find_if(probes_.begin(), probes_.end(), [&](const ProbeState &s) { return s.probe.iface == p.iface; });
        const bool same = it != probes_.end() && it->probe.device == p.device && it->probe.lower == p.lower &&
                          it->probe.path.proto == p.path.proto && it->probe.path.username == p.path.username &&
                          it->probe.path.password == p.path.password && it->probe.fault == p.fault;
        if (same) {
            it->probe = p;
            evaluate(*it, false);
            continue;
        }
        if (it != probes_.end()) {
            probes_.erase(it);
        }
        ProbeState s;
        s.probe = p;
        probes_.push_back(s);
        evaluate(probes_.back(), true);
    }
    syncUppers();
}

void Probes::evaluate(ProbeState &p, bool announce) {
    const std::string head =
        "network: probe " + p.probe.iface + " (" + describePath(p.probe.path) + ", device " + p.probe.device + ")";
    Verdict v;
    if (!p.probe.fault.empty()) {
        v.why = p.probe.fault;
    } else {
        v = judge(p.probe.path, links_, answers_);
    }
    if (v.answer != nullptr) {
        if (p.state == Up::down) {
            p.state = Up::pending;
            p.at = clock_.now() + static_cast<uint64_t>(v.answer->delay * 1000 + 0.5);
            p.answer = v.answer;
            story_.say(2, "probe", head + ": the line answers, up at " + secondsText(p.at),
                       {str("iface", p.probe.iface), num("at", static_cast<long long>(p.at))});
        }
        return;
    }
    if (p.state != Up::down || announce) {
        story_.say(2, "probe",
                   head +
                       (p.state == Up::up        ? " goes down: "
                        : p.state == Up::pending ? " will not come up: "
                                                 : " stays down: ") +
                       v.why,
                   {str("iface", p.probe.iface), str("why", v.why)});
    }
    p.state = Up::down;
    p.answer = nullptr;
}

void Probes::refresh(const std::map<int, Bridge> &bridges) {
    for (ProbeState &p : probes_) {
        if (const std::optional<int> n = nasNumber(p.probe.path.phys)) {
            const auto it = bridges.find(*n);
            const bool lost = p.probe.path.bridge && it == bridges.end();
            p.probe.path.bridge = it != bridges.end() ? std::optional<Bridge>(it->second) : std::nullopt;
            if (lost && p.probe.path.proto == "pppoe" && p.state != Up::down) {
                // The device went from under the client, which was never
                // told to stop: no terminate reaches the access concentrator.
                story_.say(2, "hangup",
                           "network: probe " + p.probe.iface + ": " + p.probe.path.phys +
                               " is no longer present; pppd ends on a modem hang-up without a terminate" +
                               (p.state == Up::up ? ", and the ISP keeps the session open" : ""),
                           {str("iface", p.probe.iface), str("client", "hangup"),
                            flag("session_left", p.state == Up::up)});
            }
        }
        evaluate(p, false);
    }
}

// The kernel lists a device stacked on an interface as upper_NAME in the
// interface's sysfs directory: on a bridge, the probe's macvlan, or the
// VLAN device that carries it. The plug-in's stop waits for those entries
// to go before it removes a bridge. The entries follow the probes that the
// daemon built on a bridge that exists: made with the device, removed when
// a reload takes the probe away; a bridge's removal takes its directory
// and every entry in it (the stand-in br2684ctl).
void Probes::syncUppers() {
    std::set<std::pair<int, std::string>> want;
    for (const ProbeState &p : probes_) {
        const std::optional<int> n = nasNumber(p.probe.path.phys);
        if (n && p.probe.path.bridge && p.probe.fault.empty()) {
            want.emplace(*n, p.probe.lower.find('.') != std::string::npos ? p.probe.lower : p.probe.device);
        }
    }
    for (const auto &[n, name] : uppers_) {
        if (want.count({n, name}) == 0) {
            root_.remove(upperPath(n, name));
        }
    }
    for (const auto &[n, name] : want) {
        if (uppers_.count({n, name}) == 0) {
            (void)root_.write(upperPath(n, name), "");
        }
    }
    uppers_ = std::move(want);
}

}  // namespace gwsim::gw

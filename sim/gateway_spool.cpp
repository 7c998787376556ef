// The plug-in's commands and what comes of them: the stand-in commands
// report to the spool; a network reload builds the probes (the network
// daemon stand-in, network.h) or, with the lab, goes to the kernel; the
// bridges come and go; the blind ATM teardown and the pauses are told in
// one line each.
#include "gateway_impl.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scapi_stub.h"
#include "sl/paths.h"

namespace gwsim {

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

// ---- the commands, the spool and the probes --------------------------------

void Gateway::runCommand(const std::string &commandLine, int32_t *status, int32_t *result) {
    tell(&gw::Observer::commandRun, commandLine);
    std::string line = commandLine;
    const bool removal = line.rfind(gw::kBridgeRemoval, 0) == 0;
    if (!removal) {
        flushTeardown();
        story_.say(1, "command", "run: " + line, {str("command", line)});
    }
    int32_t st = -1;
    std::vector<std::string> received;
    *result = commands_->run(line, &st, &received);
    if (status != nullptr) {
        *status = st;
    }
    if (*result != 0 || st != 0) {
        flushTeardown();
        story_.say(2, "command_failed",
                   "the command failed (result " + std::to_string(*result) + ", exit status " + std::to_string(st) +
                       ")");
    }
    if (removal) {
        teardown_.removalRun(std::atoi(line.c_str() + sizeof gw::kBridgeRemoval - 1));
    }
    for (const std::string &r : received) {
        standInCommand(r);
    }
}

void Gateway::standInCommand(const std::string &line) {
    const std::vector<std::string> w = gw::splitWords(line);
    if (w.size() == 4 && w[0] == "ubus" && w[1] == "call" && w[2] == "network" && w[3] == "reload") {
        reload();
        return;
    }
    std::string removed;
    if (!w.empty() && w[0] == kBridgeTool && bridges_.standIn(w, &removed)) {
        if (!removed.empty()) {
            // The probes over it are judged again once the teardown has
            // been told (flushTeardown).
            teardown_.bridgeRemoved(removed);
        }
        return;
    }
    story_.say(2, "stand_in", "stand-in received a command it does not know: " + line);
}

void Gateway::reload() {
    std::string text;
    const bool ok = bed_->read(testbed::kNetworkPath, &text);
    ucistore::Store config;
    const ucistore::ReadResult read = config.read(text);
    if (!ok || !read) {
        story_.say(2, "reload",
                   "network: reload failed: the configuration cannot be read" +
                       (ok ? " (line " + std::to_string(read.line) + ": " + read.message + ")" : ""));
        return;
    }
    if (lab_) {
        story_.say(2, "reload", "network: reload, the committed probes go to the kernel");
        lab_->apply(config);
        return;
    }
    std::vector<Probe> built = probesOf(config, bridges_.all());
    story_.say(2, "reload", "network: reload, " + std::to_string(built.size()) + " probe interface(s) configured",
               {num("probes", static_cast<long long>(built.size()))});
    updateProbes(std::move(built));
}

void Gateway::updateProbes(std::vector<Probe> built) {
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

void Gateway::evaluate(ProbeState &p, bool announce) {
    const std::string head =
        "network: probe " + p.probe.iface + " (" + describePath(p.probe.path) + ", device " + p.probe.device + ")";
    Verdict v;
    if (!p.probe.fault.empty()) {
        v.why = p.probe.fault;
    } else {
        v = judge(p.probe.path, links_, sc_.answers);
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

void Gateway::refreshAll() {
    if (lab_) {
        return;  // the kernel decides
    }
    for (ProbeState &p : probes_) {
        if (const std::optional<int> n = nasNumber(p.probe.path.phys)) {
            const auto it = bridges_.all().find(*n);
            const bool lost = p.probe.path.bridge && it == bridges_.all().end();
            p.probe.path.bridge = it != bridges_.all().end() ? std::optional<Bridge>(it->second) : std::nullopt;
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
    for (Connection &c : connections_) {
        evaluate(c, false);
    }
    syncUppers();
}

// The kernel lists a device stacked on an interface as upper_NAME in the
// interface's sysfs directory: on a bridge, the probe's macvlan, or the
// VLAN device that carries it. The plug-in's stop waits for those entries
// to go before it removes a bridge. The entries follow the probes that the
// daemon built on a bridge that exists: made with the device, removed when
// a reload takes the probe away; a bridge's removal takes its directory
// and every entry in it (the stand-in br2684ctl).
void Gateway::syncUppers() {
    if (lab_) {
        return;  // the kernel's own
    }
    std::set<std::pair<int, std::string>> want;
    for (const ProbeState &p : probes_) {
        const std::optional<int> n = nasNumber(p.probe.path.phys);
        if (n && p.probe.path.bridge && p.probe.fault.empty()) {
            want.emplace(*n, p.probe.lower.find('.') != std::string::npos ? p.probe.lower : p.probe.device);
        }
    }
    for (const auto &[n, name] : uppers_) {
        if (want.count({n, name}) == 0) {
            bed_->remove(upperPath(n, name));
        }
    }
    for (const auto &[n, name] : want) {
        if (uppers_.count({n, name}) == 0) {
            (void)bed_->write(upperPath(n, name), "");
        }
    }
    uppers_ = std::move(want);
}

void Gateway::flushTeardown() {
    const gw::Teardown::Gathered t = teardown_.take();
    teardown_.tellRemovals(t);
    if (!t.removed.empty()) {
        refreshAll();
    }
    teardown_.tellPauses(t, opt_.realPauses, lab_ != nullptr);
}

// ---- the system API and the pauses -----------------------------------------

int32_t Gateway::onSpawn(void *ctx, const char *commandLine, int32_t, int32_t *status) {
    int32_t result = -1;
    static_cast<Gateway *>(ctx)->runCommand(commandLine != nullptr ? commandLine : "", status, &result);
    return result;
}

void Gateway::onIfcUpdown(void *ctx, const char *ifname, int32_t up) {
    Gateway &g = *static_cast<Gateway *>(ctx);
    const std::string name = ifname != nullptr ? ifname : "";
    g.flushTeardown();
    std::string text = "interface " + name + (up != 0 ? " brought up" : " taken down");
    if (!g.bridges_.setUp(name, up != 0)) {
        text += ", but no such bridge exists";
    }
    g.story_.say(2, "ifc", text, {str("ifname", name), flag("up", up != 0)});
}

void Gateway::onSleep(void *ctx, unsigned micros) {
    Gateway &g = *static_cast<Gateway *>(ctx);
    g.tell(&gw::Observer::paused, micros);
    g.teardown_.paused(micros);
    g.clock_.pause(micros, g.opt_.realPauses || g.lab_);  // the lab's clock is the wall clock
}
}  // namespace gwsim

// What comes of the plug-in's commands and its system calls, joined: the
// command run (gateway/commands.h), and what the stand-ins received acted
// on: a network reload goes to the probes (gateway/probes.h) or to the
// lab's kernel, a bridge is created or removed (gateway/bridges.h), and the
// blind teardown told (gateway/teardown.h); an interface brought up or
// down; a pause.
#include "gateway_impl.h"

#include <cstdlib>

namespace gwsim {

void Gateway::runCommand(const std::string &commandLine, int32_t *status, int32_t *result) {
    observers_.tell(&gw::Observer::commandRun, commandLine);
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
    probes_->reload(config, bridges_.all());
}

void Gateway::refreshAll() {
    if (lab_) {
        return;  // the kernel decides
    }
    probes_->refresh(bridges_.all());
    connections_->refresh();
    probes_->syncUppers();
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
    g.observers_.tell(&gw::Observer::paused, micros);
    g.teardown_.paused(micros);
    g.clock_.pause(micros, g.opt_.realPauses || g.lab_);  // the lab's clock is the wall clock
}

}  // namespace gwsim

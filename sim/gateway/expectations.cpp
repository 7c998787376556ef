#include "gateway/expectations.h"

#include <algorithm>
#include <cstdio>

#include "gateway.h"
#include "gateway/data_model.h"
#include "hostlist.h"
#include "state_word.h"
#include "sysroot.h"

namespace gwsim::gw {

std::vector<std::string> ExpectationCheck::failures() const {
    const gwsim::Expectations &x = sc_.expect;
    // What must hold after every request (gateway/invariants.h).
    std::vector<std::string> failures = findings_.failures();
    if (x.state) {
        const std::optional<uint32_t> word = storedState(store_);
        if (!word || *word != *x.state) {
            failures.push_back("expected state word " + describeStateWord(*x.state) + ", but it is " +
                               (word ? describeStateWord(*word) : std::string("unreadable")));
        }
    }
    for (const std::string &name : x.written) {
        if (!configuration_.written(name)) {
            failures.push_back("expected section " + name + " to be written, but the plug-in never wrote it");
        }
    }
    if (x.probes) {
        std::vector<std::string> left;
        for (const ucistore::SectionInfo &s : configuration_.committed().sections()) {
            if (isProbeSection(s.name)) {
                left.push_back(s.name);
            }
        }
        for (const std::string &name : *x.probes) {
            if (!configuration_.written(name)) {
                failures.push_back("expected probe " + name + " in the configuration, but the plug-in never wrote it");
            } else if (std::find(left.begin(), left.end(), name) == left.end()) {
                failures.push_back("expected probe " + name + " in the configuration, but it was removed");
            }
        }
        for (const std::string &name : left) {
            if (std::find(x.probes->begin(), x.probes->end(), name) == x.probes->end()) {
                failures.push_back("probe " + name + " is left in the configuration" +
                                   (x.probes->empty() ? " (expected no probe)" : ""));
            }
        }
    }
    if (x.connections) {
        if (x.connections->size() != connections_.all().size()) {
            failures.push_back("expected " + std::to_string(x.connections->size()) +
                               " WAN connection(s), but the host holds " + std::to_string(connections_.all().size()));
        } else {
            for (size_t i = 0; i < connections_.all().size(); ++i) {
                const ExpectedConnection &want = (*x.connections)[i];
                const Connection &have = connections_.all()[i];
                for (const auto &[name, value] : want.fields) {
                    const std::string got = valueOf(have.params, name);
                    if (got != value) {
                        const bool secret = name == "password";
                        failures.push_back(sc_.file + ":" + std::to_string(want.line) + ": connection " + have.name +
                                           ": expected " + name + " '" + (secret ? kMasked : value) + "', but it is '" +
                                           (secret ? kMasked : got) + "'");
                    }
                }
                if (want.up && *want.up != (have.state == Up::up)) {
                    failures.push_back(
                        sc_.file + ":" + std::to_string(want.line) + ": connection " + have.name +
                        (*want.up ? " is expected up, but it is not" : " is expected down, but it is up"));
                }
            }
        }
    }
    if (x.devices) {
        std::vector<std::string> have;
        if (lab_) {
            have = lab_->probeDevices();
        } else {
            for (const ProbeState &p : probes_.all()) {
                have.push_back(p.probe.device);
            }
        }
        for (const std::string &name : have) {
            if (std::find(x.devices->begin(), x.devices->end(), name) == x.devices->end()) {
                failures.push_back("probe device " + name + " is left" + (lab_ ? " in the kernel" : "") +
                                   (x.devices->empty() ? " (expected none)" : ""));
            }
        }
        for (const std::string &name : *x.devices) {
            if (std::find(have.begin(), have.end(), name) == have.end()) {
                failures.push_back("expected probe device " + name + ", but there is none");
            }
        }
    }
    // The ISP's side of the PPPoE sessions: a probe's session that the
    // teardown cut without ending it stays open there.
    if (x.ispSessions) {
        long have = 0;
        if (lab_) {
            have = lab_->ispSessions();
        } else {
            for (const ProbeState &p : probes_.all()) {
                have += p.state == Up::up && p.probe.path.proto == "pppoe";
            }
            for (const Connection &c : connections_.all()) {
                have += c.state == Up::up && c.path.proto == "pppoe";
            }
        }
        if (have != *x.ispSessions) {
            failures.push_back("expected " + std::to_string(*x.ispSessions) +
                               " PPPoE session(s) at the ISP's access concentrator, but it holds " +
                               std::to_string(have));
        }
    }
    // The pauses of the whole run, as the seam counted them.
    if (x.pauses && sysroot_pauseCount() != static_cast<unsigned long>(*x.pauses)) {
        failures.push_back("expected " + std::to_string(*x.pauses) + " pause(s), but the plug-in paused " +
                           std::to_string(sysroot_pauseCount()) + " times");
    }
    for (const std::string &f : hostlist::faults()) {
        failures.push_back("host: the plug-in misused the host's lists: " + f);
    }
    if (hostlist::liveHeads() != 0) {
        failures.push_back("host: " + std::to_string(hostlist::liveHeads()) + " list head(s) never released");
    }
    return failures;
}

int ExpectationCheck::check(Story &story, bool toTerminal) const {
    const std::vector<std::string> failures = this->failures();
    const std::string where = sc_.file + ":" + std::to_string(sc_.expect.line) + ": ";
    for (const Connection &c : connections_.all()) {
        story.say(0, "summary",
                  "host WAN connection " + c.name + ": " + paramText(masked(c.params)) +
                      (c.state == Up::up ? " [up]" : " [down]"));
    }
    for (const std::string &f : failures) {
        const std::string text = "expectation failed: " + (f.rfind(sc_.file, 0) == 0 ? f : where + f);
        story.say(0, "expectation_failed", text);
        if (toTerminal) {
            std::fprintf(stderr, "gwsim: %s\n", terminalText(text).c_str());
        }
    }
    if (!failures.empty()) {
        return kExitExpectationFailed;
    }
    story.say(0, "passed", "scenario '" + sc_.name + "' passed");
    return kExitPassed;
}

}  // namespace gwsim::gw

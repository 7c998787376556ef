// The network daemon stand-in's probes: at a network reload the probe
// sections of the committed configuration become probe interfaces
// (probesOf, network.h); one comes up when the line answers on its path
// (judge), after the answer's delay, and goes down when the line or its
// bridge goes. The kernel's upper_NAME entries of the devices on each
// bridge follow the probes.
#ifndef GWSIM_GATEWAY_PROBES_H
#define GWSIM_GATEWAY_PROBES_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gateway/clock.h"
#include "network.h"
#include "story.h"
#include "testbed.h"
#include "uci_store.h"

namespace gwsim::gw {

// A probe's or a lasting connection's state; pending: the line answers, and
// it comes up at its time.
enum class Up { down, pending, up };

struct ProbeState {
    Probe probe;
    Up state = Up::down;
    uint64_t at = 0;
    const Answer *answer = nullptr;
};

class Probes {
public:
    Probes(Story &story, const testbed::GatewayRoot &root, const Links &links, const std::vector<Answer> &answers,
           const Clock &clock)
        : story_(story), root_(root), links_(links), answers_(answers), clock_(clock) {}

    // A network reload of the committed configuration; bridges: those that
    // exist, by number.
    void reload(const ucistore::Store &config, const std::map<int, Bridge> &bridges);
    // Every probe judged again after the line or the bridges changed.
    void refresh(const std::map<int, Bridge> &bridges);
    // The kernel's entries upper_NAME of the devices on each bridge, in the
    // root, made to match the probes built on a bridge that exists.
    void syncUppers();
    std::vector<ProbeState> &all() { return probes_; }
    const std::vector<ProbeState> &all() const { return probes_; }

private:
    void update(std::vector<Probe> built);
    void evaluate(ProbeState &p, bool announce);

    Story &story_;
    const testbed::GatewayRoot &root_;
    const Links &links_;
    const std::vector<Answer> &answers_;
    const Clock &clock_;
    std::vector<ProbeState> probes_;
    std::set<std::pair<int, std::string>> uppers_;  // bridge number, device on it
};

}  // namespace gwsim::gw

#endif

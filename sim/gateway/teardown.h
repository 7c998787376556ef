// What the plug-in did since the story last told it, told in one line
// each: the bridge removals of the blind ATM teardown (twenty per mode,
// whether the bridge exists or not) with the bridges they removed, and the
// pauses (the waits for a bridge that still carries a device, one after
// each removal of a bridge that existed).
#ifndef GWSIM_GATEWAY_TEARDOWN_H
#define GWSIM_GATEWAY_TEARDOWN_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "network.h"
#include "story.h"

namespace gwsim::gw {

// The start of a bridge removal's command line.
inline constexpr char kBridgeRemoval[] = AW_BRIDGE_TOOL " -k ";

class Teardown {
public:
    explicit Teardown(Story &story) : story_(story) {}

    // A removal of bridge number n was run.
    void removalRun(int n);
    // It removed a bridge that existed.
    void bridgeRemoved(const std::string &name) { gathered_.removed.push_back(name); }
    void paused(unsigned micros);

    struct Gathered {
        int commands = 0;
        int first = 0, last = 0;
        std::vector<std::string> removed;
        int pauses = 0;
        uint64_t pauseMicros = 0;
        std::map<unsigned, int> pausesOf;  // by length in microseconds
    };
    // What gathered since the last call, which starts anew.
    Gathered take();
    void tellRemovals(const Gathered &g) const;
    // realPauses: the pauses took wall time (Options::realPauses); lab: so
    // they did, since the lab's clock is the wall clock.
    void tellPauses(const Gathered &g, bool realPauses, bool lab) const;

private:
    Story &story_;
    Gathered gathered_;
};

}  // namespace gwsim::gw

#endif

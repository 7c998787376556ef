// The host's lasting WAN connections: one created from each report
// (notification 87), one per mode, which the line (or the lab) brings up
// and down.
#ifndef GWSIM_GATEWAY_CONNECTIONS_H
#define GWSIM_GATEWAY_CONNECTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "gateway/clock.h"
#include "gateway/params.h"
#include "gateway/probes.h"
#include "lab.h"
#include "network.h"
#include "story.h"

namespace gwsim::gw {

struct Connection {
    std::string name;
    Params params;  // the report, password included
    Path path;
    Up state = Up::down;  // as a probe's
    uint64_t at = 0;
    const Answer *answer = nullptr;
};

class Connections {
public:
    // lab: the lab that runs the connections, or null.
    Connections(Story &story, const Links &links, const std::vector<Answer> &answers, const Clock &clock, Lab *lab)
        : story_(story), links_(links), answers_(answers), clock_(clock), lab_(lab) {}

    // The connection of a report, in place of the one of its mode.
    void create(const Params &report);
    // Every connection judged again after the line changed.
    void refresh();
    // The device the connection's protocol runs on.
    static std::string deviceOf(const Connection &c);
    // In the order they were created.
    std::vector<Connection> &all() { return connections_; }
    const std::vector<Connection> &all() const { return connections_; }

private:
    void evaluate(Connection &c, bool announce);

    Story &story_;
    const Links &links_;
    const std::vector<Answer> &answers_;
    const Clock &clock_;
    Lab *lab_;
    std::vector<Connection> connections_;
    int next_ = 1;
};

}  // namespace gwsim::gw

#endif

// The scenario's events as the host lives them: the boot, the waits, a
// cable or the DSL line going up or down, the user's changes (Redetect,
// Enable, a parameter, a WAN connection deleted), a notification raised,
// a platform fault armed; each becomes the change it makes and the request
// or notification the host delivers.
#ifndef GWSIM_GATEWAY_SCRIPT_H
#define GWSIM_GATEWAY_SCRIPT_H

#include <functional>
#include <string>

#include "gateway/clock.h"
#include "gateway/connections.h"
#include "gateway/faults.h"
#include "gateway/line.h"
#include "gateway/requests.h"
#include "gateway/run_error.h"
#include "gateway/timeline.h"
#include "host.h"
#include "lab.h"
#include "scenario.h"
#include "story.h"

namespace gwsim::gw {

class Script {
public:
    struct Parts {
        Story &story;
        hostlist::Host &host;
        Line &line;
        Connections &connections;
        Faults &faults;
        Requests &requests;
        Timeline &timeline;
        const Clock &clock;
        Lab *lab;  // or null
        RunError &error;
        // The line changed: probes and connections are judged again.
        std::function<void()> lineChanged;
    };
    Script(const Scenario &scenario, Parts parts) : sc_(scenario), p_(std::move(parts)) {}

    // False when the event cannot be played (the run's error says why).
    bool play(const Event &event);

private:
    bool link(const Event &e);
    bool modify(const Event &e);

    const Scenario &sc_;
    Parts p_;
};

}  // namespace gwsim::gw

#endif

// The scenario's expectations: checked while a run settles, and once at
// its end, when the story says either every failure or that the scenario
// passed.
#ifndef GWSIM_GATEWAY_EXPECTATIONS_H
#define GWSIM_GATEWAY_EXPECTATIONS_H

#include <string>
#include <vector>

#include "gateway/configuration.h"
#include "gateway/connections.h"
#include "gateway/observer.h"
#include "gateway/probes.h"
#include "host.h"
#include "lab.h"
#include "scenario.h"
#include "story.h"

namespace gwsim::gw {

class ExpectationCheck {
public:
    // lab: the lab whose kernel and ISP are asked, or null.
    ExpectationCheck(const Scenario &scenario, const hostlist::Store &store, const Configuration &configuration,
                     const Probes &probes, const Connections &connections, Lab *lab, const Findings &findings)
        : sc_(scenario),
          store_(store),
          configuration_(configuration),
          probes_(probes),
          connections_(connections),
          lab_(lab),
          findings_(findings) {}

    // Every expectation that does not hold, with the broken invariant first.
    std::vector<std::string> failures() const;
    // The end of the run told: the connections the host holds, then every
    // failure (also on the terminal with toTerminal) or the pass; the exit
    // code.
    int check(Story &story, bool toTerminal) const;

private:
    const Scenario &sc_;
    const hostlist::Store &store_;
    const Configuration &configuration_;
    const Probes &probes_;
    const Connections &connections_;
    Lab *lab_;
    const Findings &findings_;
};

}  // namespace gwsim::gw

#endif

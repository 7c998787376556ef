// Time running: to a target, or until the run settles. On the simulated
// clock the next thing due happens, in the order of its time (a probe or a
// lasting connection comes up and the host is told, or the detection timer
// expires and its request is delivered); with the lab the wall clock runs,
// and the lab is polled for what the kernel and the servers did.
#ifndef GWSIM_GATEWAY_TIMELINE_H
#define GWSIM_GATEWAY_TIMELINE_H

#include <cstdint>

#include "gateway/clock.h"
#include "gateway/connections.h"
#include "gateway/expectations.h"
#include "gateway/line.h"
#include "gateway/probes.h"
#include "gateway/requests.h"
#include "gateway/run_error.h"
#include "lab.h"
#include "story.h"

namespace gwsim::gw {

class Timeline {
public:
    Timeline(Story &story, Clock &clock, Probes &probes, Connections &connections, Line &line, Requests &requests,
             const ExpectationCheck &expectations, Lab *lab, RunError &error)
        : story_(story),
          clock_(clock),
          probes_(probes),
          connections_(connections),
          line_(line),
          requests_(requests),
          expectations_(expectations),
          lab_(lab),
          error_(error) {}

    // Time runs to target; with settle, it stops as soon as settled().
    void advanceTo(uint64_t target, bool settle = false);

private:
    // The timer request, once the polling daemon's clock has passed the
    // armed expiry: true when it was delivered.
    bool deliverDueTimer();
    // Nothing more is due (no timer armed or expired, no probe or
    // connection on its way up) and every expectation holds.
    bool settled();
    void labAdvance(uint64_t target, bool settle);
    void labEvent(const LabEvent &event);

    Story &story_;
    Clock &clock_;
    Probes &probes_;
    Connections &connections_;
    Line &line_;
    Requests &requests_;
    const ExpectationCheck &expectations_;
    Lab *lab_;
    RunError &error_;
};

}  // namespace gwsim::gw

#endif

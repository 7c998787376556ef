// The road of a request: told in the story, shown to the observers, sent
// to the plug-in through the host's call table, the request's faults
// ended, its outcome shown, and the reply told with the state word it
// left. A run delivers at most kMaxRunRequests.
#ifndef GWSIM_GATEWAY_REQUESTS_H
#define GWSIM_GATEWAY_REQUESTS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "autowan/autowan.h"
#include "gateway/faults.h"
#include "gateway/observer.h"
#include "gateway/params.h"
#include "gateway/run_error.h"
#include "host.h"
#include "plugin.h"
#include "story.h"

namespace gwsim::gw {

class Requests {
public:
    // flush: what the plug-in did before is told first (the teardown);
    // delivered: counts the requests delivered, may be null; scenarioFile:
    // for the message at the limit.
    Requests(hostlist::Host &host, const Plugin &plugin, Story &story, Faults &faults, Findings &findings,
             const Observers &observers, RunError &error, std::function<void()> flush, size_t *delivered,
             std::string scenarioFile)
        : host_(host),
          plugin_(plugin),
          story_(story),
          faults_(faults),
          findings_(findings),
          observers_(observers),
          error_(error),
          flush_(std::move(flush)),
          delivered_(delivered),
          scenarioFile_(std::move(scenarioFile)) {}

    // fields: what the story's request line carries besides opFlags.
    void deliver(hostlist::Request request, const std::string &label, std::vector<Field> fields);
    // A notification with its parameters; why: what raised it.
    void notify(uint32_t id, const Params &params, const std::string &why, uint32_t flags = SL_OP_NOTIFY);

private:
    hostlist::Host &host_;
    const Plugin &plugin_;
    Story &story_;
    Faults &faults_;
    Findings &findings_;
    const Observers &observers_;
    RunError &error_;
    std::function<void()> flush_;
    size_t *delivered_;
    const std::string scenarioFile_;
    size_t count_ = 0;
};

}  // namespace gwsim::gw

#endif

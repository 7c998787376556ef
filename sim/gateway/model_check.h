// The simulated host's side of the model's comparison (model/oracle.h):
// what the plug-in reads before a request, taken from the host's data
// model and the gateway's root, and what the plug-in did and left, handed
// to the oracle. A difference breaks the rule the oracle names, as any
// invariant does. The lab's runs are not compared.
#ifndef GWSIM_GATEWAY_MODEL_CHECK_H
#define GWSIM_GATEWAY_MODEL_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

#include "gateway/observer.h"
#include "model/oracle.h"
#include "testbed.h"

namespace gwsim::gw {

class ModelCheck : public Observer {
public:
    // judged: counts the requests the comparison judged; may be null.
    ModelCheck(const hostlist::Store &store, const testbed::GatewayRoot &root, Findings &findings, size_t *judged)
        : store_(store), root_(root), findings_(findings), judged_(judged) {}

    void requestDelivered(const hostlist::Request &request, const std::vector<std::string> &faults) override;
    void commandRun(const std::string &line) override { oracle_.command(line); }
    void paused(unsigned micros) override { oracle_.pause(micros); }
    void timerMessage(const hostlist::PolldMessage &message) override;
    void notificationSent(const hostlist::NotifyCall &call) override;
    void outcome(const hostlist::Reply &reply) override;

private:
    const hostlist::Store &store_;
    const testbed::GatewayRoot &root_;
    Findings &findings_;
    size_t *judged_;
    rules::Oracle oracle_;
};

}  // namespace gwsim::gw

#endif

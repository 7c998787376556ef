// What must hold after every request, whatever came before it: the
// simulated host checks it as it plays any scenario, and the soak (soak.h)
// plays generated ones to find a sequence that breaks it. docs/testing.md
// lists each rule with the rule of the system it comes from; the names
// given to Findings::broken are the ones used there.
#ifndef GWSIM_GATEWAY_INVARIANTS_H
#define GWSIM_GATEWAY_INVARIANTS_H

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gateway/observer.h"
#include "gateway/params.h"
#include "testbed.h"
#include "uci_store.h"

namespace gwsim::gw {

class Invariants : public Observer {
public:
    // store: the host's data model; committed: the network configuration
    // as last committed (committed.h); lab: the run plays in the lab.
    Invariants(const hostlist::Store &store, const testbed::GatewayRoot &root, const ucistore::Store &committed,
               bool lab, Findings &findings)
        : store_(store), root_(root), committed_(committed), lab_(lab), findings_(findings) {}

    void runStarts() override;
    void requestDelivered(const hostlist::Request &request, const std::vector<std::string> &faults) override;
    void commandRun(const std::string &line) override;
    void paused(unsigned micros) override;
    void timerMessage(const hostlist::PolldMessage &message) override;
    void uciSet(const std::string &section) override;
    void uciDeleted(const std::string &text) override;
    void committed(int32_t result) override;
    void notificationSent(const hostlist::NotifyCall &call) override;
    void outcome(const hostlist::Reply &reply) override;

private:
    void broken(const std::string &rule, const std::string &what) { findings_.broken(rule, what); }
    // The parts of outcome(), each a group of the rules.
    void checkLeaks();
    void checkForeign();
    void checkPauses();
    uint32_t checkReports();  // the modes reported
    void checkStateWord(const hostlist::Reply &reply, uint32_t reported);
    void checkWriters(uint32_t before, uint32_t after, uint32_t reported);
    void checkRoutePriority(uint32_t after);
    bool isNotify() const;
    bool isDeletion() const;

    const hostlist::Store &store_;
    const testbed::GatewayRoot &root_;
    const ucistore::Store &committed_;
    const bool lab_;
    Findings &findings_;

    // Of the run.
    std::string foreign_;         // the network file without the probe sections, at the start
    uint32_t reportedModes_ = 0;  // every mode reported (or provided at the start)
    bool timerArmed_ = false;
    std::set<uint32_t> stopModes_;  // modes whose sections were deleted since the last commit
    // Of the request.
    bool faultArmed_ = false;  // a platform fault is armed for it
    uint32_t opFlags_ = 0;
    uint32_t notifyId_ = 0;
    bool redetect_ = false;
    std::string device_;  // a connection-up's device
    std::optional<uint32_t> wordBefore_;
    std::set<std::string> committedDevices_;
    int fds_ = 0;
    size_t faults_ = 0;
    size_t badReleases_ = 0;
    uint64_t atmStops_ = 0;
    unsigned pauses_ = 0;
    uint64_t pauseMicros_ = 0;
    std::vector<Params> reports_;
};

}  // namespace gwsim::gw

#endif

// What the simulated host tells the judges of a run, as it happens: the
// run's start, a request on its way to the plug-in, what the plug-in does
// while it handles it (the commands it runs, its pauses, its timer
// messages, its UCI sets, deletions and commits, the notifications it
// sends), and the request's outcome. The invariants (invariants.h) and the
// model's comparison (model_check.h) listen, each to the events it needs,
// and tell what they find to the run's Findings.
#ifndef GWSIM_GATEWAY_OBSERVER_H
#define GWSIM_GATEWAY_OBSERVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"
#include "polld.h"
#include "story.h"

namespace gwsim::gw {

class Observer {
public:
    virtual ~Observer() = default;
    virtual void runStarts() {}
    // Before the plug-in sees the request; faults: the platform faults
    // armed for it (faults.h).
    virtual void requestDelivered(const hostlist::Request &, const std::vector<std::string> &faults) { (void)faults; }
    // The line as the plug-in gave it.
    virtual void commandRun(const std::string &) {}
    virtual void paused(unsigned) {}
    virtual void timerMessage(const hostlist::PolldMessage &) {}
    // A set of an option or a section in that section.
    virtual void uciSet(const std::string &) {}
    // What the plug-in deleted: "network.SECTION" or "network.SECTION.OPTION".
    virtual void uciDeleted(const std::string &) {}
    // A commit, once the host has read the committed file back; or a
    // failed one.
    virtual void committed(int32_t) {}
    virtual void notificationSent(const hostlist::NotifyCall &) {}
    // After the host has handled the reply and the faults have ended.
    virtual void outcome(const hostlist::Reply &) {}
};

// Every observer, fed in the order they were added.
class Observers {
public:
    void add(Observer &observer) { list_.push_back(&observer); }
    template <typename... Args, typename... Given>
    void tell(void (Observer::*event)(Args...), const Given &...given) const {
        for (Observer *o : list_) {
            (o->*event)(given...);
        }
    }

private:
    std::vector<Observer *> list_;
};

// The first broken rule of a run: told in the story at once, kept for the
// expectations (expectations.h) and handed to the soak (Options).
class Findings {
public:
    Findings(Story &story, std::string *brokenInvariant) : story_(story), brokenInvariant_(brokenInvariant) {}
    // The request being delivered: its number in the run and its label.
    void request(size_t number, const std::string &label) {
        number_ = number;
        label_ = label;
    }
    void broken(const std::string &rule, const std::string &what);
    const std::vector<std::string> &failures() const { return failures_; }

private:
    Story &story_;
    std::string *brokenInvariant_;
    size_t number_ = 0;
    std::string label_;
    std::vector<std::string> failures_;
};

}  // namespace gwsim::gw

#endif

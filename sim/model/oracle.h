// The comparison of the plug-in's outcome with the model's (rules.h), one
// request at a time. The host feeds it: the world and the request before
// the plug-in sees it, then what the plug-in did (its commands, timer
// messages, reports and pauses, in order), then the state word and the
// network file after the request; outcome() names the first difference.
#ifndef GWSIM_MODEL_ORACLE_H
#define GWSIM_MODEL_ORACLE_H

#include <optional>
#include <string>
#include <vector>

#include "rules.h"

namespace rules {

// One difference: the rule's name (no ':' in it) and what differs.
struct Difference {
    std::string rule;
    std::string what;
};

class Oracle {
public:
    void request(const World &world, const Ask &ask);
    void command(const std::string &line);
    void timer(bool arm, unsigned timeout);
    void report(const Pairs &params);
    void pause(unsigned micros);
    // The first difference, or nothing (also when the model was unsure).
    std::optional<Difference> outcome(const std::optional<std::string> &state, const std::string &network);
    // The model predicted the last request (no fault it cannot follow).
    bool judged() const { return judged_; }

private:
    World world_;
    Forecast forecast_;
    std::vector<std::string> commands_, timer_;
    std::vector<Pairs> reports_;
    unsigned bridgePauses_ = 0;
    bool open_ = false;
    bool judged_ = false;
};

// "0x01202020 (ETH up, started, provided; route priority 1)"-like
// differences of two state words: what the second lacks or has more.
std::string wordDifference(uint32_t model, uint32_t plugin);

}  // namespace rules

#endif

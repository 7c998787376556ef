/*
 * Folds a burst of bridge removals and pauses into at most two story lines. The recording calls
 * add to one shared tally, take hands it over and empties it, and the tell methods read only the
 * Gathered they are given, so one take can serve both.
 */
#include "gateway/teardown.h"

#include <utility>

namespace gwsim::gw {

void Teardown::removalRun(int n) {
    if (gathered_.commands++ == 0) {
        gathered_.first = n;
    }
    gathered_.last = n;
}

void Teardown::paused(unsigned micros) {
    gathered_.pauses++;
    gathered_.pauseMicros += micros;
    gathered_.pausesOf[micros]++;
}

Teardown::Gathered Teardown::take() {
    Gathered g = std::move(gathered_);
    // Moving leaves the plain counters at their old values, so only this assignment makes the next
    // tally start from zero.
    gathered_ = Gathered{};
    return g;
}

void Teardown::tellRemovals(const Gathered &g) const {
    if (g.commands == 0) {
        return;
    }
    std::string text = "run: " + (kBridgeRemoval + std::to_string(g.first));
    // Only the first and last numbers are kept: twenty runs from 100 to 119 end in "... -k 119 (20
    // bridge removals)".
    if (g.commands > 1) {
        text += " ... -k " + std::to_string(g.last) + " (" + std::to_string(g.commands) + " bridge removals)";
    }
    text += g.removed.empty() ? ", no bridge to remove" : ", removed";
    for (const std::string &b : g.removed) {
        text += " " + b;
    }
    story_.say(1, "command", text, {num("commands", g.commands), strings("removed", g.removed)});
}

void Teardown::tellPauses(const Gathered &g, bool realPauses, bool lab) const {
    if (g.pauses == 0) {
        return;
    }
    std::string lengths;
    for (const auto &[micros, count] : g.pausesOf) {
        lengths += (lengths.empty() ? "" : ", ") + std::to_string(count) + " of " + secondsText(micros / 1000) + " s";
    }
    story_.say(1, "pause",
               "the plug-in paused " + std::to_string(g.pauses) + " times, " + secondsText(g.pauseMicros / 1000) +
                   " s in all: " + lengths + " (" +
                   (realPauses || lab ? "real pauses" : "simulated, no wall time spent") + ")",
               {num("pauses", g.pauses), num("micros", static_cast<long long>(g.pauseMicros)),
                flag("real", realPauses)});
}

}  // namespace gwsim::gw

/*
 * Records the first broken rule of a run under the request number and label last given to
 * request(), and ignores later ones because failures_ is then no longer empty.
 */
#include "gateway/observer.h"

namespace gwsim::gw {

void Findings::broken(const std::string &rule, const std::string &what) {
    if (!failures_.empty()) {
        return;
    }
    std::string text =
        "invariant '" + rule + "' broken by request " + std::to_string(number_) + " (" + label_ + "): " + what;
    failures_.push_back(text);
    story_.say(0, "invariant_broken", text, {str("rule", rule)});
    if (brokenInvariant_ != nullptr) {
        *brokenInvariant_ = rule + ": " + what;
    }
}

}  // namespace gwsim::gw

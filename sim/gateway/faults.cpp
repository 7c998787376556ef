/*
 * Turns a fault name from a scenario into a switch thrown in the simulated platform, and resets
 * such switches afterwards. A name found in the table is armed by one call without arguments; the
 * others need the host, the file root or the callback that the object holds. Armed names are kept
 * in a list, and disarming does nothing while that list is empty.
 */
#include "gateway/faults.h"

#include "hostlist.h"
#include "polld.h"
#include "ucihelper_stub.h"

namespace gwsim::gw {

namespace {

// The faults that are one platform stand-in's switch.
struct PlatformFault {
    const char *name;
    void (*arm)();
};

constexpr PlatformFault kPlatformFaults[] = {
    {"commit", [] { ucihelper_failCommits(1); }},
    {"calloc", [] { hostlist::failCallocAt(1); }},
    {"calloc-second", [] { hostlist::failCallocAt(2); }},
    {"set-value", [] { hostlist::failSetValue(true); }},
    {"param-add", [] { hostlist::failParamAdd(true); }},
    {"add-object", [] { hostlist::failAddObject(true); }},
    {"timer-list", [] { hostlist::failCreateTimerList(true); }},
    {"timer-entry", [] { hostlist::failAddTimerListAt(1); }},
    {"timer-entry-second", [] { hostlist::failAddTimerListAt(2); }},
    {"polld", [] { hostlist::polldRefuse(true); }},
};

}  // namespace

void Faults::arm(const std::string &name) {
    armed_.push_back(name);
    for (const PlatformFault &fault : kPlatformFaults) {
        if (name == fault.name) {
            fault.arm();
            return;
        }
    }
    if (name == "get-object") {
        host_.failGetObject(true);
    } else if (name == "status-missing") {
        // These removals, like the mode flip below, outlast disarm(), which puts back no file and
        // flips nothing.
        root_.remove(testbed::kEthOperstatePath);
        root_.remove(testbed::kDslStatusPath);
        root_.remove(testbed::kDslModePath);
    } else if (name == "dsl-mode-flips") {
        flipDslMode_();
    }
}

void Faults::disarm() {
    if (armed_.empty()) {
        return;
    }
    armed_.clear();
    hostlist::resetFaultInjection();
    hostlist::polldRefuse(false);
    host_.failGetObject(false);
    ucihelper_failCommits(0);
}

}  // namespace gwsim::gw

#include "gateway/faults.h"

#include "hostlist.h"
#include "polld.h"
#include "ucihelper_stub.h"

namespace gwsim::gw {

void Faults::arm(const std::string &name) {
    armed_.push_back(name);
    if (name == "commit") {
        ucihelper_failCommits(1);
    } else if (name == "calloc") {
        hostlist::failCallocAt(1);
    } else if (name == "calloc-second") {
        hostlist::failCallocAt(2);
    } else if (name == "set-value") {
        hostlist::failSetValue(true);
    } else if (name == "param-add") {
        hostlist::failParamAdd(true);
    } else if (name == "add-object") {
        hostlist::failAddObject(true);
    } else if (name == "timer-list") {
        hostlist::failCreateTimerList(true);
    } else if (name == "timer-entry") {
        hostlist::failAddTimerListAt(1);
    } else if (name == "timer-entry-second") {
        hostlist::failAddTimerListAt(2);
    } else if (name == "polld") {
        hostlist::polldRefuse(true);
    } else if (name == "get-object") {
        host_.failGetObject(true);
    } else if (name == "status-missing") {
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

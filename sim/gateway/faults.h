// The platform faults a scenario arms for its next request, by name
// (kFaultNames in scenario.h says what each does and how long it lasts),
// and the end of those that end with that request.
#ifndef GWSIM_GATEWAY_FAULTS_H
#define GWSIM_GATEWAY_FAULTS_H

#include <functional>
#include <string>
#include <vector>

#include "host.h"
#include "testbed.h"

namespace gwsim::gw {

class Faults {
public:
    // flipDslMode: the line changes its DSL mode (the "dsl-mode-flips" fault).
    Faults(hostlist::Host &host, const testbed::GatewayRoot &root, std::function<void()> flipDslMode)
        : host_(host), root_(root), flipDslMode_(std::move(flipDslMode)) {}

    void arm(const std::string &name);
    void disarm();
    // The faults armed for the next request, in the order they were armed.
    const std::vector<std::string> &armed() const { return armed_; }

private:
    hostlist::Host &host_;
    const testbed::GatewayRoot &root_;
    std::function<void()> flipDslMode_;
    std::vector<std::string> armed_;
};

}  // namespace gwsim::gw

#endif

// The gateway's uplinks as the plug-in reads them: eth1's operational
// state, the DSL line's status and mode, in the root's status files (or,
// in the lab, eth1 in the kernel's own).
#ifndef GWSIM_GATEWAY_LINE_H
#define GWSIM_GATEWAY_LINE_H

#include "network.h"
#include "testbed.h"

namespace gwsim::gw {

class Line {
public:
    explicit Line(const testbed::GatewayRoot &root) : root_(root) {}

    const Links &links() const { return links_; }
    // The line changes: the status files are written again.
    void set(const Links &links);
    // The DSL line changes its mode under the plug-in.
    void flipDslMode();
    // The lab's kernel says eth1 is up or not; the plug-in reads the
    // kernel's own file.
    void eth1InKernel(bool up) { links_.eth1Up = up; }

private:
    const testbed::GatewayRoot &root_;
    Links links_;
};

}  // namespace gwsim::gw

#endif

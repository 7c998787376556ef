// The ADSL line: two ATM interfaces, the gateway's (0) and the ISP's, and
// the RFC 2684 bridges on them. ATM sockets exist only in the initial
// network namespace: atmtcp and every br2684ctl run there, and the bridges'
// nasN devices are moved into the run's namespaces. The line is the one
// that scripts/lab-vm.sh builds (named in AUTOWAN_LAB_ATM_LINE) or else two
// virtual interfaces joined by atmtcp (docs/lab.md says why that carries no
// frame on recent Debian kernels).
#ifndef GWSIM_LAB_ATM_LINE_H
#define GWSIM_LAB_ATM_LINE_H

#include <string>
#include <vector>

#include "lab/process.h"
#include "story.h"

namespace gwsim::lab {

class AtmLine {
public:
    AtmLine(Story &story, std::string dir, Servers &servers) : story_(story), dir_(std::move(dir)), servers_(servers) {}

    // Builds (or takes) the line, and points sim/bin/br2684ctl at the
    // gateway's namespace gatewayNs.
    bool start(const std::string &gatewayNs, std::string *error);
    bool built() const { return built_; }
    int gatewayItf() const { return gwItf_; }
    int ispItf() const { return ispItf_; }
    // A bridge nasN on itf.vpi.vci, moved into ns, with a MAC address (a
    // bridge has none until one is set, and cannot go up before) and up.
    bool makeBridge(int n, int itf, int vpi, int vci, bool vcmux, const std::string &ns, std::string *error);
    // Ends the plug-in's bridges that it did not remove itself (each in gone).
    void tearDown(std::vector<std::string> *gone);

private:
    bool startAtmtcp(std::string *error);

    Story &story_;
    std::string dir_;
    Servers &servers_;
    bool built_ = false;
    int gwItf_ = -1, ispItf_ = -1;
};

}  // namespace gwsim::lab

#endif

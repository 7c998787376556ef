// The plug-in's configuration as the host sees it: the UCI sets and
// deletions staged since the last commit, every section the plug-in ever
// wrote, and the network file as last committed. A commit tells the
// sections it wrote and those it deleted.
#ifndef GWSIM_GATEWAY_CONFIGURATION_H
#define GWSIM_GATEWAY_CONFIGURATION_H

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "story.h"
#include "testbed.h"
#include "uci_store.h"

namespace gwsim::gw {

class Configuration {
public:
    Configuration(Story &story, const testbed::GatewayRoot &root) : story_(story), root_(root) {}

    // The network file at the start.
    ucistore::ReadResult start(const std::string &network) { return committed_.read(network); }
    // A set ("network.SECTION.OPTION=VALUE") staged; its section, when the
    // text names one.
    std::optional<std::string> set(const std::string &text);
    void deleted() { stagedDeletes_++; }
    // A commit that succeeded, told; false when the file cannot be read
    // back (and nothing else is done).
    bool commit();

    const ucistore::Store &committed() const { return committed_; }
    bool written(const std::string &section) const { return written_.count(section) != 0; }

private:
    Story &story_;
    const testbed::GatewayRoot &root_;
    ucistore::Store committed_;
    std::vector<std::string> staged_;  // UCI sets since the last commit
    size_t stagedDeletes_ = 0;
    std::set<std::string> written_;  // every section the plug-in wrote
};

}  // namespace gwsim::gw

#endif

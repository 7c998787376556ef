// The RFC 2684 bridges (nasN) that the stand-in br2684ctl creates and
// removes on the plug-in's commands, and that the plug-in brings up.
#ifndef GWSIM_GATEWAY_BRIDGES_H
#define GWSIM_GATEWAY_BRIDGES_H

#include <map>
#include <string>
#include <vector>

#include "gateway/commands.h"
#include "network.h"
#include "story.h"

namespace gwsim::gw {

class Bridges {
public:
    explicit Bridges(Story &story) : story_(story) {}

    // What the stand-in reported, in words: a removal (removed: the bridge
    // it took, "" when none existed) or a creation, told. False when the
    // line is neither.
    bool standIn(const std::vector<std::string> &words, std::string *removed);
    // The plug-in brought an interface up or down: false when its name is
    // a bridge's and no such bridge exists.
    bool setUp(const std::string &ifname, bool up);
    // By number.
    const std::map<int, Bridge> &all() const { return bridges_; }

private:
    Story &story_;
    std::map<int, Bridge> bridges_;
};

}  // namespace gwsim::gw

#endif

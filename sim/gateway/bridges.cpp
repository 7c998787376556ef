#include "gateway/bridges.h"

#include <cstdlib>

namespace gwsim::gw {

bool Bridges::standIn(const std::vector<std::string> &w, std::string *removed) {
    removed->clear();
    const std::string kill = wordAfter(w, "-k");
    if (!kill.empty()) {
        const int n = std::atoi(kill.c_str());
        if (bridges_.erase(n) != 0) {
            *removed = kBridgeStem + std::to_string(n);
        }
        return true;
    }
    const std::string number = wordAfter(w, "-c");
    const std::string encap = wordAfter(w, "-e");
    const std::string circuit = wordAfter(w, "-a");
    const size_t dot = circuit.find('.');
    if (number.empty() || (encap != "0" && encap != "1") || dot == std::string::npos) {
        return false;
    }
    Bridge b;
    b.vpi = std::atoi(circuit.substr(0, dot).c_str());
    b.vci = std::atoi(circuit.substr(dot + 1).c_str());
    b.vcmux = encap == "1";
    const int n = std::atoi(number.c_str());
    bridges_[n] = b;
    story_.say(2, "bridge",
               AW_BRIDGE_TOOL ": ATM bridge " AW_BRIDGE_STEM + number + " created on " + circuit + " (" +
                   (b.vcmux ? "VC-MUX" : "LLC") + ")",
               {num("number", n), num("vpi", b.vpi), num("vci", b.vci), flag("vcmux", b.vcmux)});
    return true;
}

bool Bridges::setUp(const std::string &ifname, bool up) {
    if (ifname.rfind(kBridgeStem, 0) != 0) {
        return true;
    }
    const auto it = bridges_.find(std::atoi(ifname.c_str() + kBridgeStemLength));
    if (it == bridges_.end()) {
        return false;
    }
    it->second.up = up;
    return true;
}

}  // namespace gwsim::gw

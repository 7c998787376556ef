#include "gateway/connections.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace gwsim::gw {

void Connections::refresh() {
    for (Connection &c : connections_) {
        evaluate(c, false);
    }
}

void Connections::evaluate(Connection &c, bool announce) {
    const Verdict v = judge(c.path, links_, answers_);
    if (v.answer != nullptr) {
        if (c.state == Up::down) {
            c.state = Up::pending;
            c.at = clock_.now() + static_cast<uint64_t>(v.answer->delay * 1000 + 0.5);
            story_.say(2, "connection",
                       "network: WAN connection " + c.name + " (" + describePath(c.path) +
                           "): the line answers, up at " + secondsText(c.at));
        }
        return;
    }
    if (c.state != Up::down || announce) {
        story_.say(2, "connection",
                   "network: WAN connection " + c.name + (c.state == Up::up ? " goes down: " : " stays down: ") +
                       v.why);
    }
    c.state = Up::down;
}

std::string Connections::deviceOf(const Connection &c) {
    std::string device = c.path.phys;
    if (c.path.vlan) {
        device += "." + std::to_string(*c.path.vlan);
    }
    return c.path.proto == "pppoe" ? "pppoe-" + c.name : device;
}

void Connections::create(const Params &params) {
    story_.say(1, "report", "report (notification 87): " + paramText(masked(params)),
               {pairs("params", masked(params))});
    Connection c;
    c.name = "awn" + std::to_string(next_++);
    c.params = params;
    const std::string modeText = valueOf(params, "mode");
    const Mode mode = modeOfName(modeText);
    c.path.proto = valueOf(params, "proto") == "PPPoE" ? "pppoe" : "dhcp";
    c.path.username = valueOf(params, "username");
    c.path.password = valueOf(params, "password");
    const std::string vlan = valueOf(params, "vlanid");
    if (!vlan.empty()) {
        c.path.vlan = std::atoi(vlan.c_str());
    }
    if (mode == Mode::eth) {
        c.path.phys = "eth1";
    } else if (mode == Mode::ptm) {
        c.path.phys = kPtmDevice;
    } else if (mode == Mode::atm) {
        // The host's own bridge for the lasting connection.
        c.path.phys = kBridgeStem + std::string("0");
        Bridge b;
        b.vpi = std::atoi(valueOf(params, "vpi").c_str());
        b.vci = std::atoi(valueOf(params, "vci").c_str());
        // As the plug-in reads an encapsulation: "vc" and "mux" in any case.
        std::string encap = valueOf(params, "encap");
        std::transform(encap.begin(), encap.end(), encap.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        b.vcmux = encap.find("vc") != std::string::npos && encap.find("mux") != std::string::npos;
        b.up = true;
        c.path.bridge = b;
    } else {
        c.path.phys = "(mode " + modeText + ")";
    }
    // The host keeps one auto-detected connection per mode: a new report
    // for a mode (after a re-detection) replaces the connection it holds.
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (valueOf(it->params, "mode") == modeText) {
            story_.say(1, "connection",
                       "host: the new report replaces WAN connection " + it->name + " (" + modeText + ")");
            if (lab_) {
                lab_->stopConnection(it->name);
            }
            connections_.erase(it);
            break;
        }
    }
    const bool route = valueOf(params, "defaultroute") == "1";
    std::string text = "host: created WAN connection " + c.name + ": " + modeText + " " + valueOf(params, "proto") +
                       (vlan.empty() ? " untagged" : " VLAN " + vlan);
    if (mode == Mode::atm) {
        text += " on " + valueOf(params, "vpi") + "/" + valueOf(params, "vci") + " " + valueOf(params, "encap");
    }
    if (!c.path.username.empty()) {
        text += ", user " + c.path.username + ", password " + kMasked;
    }
    text += route ? ", default route" : ", no default route";
    story_.say(1, "connection", text, {str("name", c.name), pairs("params", masked(params))});
    if (route) {
        for (Connection &other : connections_) {
            for (auto &[name, value] : other.params) {
                if (name == "defaultroute" && value == "1") {
                    value = "0";
                    story_.say(1, "route_moves", "host: the default route moves from " + other.name + " to " + c.name,
                               {str("from", other.name), str("to", c.name)});
                }
            }
        }
    }
    connections_.push_back(c);
    if (lab_) {
        lab_->startConnection(c.name, c.path);
        return;
    }
    evaluate(connections_.back(), true);
}

}  // namespace gwsim::gw

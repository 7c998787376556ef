/*
 * Keeps the state of the uplinks and writes it to the root's status files as one line each, so
 * that the files follow every set.
 */
#include "gateway/line.h"

#include <string>

namespace gwsim::gw {

void Line::set(const Links &links) {
    links_ = links;
    (void)root_.write(testbed::kEthOperstatePath, links_.eth1Up ? "up\n" : "down\n");
    (void)root_.write(testbed::kDslStatusPath, links_.dslUp ? "Up\n" : "Down\n");
    (void)root_.write(testbed::kDslModePath, std::string(modeName(links_.dslMode)) + "\n");
}

void Line::flipDslMode() {
    // Works on a copy; whether each link is up is handed on unchanged.
    Links flipped = links_;
    flipped.dslMode = links_.dslMode == Mode::atm ? Mode::ptm : Mode::atm;
    set(flipped);
}

}  // namespace gwsim::gw

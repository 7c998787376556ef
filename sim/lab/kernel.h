// What the kernel under the lab has, found once when the lab is built, and
// whether the story has said that VLANs stay down; which names and MAC
// addresses the lab gives to the kernel.
#ifndef GWSIM_LAB_KERNEL_H
#define GWSIM_LAB_KERNEL_H

#include <string>

namespace gwsim {

// A name that the lab gives to the kernel: 1 to 15 characters of
// [A-Za-z0-9_.-], not beginning with '-'.
bool isKernelName(const std::string &name);
// "02:ab:..": six pairs of hexadecimal digits.
bool isMacAddress(const std::string &text);

}  // namespace gwsim

namespace gwsim::lab {

struct Kernel {
    bool vlan = false;  // 802.1Q: a VLAN device can be made
    bool ppp = false;   // /dev/ppp, with pppd to run on it
    bool vlanSaid = false;
};

}  // namespace gwsim::lab

#endif

// What the kernel under the lab has, found once when the lab is built, and
// whether the story has said that VLANs stay down.
#ifndef GWSIM_LAB_KERNEL_H
#define GWSIM_LAB_KERNEL_H

namespace gwsim::lab {

struct Kernel {
    bool vlan = false;  // 802.1Q: a VLAN device can be made
    bool ppp = false;   // /dev/ppp, with pppd to run on it
    bool vlanSaid = false;
};

}  // namespace gwsim::lab

#endif

// In the lab: the plug-in's reads of the kernel's own status files and
// bridge directories, told with what the kernel shows there (and, for
// eth1's state, noted in the lab's link log).
#ifndef GWSIM_GATEWAY_KERNEL_READS_H
#define GWSIM_GATEWAY_KERNEL_READS_H

#include "lab.h"
#include "story.h"

namespace gwsim::gw {

// The seam's open hook (testbed::Hooks::open): the plug-in opened path as
// opened; ok: it could. lab may be null.
void tellKernelRead(Story &story, Lab *lab, const char *path, const char *opened, int ok);

}  // namespace gwsim::gw

#endif

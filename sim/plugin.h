// Loading the service library as the host daemon does: dlopen, then the
// identity record _sl_id and the lists it points to, checked before the
// first request.
#ifndef GWSIM_PLUGIN_H
#define GWSIM_PLUGIN_H

#include <cstdint>
#include <string>
#include <vector>

#include "autowan/autowan.h"

namespace gwsim {

struct Plugin {
    void *handle = nullptr;
    const SlId *id = nullptr;
    void (*handler)(SlCallTable *, SlMsg *) = nullptr;
    std::vector<std::string> supported;
    std::vector<std::string> depends;
    std::vector<uint32_t> notify;
};

// Loads and checks the library at path. False, the handle closed and a
// message naming the fault, when it does not load or is not the AutoWan
// service library.
bool loadPlugin(const std::string &path, Plugin *out, std::string *error);

// Closes the handle (a no-op for a plugin that did not load).
void unloadPlugin(Plugin *plugin);

}  // namespace gwsim

#endif

// The plug-in that a fuzz target plays through the simulated gateway:
// loaded once, as the host daemon loads it (AUTOWAN_SOAK_PLUGIN); a target
// that cannot load it stops at once.
#ifndef AUTOWAN_FUZZ_SOAK_PLUGIN_H
#define AUTOWAN_FUZZ_SOAK_PLUGIN_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "soak.h"

inline const gwsim::Plugin &soakPlugin(const char *target) {
    static gwsim::Plugin loaded;
    static const bool ok = [target] {
        std::string error;
        if (!gwsim::loadPlugin(AUTOWAN_SOAK_PLUGIN, &loaded, &error)) {
            std::fprintf(stderr, "%s: %s\n", target, error.c_str());
            std::abort();
        }
        return true;
    }();
    (void)ok;
    return loaded;
}

#endif

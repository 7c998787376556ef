// The soak (sim/soak.h) driven by the fuzzer: the input's bytes are the
// generator's choices, so that coverage of the plug-in steers the
// sequences. The sequence is played through the plug-in, loaded as the
// host loads it; a broken invariant prints the shrunk sequence as a
// scenario file and traps.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_target.h"
#include "soak.h"
#include "soak_plugin.h"

namespace {

const gwsim::Plugin &plugin() { return soakPlugin("soak_fuzz"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    gwsim::Options options;
    options.pluginPath = AUTOWAN_SOAK_PLUGIN;
    gwsim::Choices choices(data, size);
    const gwsim::Scenario scenario = gwsim::generateSequence(choices);
    // AUTOWAN_SOAK_PRINT=1: the input as a scenario file, to play with gwsim.
    if (const char *print = std::getenv("AUTOWAN_SOAK_PRINT"); print != nullptr && print[0] == '1') {
        std::fputs(gwsim::scenarioYaml(scenario, "soak_fuzz input").c_str(), stdout);
    }
    const gwsim::Outcome outcome = gwsim::playQuietly(options, plugin(), scenario);
    if (!outcome.passed) {
        const gwsim::Scenario small = gwsim::shrink(options, plugin(), scenario, outcome.broken);
        std::fprintf(stderr, "soak_fuzz: %s\n%s", outcome.broken.c_str(),
                     gwsim::scenarioYaml(small, "Found by soak_fuzz; expected to hold, and broken:\n  " + outcome.broken)
                         .c_str());
        __builtin_trap();
    }
    return 0;
}

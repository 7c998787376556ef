// The simulator's scenario reader on any text: it returns, true with a
// scenario or false with a message, and never crashes, hangs or leaks.
#include <cstdint>
#include <string>

#include "fuzz_target.h"
#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    gwsim::Scenario scenario;
    gwsim::ReadError error;
    if (!gwsim::readScenario(text, "fuzz.yaml", &scenario, &error) && error.message.empty()) {
        __builtin_trap();
    }
    return 0;
}

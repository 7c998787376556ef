// The one entry point of a fuzz target, called by libFuzzer or by the
// replay driver with each input: data holds size bytes (no terminator) and
// is valid for the call only. A target traps on a broken invariant and
// returns 0 otherwise.
#ifndef AUTOWAN_FUZZ_FUZZ_TARGET_H
#define AUTOWAN_FUZZ_FUZZ_TARGET_H

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#endif

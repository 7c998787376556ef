// The soak: sequences of the host's requests and notifications, with
// platform faults between them, generated from a seed or from the bytes of
// a fuzz input and played through the real plug-in by the simulated
// gateway, which checks after every request what must always hold
// (gateway/invariants.h; the rules are listed in docs/testing.md). A
// sequence that breaks a rule is shrunk to a short one that still breaks
// it and written as a scenario file that gwsim replays.
#ifndef GWSIM_SOAK_H
#define GWSIM_SOAK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "gateway.h"
#include "plugin.h"
#include "scenario.h"

namespace gwsim {

// Where the generator's choices come from: a seeded generator, or the bytes
// of a fuzz input (0 once they are used up).
class Choices {
public:
    explicit Choices(uint64_t seed) : state_(seed) {}
    Choices(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    // A number below n (n >= 1).
    uint32_t below(uint32_t n);
    bool chance(uint32_t percent) { return below(100) < percent; }
    bool exhausted() const { return data_ != nullptr && at_ >= size_; }

private:
    uint64_t state_ = 0;
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t at_ = 0;
};

// One generated sequence: the gateway, its entries and line, and the
// events; no expectations (the invariants are checked after every request).
Scenario generateSequence(Choices &choices);

struct Outcome {
    bool passed = true;
    std::string broken;  // "RULE: what", the first invariant broken
    size_t requests = 0;
    size_t modelled = 0;  // requests the model's comparison judged
    int rc = 0;  // playScenario's exit code
};

// Plays a scenario without a story, the commands acted on in the process.
Outcome playQuietly(const Options &options, const Plugin &plugin, const Scenario &scenario);

// Drops events, line answers and entries while the same rule still breaks.
Scenario shrink(const Options &options, const Plugin &plugin, Scenario scenario, const std::string &rule);

// The scenario as a file that readScenario reads back into the same
// events; note goes into its head comment.
std::string scenarioYaml(const Scenario &scenario, const std::string &note);

// Makes the file path with text in it: never through a symbolic link and
// never over a file that is there (O_EXCL | O_NOFOLLOW). False and why
// (the path in it) when it cannot; a file cut short is removed.
bool writeNewFile(const std::string &path, const std::string &text, std::string *error);

// Plays count sequences from seed (sequence i from seed + i), a line every
// thousand and the figures at the end on out; on a broken rule the shrunk
// scenario goes to outDir/soak-SEED.yaml, a new file (writeNewFile; when
// it cannot be made, out says why instead of the path). The exit code of gwsim: 0 none
// broken, 1 one found.
int runSoak(const Options &options, const Plugin &plugin, uint64_t count, uint64_t seed, const std::string &outDir,
            std::FILE *out);

}  // namespace gwsim

#endif

// The rules of the AutoWan service, written down a second time, from the
// rules and the decisions taken on them (docs/testing.md, "The model"), as
// the soak's oracle: given what the plug-in reads before a request (the
// host's store, the committed network file, the link files) and the
// request, it says what the request must leave behind: the state word, the
// probe sections of the network file, the WAN connection report
// (notification 87), the commands in their order, the timer messages and
// the pauses after bridge removals.
//
// It has its own vocabulary and shares no code with the plug-in (nothing of
// src/ is linked into it); the network file is held in the UCI store of the
// platform stand-ins, the same library that commits the plug-in's changes.
// Where it cannot say what happens (a platform fault inside the host's list
// library), it says so in Forecast::unsure and predicts nothing.
#ifndef GWSIM_MODEL_RULES_H
#define GWSIM_MODEL_RULES_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uci_store.h"

namespace rules {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The mode bits and the parts of the state word.
inline constexpr uint32_t kAtm = 1, kPtm = 8, kEth = 32, kLte = 64, k3g = 128, kAll = 255;
// Every mode's bit and name, in the order of their bits.
struct ModeName {
    uint32_t bit;
    const char *name;
};
inline constexpr ModeName kModeNames[] = {{kAtm, "ATM"}, {kPtm, "PTM"}, {kEth, "ETH"}, {kLte, "LTE"}, {k3g, "3G"}};
inline constexpr uint32_t kDslGroup = 15;
inline uint32_t linkOf(uint32_t w) { return w & 0xffu; }
inline uint32_t startedOf(uint32_t w) { return (w >> 8) & 0xffu; }
inline uint32_t providedOf(uint32_t w) { return (w >> 16) & 0xffu; }
inline uint32_t routeOf(uint32_t w) { return w >> 24; }

// One value of a request's object list.
struct Value {
    uint32_t object = 0;  // 1 the AutoWan object, 6 a Diagnostics entry
    uint32_t instance = 0;
    uint32_t param = 0;  // the parameter id of the data model
    std::string text;
};

// The request as the host sends it.
struct Ask {
    uint32_t flags = 0;
    uint32_t notifyId = 0;
    Pairs params;               // a notification's parameters, in order
    std::vector<Value> values;  // the request's object list
};

// What the plug-in reads.
struct World {
    // The AutoWan object: Enable, DiagnosticsNumberOfEntries, AutoWANState;
    // nothing for an absent parameter.
    std::optional<std::string> enable, entryCount, state;
    // Diagnostics instance i + 1: parameter name to text, absent ones left out.
    std::vector<std::map<std::string, std::string>> entries;
    std::string network;  // the committed network file
    // The first line of each status file; nothing for a file that is absent.
    std::optional<std::string> ethOperstate, dslStatus, dslMode;
    std::vector<int> bridges;  // the ATM bridges (nasN) that exist
    // The platform faults armed for the request (the soak's names).
    std::vector<std::string> faults;
};

struct Forecast {
    std::string unsure;            // non-empty: nothing is predicted, and why
    std::optional<uint32_t> word;  // the state word written; nothing: left as it was
    std::vector<std::string> commands;
    std::vector<std::string> timer;  // "cancel" or "arm", in order
    std::optional<Pairs> report;     // notification 87
    ucistore::Store network;         // the committed file after the request
    unsigned bridgePauses = 0;       // 125 ms pauses, one after each removal of a bridge that existed
};

Forecast forecast(const World &world, const Ask &ask);

// A probe section name: a family (awd, awp, amvd, amvp, av), "_", digits,
// "_", digits.
bool isProbeSectionName(const std::string &name);

// The decimal reading of every numeric text: strtol's, -1 for a failure
// and for the two values a 32-bit conversion saturates to.
int32_t decimal(const std::string &text);

}  // namespace rules

#endif

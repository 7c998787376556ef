// One notification from outside: the input builds its id, its parameter
// list (names, values, their order, count and lengths, at and past the
// 63-character cut of the plug-in's texts), the state word and the
// committed network file it meets, and plays it through the plug-in
// (loaded with dlopen, as the host loads it) on the simulated gateway,
// which checks every invariant of the soak (docs/testing.md) after each
// request. A broken one prints the shrunk scenario and traps.
//
// The input, byte by byte (0 once it ends):
//   id      % 7: 12, 97, 88, 71, 73, 87, or any id: the next 4 bytes
//   word    4 bytes, little end first: AutoWANState as the host stores it,
//           made a word that the plug-in could have written (the soak's
//           invariants hold for it): bits of the three uplinks only, the
//           started byte within the link byte, a route priority only with a
//           mode provided
//   gateway bit 0 eth1 up, 1 DSL up, 2 DSL in ATM (else PTM), 3 an init
//           request first (its probes committed), 4 a probe of an earlier
//           boot committed, 5-6 the word: 0-1 as given, 2 absent, 3 "abc",
//           7 a platform fault for the notification
//   entries bit 0-2 the ETH, PTM and ATM entries on; 3-7 the fault
//           (kFaultNames)
//   nodes   until the input ends, at most kMaxNodes: 3 bytes each (name,
//           value, length), then the raw texts that they ask for, each
//           ended by 0x00: a name of kNames, a value of kValues, and the
//           value filled to one of kLengths characters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_target.h"
#include "soak.h"
#include "soak_plugin.h"

namespace {

const gwsim::Plugin &plugin() { return soakPlugin("notify_fuzz"); }

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t word() {
        uint32_t w = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            w |= static_cast<uint32_t>(byte()) << shift;
        }
        return w;
    }
    // The bytes up to the next 0x00 (taken with it), at most kMaxRaw.
    std::string raw() {
        std::string text;
        while (at_ < size_ && data_[at_] != 0 && text.size() < kMaxRaw) {
            text += static_cast<char>(data_[at_++]);
        }
        if (at_ < size_ && data_[at_] == 0) {
            ++at_;
        }
        return text;
    }

private:
    static constexpr size_t kMaxRaw = 1100;
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr uint32_t kIds[] = {12, 97, 88, 71, 73, 87};
constexpr size_t kMaxNodes = 48;

// Names as the reactions match them (by their start, any case), and
// names of no reaction; nullptr: a raw text of the input.
constexpr const char *kNames[] = {"device", "iface", "enable", "mode",  "connname", "Device0",
                                  "IFACE",  "Mode1", "ENABLE", "dev",   "ifac",     nullptr};
// Links, deletions, the probes that the entries below commit and their
// connections, lasting connections and foreign names; nullptr: raw.
constexpr const char *kValues[] = {
    "eth1",     "ptm0",         "PTM0",         "atm0",       "nas_ATM",    "eth1.100",  "ETH1",
    "eth0",     "false",        "0",            "1",          "ETH",        "PTM",       "ATM",
    "DSL",      "atm/ptm",      "awd_32_0",     "awd_100_32_0", "awp_32_1", "awp_x_32_1", "awd_8_0",
    "awd_x_8_0", "awp_1_0",     "awp_x_1_0",    "awd_x_32_0", "AWN_1",      "awd_awn_8_0", "wan0",
    "",         "awd_x_16_0",   "awd__8__0_",   "awd_x_8_0_9_9", nullptr,
};
// 0: the text as it is; else filled (or cut) to that length.
constexpr size_t kLengths[] = {0, 0, 0, 62, 63, 64, 80, 255, 1031, 1100};

std::string sized(std::string text, size_t length) {
    if (length == 0) {
        return text;
    }
    const std::string fill = text.empty() ? std::string("z") : text;
    while (text.size() < length) {
        text += fill;
    }
    text.resize(length);
    return text;
}

// The word's bytes, from the lowest: link, started, provided, route
// priority; the uplinks are the bits 1 (ATM), 8 (PTM) and 32 (ETH).
uint32_t coherentWord(uint32_t w) {
    constexpr uint32_t kUplinks = 0x29;
    const uint32_t link = w & kUplinks;
    const uint32_t started = (w >> 8) & link;
    const uint32_t provided = (w >> 16) & kUplinks;
    const uint32_t route = provided != 0 ? w >> 24 : 0;
    return link | started << 8 | provided << 16 | route << 24;
}

gwsim::Scenario build(Input &in) {
    gwsim::Scenario s;
    s.file = "(notify_fuzz)";
    s.name = "notify_fuzz";
    s.network = gwsim::kDefaultNetwork;

    const uint8_t pick = in.byte() % 7;
    const uint32_t id = pick < std::size(kIds) ? kIds[pick] : in.word();
    const uint32_t word = coherentWord(in.word());
    const uint8_t gateway = in.byte();
    const uint8_t entries = in.byte();

    s.eth1Up = (gateway & 1) != 0;
    s.dslUp = (gateway & 2) != 0;
    s.dslMode = (gateway & 4) != 0 ? gwsim::Mode::atm : gwsim::Mode::ptm;
    switch ((gateway >> 5) & 3) {
    case 2:
        break;
    case 3:
        s.autowan.push_back({"AutoWANState", "abc"});
        break;
    default:
        s.autowan.push_back({"AutoWANState", std::to_string(static_cast<int32_t>(word))});
        break;
    }
    if ((gateway & 16) != 0) {
        s.network += "\nconfig device 'amvd_32_0'\n\toption type 'macvlan'\n\toption name 'awd_x_32_0'\n"
                     "\toption ifname 'eth1'\n\nconfig interface 'awd_32_0'\n\toption proto 'dhcp'\n"
                     "\toption ifname 'awd_x_32_0'\n";
    }
    static const struct {
        const char *mode, *name, *priority, *probes;
    } kEntries[] = {
        {"ETH", "eth1", "3", "dhcp:100,pppoe"},
        {"PTM", "ptm0", "1", "dhcp"},
        {"ATM", "nas0", "4", "pppoe:0/35/vcmux"},
    };
    for (size_t e = 0; e < std::size(kEntries); ++e) {
        const auto &entry = kEntries[e];
        s.diagnostics.push_back({{"Enable", (entries >> e) & 1 ? "true" : "false"},
                                 {"Name", entry.name},
                                 {"Mode", entry.mode},
                                 {"Priority", entry.priority},
                                 {"Username", std::string("user-") + entry.mode},
                                 {"Password", std::string("pass-") + entry.mode},
                                 {"ProbeList", entry.probes}});
        s.diagnosticsLines.push_back(0);
    }

    if ((gateway & 8) != 0) {
        s.events.push_back(gwsim::Event{});  // init
    }
    if ((gateway & 128) != 0) {
        gwsim::Event fault;
        fault.kind = gwsim::Event::Kind::fault;
        fault.value = gwsim::kFaultNames[(entries >> 3) % std::size(gwsim::kFaultNames)];
        s.events.push_back(fault);
    }

    gwsim::Event notify;
    notify.kind = gwsim::Event::Kind::notify;
    notify.notifyId = id;
    std::vector<std::pair<uint8_t, uint8_t>> picks;
    std::vector<size_t> lengths;
    while (!in.done() && picks.size() < kMaxNodes) {
        const uint8_t name = in.byte();
        const uint8_t value = in.byte();
        lengths.push_back(kLengths[in.byte() % std::size(kLengths)]);
        picks.emplace_back(name, value);
    }
    for (size_t n = 0; n < picks.size(); ++n) {
        const char *name = kNames[picks[n].first % std::size(kNames)];
        const char *value = kValues[picks[n].second % std::size(kValues)];
        std::string nameText = name != nullptr ? name : in.raw();
        std::string valueText = value != nullptr ? value : in.raw();
        notify.params.emplace_back(std::move(nameText), sized(std::move(valueText), lengths[n]));
    }
    s.events.push_back(std::move(notify));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    gwsim::Options options;
    options.pluginPath = AUTOWAN_SOAK_PLUGIN;
    Input in(data, size);
    const gwsim::Scenario scenario = build(in);
    // AUTOWAN_SOAK_PRINT=1: the input as a scenario file, to play with gwsim.
    if (const char *print = std::getenv("AUTOWAN_SOAK_PRINT"); print != nullptr && print[0] == '1') {
        std::fputs(gwsim::scenarioYaml(scenario, "notify_fuzz input").c_str(), stdout);
    }
    const gwsim::Outcome outcome = gwsim::playQuietly(options, plugin(), scenario);
    if (!outcome.passed) {
        const gwsim::Scenario small = gwsim::shrink(options, plugin(), scenario, outcome.broken);
        std::fprintf(
            stderr, "notify_fuzz: %s\n%s", outcome.broken.c_str(),
            gwsim::scenarioYaml(small, "Found by notify_fuzz; expected to hold, and broken:\n  " + outcome.broken)
                .c_str());
        __builtin_trap();
    }
    return 0;
}

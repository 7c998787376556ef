// The uplink modes as the simulator knows them: one enum whose values are
// the mode bits of the data model (and the mode numbers of a probe's
// names), and one table of their names as scenarios, reports, status files
// and stories spell them. A name is read into a Mode once, where it enters
// (the scenario reader, a report's "mode"); everything behind compares
// Modes.
#ifndef GWSIM_MODE_H
#define GWSIM_MODE_H

#include <cstdint>
#include <string_view>

namespace gwsim {

enum class Mode : uint32_t { none = 0, atm = 1, ptm = 8, eth = 32, lte = 64, g3 = 128 };

struct ModeName {
    Mode mode;
    const char *name;
};
// Every mode with a name, in the order of their bits.
inline constexpr ModeName kModeNames[] = {
    {Mode::atm, "ATM"}, {Mode::ptm, "PTM"}, {Mode::eth, "ETH"}, {Mode::lte, "LTE"}, {Mode::g3, "3G"},
};

// The modes whose connections the host creates and a user may delete.
inline constexpr Mode kWanModes[] = {Mode::atm, Mode::ptm, Mode::eth};

constexpr uint32_t modeBit(Mode mode) { return static_cast<uint32_t>(mode); }

// "ATM", ...; "" for Mode::none and for a value that names no mode.
constexpr const char *modeName(Mode mode) {
    for (const ModeName &m : kModeNames) {
        if (m.mode == mode) {
            return m.name;
        }
    }
    return "";
}

// The mode that the text names exactly (case counts); Mode::none for any
// other text.
constexpr Mode modeOfName(std::string_view text) {
    for (const ModeName &m : kModeNames) {
        if (text == m.name) {
            return m.mode;
        }
    }
    return Mode::none;
}

}  // namespace gwsim

#endif

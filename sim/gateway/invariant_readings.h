// The readings the invariants judge by (invariants.h): the state word's
// bytes, the plug-in's section names, the network file without them, the
// commands the plug-in may run, the Priority rule.
#ifndef GWSIM_GATEWAY_INVARIANT_READINGS_H
#define GWSIM_GATEWAY_INVARIANT_READINGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"
#include "mode.h"

namespace gwsim::gw {

inline constexpr uint32_t kKnownModes = modeBit(Mode::atm) | modeBit(Mode::ptm) | modeBit(Mode::eth);

inline uint8_t linkByte(uint32_t w) { return static_cast<uint8_t>(w); }
inline uint8_t startedByte(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
inline uint8_t providedByte(uint32_t w) { return static_cast<uint8_t>(w >> 16); }
inline uint8_t routeByte(uint32_t w) { return static_cast<uint8_t>(w >> 24); }

// The mode number of a probe section ("awd_32_5" -> 32).
uint32_t sectionMode(const std::string &section);
// The network file without the sections that the plug-in writes: every
// block from a section's "config" line to the next one whose name is a
// probe name, its lines read as the UCI reader reads them (words parted by
// any blanks, so an indented "config" starts a section too; quotes;
// lines joined by a backslash); the line ends at the end of the file do
// not count.
std::string foreignText(const std::string &text);
// The descriptors open in this process, or -1.
int openDescriptors();
// The commands the plug-in may run, and nothing else: the network reload,
// a bridge removal, a bridge creation with checked numbers.
bool fixedCommand(const std::string &line);
// The priority of the entry that serves a mode by the Priority rule; 0
// when none serves it or its Priority is absent.
long servingPriority(const hostlist::Store &store, uint32_t mode);

}  // namespace gwsim::gw

#endif

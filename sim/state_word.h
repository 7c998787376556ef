// The AutoWan state word, as a person reads it: four bytes, the link,
// started and provided bytes as sets of uplink modes and the route priority.
#ifndef GWSIM_STATE_WORD_H
#define GWSIM_STATE_WORD_H

#include <cstdint>
#include <string>
#include <string_view>

namespace gwsim {

// A word as the data model stores it (signed decimal, "%d"), as unsigned
// decimal, or as 0x hexadecimal. False for anything else, or a value that
// does not fit 32 bits.
bool parseStateWord(std::string_view text, uint32_t *out);

// The modes of one mode byte, "ATM+ETH", or "-" for none; bits that name no
// mode appear as "bit N".
std::string modeSet(uint8_t byte);

// One line: "8224 = link ETH, started ETH, provided -, route priority 0".
std::string describeStateWord(uint32_t word);

// Several lines, one per byte, for the decode command.
std::string decodeStateWord(uint32_t word);

}  // namespace gwsim

#endif

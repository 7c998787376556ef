/*
 * Reads the 32-bit AutoWAN state word from text and puts it into words. From the lowest byte up,
 * the word holds the links found up, the modes started, the modes provided and the route priority.
 * describeStateWord gives it on one line and decodeStateWord as a table; both spell the mode bytes
 * through modeSet. Nothing is kept between calls.
 */
#include "state_word.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "mode.h"

namespace gwsim {

bool parseStateWord(std::string_view text, uint32_t *out) {
    const std::string t(text);
    if (t.empty() || t.size() > 24) {
        return false;
    }
    // Only "0x" selects base 16; anything else is decimal, so "010" is ten and not octal eight.
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end == t.c_str() || *end != '\0' || t[0] == ' ' || t[0] == '+') {
        return false;
    }
    // Signed and unsigned spellings are both taken: -1 and 4294967295 give the same word,
    // 0xffffffff.
    if (v < -2147483648LL || v > 4294967295LL || (hex && v < 0)) {
        return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// Joins the names of the set bits with "+", lowest first. A bit without a name shows as "bit 7",
// say, and an empty set as "-".
std::string modeSet(uint8_t byte) {
    std::string out;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if ((byte & (1u << bit)) == 0) {
            continue;
        }
        const char *name = modeName(static_cast<Mode>(1u << bit));
        out += out.empty() ? "" : "+";
        out += name[0] != '\0' ? std::string(name) : "bit " + std::to_string(bit);
    }
    return out.empty() ? "-" : out;
}

std::string describeStateWord(uint32_t word) {
    char head[64];
    std::snprintf(head, sizeof head, "%d (0x%08x) = ", static_cast<int32_t>(word), word);
    return head + std::string("link ") + modeSet(word & 0xffu) + ", started " + modeSet((word >> 8) & 0xffu) +
           ", provided " + modeSet((word >> 16) & 0xffu) + ", route priority " + std::to_string(word >> 24);
}

std::string decodeStateWord(uint32_t word) {
    char head[96];
    std::snprintf(head, sizeof head, "AutoWANState %d (unsigned %u, 0x%08x)\n", static_cast<int32_t>(word), word, word);
    std::string out = head;
    const struct {
        const char *label;
        unsigned shift;
        const char *meaning;
    } kBytes[] = {
        {"link", 0, "physical layers found up"},
        {"started", 8, "modes on which detection was started"},
        {"provided", 16, "modes with an auto-detected WAN connection"},
    };
    for (const auto &b : kBytes) {
        char line[160];
        // The cast drops the higher bytes: 0x03080000 shifted by 16 is 0x0308, and 0x08 remains.
        const uint8_t value = static_cast<uint8_t>(word >> b.shift);
        std::snprintf(line, sizeof line, "  %-15s 0x%02x  %-14s %s\n", b.label, value, modeSet(value).c_str(),
                      b.meaning);
        out += line;
    }
    char line[160];
    const unsigned priority = word >> 24;
    std::snprintf(line, sizeof line, "  %-15s %4u  %-14s %s\n", "route priority", priority,
                  priority == 0 ? "none" : (priority <= 6 ? "" : "out of range"),
                  "Priority of the connection holding the default route");
    out += line;
    return out;
}

}  // namespace gwsim

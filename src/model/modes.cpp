#include "model/modes.h"

#include "sl/text.h"

namespace aw {

uint32_t modeFromText(std::string_view text, ModeNames rows) {
    for (const ModeRow &m : kModes) {
        if (m.named && (rows == ModeNames::All || m.uplink) && containsNoCase(text, m.name)) {
            return m.bit;
        }
    }
    return 0;
}

const char *modeName(uint32_t bit) {
    for (const ModeRow &m : kModes) {
        if (m.named && m.bit == bit) {
            return m.name;
        }
    }
    return "none";
}

const ModeRow &modeOfToken(std::string_view token) {
    const ModeRow *found = &kUnknownMode;
    size_t longest = 0;
    for (const ModeRow &m : kModes) {
        const std::string_view prefix = cText(m.token);
        if (prefix.size() > longest && startsWith(token, prefix)) {
            found = &m;
            longest = prefix.size();
        }
    }
    return *found;
}

}  // namespace aw

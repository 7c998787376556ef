#include "probe/probe.h"
#include "sl/sys.h"
#include "sl/text.h"

namespace aw::probe {

namespace {
constexpr size_t kSetTextSize = 1024;
constexpr size_t kPieceSize = 511;  // pieces and the pattern: at most 510 characters
}  // namespace

int32_t uciSet(const char *path, const char *value) {
    char text[kSetTextSize] = {};
    if (!formatText(text, sizeof text, "%s=%s", path, value)) {
        // A cut text would stage another value than the one asked for.
        return -1;
    }
    return sys::uciSet(text);
}

int32_t uciEntryNotFound(const char *name, const char *vlan) {
    sys::LineReader file(sys::kNetworkConfigPath);
    if (!file.isOpen()) {
        return -2;
    }
    const bool hasVlan = vlan[0] != '\0';
    char pattern[kPieceSize] = {};
    if (hasVlan) {
        (void)formatText(pattern, sizeof pattern, "option ifname '%s.%s'", name, vlan);
    } else {
        (void)formatText(pattern, sizeof pattern, "option ifname '%s'", name);
    }
    unsigned count = 0;
    char piece[kPieceSize];
    while (file.readPiece(piece, sizeof piece)) {
        if (containsNoCase(fieldText(piece), fieldText(pattern))) {
            ++count;
        }
    }
    if (count == 0) {
        return 0;
    }
    if (count == 1) {
        return hasVlan ? -1 : 0;
    }
    return -1;
}

}  // namespace aw::probe

#include "detect/detect.h"
#include "sl/log.h"
#include "sl/paths.h"
#include "sl/sys.h"
#include "sl/text.h"

namespace aw::detect {

namespace {

constexpr char kOp[] = "autoWAN_scanPhyStates";
// One 32-byte buffer; a read takes at most 30 characters of the first line.
constexpr size_t kLineBuffer = 32;
constexpr size_t kReadSize = 31;

// Opens a status file; a file refused for what it is counts as one that
// cannot be opened, and says why.
struct ScannedFile : sys::StatusFile {
    explicit ScannedFile(const char *path) : sys::StatusFile(path) {
        if (refusal() != nullptr) {
            AW_LOG(kLogError, kOp, "Status file %s is not read: %s\n", path, refusal());
        }
    }
};

}  // namespace

uint32_t scanPhyStates() {
    uint32_t modes = 0;
    char line[kLineBuffer];

    {
        ScannedFile eth(AW_PATH_ETH_OPERSTATE);
        if (!eth.isOpen()) {
            AW_LOG(kLogCritical, kOp, "Could not open %s\n", AW_PATH_ETH_OPERSTATE);
        } else if (eth.readFirstLine(line, kReadSize) && containsNoCase(fieldText(line), "up")) {
            modes |= MODE_ETH;
        }
    }

    {
        ScannedFile status(AW_PATH_DSL_STATUS);
        if (!status.isOpen()) {
            return modes;
        }
        if (!status.readFirstLine(line, kReadSize)) {
            return modes;
        }
        const std::string_view text = fieldText(line);
        // kept: any 1 in the line counts as up (docs/compat.md).
        if (text.find('1') == std::string_view::npos && !containsNoCase(text, "Up")) {
            return modes;
        }
    }

    ScannedFile tc(AW_PATH_DSL_MODE);
    if (!tc.isOpen()) {
        return modes;
    }
    if (tc.readFirstLine(line, kReadSize)) {
        modes |= containsNoCase(fieldText(line), "ATM") ? MODE_ATM : MODE_PTM;
    }
    return modes;
}

}  // namespace aw::detect

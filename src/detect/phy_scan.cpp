#include "detect/detect.h"
#include "sl/log.h"
#include "sl/sys.h"
#include "sl/text.h"

namespace aw::detect {

namespace {

constexpr char kOp[] = "autoWAN_scanPhyStates";
// One 32-byte buffer; a read takes at most 30 characters of the first line.
constexpr size_t kLineBuffer = 32;
constexpr size_t kReadSize = 31;

}  // namespace

uint32_t scanPhyStates() {
    uint32_t modes = 0;
    char line[kLineBuffer] = {};

    {
        sys::LineReader eth(kEthOperstatePath);
        if (!eth.isOpen()) {
            AW_LOG(kLogCritical, kOp, "Could not open %s\n", kEthOperstatePath);
        } else if (eth.readPiece(line, kReadSize) && containsNoCase(fieldText(line), "up")) {
            modes |= MODE_ETH;
        }
    }

    {
        sys::LineReader status(kDslStatusPath);
        if (!status.isOpen()) {
            return modes;
        }
        if (!status.readPiece(line, kReadSize)) {
            return modes;
        }
        const std::string_view text = fieldText(line);
        if (text.find('1') == std::string_view::npos && !containsNoCase(text, "Up")) {
            return modes;
        }
    }

    sys::LineReader tc(kDslModePath);
    if (!tc.isOpen()) {
        return modes;
    }
    if (tc.readPiece(line, kReadSize)) {
        modes |= containsNoCase(fieldText(line), "ATM") ? MODE_ATM : MODE_PTM;
    }
    return modes;
}

}  // namespace aw::detect

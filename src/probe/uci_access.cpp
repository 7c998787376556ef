#include "probe/probe.h"
#include "sl/line_match.h"
#include "sl/paths.h"
#include "sl/sys.h"
#include "sl/text.h"

namespace aw::probe {

namespace {
constexpr size_t kSetTextSize = 1024;
constexpr size_t kPatternSize = MatchingLineCounter::kMaxPattern + 1;

// The lines of the committed network file that hold the pattern by the rule
// (letters without regard to case), or -1 when the file cannot be opened
// or a read of it fails: a file read in part says nothing of the lines
// that were not read. Each line is read whole, whatever its length, and
// scanned once.
int32_t committedLines(std::string_view pattern, MatchingLineCounter::Rule rule) {
    sys::FileReader file(AW_PATH_NETWORK);
    if (!file.isOpen()) {
        return -1;
    }
    MatchingLineCounter counter(pattern, rule);
    ptrdiff_t n;
    while ((n = file.readBlock(counter.block(), MatchingLineCounter::kBlock)) > 0) {
        counter.scan(static_cast<size_t>(n));
    }
    if (n < 0) {
        return -1;
    }
    return static_cast<int32_t>(counter.finish());
}

// The bytes of the device names that provisioning writes (kind, VLAN text,
// numbers, separators). Any other byte, a quote above all, would let the
// pattern end early or stand for another text, so such a name is never
// looked for.
bool isDeviceNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}
}  // namespace

int32_t uciSet(const char *path, const char *value) {
    char text[kSetTextSize];
    if (!formatText(text, sizeof text, "%s=%s", path, value)) {
        // A cut text would stage another value than the one asked for.
        return kFailed;
    }
    return sys::uciSet(text);
}

IfnameUse ifnameUse(const char *name, const char *vlan) {
    const bool hasVlan = vlan[0] != '\0';
    char pattern[kPatternSize];
    if (hasVlan) {
        (void)formatText(pattern, sizeof pattern, "option ifname '%s.%s'", name, vlan);
    } else {
        (void)formatText(pattern, sizeof pattern, "option ifname '%s'", name);
    }
    const int32_t count = committedLines(fieldText(pattern), MatchingLineCounter::Rule::Contains);
    if (count < 0) {
        return IfnameUse::NoConfiguration;
    }
    // kept: the single-match rule (docs/compat.md). Without a VLAN, one
    // line is the gateway's own: its WAN interface names the port it sits
    // on (option ifname 'eth1', or the bridge), and only a second line is
    // another user of it. No section of the gateway's own names NAME.VLAN,
    // so with a VLAN one line is already another user.
    const int32_t ownLines = hasVlan ? 0 : 1;
    return count > ownLines ? IfnameUse::Named : IfnameUse::Free;
}

int32_t ifnameUseCode(IfnameUse use) {
    switch (use) {
    case IfnameUse::Free:
        return kOk;
    case IfnameUse::Named:
        return kFailed;
    case IfnameUse::NoConfiguration:
        break;
    }
    return kNoConfiguration;
}

bool deviceCommitted(std::string_view device) {
    if (device.empty() || device.size() > kMaxDeviceName) {
        return false;
    }
    for (const char c : device) {
        if (!isDeviceNameByte(c)) {
            return false;
        }
    }
    char pattern[kPatternSize];
    if (!formatText(pattern, sizeof pattern, "option name '%.*s'", static_cast<int>(device.size()), device.data())) {
        return false;
    }
    // Only a line that is that option and nothing else: not a comment that
    // mentions it, not the text inside another option's value.
    return committedLines(fieldText(pattern), MatchingLineCounter::Rule::WholeLine) > 0;
}

}  // namespace aw::probe

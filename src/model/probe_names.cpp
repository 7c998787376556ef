#include "model/probe_names.h"

#include "sl/text.h"

namespace aw {

namespace {

const char *protoOfToken(std::string_view token) {
    constexpr size_t kRows = sizeof(kProbeFamilies) / sizeof(kProbeFamilies[0]);
    // The test comes before the decrement, so the unsigned row runs from the last index to 0
    // without wrapping.
    for (size_t row = kRows; row-- > 0;) {
        if (containsNoCase(token, kProbeFamilies[row].iface)) {
            return kProbeFamilies[row].reported;
        }
    }
    return "unknown";
}

}  // namespace

bool formatSectionName(char *dst, size_t size, const char *family, uint32_t mode, int32_t index) {
    return formatText(dst, size, "%s_%d_%d", family, static_cast<int32_t>(mode), index);
}

bool formatDeviceName(char *dst, size_t size, const ProbeFamily &family, const char *vlan, uint32_t mode,
                      int32_t index) {
    // The reader skips empty tokens, so without the "x" an untagged "awd__1_0" would give three
    // tokens and be rejected.
    const char *shown = vlan == nullptr || vlan[0] == '\0' ? "x" : vlan;
    return formatText(dst, size, "%s_%s_%d_%d", family.iface, shown, static_cast<int32_t>(mode), index);
}

bool namesProbeInterface(std::string_view connection) {
    for (const ProbeFamily &family : kProbeFamilies) {
        char prefix[16];
        if (formatText(prefix, sizeof prefix, "%s_", family.iface) && containsNoCase(connection, fieldText(prefix))) {
            return true;
        }
    }
    return false;
}

bool parseDeviceName(std::string_view device, DeviceName &out) {
    out = DeviceName{"unknown", {}, &kUnknownMode, -1};
    char tokens[4][sizeof out.vlan];
    Splitter split(device, '_');
    std::string_view token;
    for (char(&field)[sizeof out.vlan] : tokens) {
        if (!split.next(token)) {
            return false;
        }
        (void)copyText(field, token);
    }
    out.proto = protoOfToken(fieldText(tokens[0]));
    if (!startsWithNoCase(fieldText(tokens[1]), "x"sv)) {
        (void)copyText(out.vlan, fieldText(tokens[1]));
    }
    out.mode = &modeOfToken(fieldText(tokens[2]));
    out.index = strtol10(tokens[3]);
    return true;
}

}  // namespace aw

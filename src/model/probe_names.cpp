#include "model/probe_names.h"

#include "sl/text.h"

namespace aw {

namespace {

bool isDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// "<number>_<number>" and nothing else.
bool isModeAndIndex(std::string_view rest) {
    const size_t us = rest.find('_');
    return us != std::string_view::npos && isDigits(headOf(rest, us)) && isDigits(tailOf(rest, us + 1));
}

const char *protoOfToken(std::string_view token) {
    constexpr size_t kRows = sizeof(kProbeFamilies) / sizeof(kProbeFamilies[0]);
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
    const char *shown = vlan == nullptr || vlan[0] == '\0' ? "x" : vlan;
    return formatText(dst, size, "%s_%s_%d_%d", family.iface, shown, static_cast<int32_t>(mode), index);
}

bool isProbeSectionName(std::string_view name) {
    // No family name holds a '_', so at most one family fits.
    bool probe = false;
    for (const SectionKind kind : kTeardownOrder) {
        forEachFamily(kind, [name, &probe](const char *family) {
            const std::string_view f = cText(family);
            if (startsWith(name, f) && startsWith(tailOf(name, f.size()), "_")) {
                probe = isModeAndIndex(tailOf(name, f.size() + 1));
            }
        });
    }
    return probe;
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

#include "model/sub_probe.h"

#include <cstring>

#include "sl/log.h"

namespace aw {

namespace {

constexpr size_t kTokenMax = 31;

enum class TokenClass { Protocol, Circuit, Vlan };

// A token that names a probe family's protocol, or any "ppp" (PPPoA and
// the PPP family), is the protocol token.
TokenClass classify(std::string_view token) {
    // Protocol is tested before the slash, so a token holding both counts as protocol. A bare
    // "ppp" lands here too, though it raises no flag later.
    bool protocol = containsNoCase(token, "ppp"sv);
    for (const ProbeFamily &family : kProbeFamilies) {
        protocol = protocol || containsNoCase(token, family.word);
    }
    if (protocol) {
        return TokenClass::Protocol;
    }
    if (token.find('/') != std::string_view::npos) {
        return TokenClass::Circuit;
    }
    return TokenClass::Vlan;
}

// A decimal number of 1 to maxDigits digits, at most maxValue.
bool parseDecimal(std::string_view text, size_t maxDigits, uint32_t maxValue, uint32_t &value) {
    // The digit limit also keeps the sum from overflowing: five digits reach 99999 at most. The
    // output is written only on success.
    if (text.empty() || text.size() > maxDigits) {
        return false;
    }
    uint32_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > maxValue) {
        return false;
    }
    value = v;
    return true;
}

// False, and logged, for an item too short to be one.
bool longEnough(std::string_view item, const char *op) {
    if (item.size() >= kMinItemLength) {
        return true;
    }
    // The item is a view without a terminator, so it is copied for "%s"; an item that gets here
    // always fits.
    char shown[kMinItemLength + 1];
    copyText(shown, item);
    AW_LOG(kLogError, op, "Invalid subprobelist[%s]\n", shown);
    return false;
}

}  // namespace

bool IndexedProbeItems::next(int32_t &index, std::string_view &item) {
    while (!pastLimit_ && items_.next(item)) {
        // Checked before the length, so even a too short item after the twentieth index ends the
        // list. A list of exactly twenty items never sets pastLimit_.
        if (taken_ >= static_cast<int32_t>(kMaxSubProbes)) {
            pastLimit_ = true;
            return false;
        }
        if (longEnough(item, op_)) {
            // Only accepted items use up an index: "dhcp,x,pppoe" gives 0 and 1.
            index = taken_++;
            return true;
        }
    }
    return false;
}

bool parseSubProbe(std::string_view item, SubProbe &out, const char *op) {
    std::memset(&out, 0, sizeof out);
    if (!longEnough(item, op)) {
        return false;
    }
    char proto[32];
    proto[0] = '\0';
    Splitter tokens(headOf(item, kItemExamined), ':');
    std::string_view token;
    while (tokens.next(token)) {
        // The whole token decides its class; only a kept token is cut.
        token = trimBlanks(token);
        const TokenClass cls = classify(token);
        token = headOf(token, kTokenMax);
        switch (cls) {
        case TokenClass::Protocol:
            copyText(proto, token);
            break;
        case TokenClass::Circuit:
            copyText(out.circuit, token);
            break;
        case TokenClass::Vlan:
            copyText(out.vlan, token);
            if (strtol10(out.vlan) == kStrtol10Failed) {
                out.vlan[0] = '\0';
            }
            break;
        }
    }
    const std::string_view p = fieldText(proto);
    for (const ProbeFamily &family : kProbeFamilies) {
        if (containsNoCase(p, family.word)) {
            out.flags |= family.flag;
        }
    }
    if (containsNoCase(p, "pppoa"sv)) {
        out.flags |= kFlagPppoa;
    }
    return true;
}

bool splitCircuit(std::string_view token, Circuit &out, const char *op) {
    std::memset(&out, 0, sizeof out);
    const size_t first = token.find('/');
    if (first == std::string_view::npos) {
        AW_LOG(kLogError, op, "Invalid VCConfig\n");
        return false;
    }
    const size_t last = token.rfind('/');
    const std::string_view vpi = headOf(token, first);
    // In "0/35/vcmux" the slashes are at 1 and 4, so the VCI is the two characters "35". With a
    // further slash, as in "0/1/35/vc", the middle is "1/35", which parseDecimal refuses.
    const std::string_view vci =
        first == last ? tailOf(token, first + 1) : headOf(tailOf(token, first + 1), last - first - 1);
    const std::string_view encapsulation = tailOf(token, last + 1);
    if (!parseDecimal(vpi, 3, 255, out.vpi) || !parseDecimal(vci, 5, 65535, out.vci)) {
        // The VPI may already be stored when the VCI fails, so the record is cleared again.
        std::memset(&out, 0, sizeof out);
        AW_LOG(kLogError, op, "Invalid VCConfig\n");
        return false;
    }
    (void)formatText(out.vpiText, sizeof out.vpiText, "%u", out.vpi);
    (void)formatText(out.vciText, sizeof out.vciText, "%u", out.vci);
    (void)copyText(out.encapsulation, encapsulation);
    return true;
}

}  // namespace aw

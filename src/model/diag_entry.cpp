#include "model/diag_entry.h"

#include <cstring>

#include "model/autowan_model.h"
#include "sl/log.h"

namespace aw {

namespace {

constexpr size_t kTokenMax = 31;

enum class TokenClass { Protocol, Circuit, Vlan };

// A token that names a probe family's protocol, or any "ppp" (PPPoA and
// the PPP family), is the protocol token.
TokenClass classify(std::string_view token) {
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

const char *entryOp(EntryFiller filler) {
    return filler == EntryFiller::Detection ? "autoWAN_startAutoDetectOn" : "sl_autoWAN_getWANParams";
}

// A secret is never cut: a text too long for the field leaves it empty.
template <size_t N>
void loadSecret(AwObjList *list, uint32_t instance, uint32_t param, const char *paramName, char (&field)[N],
                EntryFiller filler) {
    ValueBuffer value;
    if (!readValue(list, kObjDiag, instance, param, value)) {
        return;
    }
    if (!copyText(field, fieldText(value))) {
        std::memset(field, 0, N);
        AW_LOG(kLogError, entryOp(filler), "Diagnostics.%u.%s is longer than %u characters and is left empty\n",
               instance, paramName, static_cast<unsigned>(N - 1));
    }
}

template <size_t N>
void loadText(AwObjList *list, uint32_t instance, uint32_t param, char (&field)[N]) {
    ValueBuffer value;
    if (readValue(list, kObjDiag, instance, param, value)) {
        (void)copyText(field, fieldText(value));
    }
}

// A sub-probe list longer than its field keeps only whole items: when the
// limit falls inside an item, the text goes back to the last comma before
// it, so that no cut item is provisioned or counted as something else.
void loadProbeList(AwObjList *list, uint32_t instance, char (&field)[sizeof DiagEntry{}.ProbeList],
                   EntryFiller filler) {
    ValueBuffer value;
    if (!readValue(list, kObjDiag, instance, kDiagProbeList, value)) {
        return;
    }
    const std::string_view text = fieldText(value);
    constexpr size_t kMax = sizeof field - 1;
    if (copyText(field, text)) {
        return;
    }
    AW_LOG(kLogError, entryOp(filler),
           "Diagnostics.%u.ProbeList is longer than %u characters; only its whole items are used\n", instance,
           static_cast<unsigned>(kMax));
    if (text[kMax] != ',') {
        const size_t comma = headOf(text, kMax).rfind(',');
        std::memset(field, 0, sizeof field);
        if (comma != std::string_view::npos) {
            (void)copyText(field, headOf(text, comma));
        }
    }
}

}  // namespace

uint32_t modeFromText(std::string_view text) {
    for (const ModeName &m : kModeNames) {
        if (containsNoCase(text, m.text)) {
            return m.bit;
        }
    }
    return 0;
}

const char *modeName(uint32_t bit) {
    for (const ModeName &m : kModeNames) {
        if (m.bit == bit) {
            return m.text;
        }
    }
    return "none";
}

int32_t priorityRule(int32_t n) { return (n >= 1 && n <= 6) ? n : 6; }

namespace {

// False, and logged, for an item too short to be one.
bool longEnough(std::string_view item, const char *op) {
    if (item.size() >= kMinItemLength) {
        return true;
    }
    char shown[kMinItemLength + 1];
    copyText(shown, item);
    AW_LOG(kLogError, op, "Invalid subprobelist[%s]\n", shown);
    return false;
}

}  // namespace

bool IndexedProbeItems::next(int32_t &index, std::string_view &item) {
    while (!pastLimit_ && items_.next(item)) {
        if (taken_ >= static_cast<int32_t>(kMaxSubProbes)) {
            pastLimit_ = true;
            return false;
        }
        if (longEnough(item, op_)) {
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
    char proto[32] = {};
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
            if (strtol10(out.vlan) == -1) {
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
    const std::string_view vci =
        first == last ? tailOf(token, first + 1) : headOf(tailOf(token, first + 1), last - first - 1);
    const std::string_view encapsulation = tailOf(token, last + 1);
    if (!parseDecimal(vpi, 3, 255, out.vpi) || !parseDecimal(vci, 5, 65535, out.vci)) {
        std::memset(&out, 0, sizeof out);
        AW_LOG(kLogError, op, "Invalid VCConfig\n");
        return false;
    }
    (void)formatText(out.vpiText, sizeof out.vpiText, "%u", out.vpi);
    (void)formatText(out.vciText, sizeof out.vciText, "%u", out.vci);
    (void)copyText(out.encapsulation, encapsulation);
    return true;
}

bool entryEnabled(AwObjList *list, uint32_t instance) {
    ValueBuffer value;
    return readValue(list, kObjDiag, instance, kDiagEnable, value) && entrySwitch(fieldText(value)) == 1;
}

uint32_t entryMode(AwObjList *list, uint32_t instance) {
    ValueBuffer value;
    return readValue(list, kObjDiag, instance, kDiagMode, value) ? modeFromText(fieldText(value)) : 0;
}

void loadEntry(AwObjList *list, uint32_t instance, DiagEntry &entry, EntryFiller filler) {
    std::memset(&entry, 0, sizeof entry);
    ValueBuffer value;
    if (filler == EntryFiller::Detection) {
        entry.Enable = entryEnabled(list, instance) ? 1 : 0;
        loadText(list, instance, kDiagName, entry.Name);
        loadText(list, instance, kDiagLabel, entry.Label);
    }
    if (readValue(list, kObjDiag, instance, kDiagPriority, value)) {
        const int32_t n = strtol10(value);
        if (n == -1) {
            if (filler == EntryFiller::Detection) {
                AW_LOG(kLogError, entryOp(filler), "Wrong Priority set. Setting lowest Priority\n");
            } else {
                AW_LOG(kLogError, entryOp(filler), "Wrong nPriority value set. Setting lowest nPriority\n");
            }
        }
        entry.Priority = priorityRule(n);
    }
    entry.Mode = entryMode(list, instance);
    loadSecret(list, instance, kDiagUsername, "Username", entry.Username, filler);
    loadSecret(list, instance, kDiagPassword, "Password", entry.Password, filler);
    loadProbeList(list, instance, entry.ProbeList, filler);
}

uint32_t firstEntryOfMode(AwObjList *list, uint32_t count, uint32_t modes) {
    for (uint32_t i = 1; i <= count; ++i) {
        if (entryEnabled(list, i) && (entryMode(list, i) & modes) != 0) {
            return i;
        }
    }
    return 0;
}

}  // namespace aw

#include "model/diag_entry.h"

#include <cstring>

#include "model/autowan_model.h"
#include "sl/log.h"
#include "sl/text.h"

namespace aw {

namespace {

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
    // A failed copy may leave the cut start of the secret behind, so the whole field is cleared
    // again.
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
    // The copy failed, so the text is longer than kMax and this index exists. A comma here means
    // that the cut fell between items. With a limit of 11, "dhcp:100,pppoe" is cut inside "pppoe"
    // and goes back to "dhcp:100"; without an earlier comma the field stays empty.
    if (text[kMax] != ',') {
        const size_t comma = headOf(text, kMax).rfind(',');
        std::memset(field, 0, sizeof field);
        if (comma != std::string_view::npos) {
            (void)copyText(field, headOf(text, comma));
        }
    }
}

}  // namespace

int32_t priorityRule(int32_t n) { return (n >= 1 && n <= kLowestPriority) ? n : kLowestPriority; }

int32_t entryPriority(AwObjList *list, uint32_t instance, bool *unconverted) {
    ValueBuffer value;
    if (instance == 0 || !readValue(list, kObjDiag, instance, kDiagPriority, value)) {
        return kNoPriority;
    }
    const int32_t n = strtol10(value);
    if (unconverted != nullptr) {
        *unconverted = n == kStrtol10Failed;
    }
    return priorityRule(n);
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
    if (filler == EntryFiller::Detection) {
        entry.Enable = entryEnabled(list, instance) ? 1 : 0;
        loadText(list, instance, kDiagName, entry.Name);
        loadText(list, instance, kDiagLabel, entry.Label);
    }
    bool unconverted = false;
    entry.Priority = entryPriority(list, instance, &unconverted);
    if (unconverted) {
        // kept: each filler's own words (docs/compat.md).
        if (filler == EntryFiller::Detection) {
            AW_LOG(kLogError, entryOp(filler), "Wrong Priority set. Setting lowest Priority\n");
        } else {
            AW_LOG(kLogError, entryOp(filler), "Wrong nPriority value set. Setting lowest nPriority\n");
        }
    }
    entry.Mode = entryMode(list, instance);
    loadSecret(list, instance, kDiagUsername, "Username", entry.Username, filler);
    loadSecret(list, instance, kDiagPassword, "Password", entry.Password, filler);
    loadProbeList(list, instance, entry.ProbeList, filler);
}

uint32_t servingEntry(AwObjList *list, uint32_t count, uint32_t modes) {
    for (uint32_t i = 1; i <= count; ++i) {
        if (entryEnabled(list, i) && (entryMode(list, i) & modes) != 0) {
            return i;
        }
    }
    return 0;
}

}  // namespace aw

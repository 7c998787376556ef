/*
 * Reads and writes AutoWan parameters, which the host's object lists hold as text, and applies the
 * rules that turn that text into switches, counts and the state word. Reads go through readValue,
 * and the numeric ones keep an absent value apart from one that is not a number.
 */
#include "model/autowan_model.h"

#include <cstring>

#include "sl/host.h"
#include "sl/text.h"

namespace aw {

namespace {

// A number of the AutoWan object, by the decimal rule.
NumberRead readNumber(AwObjList *list, uint32_t param, int32_t &number) {
    ValueBuffer value;
    if (!readValue(list, kObjAutoWan, kAutoWanInstance, param, value)) {
        return NumberRead::Absent;
    }
    number = strtol10(value);
    return number == kStrtol10Failed ? NumberRead::Invalid : NumberRead::Found;
}

}  // namespace

bool readValue(AwObjList *list, uint32_t object, uint32_t instance, uint32_t param, ValueBuffer &value) {
    // Clearing comes before the null test, so a reused buffer does not keep an earlier value when
    // there is no list.
    std::memset(value, 0, sizeof value);
    if (list == nullptr) {
        return false;
    }
    return host::getValue(list, object, instance, param, value);
}

int32_t serviceSwitch(std::string_view text) {
    if (containsNoCase(text, "true"sv)) {
        return 1;
    }
    if (containsNoCase(text, "false"sv)) {
        return 0;
    }
    // A string_view need not end in a null, so the text is copied before it is parsed.
    char copy[kValueSize];
    copyText(copy, text);
    return strtol10(copy);
}

uint32_t entrySwitch(std::string_view text) {
    const int32_t v = serviceSwitch(text);
    // Numbers such as 2 and unreadable text count as off here, while serviceSwitch passes them on.
    return v == 1 ? 1u : 0u;
}

// Counts from 1 to 10 stand; 0, -4 or 11 becomes 3.
uint32_t entryCountRule(int32_t n) { return (n >= 1 && n <= 10) ? static_cast<uint32_t>(n) : 3u; }

NumberRead readState(AwObjList *list, uint32_t &word) {
    int32_t v = 0;
    const NumberRead read = readNumber(list, kParamState, v);
    // The caller's word changes only when a number was found.
    if (read == NumberRead::Found) {
        word = static_cast<uint32_t>(v);
    }
    return read;
}

bool writeStateWord(AwObjList *list, uint32_t word) {
    ValueBuffer value = {};
    // The word is stored as signed decimal, so 0x80000001 is written as -2147483647; readState
    // casts back to the same bits.
    if (list == nullptr || !formatText(value, sizeof value, "%d", static_cast<int32_t>(word))) {
        return false;
    }
    return host::setValue(list, kObjAutoWan, kAutoWanInstance, kParamState, value);
}

bool readEntryCount(AwObjList *list, uint32_t &count) {
    int32_t n = 0;
    if (readNumber(list, kParamEntryCount, n) != NumberRead::Found) {
        return false;
    }
    count = entryCountRule(n);
    return true;
}

}  // namespace aw

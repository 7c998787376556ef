#include "model/autowan_model.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "autowan/platform.h"
#include "sl/text.h"

namespace aw {

int32_t strtol10(const char *text) {
    if (text == nullptr) {
        return -1;
    }
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Saturate as a 32-bit long would, so that every build agrees.
    if (value > INT32_MAX) {
        value = INT32_MAX;
        errno = ERANGE;
    } else if (value < INT32_MIN) {
        value = INT32_MIN;
        errno = ERANGE;
    }
    if (value == INT32_MAX || value == INT32_MIN) {
        std::perror("strtol");
        return -1;
    }
    return static_cast<int32_t>(value);
}

bool readValue(AwObjList *list, uint32_t object, uint32_t instance, uint32_t param, ValueBuffer &value) {
    std::memset(value, 0, sizeof value);
    if (list == nullptr) {
        return false;
    }
    const bool present = help_getValue(list, object, instance, param, value) == 0;
    value[sizeof value - 1] = '\0';
    if (!present) {
        value[0] = '\0';
    }
    return present;
}

int32_t serviceSwitch(std::string_view text) {
    if (containsNoCase(text, "true")) {
        return 1;
    }
    if (containsNoCase(text, "false")) {
        return 0;
    }
    char copy[kValueSize];
    copyText(copy, text);
    return strtol10(copy);
}

uint32_t entrySwitch(std::string_view text) {
    const int32_t v = serviceSwitch(text);
    return v == 1 ? 1u : 0u;
}

uint32_t entryCountRule(int32_t n) { return (n >= 1 && n <= 10) ? static_cast<uint32_t>(n) : 3u; }

bool readStateWord(AwObjList *list, uint32_t &word) {
    ValueBuffer value;
    if (!readValue(list, kObjAutoWan, kAutoWanInstance, kParamState, value)) {
        return false;
    }
    const int32_t v = strtol10(value);
    if (v == -1) {
        return false;
    }
    word = static_cast<uint32_t>(v);
    return true;
}

bool writeStateWord(AwObjList *list, uint32_t word) {
    ValueBuffer value = {};
    if (list == nullptr || !formatText(value, sizeof value, "%d", static_cast<int32_t>(word))) {
        return false;
    }
    return help_setValue(list, kObjAutoWan, kAutoWanInstance, kParamState, value) == 0;
}

bool readEntryCount(AwObjList *list, uint32_t &count) {
    ValueBuffer value;
    if (!readValue(list, kObjAutoWan, kAutoWanInstance, kParamEntryCount, value)) {
        return false;
    }
    const int32_t n = strtol10(value);
    if (n == -1) {
        return false;
    }
    count = entryCountRule(n);
    return true;
}

}  // namespace aw

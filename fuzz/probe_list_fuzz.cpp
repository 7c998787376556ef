// The sub-probe list syntax: the input as a ProbeList text, taken apart into
// items, each item into its tokens, and every circuit token (the one the
// item kept, and the whole item as well) into VPI/VCI/encapsulation.
//
// Checked on every input:
//   - items are non-empty pieces of the text without a comma, in order;
//   - an item of fewer than 3 characters is never accepted;
//   - every text field of SubProbe and Circuit ends within its field;
//   - the flags hold only the DHCP, PPPoE and PPPoA bits;
//   - strtol10 of every piece of an item between colons is the value strtol
//     gives it inside the 32-bit range, and -1 where strtol fails or reaches
//     either end of the range; a kept VLAN text is a number it takes;
//   - a circuit is accepted exactly when its VPI is 1-3 characters, all
//     digits, of at most 255 as strtol reads them, and its VCI 1-5 digits
//     of at most 65535, with those values, their texts in canonical decimal
//     form and the encapsulation the text after the last "/" (cut to its
//     field).
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "model/autowan_model.h"
#include "model/sub_probe.h"
#include "sysroot.h"

namespace {

constexpr char kOp[] = "probe_list_fuzz";

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

void discardLog(void *, int, const char *) {}

template <size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

template <size_t N>
std::string_view textOf(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// Whether one number of a circuit is admitted, worked out without the
// parser's digit loop: 1 to maxDigits characters, each of them a digit,
// whose value as strtol reads it is at most maxValue.
bool admitted(std::string_view text, size_t maxDigits, long maxValue, long &value) {
    if (text.empty() || text.size() > maxDigits || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    char digits[8] = {};
    std::memcpy(digits, text.data(), text.size());
    char *end = nullptr;
    errno = 0;
    value = std::strtol(digits, &end, 10);
    check(errno == 0 && end == digits + text.size());  // five digits at most: always read whole
    return value <= maxValue;
}

// A decimal text as strtol reads it on this machine, against strtol10:
// the same value inside the 32-bit range, -1 where strtol reaches or
// passes either end of it (saturation) and where it fails.
void checkDecimalText(const char *text) {
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    const bool inside = errno == 0 && value > INT32_MIN && value < INT32_MAX;
    const int32_t result = aw::strtol10(text);
    check(inside ? result == value : result == -1);
}

bool canonical(std::string_view text, uint32_t value) {
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() && std::string_view(buf, static_cast<size_t>(end - buf)) == text;
}

void checkCircuit(std::string_view token) {
    aw::Circuit c;
    std::memset(&c, 0x5a, sizeof c);  // garbage in: the parser must terminate what it leaves
    const bool accepted = aw::splitCircuit(token, c, kOp);
    check(terminated(c.vpiText) && terminated(c.vciText) && terminated(c.encapsulation));

    // VPI before the first '/', encapsulation after the last, VCI between
    // them (with one '/', the text after it).
    bool expected = false;
    long vpi = -1;
    long vci = -1;
    std::string_view encapsulation;
    const size_t first = token.find('/');
    if (first != std::string_view::npos) {
        const size_t last = token.rfind('/');
        const std::string_view vpiText = token.substr(0, first);
        const std::string_view vciText =
            first == last ? token.substr(first + 1) : token.substr(first + 1, last - first - 1);
        encapsulation = token.substr(last + 1);
        expected = admitted(vpiText, 3, 255, vpi) && admitted(vciText, 5, 65535, vci);
    }
    check(accepted == expected);
    if (!accepted) {
        return;
    }
    check(static_cast<long>(c.vpi) == vpi && static_cast<long>(c.vci) == vci);
    check(c.vpi <= 255 && c.vci <= 65535);
    check(canonical(textOf(c.vpiText), c.vpi));
    check(canonical(textOf(c.vciText), c.vci));
    // Cut to its field; as a C text it ends at a 0x00 byte.
    encapsulation = encapsulation.substr(0, sizeof c.encapsulation - 1);
    encapsulation = encapsulation.substr(0, encapsulation.find('\0'));
    check(textOf(c.encapsulation) == encapsulation);
}

void checkItem(std::string_view item) {
    check(!item.empty());
    check(item.find(',') == std::string_view::npos);
    // Every piece between colons read as a number, whatever the parser
    // makes of it.
    for (size_t from = 0; from <= item.size();) {
        const size_t colon = std::min(item.find(':', from), item.size());
        checkDecimalText(std::string(item.substr(from, colon - from)).c_str());
        from = colon + 1;
    }

    aw::SubProbe sub;
    std::memset(&sub, 0x5a, sizeof sub);
    const bool accepted = aw::parseSubProbe(item, sub, kOp);
    check(terminated(sub.circuit) && terminated(sub.vlan));
    if (item.size() < aw::kMinItemLength) {
        check(!accepted);
    }
    if (!accepted) {
        return;
    }
    check((sub.flags & ~(aw::kFlagDhcp | aw::kFlagPppoe | aw::kFlagPppoa)) == 0);
    if (sub.vlan[0] != '\0') {
        check(aw::strtol10(sub.vlan) != -1);
        checkDecimalText(sub.vlan);
    }
    // A token is classed whole and cut after: a kept circuit may have lost
    // its '/' to the cut, and is then refused like any other.
    if (sub.circuit[0] != '\0') {
        checkCircuit(textOf(sub.circuit));
    }
    checkCircuit(item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool silenced = [] {
        sysroot_setSyslogHook(discardLog, nullptr);
        unlibautowanLogType = 1;   // the system log only, caught above
        unlibautowanLogLevel = 7;  // every line formatted
        return true;
    }();
    (void)silenced;

    const std::string_view list(reinterpret_cast<const char *>(data), size);
    aw::ProbeItems items(list);
    std::string_view item;
    const char *cursor = list.data();
    while (items.next(item)) {
        // Pieces of the text itself, in order.
        check(item.data() >= cursor && item.data() + item.size() <= list.data() + list.size());
        cursor = item.data() + item.size();
        checkItem(item);
    }
    return 0;
}

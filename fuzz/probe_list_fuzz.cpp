// The sub-probe list syntax: the input as a ProbeList text, taken apart into
// items, each item into its tokens, and every circuit token (the one the
// item kept, and the whole item as well) into VPI/VCI/encapsulation.
//
// Checked on every input:
//   - items are non-empty pieces of the text without a comma, in order;
//   - an item of fewer than 3 characters is never accepted;
//   - every text field of SubProbe and Circuit ends within its field;
//   - the flags hold only the DHCP, PPPoE and PPPoA bits;
//   - a kept VLAN text is a number that strtol10 takes;
//   - a circuit is accepted exactly when its VPI is 1-3 decimal digits of at
//     most 255 and its VCI 1-5 decimal digits of at most 65535, with the
//     values of those digits, their texts in canonical decimal form and the
//     encapsulation the text after the last "/" (cut to its field).
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz_target.h"
#include "model/autowan_model.h"
#include "model/diag_entry.h"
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

// The reference reading of one number of a circuit.
bool decimal(std::string_view text, size_t maxDigits, uint32_t maxValue, uint32_t &value) {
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
    value = v;
    return v <= maxValue;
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

    // The reference: VPI before the first '/', encapsulation after the last,
    // VCI between them (with one '/', the text after it).
    bool expected = false;
    uint32_t vpi = 0;
    uint32_t vci = 0;
    std::string_view encapsulation;
    const size_t first = token.find('/');
    if (first != std::string_view::npos) {
        const size_t last = token.rfind('/');
        const std::string_view vpiText = token.substr(0, first);
        const std::string_view vciText =
            first == last ? token.substr(first + 1) : token.substr(first + 1, last - first - 1);
        encapsulation = token.substr(last + 1);
        expected = decimal(vpiText, 3, 255, vpi) && decimal(vciText, 5, 65535, vci);
    }
    check(accepted == expected);
    if (!accepted) {
        return;
    }
    check(c.vpi == vpi && c.vci == vci);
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

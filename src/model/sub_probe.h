// The sub-probe list of a Diagnostics entry ("dhcp:100,pppoe:0/35/vcmux"):
// its items, the indexes they take, the tokens of one item, and the ATM
// circuit of a circuit token.
#ifndef AUTOWAN_MODEL_SUB_PROBE_H
#define AUTOWAN_MODEL_SUB_PROBE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/probe_names.h"
#include "sl/text.h"

namespace aw {

inline constexpr size_t kMinItemLength = 3;  // shorter items are invalid
inline constexpr size_t kItemExamined = 63;  // characters of an item looked at
inline constexpr size_t kMaxSubProbes = 20;  // indexes 0 to 19

// The tokens of one item, each cut to 31 characters.
struct SubProbe {
    uint32_t flags;    // kFlag* raised by the protocol token
    char circuit[32];  // VPI/VCI/encapsulation, empty when none
    char vlan[32];     // VLAN text, empty when none
};

// Items of a sub-probe list: pieces between commas, empty pieces skipped.
class ProbeItems {
public:
    explicit ProbeItems(std::string_view list) : split_(list, ',') {}
    bool next(std::string_view &item) { return split_.next(item); }

private:
    Splitter split_;
};

// The items of a sub-probe list that take an index: every item of
// kMinItemLength characters or more takes the next one, from 0, whatever
// becomes of it, so that the index in a probe's names always names the item
// it was built from. A shorter item is logged under the operation's name
// and passed over. The list ends when an item follows the last index.
class IndexedProbeItems {
public:
    IndexedProbeItems(std::string_view list, const char *op) : items_(list), op_(op) {}
    // The next item and its index: false at the end of the list or of the
    // indexes.
    bool next(int32_t &index, std::string_view &item);
    // True once an item was found after the last index.
    bool pastLimit() const { return pastLimit_; }

private:
    ProbeItems items_;
    const char *op_;
    int32_t taken_ = 0;
    bool pastLimit_ = false;
};

// Takes one item apart. An item of fewer than 3 characters is logged under
// the operation's name and gives false.
bool parseSubProbe(std::string_view item, SubProbe &out, const char *op);

// An ATM circuit, checked: VPI of 1 to 3 decimal digits (0 to 255), VCI of 1
// to 5 decimal digits (0 to 65535). Texts in canonical decimal form.
struct Circuit {
    uint32_t vpi;
    uint32_t vci;
    char vpiText[16];
    char vciText[16];
    // As long as the token allows (31 characters): the bridge's mode is
    // chosen on the whole text; the entry's field keeps its first 15.
    char encapsulation[32];
};

// Splits VPI/VCI/encapsulation: the VPI before the first "/", the
// encapsulation after the last, the VCI between them (with one "/", the VCI
// and the encapsulation are both the text after it). A circuit that fails
// the check is logged "Invalid VCConfig" and gives false.
bool splitCircuit(std::string_view token, Circuit &out, const char *op);

}  // namespace aw

#endif

// One Diagnostics entry in memory (DiagEntry) and the sub-probe list syntax.
#ifndef AUTOWAN_MODEL_DIAG_ENTRY_H
#define AUTOWAN_MODEL_DIAG_ENTRY_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "autowan/autowan.h"
#include "model/probe_names.h"
#include "sl/text.h"

namespace aw {

// Mode rule: "ATM", "PTM", "ETH", "LTE", "3G" searched in this order, without
// regard to case, anywhere in the text; 0 when none occurs.
uint32_t modeFromText(std::string_view text);
// Name of a single mode bit ("ATM", ...), or "none".
const char *modeName(uint32_t bit);
// Priority rule: 1 to 6 stands, any other number is 6.
int32_t priorityRule(int32_t n);

// ---- Sub-probe list ----------------------------------------------------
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

// ---- Entries in the host's store --------------------------------------
enum class EntryFiller { Detection, Lookup };

// Entry switch rule on Diagnostics.i.Enable; an absent Enable is off.
bool entryEnabled(AwObjList *list, uint32_t instance);
// Mode rule on Diagnostics.i.Mode; 0 when absent.
uint32_t entryMode(AwObjList *list, uint32_t instance);
// Clears the record and fills it from Diagnostics.i as the filler does:
// detection start sets Enable, Name and Label as well; both set Priority,
// Mode, Username, Password and ProbeList. A user name or password too long
// for its field stays empty and is logged by parameter name.
void loadEntry(AwObjList *list, uint32_t instance, DiagEntry &entry, EntryFiller filler);
// The entry that serves a mode: the first enabled entry, in instance order,
// whose Mode shares a bit with `modes`; 0 when none.
uint32_t firstEntryOfMode(AwObjList *list, uint32_t count, uint32_t modes);

}  // namespace aw

#endif

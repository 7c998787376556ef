#include <cstring>

#include "model/autowan_model.h"
#include "model/diag_entry.h"
#include "model/sub_probe.h"
#include "probe/probe.h"
#include "sl/help_objlist.h"
#include "sl/host.h"
#include "sl/log.h"

namespace aw::probe {

namespace {

constexpr char kOp[] = "sl_autoWAN_getWANParams";

enum class Search { Found, ListEnded, PastLimit };

// The item of a sub-probe index, counted as provisioning counts.
Search findSubProbe(std::string_view list, int32_t index, SubProbe &found) {
    IndexedProbeItems items(list, kOp);
    int32_t k = 0;
    std::string_view item;
    while (items.next(k, item)) {
        if (k == index) {
            (void)parseSubProbe(item, found, kOp);
            return Search::Found;
        }
    }
    return items.pastLimit() ? Search::PastLimit : Search::ListEnded;
}

}  // namespace

int32_t getWanParams(uint32_t modes, int32_t index, DiagEntry &entry) {
    std::memset(&entry, 0, sizeof entry);
    ObjListOwner list(host::loadAutoWan(
        [] { AW_LOG(kLogCritical, kOp, "Failed to allocate memory for AutoWANObjList using HELP_CREATE_OBJ\n"); }));
    if (!list) {
        return kNoMemory;
    }
    // The entry that provisioning used for this mode.
    uint32_t count = 0;
    const uint32_t instance = readEntryCount(list.get(), count) ? servingEntry(list.get(), count, modes) : 0;
    if (instance == 0) {
        return kOk;
    }
    loadEntry(list.get(), instance, entry, EntryFiller::Lookup);

    SubProbe sub;
    const Search search = findSubProbe(fieldText(entry.ProbeList), index, sub);
    if (entry.Mode != MODE_ATM || search == Search::PastLimit) {
        return kOk;
    }
    if (search == Search::ListEnded || sub.circuit[0] == '\0') {
        // kept: no line feed (docs/compat.md).
        AW_LOG(kLogError, kOp, "Invalid WAN VCC");
        return kOk;
    }
    Circuit circuit;
    if (!splitCircuit(fieldText(sub.circuit), circuit, kOp)) {
        return kOk;
    }
    (void)copyText(entry.VPI, fieldText(circuit.vpiText));
    (void)copyText(entry.VCI, fieldText(circuit.vciText));
    (void)copyText(entry.Encapsulation, fieldText(circuit.encapsulation));
    return kOk;
}

}  // namespace aw::probe

// One Diagnostics entry: the Priority rule and what an absent Priority means
// to each reader, the entry that serves a mode, and the reading of an entry
// out of the host's store into a DiagEntry. The Mode rule is model/modes.h,
// the syntax of the sub-probe list model/sub_probe.h.
#ifndef AUTOWAN_MODEL_DIAG_ENTRY_H
#define AUTOWAN_MODEL_DIAG_ENTRY_H

#include <cstdint>
#include <string_view>

#include "autowan/autowan.h"
#include "model/modes.h"

namespace aw {

// ---- Priority -------------------------------------------------------------
// Priority rule: a Priority from 1 (highest) to 6 (lowest) stands; any other
// number is the lowest, the decimal rule's -1 (a text out of range) too.
inline constexpr int32_t kLowestPriority = 6;
int32_t priorityRule(int32_t n);

// An absent Priority is no number. Its readers differ on purpose in what
// none means, each by what it decides:
// - The record: loadEntry leaves DiagEntry.Priority at kNoPriority, as the
//   host reads the record from sl_autoWAN_getWANParams (kept:
//   docs/compat.md).
// - The WAN connection report (result/report.cpp) ranks the connection that
//   came up against the one that holds the default route, and reports it
//   whatever its entry holds: none (also no serving entry, which leaves the
//   record empty) ranks lowest, in the comparison and in the route priority
//   byte written (rankedPriority).
// - User deletion (result/user_delete.cpp) sets the route priority byte to
//   the best priority that the connections still provided offer: a serving
//   entry without a Priority offers none, nor does a provided mode that no
//   enabled entry serves; when none is offered the byte is 0, and the next
//   report takes the default route.
inline constexpr int32_t kNoPriority = 0;
// Diagnostics.i.Priority by the Priority rule; kNoPriority when absent, or
// for instance 0 (no entry). `unconverted`, when given, is set when the
// decimal rule gave -1.
int32_t entryPriority(AwObjList *list, uint32_t instance, bool *unconverted = nullptr);
// The report's ranking of a recorded priority: kNoPriority ranks lowest.
inline uint32_t rankedPriority(int32_t recorded) { return static_cast<uint32_t>(priorityRule(recorded)); }

// ---- The entry -------------------------------------------------------------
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

// The entry that serves a set of modes: the first enabled entry, in
// instance order, whose Mode shares a bit with `modes`; 0 when none. A
// probe's names carry no entry number, so one entry serves a mode for
// everyone: detection start provisions only it and passes over a later
// enabled entry of its mode (detect/start.cpp), the lookup fills the
// report's record from it (probe/wan_params.cpp), and user deletion takes a
// provided mode's priority from it (result/user_delete.cpp).
uint32_t servingEntry(AwObjList *list, uint32_t count, uint32_t modes);

}  // namespace aw

#endif

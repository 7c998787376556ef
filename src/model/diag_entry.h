// One Diagnostics entry: the rules of its Mode and Priority, and the reading
// of an entry out of the host's store into a DiagEntry. The syntax of its
// sub-probe list is model/sub_probe.h.
#ifndef AUTOWAN_MODEL_DIAG_ENTRY_H
#define AUTOWAN_MODEL_DIAG_ENTRY_H

#include <cstdint>
#include <string_view>

#include "autowan/autowan.h"
#include "model/modes.h"

namespace aw {

// Priority rule: 1 to 6 stands, any other number is 6.
int32_t priorityRule(int32_t n);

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

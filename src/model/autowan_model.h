// The AutoWan configuration object of the host's data model: object and
// parameter ids, mode bits, the packed state word and the value rules that
// every reader applies.
#ifndef AUTOWAN_MODEL_AUTOWAN_MODEL_H
#define AUTOWAN_MODEL_AUTOWAN_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "autowan/autowan.h"
#include "sl/host.h"
#include "sl/text.h"

namespace aw {

// The ids below are the plug-in's view of the host's data model, as the
// plug-in is built; the host's own schema (in the tests and the simulator,
// platform/hostlist/schema.h) is kept apart on purpose and never included
// here. The plug-in must not carry the host's internals, and the stand-in
// must not take its ids from the plug-in: the tests fill the host's store by
// the schema's ids and names, so an id written wrong here reads another
// value or none and the tests fail, where one shared list would be wrong on
// both sides alike and pass.

// Object ids.
inline constexpr uint32_t kObjAutoWan = 1;
inline constexpr uint32_t kObjDiag = 6;
inline constexpr uint32_t kAutoWanInstance = 0;

// Parameters of the AutoWan object.
inline constexpr uint32_t kParamEnable = 2;
inline constexpr uint32_t kParamEntryCount = 3;
inline constexpr uint32_t kParamRedetect = 4;
inline constexpr uint32_t kParamState = 5;

// Parameters of a Diagnostics entry.
inline constexpr uint32_t kDiagEnable = 7;
inline constexpr uint32_t kDiagName = 8;
inline constexpr uint32_t kDiagLabel = 9;
inline constexpr uint32_t kDiagPriority = 10;
inline constexpr uint32_t kDiagMode = 11;
inline constexpr uint32_t kDiagUsername = 12;
inline constexpr uint32_t kDiagPassword = 13;
inline constexpr uint32_t kDiagProbeList = 14;

// The two bits between ATM and PTM, which no mode names.
inline constexpr uint32_t kModeDslUnnamed = 0x2u | 0x4u;
// Mask of the DSL group: ATM, PTM and the two bits between them.
inline constexpr uint32_t kModeDslGroup = MODE_ATM | kModeDslUnnamed | MODE_PTM;

// ---- State word --------------------------------------------------------
// Link byte (bits 0-7), started byte (8-15), provided byte (16-23), route
// priority byte (24-31).
inline constexpr uint32_t linkByte(uint32_t w) { return w & 0xffu; }
inline constexpr uint32_t startedByte(uint32_t w) { return (w >> 8) & 0xffu; }
inline constexpr uint32_t providedByte(uint32_t w) { return (w >> 16) & 0xffu; }
inline constexpr uint32_t routePriorityByte(uint32_t w) { return w >> 24; }
// The bits of a set of modes in the link, started and provided bytes.
inline constexpr uint32_t linkBits(uint32_t modes) { return modes & 0xffu; }
inline constexpr uint32_t startedBits(uint32_t modes) { return (modes & 0xffu) << 8; }
inline constexpr uint32_t providedBits(uint32_t modes) { return (modes & 0xffu) << 16; }
inline constexpr uint32_t withRoutePriority(uint32_t w, uint32_t priority) {
    return (w & 0x00ffffffu) | ((priority & 0xffu) << 24);
}

// ---- Values ------------------------------------------------------------
inline constexpr size_t kValueSize = host::kValueTextSize;
using ValueBuffer = char[kValueSize];

// Reads a parameter into a buffer that it clears first: true when present.
bool readValue(AwObjList *list, uint32_t object, uint32_t instance, uint32_t param, ValueBuffer &value);

// Service switch rule of the AutoWan Enable: 1 "true" anywhere, 0 "false"
// anywhere, else the decimal value (kStrtol10Failed invalid). Only 1 means on.
int32_t serviceSwitch(std::string_view text);
// Entry switch rule of a Diagnostics Enable: 1 or 0, anything else 0.
uint32_t entrySwitch(std::string_view text);
// Count rule: 1 to 10 stands, any other value 3.
uint32_t entryCountRule(int32_t n);

// How a number of the AutoWan object was read: the host holds none, it is
// -1 (the decimal rule's failure, also for a text that is no number), or it
// was found.
enum class NumberRead { Found, Absent, Invalid };
// Reads and converts AutoWANState, for a caller that tells absent from
// invalid; the word is set only when Found.
NumberRead readState(AwObjList *list, uint32_t &word);
// The same for a caller that does not: true when Found.
inline bool readStateWord(AwObjList *list, uint32_t &word) { return readState(list, word) == NumberRead::Found; }
// Writes AutoWANState as "%d": true when the host stored it.
bool writeStateWord(AwObjList *list, uint32_t word);
// Reads DiagnosticsNumberOfEntries by the count rule: false when absent or -1.
bool readEntryCount(AwObjList *list, uint32_t &count);

}  // namespace aw

#endif

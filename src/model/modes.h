// The modes: one table of every mode bit that the plug-in reads or writes by
// name, with its name, the mode token of a probe's device name that stands
// for it, and whether it is an uplink that the PHY scan finds, detection
// runs on and a user's deletion of a connection may name. The Mode rule of a
// Diagnostics entry, the name of a mode in a message, the report's reading
// of a device name, the deletion notification and the debug lines that list
// the uplinks all read this table. Nothing here logs or allocates.
#ifndef AUTOWAN_MODEL_MODES_H
#define AUTOWAN_MODEL_MODES_H

#include <cstdint>
#include <string_view>

#include "autowan/autowan.h"

namespace aw {

// The texts are held in the rows, not pointed to: a pointer costs the
// loader a relocation each.
struct ModeRow {
    uint32_t bit;
    char name[8];      // the word that names the mode, and the report's "mode"
    char token[4];     // a device name's mode token that begins with it is this row
    bool named;        // the Mode rule finds it by its name (false: a token row only)
    bool uplink;       // ATM, PTM, ETH: scanned, detected, named by a deletion
};
// In the order in which the Mode rule searches the names.
// clang-format off
inline constexpr ModeRow kModes[] = {
    {.bit = MODE_ATM, .name = "ATM", .token = "1", .named = true, .uplink = true},
    {.bit = MODE_PTM, .name = "PTM", .token = "8", .named = true, .uplink = true},
    {.bit = MODE_ETH, .name = "ETH", .token = "32", .named = true, .uplink = true},
    {.bit = MODE_LTE, .name = "LTE", .token = "64", .named = true, .uplink = false},
    {.bit = MODE_3G, .name = "3G", .token = "128", .named = true, .uplink = false},
    // kept: the token 16 reads as ETH with the bit 16, no mode (docs/compat.md).
    {.bit = 16, .name = "ETH", .token = "16", .named = false, .uplink = false},
};
// clang-format on
// What a mode token that no row's token begins is read as.
inline constexpr ModeRow kUnknownMode = {.bit = 0, .name = "unknown", .token = "", .named = false, .uplink = false};

// Which rows a search by name looks at.
enum class ModeNames {
    All,          // every named row: the Mode rule of a Diagnostics entry
    UserDeletes,  // the uplink rows, which a deletion notification may name
};
// The bit of the first row, in table order, whose name the text contains
// without regard to case; 0 when none does. With ModeNames::All this is the
// Mode rule: "ATM", "PTM", "ETH", "LTE", "3G", anywhere, any case.
uint32_t modeFromText(std::string_view text, ModeNames rows = ModeNames::All);
// Name of a named mode's bit ("ATM", ...), or "none".
const char *modeName(uint32_t bit);
// The row of a device name's mode token: the one whose token is the
// longest that the text begins with (so "128" is 3G, "16" the ETH token
// row, "12" ATM); kUnknownMode when none.
const ModeRow &modeOfToken(std::string_view token);

}  // namespace aw

#endif

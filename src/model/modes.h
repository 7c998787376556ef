// The modes: one table of every mode bit that the plug-in reads or writes by
// name, with its name, the mode token of a probe's device name that stands
// for it, and whether a user's deletion of a connection may name it. The
// Mode rule of a Diagnostics entry, the name of a mode in a message, the
// report's reading of a device name and the deletion notification all read
// this table. Nothing here logs or allocates.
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
    bool userDeletes;  // a deletion notification may name it
};
// In the order in which the Mode rule searches the names.
// clang-format off
inline constexpr ModeRow kModes[] = {
    {.bit = MODE_ATM, .name = "ATM", .token = "1", .named = true, .userDeletes = true},
    {.bit = MODE_PTM, .name = "PTM", .token = "8", .named = true, .userDeletes = true},
    {.bit = MODE_ETH, .name = "ETH", .token = "32", .named = true, .userDeletes = true},
    {.bit = MODE_LTE, .name = "LTE", .token = "64", .named = true, .userDeletes = false},
    {.bit = MODE_3G, .name = "3G", .token = "128", .named = true, .userDeletes = false},
    // kept: the token 16 reads as ETH with the bit 16, no mode (docs/compat.md).
    {.bit = 16, .name = "ETH", .token = "16", .named = false, .userDeletes = false},
};
// clang-format on
static_assert(sizeof(kModes) / sizeof(kModes[0]) == 6);
// What a mode token that no row's token begins is read as.
inline constexpr ModeRow kUnknownMode = {
    .bit = 0, .name = "unknown", .token = "", .named = false, .userDeletes = false};

// Which rows a search by name looks at.
enum class ModeNames {
    All,          // every named row: the Mode rule of a Diagnostics entry
    UserDeletes,  // the rows a deletion notification may name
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

/* A service library of the right name that does not subscribe to the
 * notifications the host sends it. */
#include <stddef.h>
#include <stdint.h>

#include "autowan/autowan.h"

AUTOWAN_EXPORT const char *const supported[2] = {"Device.X_MERQEN_COM_AutoWan.",
                                                 "Device.X_MERQEN_COM_AutoWan.Diagnostics."};
AUTOWAN_EXPORT const char *const depends[3] = {"Device.Ethernet.", "Device.DSL.Line.", "Device.DSL.Channel."};
AUTOWAN_EXPORT const uint32_t notify[6] = {73, 71, 87, 97, 12, 0};
AUTOWAN_EXPORT const SlId _sl_id = {"sl_autowan", 4, 0, supported, 2, depends, 3, {0, 0, 0, 0}, notify, 6, 0};

AUTOWAN_EXPORT void sl_autowan_handler(SlCallTable *table, SlMsg *msg) {
    (void)table;
    msg->status = 0;
}

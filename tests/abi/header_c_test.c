/*
 * The public headers compile as plain C (C99 with the C11 static assertion),
 * and their records have the layout that the host relies on, as pinned in
 * service/abi_layout.h.
 */
#include <stddef.h>
#include <stdio.h>

#include "autowan/autowan.h"
#include "autowan/platform.h"

#include "service/abi_layout.h"

/* The build names the target's pointer size, so that the 32-bit block cannot
 * be left out on a 32-bit target by a wrong test of the pointer width. */
#ifndef AW_TARGET_POINTER_SIZE
#error "AW_TARGET_POINTER_SIZE: the target's pointer size, from the build"
#endif
#if AW_TARGET_POINTER_SIZE == 4 && !defined(AW_LAYOUT_32_CHECKED)
#error "a 32-bit target must check the 32-bit record layout"
#endif
_Static_assert(sizeof(void *) == AW_TARGET_POINTER_SIZE, "pointer size of the target");

/* The functions have the signatures of the interface: taking their addresses
 * into typed pointers fails to compile on any difference. Linked against the
 * shared object and the stand-ins, this also shows that a C host resolves the
 * plug-in's undefined platform functions. */
static int32_t (*const kGetValue)(AwObjList *, uint32_t, uint32_t, uint32_t, char *) = help_getValue;
static int32_t (*const kSpawn)(const char *, int32_t, int32_t *) = scapi_spawn;
static int32_t (*const kMac)(const char *, int32_t, char *) = scapi_getNextMacaddr;
static void (*const kHandler)(SlCallTable *, SlMsg *) = sl_autowan_handler;
static AwObjList *(*const kUserDelete)(uint32_t) = autoWAN_handleAutoWANUserDeleteFor;

int main(void) {
    if (kGetValue == NULL || kSpawn == NULL || kMac == NULL || kHandler == NULL || kUserDelete == NULL) {
        return 1;
    }
    if (MODE_ALL != 255u || SL_OP_TIMER != 4096u || SL_STATUS_NOT_SERVED != -10) {
        fputs("constants differ from the interface\n", stderr);
        return 1;
    }
    return 0;
}

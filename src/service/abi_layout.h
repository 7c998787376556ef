/*
 * The layouts of the records shared with the host, pinned once, in C: the
 * plug-in's build includes this (service/abi_check.h), on every toolchain
 * that builds it, and so does the test that compiles the public headers as
 * C (tests/abi/header_c_test.c), as a C host sees them. On every target the
 * links of a parameter node follow its two texts; on a 32-bit target every
 * size is pinned, and AW_LAYOUT_32_CHECKED says so.
 */
#ifndef AUTOWAN_SERVICE_ABI_LAYOUT_H
#define AUTOWAN_SERVICE_ABI_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "autowan/autowan.h"

#ifdef __cplusplus
#define AW_LAYOUT(cond, what) static_assert(cond, what)
#else
#define AW_LAYOUT(cond, what) _Static_assert(cond, what)
#endif

AW_LAYOUT(offsetof(AwParamNode, value) == 256, "value text after the 256-byte name");
AW_LAYOUT(offsetof(AwParamNode, link) == 1288, "parameter node links at 1288");
AW_LAYOUT(offsetof(AwObjList, link) == AW_OBJLIST_HOST_AREA || offsetof(AwObjList, link) == AW_OBJLIST_HOST_AREA + 4,
          "object list links after the host's area");
AW_LAYOUT(offsetof(SlMsg, logKey) == 0, "logKey first");
AW_LAYOUT(sizeof(DiagEntry) == 508, "DiagEntry has no pointer: 508 everywhere");
AW_LAYOUT(offsetof(DiagEntry, Priority) == 132 && offsetof(DiagEntry, ProbeList) == 204, "DiagEntry fields");
AW_LAYOUT(offsetof(DiagEntry, VCI) == 492, "VCI last");
AW_LAYOUT(sizeof(TimerEntry) == 24, "six words");

#if UINTPTR_MAX == 0xffffffffu
#define AW_LAYOUT_32_CHECKED 1
AW_LAYOUT(sizeof(AwListLink) == 8, "list link");
AW_LAYOUT(sizeof(AwObjList) == 1572, "object list head");
AW_LAYOUT(offsetof(AwObjList, link) == 1564, "object list links");
AW_LAYOUT(sizeof(AwParamNode) == 1296, "parameter node");
AW_LAYOUT(sizeof(SlMsg) == 36, "request record");
AW_LAYOUT(offsetof(SlMsg, opFlags) == 4, "opFlags");
AW_LAYOUT(offsetof(SlMsg, objList) == 12, "objList");
AW_LAYOUT(offsetof(SlMsg, notifyId) == 20, "notifyId");
AW_LAYOUT(offsetof(SlMsg, paramList) == 28, "paramList");
AW_LAYOUT(offsetof(SlMsg, status) == 32, "status");
AW_LAYOUT(sizeof(SlId) == 56 && offsetof(SlId, notify) == 44, "identity record");
AW_LAYOUT(sizeof(SlCallTable) == 24, "call table");
AW_LAYOUT(sizeof(AwNotifyRecord) == 12, "notification record");
AW_LAYOUT(sizeof(PolldTimerMsg) == 28, "timer message");
#endif

#undef AW_LAYOUT

#endif /* AUTOWAN_SERVICE_ABI_LAYOUT_H */

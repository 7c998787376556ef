/*
 * libautowan: the binary interface of the WAN auto-detection service library.
 *
 * Plain C records shared with the host configuration daemon, the constants of
 * the request protocol and the symbols that the shared object exports. The
 * records hold fixed-width integers, fixed-size texts and pointers only; on a
 * 32-bit target every pointer is 4 bytes and the sizes below hold exactly.
 *
 * This header is included by the plug-in, by the platform stand-ins and by any
 * host; it compiles as C99 and as C++.
 */
#ifndef AUTOWAN_AUTOWAN_H
#define AUTOWAN_AUTOWAN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the symbols that the shared object exports; everything else in it
 * is hidden. */
#if defined(__GNUC__)
#define AUTOWAN_EXPORT __attribute__((visibility("default")))
#else
#define AUTOWAN_EXPORT
#endif

/* Operation flags of a request (SlMsg.opFlags). */
#define SL_OP_MODIFY 2u
#define SL_OP_INIT 4u
#define SL_OP_NOTIFY 16u
#define SL_OP_TIMER 4096u

/* Request status values written by the library. */
#define SL_STATUS_OK 0
#define SL_STATUS_FAILED (-1)
#define SL_STATUS_NOT_SERVED (-10)

/* Mode bits: one bit names one kind of WAN uplink. */
#define MODE_ATM 1u
#define MODE_PTM 8u
#define MODE_ETH 32u
#define MODE_LTE 64u
#define MODE_3G 128u
#define MODE_ALL 255u

/* Object options of the host list library. Each is a mask, the class of the
 * options that ask for an object's values (an option AND SOPT_OBJVALUE not
 * 0) or for its attributes; the library itself passes the value option 4,
 * a member of the value class (fnGetObject, PolldTimerMsg.unObjOption). */
#define SOPT_OBJVALUE 0x147u
#define SOPT_OBJATTR 0x8u

/* Notification ids. */
#define AW_NOTIFY_LINK_DSL_ETH 12u
#define AW_NOTIFY_CONN_UP 71u
#define AW_NOTIFY_CONN_UP_ALT 73u
#define AW_NOTIFY_WAN_REPORT 87u
#define AW_NOTIFY_WAN_DELETED 88u
#define AW_NOTIFY_LINK_ATM 97u

/* Link pair of the host's circular lists. */
typedef struct AwListLink {
    struct AwListLink *next;
    struct AwListLink *prev;
} AwListLink;

#define AW_OBJLIST_HOST_AREA 1564

/* Object list head: the host's area (zero-filled on allocation), then the
 * link pair of its chain. Only the host fills or walks an object list. */
typedef struct AwObjList {
    unsigned char hostArea[AW_OBJLIST_HOST_AREA];
    AwListLink link;
} AwObjList;

#define AW_PARAM_NAME_SIZE 256
#define AW_PARAM_VALUE_SIZE 1032

/* Parameter node: a circular chain through `link`; the head is a zero-filled
 * node whose links point at its own pair when the list is empty. A walk goes
 * from the head's next link back to the head, stepping from a link pair to its
 * node by going back offsetof(AwParamNode, link) bytes. */
typedef struct AwParamNode {
    char name[AW_PARAM_NAME_SIZE];
    char value[AW_PARAM_VALUE_SIZE];
    AwListLink link;
} AwParamNode;

/* The request record. The host owns it; the library reads logKey, opFlags,
 * objList (modify), notifyId and paramList (notify) and writes status and,
 * where a handler says so, objList. */
typedef struct SlMsg {
    uint16_t logKey;
    uint16_t unused0;
    uint32_t opFlags;
    uint32_t unused1;
    AwObjList *objList;
    uint32_t unused2;
    uint32_t notifyId;
    uint32_t unused3;
    AwParamNode *paramList;
    int32_t status;
} SlMsg;

/* Notification record handed to fnSendNotify. */
typedef struct AwNotifyRecord {
    uint32_t id;
    uint32_t zero;
    AwParamNode *paramList;
} AwNotifyRecord;

/* The host's function table. Only entries 1, 4 and 5 are called. */
typedef void (*AwUnusedHostFn)(void);
typedef struct SlCallTable {
    AwUnusedHostFn fnReserved0;
    int32_t (*fnSendNotify)(const AwNotifyRecord *record, int32_t flag);
    AwUnusedHostFn fnReserved2;
    AwUnusedHostFn fnReserved3;
    uint32_t (*fnGetLogSetting)(uint16_t logKey);
    int32_t (*fnGetObject)(AwObjList *list, void *work260, const char *objectName, uint32_t option, uint32_t flags);
} SlCallTable;

/* Identity record of a service library. */
typedef struct SlId {
    const char *name;
    uint32_t word2;
    uint32_t word3;
    const char *const *supported;
    uint32_t supportedCount;
    const char *const *depends;
    uint32_t dependsCount;
    uint32_t reserved[4];
    const uint32_t *notify;
    uint32_t notifyCount;
    uint32_t word14;
} SlId;

/* One Diagnostics entry in memory. Every text is zero-terminated inside its
 * field; a longer text is cut to the field width minus one. */
typedef struct DiagEntry {
    uint32_t Enable;
    char Name[64];
    char Label[64];
    int32_t Priority;
    uint32_t Mode;
    char Username[32];
    char Password[32];
    char ProbeList[256];
    char Encapsulation[16];
    char VPI[16];
    char VCI[16];
} DiagEntry;

/* One entry of a timer list. */
typedef struct TimerEntry {
    uint32_t unAction; /* 0 arm, 1 cancel */
    uint32_t unReserved1;
    uint32_t unTimeout;
    uint32_t unReserved3;
    uint32_t unReserved4;
    uint32_t unReserved5;
} TimerEntry;

#define AW_TIMER_ARM 0u
#define AW_TIMER_CANCEL 1u
#define AW_TIMER_TIMEOUT 120u

/* Message to the host's polling daemon. */
typedef struct PolldTimerMsg {
    uint32_t unOperation; /* SL_OP_TIMER */
    uint32_t unObjOption; /* 4: object values */
    uint32_t unFixed16;   /* 16 */
    uint32_t unFixed1;    /* 1 */
    uint32_t unReserved;  /* 0 */
    AwObjList *pxObjList; /* one object, without parameters */
    void *pxTimerList;    /* one TimerEntry */
} PolldTimerMsg;

/* ---- Exported functions ------------------------------------------------ */

/* The one entry point: stores the call table, refreshes the log settings and
 * dispatches the request by its operation flags. */
AUTOWAN_EXPORT void sl_autowan_handler(SlCallTable *callTable, SlMsg *msg);
/* Timer expiry: removes the probes of every mode; status 0 whatever happens. */
AUTOWAN_EXPORT int32_t sl_autoWAN_timerAction(SlMsg *msg);
/* Decimal text to signed 32-bit, as strtol in base 10 reads it: blanks,
 * a sign and the digits before the first other character ("2x" is 2, "abc"
 * and "" are 0). -1 on failure: for "-1", and for 2147483647, -2147483648
 * and anything beyond, which also print "strtol: " and the text of errno
 * on standard error (for the two end values errno is 0: "strtol: Success"). */
AUTOWAN_EXPORT int32_t slAutoWANStrtol10(const char *text);
/* Mode bits of the physical layers found up (MODE_ETH, MODE_PTM, MODE_ATM). */
AUTOWAN_EXPORT uint32_t autoWAN_scanPhyStates(void);
/* Arm / cancel the detection timer: 0, -12 (memory or list), -146 (refused). */
AUTOWAN_EXPORT int32_t autoWAN_createTimer(void);
AUTOWAN_EXPORT int32_t autoWAN_deleteTimer(void);
/* Start detection on a set of modes: 0 when an entry was provisioned. */
AUTOWAN_EXPORT int32_t autoWAN_startAutoDetectOn(uint32_t modes, int32_t force);
/* Remove the probes of a set of modes: 0 on success. */
AUTOWAN_EXPORT int32_t autoWAN_stopAutoDetectOn(uint32_t modes);
/* Provision the probes of one entry; the record is only read. */
AUTOWAN_EXPORT void autoWAN_startAutoDetect(const DiagEntry *entry);
/* Stage "path=value"; the UCI helper's result, -1 for a text too long. */
AUTOWAN_EXPORT int32_t autoWAN_UCISet(const char *path, const char *value);
/* 0 when the interface is free, -1 when already named, -2 no configuration.
 * kept: the name, which reads the other way round (docs/compat.md). */
AUTOWAN_EXPORT int32_t autoWAN_UCIEntryNotFound(const char *name, const char *vlan);
/* Fill *entry with the WAN parameters of a mode's entry and sub-probe. */
AUTOWAN_EXPORT void sl_autoWAN_getWANParams(uint32_t modes, int32_t subProbeIndex, DiagEntry *entry);
/* Clear deleted modes' provided bits; the object list with the new state
 * word, owned by the caller, or NULL when nothing was written. */
AUTOWAN_EXPORT AwObjList *autoWAN_handleAutoWANUserDeleteFor(uint32_t modes);

/* ---- Exported data ----------------------------------------------------- */

/* kept: these names, and every name of this header, are the ones the host
 * looks up and compiles against, unprefixed as they are (docs/compat.md). */

extern AUTOWAN_EXPORT const SlId _sl_id;
extern AUTOWAN_EXPORT const char *const supported[2];
extern AUTOWAN_EXPORT const char *const depends[3];
extern AUTOWAN_EXPORT const uint32_t notify[6];
extern AUTOWAN_EXPORT uint16_t unlibautowanLogType;
extern AUTOWAN_EXPORT uint16_t unlibautowanLogLevel;
extern AUTOWAN_EXPORT SlCallTable *pxSlToCall;

#ifdef __cplusplus
}
#endif

#endif /* AUTOWAN_AUTOWAN_H */

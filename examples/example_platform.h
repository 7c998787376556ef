/*
 * example_platform.h: what the example hosts share (example_platform.c).
 *
 * example_platform.c provides the platform functions of <autowan/platform.h>
 * that every host provides the same way: the list library, the timer lists
 * and the polling daemon, the UCI helper. It also holds the host's data
 * model, loads the plug-in and sends one request; of the system API it has
 * the MAC addresses. Each host adds scapi_spawn and scapi_setIfcUpdown,
 * where a gateway's hosts differ: the Ethernet host runs every command
 * through /bin/sh, the DSL host plays the kernel's ATM bridges as well.
 */
#ifndef EXAMPLE_PLATFORM_H
#define EXAMPLE_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include <autowan/autowan.h>
#include <autowan/platform.h>

#ifndef AUTOWAN_PLUGIN_DIR
#define AUTOWAN_PLUGIN_DIR "/usr/lib/autowan"
#endif

/* ---- The data model: object id, instance, parameter id, text ---------- */

#define MAX_VALUES 32
#define VALUE_SIZE 1024

typedef struct Value {
    uint32_t object, instance, param;
    char text[VALUE_SIZE];
} Value;

typedef struct Values {
    size_t count;
    Value v[MAX_VALUES];
} Values;

/* The host's store. Object 1 instance 0 is the AutoWan object, object 6
 * instance i the Diagnostics entry i. Every value is text. */
extern Values store;

Value *findValue(Values *vs, uint32_t object, uint32_t instance, uint32_t param);
int putValue(Values *vs, uint32_t object, uint32_t instance, uint32_t param, const char *text);
/* AutoWANState as the store holds it now. */
uint32_t stateWord(void);

/* ---- The network configuration (the UCI helper's) ---------------------- */

#define NETWORK_FILE "/etc/config/network"
#define MAX_SECTIONS 48
#define MAX_OPTIONS 8

typedef struct Section {
    char name[64], type[32];
    int options;
    char option[MAX_OPTIONS][32];
    char value[MAX_OPTIONS][128];
} Section;

extern Section network[MAX_SECTIONS];
extern int sections;

const char *optionOf(const Section *s, const char *option);
/* The section of that name, or NULL. */
const Section *sectionNamed(const char *name);
void printNetworkFile(void);

/* What the UCI helper was asked since the counts were last cleared. */
typedef struct UciCounts {
    int sets, deletions, commits;
} UciCounts;
extern UciCounts uciCounts;

/* ---- The polling daemon's one detection timer -------------------------- */

extern int timerArmed; /* armed and not yet expired or cancelled */

/* ---- Reports (notification 87) ----------------------------------------- */

#define REPORT_PARAMS 16

typedef struct Report {
    int count;
    char name[REPORT_PARAMS][32];
    char value[REPORT_PARAMS][64];
} Report;

extern int reports;       /* reports received */
extern Report lastReport; /* the last one, as the plug-in sent it */
/* A parameter of the last report, or NULL. */
const char *reportValue(const char *name);

/* ---- Loading and requests ---------------------------------------------- */

/* An empty parameter list for a notification; request() frees it. */
AwParamNode *newParamList(void);
int loadPlugin(const char *path);
void unloadPlugin(void);
/* One request. The result list, when there is one, is applied to the store
 * and freed; *gotResult (when not NULL) says whether there was one. */
int32_t request(uint32_t opFlags, uint32_t notifyId, AwParamNode *params, int *gotResult);

#endif

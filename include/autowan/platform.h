/*
 * Functions that the host process provides to the plug-in. The shared object
 * leaves all of them undefined; they are resolved from the host when it is
 * loaded. The stand-ins under platform/ implement them off-target.
 */
#ifndef AUTOWAN_PLATFORM_H
#define AUTOWAN_PLATFORM_H

#include "autowan/autowan.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Host list library ------------------------------------------------- */

/* Zeroed memory or NULL; released by help_delObj / help_delParam with free. */
void *help_calloc(size_t count, size_t size, const char *file, int32_t line);
/* 0 and the value text (at most 1023 characters) in value1024; -1 absent. */
int32_t help_getValue(AwObjList *list, uint32_t objectId, uint32_t instance, uint32_t paramId, char *value1024);
/* 0 when stored. */
int32_t help_setValue(AwObjList *list, uint32_t objectId, uint32_t instance, uint32_t paramId, const char *value);
/* Frees the list head and everything in it. */
int32_t help_delObj(AwObjList *list, uint32_t option, uint32_t flag);
/* The added object, for its values, or NULL. */
void *help_addObjList(AwObjList *list, const char *name, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
/* Appends a node (name, value) to a parameter list: the node, or NULL. */
void *help_paramListOnly(AwParamNode *list, const char *name, uint32_t id, const char *value, uint32_t flags);
/* Prints a parameter list; the value of "password" is masked. */
void help_printParamList(AwParamNode *list);
/* Frees every node and the head. */
int32_t help_delParam(AwParamNode *list, uint32_t flag);

/* Timer lists and the polling daemon. */
void *help_createTimerList(void);
int32_t help_addTimerList(void *timerList, const TimerEntry *entry);
void help_delTimerList(void **timerList);
/* 0 when the polling daemon took the message. */
int32_t cal_sendMsgToPolld(PolldTimerMsg *msg, void *timerList);
/* Frees the message's object list. */
void help_delMsg(PolldTimerMsg *msg, uint32_t flag);

/* ---- UCI helper library ------------------------------------------------ */

/* Stage "config.section=type" or "config.section.option=value". */
int32_t libucihelper_UCISet(const char *text);
/* Stage the removal of "config.section" (a missing section is no error). */
int32_t libucihelper_UCIDelete(const char *text);
/* Commit what is staged; NULL commits every configuration. 0 on success. */
int32_t libucihelper_UCICommit(const char *config);

/* ---- System API library ------------------------------------------------ */

/* Runs a shell command line and waits for it. */
int32_t scapi_spawn(const char *commandLine, int32_t flag, int32_t *status);
/* Brings an interface up (up != 0) or down. */
int32_t scapi_setIfcUpdown(const char *ifname, int32_t up);
/* 0 and a MAC address text (at most 31 characters) for a device about to be
 * created; any other result means no address. */
int32_t scapi_getNextMacaddr(const char *device, int32_t flag, char *mac32);

/* ---- Provided by the host, never called by the plug-in ----------------- */

/* The added object, for its attributes, or NULL. */
void *help_addObjAttrList(AwObjList *list, const char *name, uint32_t a, uint32_t b);

#ifdef __cplusplus
}
#endif

#endif /* AUTOWAN_PLATFORM_H */

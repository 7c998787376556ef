/*
 * example_platform.c: the platform functions that the example hosts provide
 * alike, their data model, the loader and the request (example_platform.h).
 *
 * Everything is small and in plain arrays; it is single-threaded, as the
 * plug-in requires (one request at a time).
 */
#define _POSIX_C_SOURCE 200809L
#include "example_platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* ---- The data model ----------------------------------------------------- */

Values store;

Value *findValue(Values *vs, uint32_t object, uint32_t instance, uint32_t param) {
    for (size_t i = 0; i < vs->count; ++i) {
        Value *v = &vs->v[i];
        if (v->object == object && v->instance == instance && v->param == param) {
            return v;
        }
    }
    return NULL;
}

int putValue(Values *vs, uint32_t object, uint32_t instance, uint32_t param, const char *text) {
    Value *v = findValue(vs, object, instance, param);
    if (v == NULL) {
        if (vs->count == MAX_VALUES || strlen(text) >= VALUE_SIZE) {
            return -1;
        }
        v = &vs->v[vs->count++];
        v->object = object;
        v->instance = instance;
        v->param = param;
    }
    snprintf(v->text, sizeof v->text, "%s", text);
    return 0;
}

uint32_t stateWord(void) {
    const Value *state = findValue(&store, 1, 0, 5);
    return state != NULL ? (uint32_t)strtoul(state->text, NULL, 10) : 0;
}

/* ---- Object lists: the head is the plug-in's help_calloc memory; what a
 * list holds is the host's, found through the first bytes of hostArea. --- */

static Values *listValues(AwObjList *list, int create) {
    Values *vs = NULL;
    memcpy(&vs, list->hostArea, sizeof vs);
    if (vs == NULL && create) {
        vs = calloc(1, sizeof *vs);
        memcpy(list->hostArea, &vs, sizeof vs);
    }
    return vs;
}

/* Zeroed memory: the plug-in sets a head's link pair itself and expects the
 * rest (hostArea) zero. */
void *help_calloc(size_t count, size_t size, const char *file, int32_t line) {
    (void)file;
    (void)line;
    return calloc(count, size);
}

int32_t help_getValue(AwObjList *list, uint32_t objectId, uint32_t instance, uint32_t paramId, char *value1024) {
    Values *vs = list != NULL ? listValues(list, 0) : NULL;
    const Value *v = vs != NULL ? findValue(vs, objectId, instance, paramId) : NULL;
    if (v == NULL) {
        return -1;
    }
    snprintf(value1024, VALUE_SIZE, "%s", v->text);
    return 0;
}

int32_t help_setValue(AwObjList *list, uint32_t objectId, uint32_t instance, uint32_t paramId, const char *value) {
    Values *vs = list != NULL ? listValues(list, 1) : NULL;
    return vs != NULL && value != NULL ? putValue(vs, objectId, instance, paramId, value) : -1;
}

int32_t help_delObj(AwObjList *list, uint32_t option, uint32_t flag) {
    (void)option;
    (void)flag;
    if (list != NULL) {
        free(listValues(list, 0));
        free(list);
    }
    return 0;
}

/* The timer message names its object; this host needs no more of it. The
 * plug-in only tests the result for NULL (then no timer message is sent). */
void *help_addObjList(AwObjList *list, const char *name, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)name, (void)a, (void)b, (void)c, (void)d;
    return listValues(list, 1);
}

void *help_addObjAttrList(AwObjList *list, const char *name, uint32_t a, uint32_t b) {
    (void)name, (void)a, (void)b;
    return listValues(list, 1);
}

/* ---- Parameter lists: a circular chain of nodes through `link` -------- */

static AwParamNode *nodeOf(AwListLink *link) {
    return (AwParamNode *)(void *)((char *)link - offsetof(AwParamNode, link));
}

AwParamNode *newParamList(void) {
    AwParamNode *head = calloc(1, sizeof *head);
    if (head != NULL) {
        head->link.next = head->link.prev = &head->link;
    }
    return head;
}

void *help_paramListOnly(AwParamNode *list, const char *name, uint32_t id, const char *value, uint32_t flags) {
    (void)id;
    (void)flags;
    AwParamNode *node = calloc(1, sizeof *node);
    if (list == NULL || node == NULL) {
        free(node);
        return NULL;
    }
    snprintf(node->name, sizeof node->name, "%s", name);
    snprintf(node->value, sizeof node->value, "%s", value != NULL ? value : "");
    node->link.prev = list->link.prev;
    node->link.next = &list->link;
    list->link.prev->next = &node->link;
    list->link.prev = &node->link;
    return node;
}

/* The plug-in prints the report with this before it sends it. */
void help_printParamList(AwParamNode *list) {
    printf("plug-in prints its report:\n");
    for (AwListLink *l = list->link.next; l != &list->link; l = l->next) {
        const AwParamNode *n = nodeOf(l);
        printf("  %s=%s\n", n->name, strcmp(n->name, "password") == 0 ? "********" : n->value);
    }
}

int32_t help_delParam(AwParamNode *list, uint32_t flag) {
    (void)flag;
    if (list == NULL) {
        return 0;
    }
    for (AwListLink *l = list->link.next; l != &list->link;) {
        AwListLink *next = l->next;
        free(nodeOf(l));
        l = next;
    }
    free(list);
    return 0;
}

/* ---- Timer lists and the polling daemon -------------------------------- */

typedef struct TimerList {
    TimerEntry entry;
    int used;
} TimerList;

int timerArmed;

void *help_createTimerList(void) { return calloc(1, sizeof(TimerList)); }

int32_t help_addTimerList(void *timerList, const TimerEntry *entry) {
    TimerList *t = timerList;
    t->entry = *entry;
    t->used = 1;
    return 0;
}

void help_delTimerList(void **timerList) {
    free(*timerList);
    *timerList = NULL;
}

/* A polling daemon would now arm (or cancel) the one detection timer and,
 * when it expires, make the host send a request with SL_OP_TIMER. Arming
 * again replaces the timer. */
int32_t cal_sendMsgToPolld(PolldTimerMsg *msg, void *timerList) {
    const TimerList *t = timerList;
    if (msg->unOperation != SL_OP_TIMER || t == NULL || !t->used) {
        return -1;
    }
    if (t->entry.unAction == AW_TIMER_ARM) {
        printf("host: detection timer armed for %u units\n", (unsigned)t->entry.unTimeout);
        timerArmed = 1;
    } else {
        printf("host: detection timer cancelled\n");
        timerArmed = 0;
    }
    return 0;
}

void help_delMsg(PolldTimerMsg *msg, uint32_t flag) {
    help_delObj(msg->pxObjList, 4, flag);
    msg->pxObjList = NULL;
}

/* ---- UCI helper: the network configuration, kept in memory and written
 * whole to /etc/config/network on every commit (a gateway uses libuci). -- */

Section network[MAX_SECTIONS];
int sections;
UciCounts uciCounts;
static int staged;

static Section *findSection(const char *name, size_t len) {
    for (int i = 0; i < sections; ++i) {
        if (strlen(network[i].name) == len && strncmp(network[i].name, name, len) == 0) {
            return &network[i];
        }
    }
    return NULL;
}

const Section *sectionNamed(const char *name) { return findSection(name, strlen(name)); }

const char *optionOf(const Section *s, const char *option) {
    for (int i = 0; i < s->options; ++i) {
        if (strcmp(s->option[i], option) == 0) {
            return s->value[i];
        }
    }
    return NULL;
}

/* "network.SECTION=TYPE" or "network.SECTION.OPTION=VALUE". */
int32_t libucihelper_UCISet(const char *text) {
    const char *eq = strchr(text, '=');
    if (strncmp(text, "network.", 8) != 0 || eq == NULL) {
        return -1;
    }
    const char *name = text + 8;
    const char *dot = memchr(name, '.', (size_t)(eq - name));
    Section *s = findSection(name, (size_t)((dot != NULL ? dot : eq) - name));
    if (dot == NULL) {
        if (s == NULL && sections < MAX_SECTIONS) {
            s = &network[sections++];
            memset(s, 0, sizeof *s);
            snprintf(s->name, sizeof s->name, "%.*s", (int)(eq - name), name);
        }
        if (s == NULL) {
            return -1;
        }
        snprintf(s->type, sizeof s->type, "%s", eq + 1);
    } else if (s != NULL) {
        char option[32];
        snprintf(option, sizeof option, "%.*s", (int)(eq - dot - 1), dot + 1);
        int i = 0;
        while (i < s->options && strcmp(s->option[i], option) != 0) {
            ++i;
        }
        if (i == MAX_OPTIONS) {
            return -1;
        }
        if (i == s->options) {
            s->options++;
        }
        snprintf(s->option[i], sizeof s->option[i], "%s", option);
        snprintf(s->value[i], sizeof s->value[i], "%s", eq + 1);
    } /* an option of a missing section is dropped, as UCI does */
    ++staged;
    ++uciCounts.sets;
    return 0;
}

/* "network.SECTION": a missing section is no error. */
int32_t libucihelper_UCIDelete(const char *text) {
    if (strncmp(text, "network.", 8) != 0) {
        return -1;
    }
    Section *s = findSection(text + 8, strlen(text + 8));
    if (s != NULL) {
        memmove(s, s + 1, (size_t)(&network[--sections] - s) * sizeof *s);
    }
    ++staged;
    ++uciCounts.deletions;
    return 0;
}

/* UCI's own quoting: the value in single quotes, a quote in it as '\''. */
static void writeQuoted(FILE *f, const char *value) {
    fputc('\'', f);
    for (; *value != '\0'; ++value) {
        if (*value == '\'') {
            fputs("'\\''", f);
        } else {
            fputc(*value, f);
        }
    }
    fputc('\'', f);
}

/* NULL commits every configuration; this host has one. The plug-in reads
 * the committed file back (the "option name" and "option ifname" lines), so
 * it is written in UCI's file format, as libuci writes it. */
int32_t libucihelper_UCICommit(const char *config) {
    (void)config;
    ++uciCounts.commits;
    const int fd = open(NETWORK_FILE ".new", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FILE *f = fd >= 0 ? fdopen(fd, "w") : NULL;
    if (f == NULL) {
        perror("host: commit " NETWORK_FILE);
        return -1;
    }
    for (int i = 0; i < sections; ++i) {
        fprintf(f, "\nconfig %s '%s'\n", network[i].type, network[i].name);
        for (int k = 0; k < network[i].options; ++k) {
            fprintf(f, "\toption %s ", network[i].option[k]);
            writeQuoted(f, network[i].value[k]);
            fputc('\n', f);
        }
    }
    const int ok = fclose(f) == 0 && rename(NETWORK_FILE ".new", NETWORK_FILE) == 0;
    printf("host: UCI commit of %d changes: %d sections\n", staged, sections);
    staged = 0;
    return ok ? 0 : -1;
}

void printNetworkFile(void) {
    char line[256];
    FILE *f = fopen(NETWORK_FILE, "r");
    printf("host: " NETWORK_FILE " now holds:\n");
    while (f != NULL && fgets(line, sizeof line, f) != NULL) {
        printf("  | %s", strstr(line, "option password") != NULL ? "\toption password '********'\n" : line);
    }
    if (f != NULL) {
        fclose(f);
    }
}

/* One locally administered address per device. */
int32_t scapi_getNextMacaddr(const char *device, int32_t flag, char *mac32) {
    static unsigned next = 1;
    (void)device;
    (void)flag;
    snprintf(mac32, 32, "02:00:5e:00:00:%02x", next++ & 0xffu);
    return 0;
}

/* ---- The call table ------------------------------------------------------ */

int reports;
Report lastReport;

const char *reportValue(const char *name) {
    for (int i = 0; i < lastReport.count; ++i) {
        if (strcmp(lastReport.name[i], name) == 0) {
            return lastReport.value[i];
        }
    }
    return NULL;
}

static void neverCalled(void) {}

/* The report arrives here; its parameter list is the host's from now on. */
static int32_t sendNotify(const AwNotifyRecord *record, int32_t flag) {
    (void)flag;
    Report r;
    memset(&r, 0, sizeof r);
    int count = 0;
    for (AwListLink *l = record->paramList->link.next; l != &record->paramList->link; l = l->next) {
        const AwParamNode *n = nodeOf(l);
        if (r.count < REPORT_PARAMS) {
            snprintf(r.name[r.count], sizeof r.name[r.count], "%.31s", n->name);
            snprintf(r.value[r.count], sizeof r.value[r.count], "%.63s", n->value);
            ++r.count;
        }
        ++count;
    }
    printf("host: notification %u from the plug-in, %d parameters\n", (unsigned)record->id, count);
    if (record->id == AW_NOTIFY_WAN_REPORT) {
        /* Here a gateway creates its lasting WAN connection from them. */
        lastReport = r;
        ++reports;
    }
    help_delParam(record->paramList, 4);
    return 0;
}

/* threshold * 10 + targets (1 system log, 2 console): ERROR and CRITICAL
 * lines on the console. */
static uint32_t getLogSetting(uint16_t logKey) {
    (void)logKey;
    return 3 * 10 + 2;
}

/* Fills the plug-in's empty list with the AutoWan object and every
 * Diagnostics entry. */
static int32_t getObject(AwObjList *list, void *work260, const char *name, uint32_t option, uint32_t flags) {
    (void)work260, (void)name, (void)option, (void)flags;
    for (size_t i = 0; i < store.count; ++i) {
        help_setValue(list, store.v[i].object, store.v[i].instance, store.v[i].param, store.v[i].text);
    }
    return 0;
}

/* It must outlive every request: the plug-in keeps its address. */
static SlCallTable table = {neverCalled, sendNotify, neverCalled, neverCalled, getLogSetting, getObject};

/* ---- Loading and requests ------------------------------------------------- */

static void *so;
static void (*handler)(SlCallTable *, SlMsg *);

int loadPlugin(const char *path) {
    so = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (so == NULL) {
        /* "undefined symbol: help_setValue": this program was not linked
         * with -rdynamic. */
        fprintf(stderr, "host: %s\n", dlerror());
        return -1;
    }
    const SlId *id = dlsym(so, "_sl_id");
    void *entry = dlsym(so, "sl_autowan_handler");
    if (id == NULL || entry == NULL || id->name == NULL || strcmp(id->name, "sl_autowan") != 0 ||
        id->supported == NULL || id->supportedCount < 2 || id->notify == NULL) {
        fprintf(stderr, "host: %s is not the AutoWan service library\n", path);
        return -1;
    }
    const uint32_t wanted[] = {AW_NOTIFY_LINK_DSL_ETH, AW_NOTIFY_LINK_ATM, AW_NOTIFY_WAN_DELETED, AW_NOTIFY_CONN_UP,
                               AW_NOTIFY_CONN_UP_ALT};
    for (size_t w = 0; w < sizeof wanted / sizeof wanted[0]; ++w) {
        uint32_t i = 0;
        while (i < id->notifyCount && id->notify[i] != wanted[w]) {
            ++i;
        }
        if (i == id->notifyCount) {
            fprintf(stderr, "host: %s does not subscribe to notification %u\n", path, (unsigned)wanted[w]);
            return -1;
        }
    }
    memcpy(&handler, &entry, sizeof entry);
    printf("host: loaded %s: service %s, serves %s and %s\n", path, id->name, id->supported[0], id->supported[1]);
    return 0;
}

void unloadPlugin(void) {
    if (so != NULL) {
        dlclose(so);
        so = NULL;
    }
}

/* One request; the result list, when there is one, goes into the store and
 * is released here, whichever list it is. */
int32_t request(uint32_t opFlags, uint32_t notifyId, AwParamNode *params, int *gotResult) {
    SlMsg msg;
    memset(&msg, 0, sizeof msg);
    msg.logKey = 1;
    msg.opFlags = opFlags;
    msg.notifyId = notifyId;
    msg.paramList = params;
    handler(&table, &msg);
    if (gotResult != NULL) {
        *gotResult = msg.objList != NULL;
    }
    if (msg.objList != NULL) {
        Values *vs = listValues(msg.objList, 0);
        for (size_t i = 0; vs != NULL && i < vs->count; ++i) {
            putValue(&store, vs->v[i].object, vs->v[i].instance, vs->v[i].param, vs->v[i].text);
        }
        help_delObj(msg.objList, 4, 3);
    }
    help_delParam(params, 4);
    const uint32_t word = stateWord();
    printf("host: status %d; AutoWANState %u: link 0x%02x started 0x%02x provided 0x%02x route priority %u\n",
           (int)msg.status, (unsigned)word, (unsigned)(word & 0xff), (unsigned)((word >> 8) & 0xff),
           (unsigned)((word >> 16) & 0xff), (unsigned)(word >> 24));
    return msg.status;
}

/*
 * example_host.c: the smallest host that drives the installed plug-in.
 *
 * It does what docs/integration.md says a gateway's host daemon does:
 *   1. loads libautowan.so with dlopen and checks its identity record _sl_id;
 *   2. provides every platform function of <autowan/platform.h> itself
 *      (linked with -rdynamic, so that the plug-in resolves them from here);
 *   3. answers fnGetObject from its own data model: the AutoWan object and
 *      one Diagnostics entry for eth1 (DHCP on VLAN 100, then PPPoE);
 *   4. sends the init request, then, for the DHCP probe that init committed,
 *      the connection-up notification 71 that netifd's ifup event leads to;
 *   5. prints the report (notification 87) and the state word it gets back.
 * Exit status 0 when a report arrived, 1 otherwise.
 *
 * Build (glibc or musl):
 *   cc -std=c99 $(pkg-config --cflags libautowan) \
 *      -DAUTOWAN_PLUGIN_DIR="\"$(pkg-config --variable=plugindir libautowan)\"" \
 *      -rdynamic -o example_host example_host.c -ldl
 * Run: ./example_host [PLUGIN.so]. The plug-in reads and writes fixed paths
 * (/sys/class/net/eth1/operstate, /tmp/dsl_status, /tmp/dsl_tc,
 * /etc/config/network): on a build machine run it through dry_run.sh, which
 * gives it a private view of those paths and touches nothing of the machine.
 *
 * This host keeps everything small and in plain arrays; it is single-
 * threaded, as the plug-in requires (one request at a time). The network
 * "daemon" here is a dry one: the commands go through /bin/sh as on the
 * gateway, and the probe that comes up is the one this host decides.
 */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <autowan/autowan.h>
#include <autowan/platform.h>

#ifndef AUTOWAN_PLUGIN_DIR
#define AUTOWAN_PLUGIN_DIR "/usr/lib/autowan"
#endif

#define MAX_VALUES 32
#define VALUE_SIZE 1024

/* ---- The data model: object id, instance, parameter id, text ---------- */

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
static Values store;

static Value *findValue(Values *vs, uint32_t object, uint32_t instance, uint32_t param) {
    for (size_t i = 0; i < vs->count; ++i) {
        Value *v = &vs->v[i];
        if (v->object == object && v->instance == instance && v->param == param) {
            return v;
        }
    }
    return NULL;
}

static int putValue(Values *vs, uint32_t object, uint32_t instance, uint32_t param, const char *text) {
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

static void setUpStore(void) {
    putValue(&store, 1, 0, 2, "true");           /* Enable: the service is on */
    putValue(&store, 1, 0, 3, "1");              /* DiagnosticsNumberOfEntries */
    putValue(&store, 1, 0, 5, "0");              /* AutoWANState: nothing yet */
    putValue(&store, 6, 1, 7, "true");           /* Diagnostics.1.Enable */
    putValue(&store, 6, 1, 8, "eth1");           /* .Name: the base interface */
    putValue(&store, 6, 1, 9, "Ethernet WAN");   /* .Label */
    putValue(&store, 6, 1, 10, "1");             /* .Priority, 1 best .. 6 */
    putValue(&store, 6, 1, 11, "ETH");           /* .Mode as text: ATM, PTM, ETH */
    putValue(&store, 6, 1, 12, "home-user");     /* .Username (PPPoE) */
    putValue(&store, 6, 1, 13, "s3cret");        /* .Password (PPPoE) */
    putValue(&store, 6, 1, 14, "dhcp:100,pppoe"); /* .ProbeList */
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

/* The timer message names its object; this host needs no more of it. */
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

static AwParamNode *newParamList(void) {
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
 * when it expires, make the host send a request with SL_OP_TIMER. */
int32_t cal_sendMsgToPolld(PolldTimerMsg *msg, void *timerList) {
    const TimerList *t = timerList;
    if (msg->unOperation != SL_OP_TIMER || t == NULL || !t->used) {
        return -1;
    }
    if (t->entry.unAction == AW_TIMER_ARM) {
        printf("host: detection timer armed for %u units\n", (unsigned)t->entry.unTimeout);
    } else {
        printf("host: detection timer cancelled\n");
    }
    return 0;
}

void help_delMsg(PolldTimerMsg *msg, uint32_t flag) {
    help_delObj(msg->pxObjList, 4, flag);
    msg->pxObjList = NULL;
}

/* ---- UCI helper: the network configuration, kept in memory and written
 * whole to /etc/config/network on every commit (a gateway uses libuci). -- */

#define NETWORK_FILE "/etc/config/network"
#define MAX_SECTIONS 48
#define MAX_OPTIONS 8

typedef struct Section {
    char name[64], type[32];
    int options;
    char option[MAX_OPTIONS][32];
    char value[MAX_OPTIONS][128];
} Section;

static Section network[MAX_SECTIONS];
static int sections;
static int staged;

static Section *findSection(const char *name, size_t len) {
    for (int i = 0; i < sections; ++i) {
        if (strlen(network[i].name) == len && strncmp(network[i].name, name, len) == 0) {
            return &network[i];
        }
    }
    return NULL;
}

static const char *optionOf(const Section *s, const char *option) {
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
    return 0;
}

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
 * the committed file back (the "option name" and "option ifname" lines). */
int32_t libucihelper_UCICommit(const char *config) {
    (void)config;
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

static void printNetworkFile(void) {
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

/* ---- System API -------------------------------------------------------- */

/* Through /bin/sh, waiting for the command: the plug-in relies on a reload
 * being over, and a bridge removed, when this returns. */
int32_t scapi_spawn(const char *commandLine, int32_t flag, int32_t *status) {
    (void)flag;
    printf("host: run '%s'\n", commandLine);
    fflush(stdout);
    const int rc = system(commandLine);
    if (status != NULL) {
        *status = rc;
    }
    return rc == -1 ? -1 : 0;
}

int32_t scapi_setIfcUpdown(const char *ifname, int32_t up) {
    printf("host: interface %s %s\n", ifname, up ? "up" : "down");
    return 0;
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

static int reports;

static void neverCalled(void) {}

/* The report arrives here; its parameter list is the host's from now on. */
static int32_t sendNotify(const AwNotifyRecord *record, int32_t flag) {
    (void)flag;
    int count = 0;
    for (AwListLink *l = record->paramList->link.next; l != &record->paramList->link; l = l->next) {
        ++count;
    }
    printf("host: notification %u from the plug-in, %d parameters\n", (unsigned)record->id, count);
    if (record->id == AW_NOTIFY_WAN_REPORT) {
        /* Here a gateway creates its lasting WAN connection from them. */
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

static int loadPlugin(const char *path) {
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

/* One request; the result list, when there is one, goes into the store and
 * is released here, whichever list it is. */
static int32_t request(uint32_t opFlags, uint32_t notifyId, AwParamNode *params) {
    SlMsg msg;
    memset(&msg, 0, sizeof msg);
    msg.logKey = 1;
    msg.opFlags = opFlags;
    msg.notifyId = notifyId;
    msg.paramList = params;
    handler(&table, &msg);
    if (msg.objList != NULL) {
        Values *vs = listValues(msg.objList, 0);
        for (size_t i = 0; vs != NULL && i < vs->count; ++i) {
            putValue(&store, vs->v[i].object, vs->v[i].instance, vs->v[i].param, vs->v[i].text);
        }
        help_delObj(msg.objList, 4, 3);
    }
    help_delParam(params, 4);
    const Value *state = findValue(&store, 1, 0, 5);
    const uint32_t word = (uint32_t)strtoul(state->text, NULL, 10);
    printf("host: status %d; AutoWANState %s: link 0x%02x started 0x%02x provided 0x%02x route priority %u\n",
           (int)msg.status, state->text, (unsigned)(word & 0xff), (unsigned)((word >> 8) & 0xff),
           (unsigned)((word >> 16) & 0xff), (unsigned)(word >> 24));
    return msg.status;
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : AUTOWAN_PLUGIN_DIR "/libautowan.so";
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (loadPlugin(path) != 0) {
        return 1;
    }
    setUpStore();
    /* The base section claims the port, so that netifd keeps eth1 up when
     * the probes are gone (with device, not ifname). */
    libucihelper_UCISet("network.wanport=interface");
    libucihelper_UCISet("network.wanport.device=eth1");
    libucihelper_UCISet("network.wanport.proto=none");
    libucihelper_UCICommit("network");

    printf("\nhost: -> init request\n");
    request(SL_OP_INIT, 0, NULL);
    printNetworkFile();

    /* netifd would now bring the DHCP probe up and send ubus' ifup event for
     * its interface; the device for notification 71 is the interface's
     * l3_device, for a DHCP probe its macvlan device (the ifname written). */
    const Section *probe = NULL;
    for (int i = 0; i < sections && probe == NULL; ++i) {
        const char *proto = optionOf(&network[i], "proto");
        if (strcmp(network[i].type, "interface") == 0 && proto != NULL && strcmp(proto, "dhcp") == 0) {
            probe = &network[i];
        }
    }
    if (probe == NULL || optionOf(probe, "ifname") == NULL) {
        fprintf(stderr, "host: init committed no DHCP probe\n");
        return 1;
    }
    printf("\nhost: -> notification 71: connname=%s device=%s\n", probe->name, optionOf(probe, "ifname"));
    AwParamNode *params = newParamList();
    help_paramListOnly(params, "connname", 0, probe->name, 0);
    help_paramListOnly(params, "device", 0, optionOf(probe, "ifname"), 0);
    request(SL_OP_NOTIFY, AW_NOTIFY_CONN_UP, params);

    printf("\nhost: %d report(s); sections left:", reports);
    for (int i = 0; i < sections; ++i) {
        printf(" %s", network[i].name);
    }
    printf("\n");
    dlclose(so);
    return reports == 1 ? 0 : 1;
}

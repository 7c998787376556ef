/*
 * dsl_host.c: a DSL gateway's host driving the installed plug-in through an
 * ADSL line that retrains as VDSL.
 *
 * It does what docs/integration.md says a DSL host does, and checks at each
 * step what the plug-in gives back:
 *   1. ADSL: the line trains in ATM. Init; Diagnostics entry 1 (Name nas0,
 *      ATM) probes DHCP on 0/35 with LLC and PPPoE on 8/35 with VC-MUX: the
 *      plug-in makes the RFC 2684 bridges nas100 (LLC) and nas101 (VC-MUX)
 *      with br2684ctl, which this host plays as the kernel would (the bridge
 *      appears as /sys/class/net/nasN, and goes again on br2684ctl -k N).
 *      A second init follows (the host daemon restarted) while the probes
 *      are committed: the plug-in provisions them again, with the bridge
 *      commands for bridges that exist, which the kernel's tool refuses.
 *   2. The PPPoE probe comes up: notification 73. The report; every ATM
 *      probe and bridge is gone; the host makes its ATM connection on a
 *      bridge of its own, nas0 (outside nas100-nas119, which every ATM
 *      teardown removes).
 *   3. The line retrains in VDSL (PTM). The host deletes its ATM connection
 *      and sends 88 for ATM first, then 12 for ptm0: entry 2 (Name ptm0,
 *      PTM, the same priority) probes DHCP on VLAN 7.
 *   4. The DHCP probe on ptm0.7 comes up: notification 71. The report takes
 *      the default route (with the 88 left out it would say defaultroute=0
 *      and the default route would stay on the dead ATM connection).
 *   5. The detection timer, which no report cancels, expires: the whole
 *      teardown runs again and changes nothing.
 * Exit status 0 when every check held, 1 otherwise, 2 when it cannot run.
 *
 * Build (glibc or musl), with the files beside it:
 *   cc -std=c99 $(pkg-config --cflags libautowan) \
 *      -DAUTOWAN_PLUGIN_DIR="\"$(pkg-config --variable=plugindir libautowan)\"" \
 *      -rdynamic -o dsl_host dsl_host.c example_platform.c -ldl
 * Run: dry_run.sh ./dsl_host [PLUGIN.so]. It plays the line management too
 * (it writes /tmp/dsl_status, /tmp/dsl_tc and eth1's operstate) and the
 * kernel's bridges under /sys/class/net, so it runs only in the private
 * root of dry_run.sh, never on a gateway.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "example_platform.h"

static void setUpStore(void) {
    putValue(&store, 1, 0, 2, "true"); /* Enable: the service is on */
    putValue(&store, 1, 0, 3, "2");    /* DiagnosticsNumberOfEntries: instances 1 and 2 */
    putValue(&store, 1, 0, 5, "0");    /* AutoWANState: nothing yet */
    /* Entry 1: ADSL. For ATM the Name only has to hold "nas": each sub-probe
     * gets the bridge nas(100 + index). An item's tokens: the protocol, the
     * circuit VPI/VCI/encapsulation ("vcmux", else LLC), a VLAN. */
    putValue(&store, 6, 1, 7, "true");
    putValue(&store, 6, 1, 8, "nas0");
    putValue(&store, 6, 1, 10, "1");
    putValue(&store, 6, 1, 11, "ATM");
    putValue(&store, 6, 1, 12, "adsl-user");
    putValue(&store, 6, 1, 13, "s3cret");
    putValue(&store, 6, 1, 14, "dhcp:0/35/llc,pppoe:8/35/vcmux");
    /* Entry 2: VDSL on ptm0, DHCP on VLAN 7; the same priority. */
    putValue(&store, 6, 2, 7, "true");
    putValue(&store, 6, 2, 8, "ptm0");
    putValue(&store, 6, 2, 10, "1");
    putValue(&store, 6, 2, 11, "PTM");
    putValue(&store, 6, 2, 14, "dhcp:7");
}

/* ---- The line management and the kernel, as this host plays them --------- */

#define DRY_RUN_MARK "/tmp/.dry-run"
#define SYS_NET "/sys/class/net/"

static int writeLine(const char *path, const char *text) {
    FILE *f = fopen(path, "w");
    const int ok = f != NULL && fprintf(f, "%s\n", text) > 0;
    return (f != NULL && fclose(f) == 0 && ok) ? 0 : -1;
}

static int bridgeExists(int n) {
    char path[64];
    struct stat st;
    snprintf(path, sizeof path, SYS_NET "nas%d", n);
    return stat(path, &st) == 0;
}

static void makeBridge(int n) {
    char path[64];
    snprintf(path, sizeof path, SYS_NET "nas%d", n);
    if (mkdir(path, 0755) != 0) {
        perror(path);
    }
}

static void removeBridge(int n) {
    char path[64];
    snprintf(path, sizeof path, SYS_NET "nas%d", n);
    (void)rmdir(path);
}

/* What the plug-in asked the system since the counts were last cleared. */
typedef struct SysCounts {
    int reloads;
    int bridgeRemovals;        /* br2684ctl -k N, whether nasN existed or not */
    int removedMask;           /* bit N - 100 for a nasN that existed and went */
    int reloadsBeforeRemovals; /* the reloads before the first br2684ctl -k */
    int refusedBridges;        /* br2684ctl -c N for a nasN that exists */
} SysCounts;
static SysCounts sysCounts;

/* The bridges made: N, -e (1 VC-MUX, 0 LLC), VPI and VCI. */
typedef struct Bridge {
    int n, vcMux;
    unsigned vpi, vci;
    int up;
} Bridge;
static Bridge bridges[20];
static int bridgeCount;

static Bridge *bridgeOf(int n) {
    for (int i = 0; i < bridgeCount; ++i) {
        if (bridges[i].n == n) {
            return &bridges[i];
        }
    }
    return NULL;
}

/* ---- System API -------------------------------------------------------- */

/* A gateway runs each command through /bin/sh and waits for it. Here the
 * reload goes to the dry run's ubus; br2684ctl is played: its bridge appears
 * as /sys/class/net/nasN, where the plug-in looks before a removal. */
int32_t scapi_spawn(const char *commandLine, int32_t flag, int32_t *status) {
    (void)flag;
    int n = 0, vcMux = 0;
    unsigned vpi = 0, vci = 0;
    int rc = 0;
    if (sscanf(commandLine, "/usr/sbin/br2684ctl -p 1 -c %d -e %d -q 1 -a %u.%u -s 65536", &n, &vcMux, &vpi, &vci) ==
        4) {
        if (bridgeExists(n)) {
            /* The kernel's tool: its circuit is held by the bridge's own
             * daemon (or the bridge has one already), so connecting or
             * attaching it fails, and it exits before it writes its pid
             * file; the bridge keeps its circuit and daemon. */
            printf("host: run '%s': nas%d exists; the tool fails and exits 254, nas%d stays as it was\n",
                   commandLine, n, n);
            ++sysCounts.refusedBridges;
            rc = 254;
        } else {
            printf("host: run '%s': bridge nas%d (%s) on %u.%u\n", commandLine, n, vcMux ? "VC-MUX" : "LLC", vpi,
                   vci);
            if (bridgeCount < 20) {
                bridges[bridgeCount++] = (Bridge){n, vcMux, vpi, vci, 0};
                makeBridge(n);
            }
        }
    } else if (sscanf(commandLine, "br2684ctl -k %d", &n) == 1) {
        if (sysCounts.bridgeRemovals++ == 0) {
            sysCounts.reloadsBeforeRemovals = sysCounts.reloads;
        }
        if (bridgeExists(n)) {
            printf("host: run '%s': bridge nas%d removed\n", commandLine, n);
            removeBridge(n);
            if (n >= 100 && n < 120) {
                sysCounts.removedMask |= 1 << (n - 100);
            }
        }
    } else {
        printf("host: run '%s'\n", commandLine);
        fflush(stdout);
        if (strcmp(commandLine, "ubus call network reload") == 0) {
            ++sysCounts.reloads;
        }
        rc = system(commandLine);
    }
    if (status != NULL) {
        *status = rc;
    }
    return rc == -1 ? -1 : 0;
}

int32_t scapi_setIfcUpdown(const char *ifname, int32_t up) {
    int n = 0;
    printf("host: interface %s %s\n", ifname, up ? "up" : "down");
    Bridge *b = sscanf(ifname, "nas%d", &n) == 1 ? bridgeOf(n) : NULL;
    if (b != NULL) {
        b->up = up;
    }
    return 0;
}

/* ---- Checks ---------------------------------------------------------------- */

static int mismatches;

static void check(int ok, const char *what) {
    printf("%s %s\n", ok ? "host: ok:" : "host: MISMATCH:", what);
    if (!ok) {
        ++mismatches;
    }
}

static int optionIs(const char *section, const char *option, const char *value) {
    const Section *s = sectionNamed(section);
    const char *v = s != NULL ? optionOf(s, option) : NULL;
    return v != NULL && strcmp(v, value) == 0;
}

static int reportIs(const char *name, const char *value) {
    const char *v = reportValue(name);
    return v != NULL && strcmp(v, value) == 0;
}

/* Sections of the plug-in's five families left in the configuration. */
static int probeSections(void) {
    static const char *const families[] = {"av_", "amvd_", "awd_", "amvp_", "awp_"};
    int count = 0;
    for (int i = 0; i < sections; ++i) {
        for (size_t f = 0; f < sizeof families / sizeof families[0]; ++f) {
            count += strncmp(network[i].name, families[f], strlen(families[f])) == 0;
        }
    }
    return count;
}

static void clearCounts(void) {
    memset(&uciCounts, 0, sizeof uciCounts);
    memset(&sysCounts, 0, sizeof sysCounts);
}

/* The committed file, whole, for comparing. */
static size_t readNetworkFile(char *buf, size_t size) {
    FILE *f = fopen(NETWORK_FILE, "r");
    size_t n = f != NULL ? fread(buf, 1, size - 1, f) : 0;
    if (f != NULL) {
        fclose(f);
    }
    buf[n] = '\0';
    return n;
}

static int32_t notification(uint32_t id, const char *name1, const char *value1, const char *name2, const char *value2,
                      int *gotResult) {
    AwParamNode *params = newParamList();
    printf("\nhost: -> notification %u: %s=%s", (unsigned)id, name1, value1);
    help_paramListOnly(params, name1, 0, value1, 0);
    if (name2 != NULL) {
        printf(" %s=%s", name2, value2);
        help_paramListOnly(params, name2, 0, value2, 0);
    }
    printf("\n");
    clearCounts();
    return request(SL_OP_NOTIFY, id, params, gotResult);
}

/* ---- The story ----------------------------------------------------------- */

static void adslInit(void) {
    printf("\nhost: the DSL line trains in ATM (ADSL); eth1 has no carrier\n");
    if (writeLine("/tmp/dsl_status", "Up") != 0 || writeLine("/tmp/dsl_tc", "ATM") != 0 ||
        writeLine(SYS_NET "eth1/operstate", "down") != 0) {
        check(0, "the line's status files are written");
        return;
    }
    printf("host: -> init request\n");
    clearCounts();
    check(request(SL_OP_INIT, 0, NULL, NULL) == 0, "init answers status 0");
    check(stateWord() == 0x00000101, "state word 0x00000101: ATM up and started");
    const Bridge *llc = bridgeOf(100);
    const Bridge *vcMux = bridgeOf(101);
    check(llc != NULL && !llc->vcMux && llc->vpi == 0 && llc->vci == 35 && llc->up,
          "bridge nas100 made for sub-probe 0: LLC (-e 0) on 0.35, brought up");
    check(vcMux != NULL && vcMux->vcMux && vcMux->vpi == 8 && vcMux->vci == 35 && vcMux->up,
          "bridge nas101 made for sub-probe 1: VC-MUX (-e 1) on 8.35, brought up");
    check(optionIs("amvd_1_0", "name", "awd_x_1_0") && optionIs("amvd_1_0", "ifname", "nas100") &&
              optionIs("awd_1_0", "proto", "dhcp") && optionIs("awd_1_0", "ifname", "awd_x_1_0"),
          "DHCP probe awd_1_0 on macvlan awd_x_1_0 over nas100");
    check(optionIs("amvp_1_1", "name", "awp_x_1_1") && optionIs("amvp_1_1", "ifname", "nas101") &&
              optionIs("awp_1_1", "proto", "pppoe") && optionIs("awp_1_1", "username", "adsl-user"),
          "PPPoE probe awp_1_1 on macvlan awp_x_1_1 over nas101");
    check(uciCounts.commits == 2 && sysCounts.reloads == 1, "one commit per sub-probe, then one reload");
    check(timerArmed, "the detection timer is armed");
    printNetworkFile();
}

/* The committed file without its macaddr lines, for comparing. */
static void withoutMacAddresses(char *text) {
    char *out = text;
    for (const char *line = text; *line != '\0';) {
        const char *end = strchr(line, '\n');
        const size_t n = end != NULL ? (size_t)(end - line + 1) : strlen(line);
        const char *word = line + strspn(line, " \t");
        if (strncmp(word, "option macaddr ", strlen("option macaddr ")) != 0) {
            memmove(out, line, n);
            out += n;
        }
        line += n;
    }
    *out = '\0';
}

static void secondInit(void) {
    static char before[8192], after[8192];
    printf("\nhost: the host daemon restarts while the ATM probes are committed -> init request\n");
    readNetworkFile(before, sizeof before);
    clearCounts();
    check(request(SL_OP_INIT, 0, NULL, NULL) == 0, "the second init answers status 0");
    check(stateWord() == 0x00000101, "state word 0x00000101 again");
    check(sysCounts.refusedBridges == 2 && bridgeOf(100) != NULL && bridgeOf(100)->vci == 35 &&
              bridgeOf(101) != NULL && bridgeOf(101)->vpi == 8,
          "br2684ctl -c 100 and -c 101 ran again for bridges that exist; both keep their circuits");
    check(uciCounts.deletions == 0 && uciCounts.commits == 2 && sysCounts.reloads == 1 && timerArmed,
          "the probes were staged again (no deletion), two commits, a reload, the timer armed again");
    readNetworkFile(after, sizeof after);
    withoutMacAddresses(before);
    withoutMacAddresses(after);
    check(strcmp(before, after) == 0,
          "the file is as before but for the macaddr options, new from scapi_getNextMacaddr");
}

static void adslReport(void) {
    /* netifd's ifup for awp_1_1: for PPPoE the device is the interface's
     * "device" (the macvlan), not its l3_device (pppoe-awp_1_1). */
    int got = 0;
    const int before = reports;
    check(notification(AW_NOTIFY_CONN_UP_ALT, "connname", "awp_1_1", "device", "awp_x_1_1", &got) == 0 && got,
          "73 answers status 0 with a state word");
    check(reports == before + 1, "the report (notification 87) arrived");
    check(reportIs("mode", "ATM") && reportIs("proto", "PPPoE") && reportIs("vlanid", "") && reportIs("vpi", "8") &&
              reportIs("vci", "35") && reportIs("encap", "vcmux") && reportIs("username", "adsl-user"),
          "report: mode=ATM proto=PPPoE vlanid= vpi=8 vci=35 encap=vcmux username=adsl-user");
    check(reportIs("defaultroute", "1"), "report: defaultroute=1 (nothing was provided)");
    check(stateWord() == 0x01010101, "state word 0x01010101: ATM provided, route priority 1");
    check(probeSections() == 0 && uciCounts.deletions == 100, "every ATM probe section gone (100 deletions)");
    check(sysCounts.bridgeRemovals == 20 && sysCounts.removedMask == 3 && !bridgeExists(100) && !bridgeExists(101),
          "br2684ctl -k 100 to 119 ran; nas100 and nas101 are gone");
    check(timerArmed, "the report left the detection timer armed");

    /* The lasting connection: on a bridge of the host's own, with the
     * report's circuit and encapsulation (a gateway: br2684ctl -c 0 -e 1
     * -a 8.35), never named awd_... or awp_... */
    makeBridge(0);
    libucihelper_UCISet("network.wan_atm=interface");
    libucihelper_UCISet("network.wan_atm.device=nas0");
    libucihelper_UCISet("network.wan_atm.proto=pppoe");
    libucihelper_UCISet("network.wan_atm.username=adsl-user");
    libucihelper_UCISet("network.wan_atm.password=s3cret");
    libucihelper_UCICommit(NULL);
}

static void retrainToVdsl(void) {
    printf("\nhost: the DSL line retrains in PTM (VDSL); the ATM connection on nas0 is dead\n");
    check(writeLine("/tmp/dsl_tc", "PTM") == 0, "the line's mode file says PTM");
    /* First the connection of the mode the line left, and its 88 ... */
    libucihelper_UCIDelete("network.wan_atm");
    libucihelper_UCICommit(NULL);
    removeBridge(0);
    int got = 0;
    check(notification(AW_NOTIFY_WAN_DELETED, "enable", "false", "mode", "ATM", &got) == 0 && got,
          "88 for ATM answers status 0 with a state word");
    check(stateWord() == 0x00000101, "state word 0x00000101: ATM no longer provided, no route priority");
    check(uciCounts.sets + uciCounts.deletions + uciCounts.commits == 0 && sysCounts.reloads == 0,
          "88 wrote nothing and ran nothing");

    /* ... then the link notification of the new mode. */
    check(notification(AW_NOTIFY_LINK_DSL_ETH, "device", "ptm0", NULL, NULL, &got) == 0 && got,
          "12 for ptm0 answers status 0 with a state word");
    check(stateWord() == 0x00000808, "state word 0x00000808: PTM up and started, ATM's link and started bits gone");
    check(sysCounts.bridgeRemovals == 20 && uciCounts.deletions == 400,
          "PTM detection was not started: the DSL group's probes (mode bits 1, 2, 4, 8) were removed first, bridges "
          "included");
    check(uciCounts.commits == 2 && sysCounts.reloads == 2 && sysCounts.reloadsBeforeRemovals == 1,
          "two commits and two reloads: the teardown's (before its bridge removals) and PTM's start");
    check(optionIs("av_8_0", "ifname", "ptm0.7") && optionIs("amvd_8_0", "name", "awd_7_8_0") &&
              optionIs("amvd_8_0", "ifname", "ptm0.7") && optionIs("awd_8_0", "ifname", "awd_7_8_0"),
          "DHCP probe awd_8_0 on macvlan awd_7_8_0 over the VLAN interface ptm0.7");
    check(timerArmed, "the detection timer is armed again");
    printNetworkFile();
}

static void vdslReport(void) {
    int got = 0;
    const int before = reports;
    check(notification(AW_NOTIFY_CONN_UP, "connname", "awd_8_0", "device", "awd_7_8_0", &got) == 0 && got,
          "71 answers status 0 with a state word");
    check(reports == before + 1, "the report (notification 87) arrived");
    check(reportIs("mode", "PTM") && reportIs("proto", "DHCP") && reportIs("vlanid", "7") && reportIs("vpi", "") &&
              reportIs("encap", ""),
          "report: mode=PTM proto=DHCP vlanid=7 vpi= encap=");
    check(reportIs("defaultroute", "1"), "report: defaultroute=1 (the dead ATM connection was deleted first)");
    check(stateWord() == 0x01080808, "state word 0x01080808: PTM provided, route priority 1");
    check(probeSections() == 0 && sysCounts.bridgeRemovals == 0, "the PTM probes gone; a PTM stop removes no bridge");
    libucihelper_UCISet("network.wan_ptm=interface");
    libucihelper_UCISet("network.wan_ptm.device=ptm0.7");
    libucihelper_UCISet("network.wan_ptm.proto=dhcp");
    libucihelper_UCICommit(NULL);
}

static void timerExpires(void) {
    static char before[8192], after[8192];
    check(timerArmed, "the detection timer is still armed after both reports");
    readNetworkFile(before, sizeof before);
    const uint32_t word = stateWord();
    printf("\nhost: the detection timer expired -> timer request\n");
    timerArmed = 0;
    clearCounts();
    int got = 0;
    check(request(SL_OP_TIMER, 0, NULL, &got) == 0 && !got, "the timer request answers status 0, no result");
    check(uciCounts.deletions == 800 && uciCounts.commits == 1 && sysCounts.bridgeRemovals == 20 &&
              sysCounts.reloads >= 1,
          "the whole teardown ran again: 800 deletions, a commit, a reload, br2684ctl -k 100 to 119");
    check(sysCounts.reloadsBeforeRemovals == 1, "the reload ran before the bridge removals");
    readNetworkFile(after, sizeof after);
    check(strcmp(before, after) == 0 && sectionNamed("wan_ptm") != NULL,
          "the committed file is as before: the host's own sections stay");
    check(stateWord() == word, "the state word is unchanged");
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : AUTOWAN_PLUGIN_DIR "/libautowan.so";
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (access(DRY_RUN_MARK, F_OK) != 0) {
        fprintf(stderr, "host: run me through dry_run.sh: I write the line's status files and play the kernel\n");
        return 2;
    }
    if (loadPlugin(path) != 0) {
        return 2;
    }
    setUpStore();
    libucihelper_UCISet("network.loopback=interface");
    libucihelper_UCISet("network.loopback.device=lo");
    libucihelper_UCISet("network.loopback.proto=static");
    libucihelper_UCICommit(NULL);

    adslInit();
    secondInit();
    adslReport();
    retrainToVdsl();
    vdslReport();
    timerExpires();

    printf("\nhost: %d report(s), %d mismatch(es)\n", reports, mismatches);
    unloadPlugin();
    return mismatches == 0 ? 0 : 1;
}

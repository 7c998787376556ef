/*
 * example_host.c: the smallest host that drives the installed plug-in.
 *
 * It does what docs/integration.md says a gateway's host daemon does:
 *   1. loads libautowan.so with dlopen and checks its identity record _sl_id;
 *   2. provides every platform function of <autowan/platform.h> itself, here
 *      and in example_platform.c (linked with -rdynamic, so that the plug-in
 *      resolves them from the program);
 *   3. answers fnGetObject from its own data model: the AutoWan object and
 *      one Diagnostics entry for eth1 (DHCP on VLAN 100, then PPPoE);
 *   4. sends the init request, then, for the DHCP probe that init committed,
 *      the connection-up notification 71 that netifd's ifup event leads to;
 *   5. prints the report (notification 87) and the state word it gets back.
 * Exit status 0 when a report arrived, 1 otherwise.
 *
 * The list library, the polling daemon, the UCI helper, the loader and the
 * request are in example_platform.c, which the DSL host (dsl_host.c) shares;
 * the system API is here.
 *
 * Build (glibc or musl):
 *   cc -std=c99 $(pkg-config --cflags libautowan) \
 *      -DAUTOWAN_PLUGIN_DIR="\"$(pkg-config --variable=plugindir libautowan)\"" \
 *      -rdynamic -o example_host example_host.c example_platform.c -ldl
 * Run: ./example_host [PLUGIN.so]. The plug-in reads and writes fixed paths
 * (/sys/class/net/eth1/operstate, /tmp/dsl_status, /tmp/dsl_tc,
 * /etc/config/network): on a build machine run it through dry_run.sh, which
 * gives it a private view of those paths and touches nothing of the machine.
 *
 * The network "daemon" here is a dry one: the commands go through /bin/sh as
 * on the gateway, and the probe that comes up is the one this host decides.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "example_platform.h"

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
    request(SL_OP_INIT, 0, NULL, NULL);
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
    request(SL_OP_NOTIFY, AW_NOTIFY_CONN_UP, params, NULL);

    printf("\nhost: %d report(s); sections left:", reports);
    for (int i = 0; i < sections; ++i) {
        printf(" %s", network[i].name);
    }
    printf("\n");
    unloadPlugin();
    return reports == 1 ? 0 : 1;
}

/*
 * The plug-in's fixed paths: the files it reads and writes on the gateway.
 * A C header of literals only, so that the seam that points these paths
 * elsewhere (platform/sysroot), the test bed, the simulator and the tests
 * name the very same paths as the plug-in.
 */
#ifndef AUTOWAN_SL_PATHS_H
#define AUTOWAN_SL_PATHS_H

/* The UCI configuration that holds the probes: the first word of every UCI
 * path the plug-in stages or deletes ("network.SECTION.OPTION"), and the
 * file the UCI helper commits it to. */
#define AW_UCI_NETWORK "network"
#define AW_PATH_NETWORK "/etc/config/" AW_UCI_NETWORK

/* The status files of the WAN links. */
#define AW_PATH_ETH_OPERSTATE "/sys/class/net/eth1/operstate"
#define AW_PATH_DSL_STATUS "/tmp/dsl_status"
#define AW_PATH_DSL_MODE "/tmp/dsl_tc"

/* ATM bridge N is the network interface of the stem followed by N in
 * decimal (AW_BRIDGE_NAME, a format for that one number); an entry whose
 * Name holds the stem is the one that may build them. The kernel shows the
 * bridge under the prefix followed by N, and AW_PATH_BRIDGE is the same as a
 * format. */
#define AW_BRIDGE_STEM "nas"
#define AW_BRIDGE_NAME AW_BRIDGE_STEM "%d"
#define AW_PATH_BRIDGE_PREFIX "/sys/class/net/" AW_BRIDGE_STEM
#define AW_PATH_BRIDGE "/sys/class/net/" AW_BRIDGE_NAME

/* The tool that creates an ATM bridge, by its absolute path, and removes one,
 * by its name alone (kept: docs/compat.md). */
#define AW_BRIDGE_TOOL "br2684ctl"
#define AW_PATH_BRIDGE_TOOL "/usr/sbin/" AW_BRIDGE_TOOL

#endif /* AUTOWAN_SL_PATHS_H */

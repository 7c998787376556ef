/*
 * The plug-in's fixed paths: the files it reads and writes on the gateway.
 * A C header of literals only, so that the seam that points these paths
 * elsewhere (platform/sysroot), the test bed, the simulator and the tests
 * name the very same paths as the plug-in.
 */
#ifndef AUTOWAN_SL_PATHS_H
#define AUTOWAN_SL_PATHS_H

/* The network configuration, as the UCI helper commits it. */
#define AW_PATH_NETWORK "/etc/config/network"

/* The status files of the WAN links. */
#define AW_PATH_ETH_OPERSTATE "/sys/class/net/eth1/operstate"
#define AW_PATH_DSL_STATUS "/tmp/dsl_status"
#define AW_PATH_DSL_MODE "/tmp/dsl_tc"

/* Where the kernel shows ATM bridge N: the prefix followed by N in decimal,
 * and the same as a format for that one number. */
#define AW_PATH_BRIDGE_PREFIX "/sys/class/net/nas"
#define AW_PATH_BRIDGE AW_PATH_BRIDGE_PREFIX "%d"

#endif /* AUTOWAN_SL_PATHS_H */

/*
 * Controls of the system API stand-in (libscapi.so), for the tests and the
 * gateway simulator. The functions themselves are declared in
 * autowan/platform.h:
 *
 *   scapi_spawn(cmd, flag, status)       runs cmd with /bin/sh -c and waits;
 *                                        *status (when not NULL) := its exit
 *                                        status, 128 + N for signal N; 0 when
 *                                        it ran, -1 when no shell started
 *   scapi_setIfcUpdown(ifname, up)       records the state; 0
 *   scapi_getNextMacaddr(dev, flag, mac) "02:xx:xx:xx:xx:xx" in mac (lower-case
 *                                        hex, locally administered unicast),
 *                                        the same for the same device name and
 *                                        different between names; 0
 *
 * The stand-in is not thread-safe.
 */
#ifndef SCAPI_STUB_H
#define SCAPI_STUB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ScapiHooks {
    /* Called instead of running the command: its result is scapi_spawn's
     * and it sets *status itself (status may be NULL). It may run the
     * command after all with scapi_runCommand. NULL: run for real. */
    int32_t (*spawn)(void *ctx, const char *commandLine, int32_t flag, int32_t *status);
    /* Told of every scapi_setIfcUpdown. */
    void (*ifcUpdown)(void *ctx, const char *ifname, int32_t up);
    /* Told of every scapi_getNextMacaddr with the address that the stand-in
     * wrote into the buffer; its result becomes the call's result, so a
     * non-zero one makes the call fail (the buffer then still holds the
     * text: a caller must go by the result). */
    int32_t (*nextMacaddr)(void *ctx, const char *device, int32_t flag, const char *mac);
} ScapiHooks;

/* Installs hooks (copied; any entry may be NULL) with their context; NULL
 * removes them all. */
void scapi_setHooks(const ScapiHooks *hooks, void *ctx);

/* Runs a command line with /bin/sh -c for real, whatever the hooks say:
 * 0 when it ran, *status as for scapi_spawn. */
int32_t scapi_runCommand(const char *commandLine, int32_t *status);

/* The address scapi_getNextMacaddr gives a device, into a 32-byte buffer. */
void scapi_macFor(const char *device, char *mac32);

/* What scapi_setIfcUpdown last set for an interface: 1 up, 0 down, -1 never
 * set. */
int32_t scapi_interfaceState(const char *ifname);

/* Removes the hooks and forgets the interface states. */
void scapi_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* SCAPI_STUB_H */

/*
 * A host's view of an installed tree: compiled with the flags of
 * `pkg-config --cflags libautowan` against the installed headers only. It
 * uses the records and constants a host uses and prints where
 * the plug-in is to be loaded from (the pkg-config variable plugindir,
 * given as AUTOWAN_PLUGIN_DIR).
 */
#include <stdio.h>

#include <autowan/autowan.h>
#include <autowan/platform.h>

#ifndef AUTOWAN_PLUGIN_DIR
#error "AUTOWAN_PLUGIN_DIR: the plug-in directory from pkg-config"
#endif

int main(void) {
    SlMsg msg = {0};
    DiagEntry entry = {0};
    msg.opFlags = SL_OP_INIT;
    if (sizeof entry != 508u || MODE_ALL != 255u) {
        fputs("consumer: the installed headers differ from the interface\n", stderr);
        return 1;
    }
    printf("consumer: built against the installed headers; op %u; plug-in from %s/libautowan.so\n",
           (unsigned)msg.opFlags, AUTOWAN_PLUGIN_DIR);
    return 0;
}

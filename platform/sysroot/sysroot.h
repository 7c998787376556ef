/*
 * libawsysroot: the one seam through which tests and the gateway simulator
 * point the plug-in's fixed paths elsewhere, take over its pauses and catch
 * its system-log messages. A production host never links it.
 *
 * The library defines fopen (and fopen64), open (and open64), read (and
 * the fortified __read_chk), close, access, usleep and vsyslog (and syslog
 * and the fortified __syslog_chk / __vsyslog_chk), which take the place of
 * the C library's when the library is linked into the executable ahead of
 * the C library; that covers code in the executable and in every shared
 * object it loads, with dlopen as well. What a control below does not take
 * over goes on to the C library's own function (found with dlsym RTLD_NEXT,
 * so under AddressSanitizer its interceptors stay in the path).
 *
 * The fixed paths are the plug-in's, from src/sl/paths.h:
 * "/sys/class/net/eth1/operstate", "/tmp/dsl_status", "/tmp/dsl_tc",
 * "/etc/config/network" and "/sys/class/net/nas" followed by a number (an
 * ATM bridge: access asks whether it exists, and open of the directory, read
 * with getdents64, lists the devices stacked on it as upper_NAME). Every
 * other path is untouched.
 *
 * Set the controls from one thread while no other thread uses them.
 */
#ifndef SYSROOT_SYSROOT_H
#define SYSROOT_SYSROOT_H

#ifdef __cplusplus
extern "C" {
#endif

/* fopen, open or access of exactly one of the fixed paths uses DIR followed
 * by that path instead; NULL (or "") turns the remapping off. The text is
 * copied. */
void sysroot_setRoot(const char *dir);
/* The directory in use, or NULL; valid until the next sysroot_setRoot. */
const char *sysroot_root(void);

/* When on, the fixed paths under /sys/ are never remapped: they open the
 * running kernel's own files (a process that entered a network namespace of
 * its own, with a sysfs mounted for it), while the other fixed paths still
 * go under the root. Off by default and after sysroot_reset. */
void sysroot_setKernelLinks(int on);

/* When set, usleep calls fn(ctx, micros) and returns 0 instead of
 * sleeping; NULL restores the real pause. */
void sysroot_setSleepHook(void (*fn)(void *ctx, unsigned micros), void *ctx);
/* The usleep calls since the library was loaded or last reset, hooked or
 * not. */
unsigned long sysroot_pauseCount(void);

/* When set, vsyslog (and syslog) formats the message, %m included, and
 * hands it to fn instead of the system log; NULL restores the system log. */
void sysroot_setSyslogHook(void (*fn)(void *ctx, int priority, const char *message), void *ctx);

/* When set, told of every fopen or open of one of the fixed paths, remapped
 * or not: the path asked for, the path opened, whether it opened. */
void sysroot_setOpenHook(void (*fn)(void *ctx, const char *path, const char *opened, int ok), void *ctx);

/* When after >= 0: a descriptor that open or open64 gives for the network
 * file ("/etc/config/network", remapped or not) reads after bytes in all,
 * and every read past them fails with EIO, as a file on failing flash
 * breaks off half way (so with after 0 the first read fails). Followed
 * until that descriptor is closed; each open of the file starts again. A
 * negative after turns it off (the default, and after sysroot_reset). */
void sysroot_setReadFault(long after);

/* All controls off, the pause count 0. */
void sysroot_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* SYSROOT_SYSROOT_H */

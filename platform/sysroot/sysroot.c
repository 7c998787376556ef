/* The C library seam: fopen, open, read, close, access, usleep and vsyslog in
 * front of the C library's. */
#define _GNU_SOURCE
#include "sysroot.h"

#include "sl/paths.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

/* The fortified entry points of the C library's system log. */
void __syslog_chk(int priority, int flag, const char *format, ...);
void __vsyslog_chk(int priority, int flag, const char *format, va_list args);

/* Keeps the wrappers visible to the dynamic linker even when the library is built with hidden
   visibility. */
#define SYSROOT_EXPORT __attribute__((visibility("default")))

typedef FILE *(*fopen_fn)(const char *, const char *);
typedef int (*open_fn)(const char *, int, ...);
typedef ssize_t (*read_fn)(int, void *, size_t);
typedef ssize_t (*read_chk_fn)(int, void *, size_t, size_t);
typedef int (*close_fn)(int);
typedef int (*access_fn)(const char *, int);
typedef int (*usleep_fn)(useconds_t);
typedef void (*vsyslog_fn)(int, const char *, va_list);
typedef void (*vsyslog_chk_fn)(int, int, const char *, va_list);

/* Matched as whole strings. Only these and the numbered bridge paths are ever redirected; other
   paths go to the C library unchanged. */
static const char *const kFixedPaths[] = {
    AW_PATH_ETH_OPERSTATE,
    AW_PATH_DSL_STATUS,
    AW_PATH_DSL_MODE,
    AW_PATH_NETWORK,
};
/* Followed by a number: the kernel's view of an ATM bridge. */
static const char kBridgePrefix[] = AW_PATH_BRIDGE_PREFIX;

static struct {
    fopen_fn fopen;
    fopen_fn fopen64;
    open_fn open;
    open_fn open64;
    read_fn read;
    read_chk_fn readChk;
    close_fn close;
    access_fn access;
    usleep_fn usleep;
    vsyslog_fn vsyslog;
    vsyslog_chk_fn vsyslogChk;
} real;
static pthread_once_t realOnce = PTHREAD_ONCE_INIT;

/* Held while root and kernelLinks are changed and while mapPath combines them, so a path is built
   from one consistent setting. */
static pthread_mutex_t rootLock = PTHREAD_MUTEX_INITIALIZER;
/* An empty string means that no root is set. */
static char root[PATH_MAX];
/* When non-zero, paths under /sys/ are left alone even while a root is set. */
static int kernelLinks;

static void (*sleepHook)(void *, unsigned);
static void *sleepCtx;
static unsigned long pauseCount;
static void (*syslogHook)(void *, int, const char *);
static void *syslogCtx;
static void (*openHook)(void *, const char *, const char *, int);
static void *openCtx;
/* The read fault: the bytes a descriptor of the network file may still
 * read (readFault < 0: off), and the descriptor followed (-1: none). */
static long readFault = -1;
static int faultFd = -1;
static long faultLeft;

/* RTLD_NEXT searches only the objects after this library. A default search could find the wrapper
   itself, which would then call itself without end. */
static void *nextSymbol(const char *name) { return dlsym(RTLD_NEXT, name); }

/* A data pointer from dlsym becomes a function pointer by copy, not by cast. */
#define RESOLVE_REAL(field, name)                   \
    do {                                            \
        p = nextSymbol(name);                       \
        memcpy(&real.field, &p, sizeof real.field); \
    } while (0)

static void resolveReal(void) {
    void *p;
    RESOLVE_REAL(fopen, "fopen");
    RESOLVE_REAL(fopen64, "fopen64");
    RESOLVE_REAL(open, "open");
    RESOLVE_REAL(open64, "open64");
    RESOLVE_REAL(read, "read");
    RESOLVE_REAL(readChk, "__read_chk");
    RESOLVE_REAL(close, "close");
    RESOLVE_REAL(access, "access");
    RESOLVE_REAL(usleep, "usleep");
    RESOLVE_REAL(vsyslog, "vsyslog");
    RESOLVE_REAL(vsyslogChk, "__vsyslog_chk");
}

/* Must run before any read of real. pthread_once makes concurrent first callers wait until all
   fields are filled. */
static void needReal(void) { (void)pthread_once(&realOnce, resolveReal); }

/* Accepts an exact fixed path, or the bridge prefix followed by decimal digits to the end. Prefix
   plus "12" matches; the bare prefix and prefix plus "1a" do not. NULL matches nothing. */
static int isFixedPath(const char *path) {
    size_t i;
    const char *n;
    if (path == NULL) {
        return 0;
    }
    for (i = 0; i < sizeof kFixedPaths / sizeof kFixedPaths[0]; ++i) {
        if (strcmp(path, kFixedPaths[i]) == 0) {
            return 1;
        }
    }
    /* The size less one leaves out the terminator, which would otherwise have to match as well. */
    if (strncmp(path, kBridgePrefix, sizeof kBridgePrefix - 1) != 0) {
        return 0;
    }
    n = path + sizeof kBridgePrefix - 1;
    if (*n == '\0') {
        return 0;
    }
    for (; *n != '\0'; ++n) {
        if (*n < '0' || *n > '9') {
            return 0;
        }
    }
    return 1;
}

/* The path to open: the path itself, or DIR + path for a fixed path while a
 * root is set. 0 when the remapped path does not fit. */
static int mapPath(const char *path, char *out, size_t size) {
    int n;
    (void)pthread_mutex_lock(&rootLock);
    /* With root "/tmp/r", "/sys/a" becomes "/tmp/r/sys/a", or stays "/sys/a" when kernelLinks is
       set. No separator is inserted between root and path. */
    if (root[0] == '\0' || (kernelLinks && strncmp(path, "/sys/", 5) == 0)) {
        n = snprintf(out, size, "%s", path);
    } else {
        n = snprintf(out, size, "%s%s", root, path);
    }
    (void)pthread_mutex_unlock(&rootLock);
    /* snprintf returns the length the whole text needs, so a value equal to size already means it
       was cut, the terminator taking one byte. */
    return n >= 0 && (size_t)n < size;
}

static FILE *openVia(fopen_fn fn, const char *path, const char *mode) {
    char mapped[PATH_MAX];
    FILE *file;
    if (fn == NULL) {
        errno = ENOSYS;
        return NULL;
    }
    /* Ordinary paths leave here without remapping and without a call to the open hook. */
    if (path == NULL || !isFixedPath(path)) {
        return fn(path, mode);
    }
    if (!mapPath(path, mapped, sizeof mapped)) {
        errno = ENAMETOOLONG;
        file = NULL;
    } else {
        file = fn(mapped, mode);
    }
    /* The hook also hears of failures, including a path too long to map, in which case the opened
       path it gets is cut short. */
    if (openHook != NULL) {
        /* The hook may make calls that change errno; the caller must still see the value left by
           the open. */
        int saved = errno;
        openHook(openCtx, path, mapped, file != NULL);
        errno = saved;
    }
    return file;
}

SYSROOT_EXPORT FILE *fopen(const char *path, const char *mode) {
    needReal();
    return openVia(real.fopen, path, mode);
}

SYSROOT_EXPORT FILE *fopen64(const char *path, const char *mode) {
    needReal();
    /* A C library may have no separate fopen64; plain fopen then serves. */
    return openVia(real.fopen64 != NULL ? real.fopen64 : real.fopen, path, mode);
}

/* open and open64: the mode travels only when the flags ask for one. */
static int openFdVia(open_fn fn, const char *path, int flags, mode_t mode) {
    char mapped[PATH_MAX];
    int fd;
    if (fn == NULL) {
        errno = ENOSYS;
        return -1;
    }
    if (path == NULL || !isFixedPath(path)) {
        return fn(path, flags, mode);
    }
    if (!mapPath(path, mapped, sizeof mapped)) {
        errno = ENAMETOOLONG;
        fd = -1;
    } else {
        fd = fn(mapped, flags, mode);
    }
    if (fd >= 0 && readFault >= 0 && strcmp(path, AW_PATH_NETWORK) == 0) {
        faultFd = fd;
        faultLeft = readFault;
    }
    if (openHook != NULL) {
        int saved = errno;
        openHook(openCtx, path, mapped, fd >= 0);
        errno = saved;
    }
    return fd;
}

static int wantsMode(int flags) {
#ifdef O_TMPFILE
    /* O_TMPFILE shares a bit with O_DIRECTORY, so all its bits are compared; a simple non-zero
       test would take a plain directory open for one with a mode. */
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        return 1;
    }
#endif
    return (flags & O_CREAT) != 0;
}

/* The optional mode argument of open and open64, read only when the flags
 * say that it was given. */
#define SYSROOT_MODE_ARG(flags, mode)           \
    do {                                        \
        if (wantsMode(flags)) {                 \
            va_list args;                       \
            va_start(args, flags);              \
            (mode) = (mode_t)va_arg(args, int); \
            va_end(args);                       \
        }                                       \
    } while (0)

SYSROOT_EXPORT int open(const char *path, int flags, ...) {
    mode_t mode = 0;
    SYSROOT_MODE_ARG(flags, mode);
    needReal();
    return openFdVia(real.open, path, flags, mode);
}

SYSROOT_EXPORT int open64(const char *path, int flags, ...) {
    mode_t mode = 0;
    SYSROOT_MODE_ARG(flags, mode);
    needReal();
    return openFdVia(real.open64 != NULL ? real.open64 : real.open, path, flags, mode);
}

/* A read of the descriptor that the read fault follows: at most the bytes
 * left, then EIO. */
static ssize_t readFaulty(int fd, void *buf, size_t size) {
    ssize_t n;
    if (faultLeft <= 0) {
        errno = EIO;
        return -1;
    }
    /* A file shorter than that ends as it does. */
    n = real.read(fd, buf, size < (size_t)faultLeft ? size : (size_t)faultLeft);
    if (n > 0) {
        faultLeft -= (long)n;
    }
    return n;
}

SYSROOT_EXPORT ssize_t read(int fd, void *buf, size_t size) {
    needReal();
    if (real.read == NULL) {
        errno = ENOSYS;
        return -1;
    }
    if (fd >= 0 && fd == faultFd) {
        return readFaulty(fd, buf, size);
    }
    return real.read(fd, buf, size);
}

SYSROOT_EXPORT ssize_t __read_chk(int fd, void *buf, size_t size, size_t bufSize) {
    needReal();
    if (fd >= 0 && fd == faultFd && size <= bufSize && real.read != NULL) {
        return readFaulty(fd, buf, size);
    }
    if (real.readChk == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return real.readChk(fd, buf, size, bufSize);
}

SYSROOT_EXPORT int close(int fd) {
    needReal();
    if (fd >= 0 && fd == faultFd) {
        faultFd = -1;
    }
    if (real.close == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return real.close(fd);
}

/* Remaps the same paths as the open functions, so a check and a later open agree on the file. The
   open hook is not told. */
SYSROOT_EXPORT int access(const char *path, int how) {
    char mapped[PATH_MAX];
    needReal();
    if (real.access == NULL) {
        errno = ENOSYS;
        return -1;
    }
    if (!isFixedPath(path)) {
        return real.access(path, how);
    }
    if (!mapPath(path, mapped, sizeof mapped)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return real.access(mapped, how);
}

SYSROOT_EXPORT int usleep(useconds_t micros) {
    /* Counts every call, whether it is hooked or really sleeps. */
    ++pauseCount;
    if (sleepHook != NULL) {
        /* The hook replaces the pause: no time passes here unless the hook spends it, and the
           caller sees success. */
        sleepHook(sleepCtx, (unsigned)micros);
        return 0;
    }
    needReal();
    if (real.usleep == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return real.usleep(micros);
}

/* The format with %m replaced by the text of errno, as the system log does. */
static char *expandErrno(const char *format, int err) {
    const char *text = strerror(err);
    size_t extra = 0;
    size_t len = strlen(format);
    size_t i;
    size_t o = 0;
    char *out;
    for (i = 0; format[i] != '\0'; ++i) {
        if (format[i] == '%' && format[i + 1] == 'm') {
            /* An upper bound: each character of the error text may be a percent sign that gets
               doubled. This loop also counts the "%m" inside "%%m", which only makes the buffer
               larger than needed. */
            extra += 2 * strlen(text);
        }
    }
    /* The caller frees the result. */
    out = malloc(len + extra + 1);
    if (out == NULL) {
        return NULL;
    }
    for (i = 0; format[i] != '\0'; ++i) {
        /* An escaped percent is copied as a pair and skipped whole, so "%%m" still prints as a
           literal "%m" and is not expanded. */
        if (format[i] == '%' && format[i + 1] == '%') {
            out[o++] = '%';
            out[o++] = '%';
            ++i;
        } else if (format[i] == '%' && format[i + 1] == 'm') {
            const char *t;
            for (t = text; *t != '\0'; ++t) {
                /* Doubled because the result is used as a format again; a single percent sign
                   would be read as a conversion. */
                if (*t == '%') {
                    out[o++] = '%';
                }
                out[o++] = *t;
            }
            ++i;
        } else {
            out[o++] = format[i];
        }
    }
    out[o] = '\0';
    return out;
}

/* The format is the caller's, only with %m expanded: it cannot be a literal
 * here. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
static void toHook(int priority, const char *format, va_list args) {
    /* Read before anything else, since the allocation and formatting below may change errno. */
    const int err = errno;
    char *expanded = expandErrno(format != NULL ? format : "", err);
    char small[1024];
    char *message = small;
    int n;
    va_list copy;
    if (expanded == NULL) {
        /* Without memory for the format the hook is still called, with empty text, so the event
           itself is not lost. */
        syslogHook(syslogCtx, priority, "");
        return;
    }
    /* Formatting consumes an argument list, and a long message is formatted twice; each pass works
       on its own copy. */
    va_copy(copy, args);
    n = vsnprintf(small, sizeof small, expanded, copy);
    va_end(copy);
    if (n < 0) {
        /* A formatting error leaves the buffer contents unreliable, so the hook gets an empty
           message. */
        small[0] = '\0';
    } else if ((size_t)n >= sizeof small) {
        /* n excludes the terminator: 1023 characters still fit in the small buffer, 1024 need the
           heap. */
        message = malloc((size_t)n + 1);
        if (message != NULL) {
            va_copy(copy, args);
            (void)vsnprintf(message, (size_t)n + 1, expanded, copy);
            va_end(copy);
        } else {
            /* Falls back to the cut text, the first 1023 characters. */
            message = small;
        }
    }
    syslogHook(syslogCtx, priority, message);
    /* The text lives only for the duration of the hook call; a hook that keeps it must copy it. */
    if (message != small) {
        free(message);
    }
    free(expanded);
}
#pragma GCC diagnostic pop

SYSROOT_EXPORT void vsyslog(int priority, const char *format, va_list args) {
    if (syslogHook != NULL) {
        toHook(priority, format, args);
        return;
    }
    needReal();
    /* With neither a hook nor a C library function the message is dropped silently. */
    if (real.vsyslog != NULL) {
        real.vsyslog(priority, format, args);
    }
}

SYSROOT_EXPORT void syslog(int priority, const char *format, ...) {
    va_list args;
    va_start(args, format);
    /* Goes through vsyslog so that the choice between hook and C library is made in one place. */
    vsyslog(priority, format, args);
    va_end(args);
}

/* Fortified builds call this in place of vsyslog, so it needs the same hook test or their messages
   would bypass the hook. */
SYSROOT_EXPORT void __vsyslog_chk(int priority, int flag, const char *format, va_list args) {
    if (syslogHook != NULL) {
        toHook(priority, format, args);
        return;
    }
    needReal();
    if (real.vsyslogChk != NULL) {
        real.vsyslogChk(priority, flag, format, args);
    } else if (real.vsyslog != NULL) {
        /* The plain function takes no flag, so the fortification level is lost but the message
           still goes out. */
        real.vsyslog(priority, format, args);
    }
}

SYSROOT_EXPORT void __syslog_chk(int priority, int flag, const char *format, ...) {
    va_list args;
    va_start(args, format);
    __vsyslog_chk(priority, flag, format, args);
    va_end(args);
}

/* Copies the text, so the caller's string need not outlive the call. NULL and an empty string both
   turn remapping off. */
SYSROOT_EXPORT void sysroot_setRoot(const char *dir) {
    (void)pthread_mutex_lock(&rootLock);
    if (dir == NULL) {
        root[0] = '\0';
    } else {
        (void)snprintf(root, sizeof root, "%s", dir);
    }
    (void)pthread_mutex_unlock(&rootLock);
}

/* Points into the static buffer, so the text changes with the next sysroot_setRoot. */
SYSROOT_EXPORT const char *sysroot_root(void) { return root[0] != '\0' ? root : NULL; }

SYSROOT_EXPORT void sysroot_setKernelLinks(int on) {
    (void)pthread_mutex_lock(&rootLock);
    kernelLinks = on != 0;
    (void)pthread_mutex_unlock(&rootLock);
}

SYSROOT_EXPORT void sysroot_setSleepHook(void (*fn)(void *ctx, unsigned micros), void *ctx) {
    sleepHook = fn;
    sleepCtx = ctx;
}

SYSROOT_EXPORT unsigned long sysroot_pauseCount(void) { return pauseCount; }

SYSROOT_EXPORT void sysroot_setSyslogHook(void (*fn)(void *ctx, int priority, const char *message), void *ctx) {
    syslogHook = fn;
    syslogCtx = ctx;
}

SYSROOT_EXPORT void sysroot_setOpenHook(void (*fn)(void *ctx, const char *path, const char *opened, int ok),
                                        void *ctx) {
    openHook = fn;
    openCtx = ctx;
}

SYSROOT_EXPORT void sysroot_setReadFault(long after) {
    readFault = after < 0 ? -1 : after;
    if (readFault < 0) {
        faultFd = -1;
    }
}

SYSROOT_EXPORT void sysroot_reset(void) {
    pauseCount = 0;
    sysroot_setReadFault(-1);
    sysroot_setRoot(NULL);
    sysroot_setKernelLinks(0);
    sysroot_setSleepHook(NULL, NULL);
    sysroot_setSyslogHook(NULL, NULL);
    sysroot_setOpenHook(NULL, NULL);
}

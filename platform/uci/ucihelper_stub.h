/*
 * Controls of the UCI helper stand-in (libucihelper.so), for the tests and
 * the gateway simulator. The helper functions themselves are declared in
 * autowan/platform.h:
 *
 *   libucihelper_UCISet("CONFIG.SECTION=TYPE")           create or retype
 *   libucihelper_UCISet("CONFIG.SECTION.OPTION=VALUE")   set an option
 *   libucihelper_UCIDelete("CONFIG.SECTION")             remove a section
 *   libucihelper_UCIDelete("CONFIG.SECTION.OPTION")      remove an option
 *   libucihelper_UCICommit("CONFIG") / (NULL)            write staged changes
 *
 * Names hold only A-Z, a-z, 0-9 and '_'; a TYPE is a name too. A VALUE is
 * everything after the first '=' and may be empty; it must not hold a byte
 * below 0x20 other than tab. A refused text stages nothing and gives a
 * non-zero result.
 *
 * Changes are staged in memory, in order, and reach DIR/CONFIG only on
 * commit. A commit works as the gateway's own configuration library does:
 *   - it takes an exclusive flock on the file and holds it to the end; when
 *     the path names another file once the lock is held (another writer
 *     replaced it), it locks that one instead. It waits for the lock by
 *     non-blocking attempts with short pauses, 3 seconds in all (one bound
 *     for every lock of the commit, re-locks after a replaced file
 *     included; see ucihelper_setLockWait): anyone who can read the file can
 *     hold a flock on it, shared or exclusive, and a lock still held then
 *     fails the commit, with an error text that says so. The bound is
 *     shared by a run of commits, those that follow each other closely
 *     (each starting less than 3 seconds after the one before ended, as the
 *     commits of one request of the daemon do): their waits add up to the
 *     bound at most, and once it is spent each later commit of the run
 *     makes one attempt per lock. Once a commit has given up, every later
 *     commit makes one attempt per lock and fails at once while it is held,
 *     until a commit obtains a lock again. So a reader that keeps its lock,
 *     or one that lets go of it now and then, costs the daemon's request
 *     one bound in all, not one per commit;
 *   - under the lock it reads the file (a missing file, or a dangling
 *     symbolic link, fails the commit; a symbolic link is followed and the
 *     file it names is the one written), removes the temporary files that an
 *     interrupted commit of that file left, applies the staged changes of
 *     that configuration in order (an option set on a section that does not
 *     exist is dropped) and replaces the file atomically through a temporary
 *     file .NAME.ucistore-XXXXXX in the file's own directory, readable by
 *     its owner only until it gets the file's mode just before the rename.
 * What the lock guarantees, and what not: a writer that takes the same lock,
 * then looks whether the path still names the file it locked (locking the
 * new one when not) and only then reads it, loses no change to a commit and
 * makes a commit lose none. A writer that does not look again, as the
 * gateway's own library does not, may read and write the file that a commit
 * has just replaced: writing through a rename, it puts that older text back
 * and the commit's changes are lost; writing in place, its own edits go to
 * the replaced file and are lost.
 * A commit whose changes leave the text as it was does not rewrite the file.
 * A commit forgets the changes it committed, whatever its result: on any
 * failure the result is non-zero, the file is untouched and nothing of that
 * configuration stays staged.
 *
 * All functions are safe to call from several threads.
 */
#ifndef UCIHELPER_STUB_H
#define UCIHELPER_STUB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds reported to the observer. */
#define UCIHELPER_KIND_SET 0
#define UCIHELPER_KIND_DELETE 1
#define UCIHELPER_KIND_COMMIT 2

typedef void (*ucihelper_observer_fn)(void *ctx, int32_t kind, const char *text, int32_t result);

/* Directory of the configuration files; NULL or "" restores "/etc/config".
 * The configuration "network" lives in DIR/network. */
void ucihelper_setConfigDir(const char *dir);
/* The directory in use; the text stays valid until the next
 * ucihelper_setConfigDir. */
const char *ucihelper_configDir(void);

/* Called after every set (kind 0, the text given), delete (kind 1, the text
 * given) and commit (kind 2, the configuration name or "" for NULL) with its
 * result; a NULL text is reported as "". NULL fn removes the observer. The
 * observer may call back into the helper. */
void ucihelper_setObserver(ucihelper_observer_fn fn, void *ctx);

/* The next count commits fail before touching any file (and forget what
 * they would have committed). */
void ucihelper_failCommits(int32_t count);

/* The next count commits that write a file write and sync the temporary
 * file and then stop before its mode and the rename, as a crash would: the
 * temporary file is left behind, nothing else of that commit (nor of a
 * commit of every configuration) is written, nothing stays staged, and the
 * result is non-zero. */
void ucihelper_interruptBeforeRename(int32_t count);

/* A full file system: a temporary file takes at most bytes bytes, and the
 * write of a longer text fails with ENOSPC. A negative count lifts it. */
void ucihelper_setDiskSpace(int64_t bytes);

/* Called with the temporary file's path once it is written and synced,
 * before its mode and the rename, with the file's lock held: the place where
 * a crash leaves the old file and a temporary file. NULL fn removes it. */
typedef void (*ucihelper_crash_fn)(void *ctx, const char *tempPath);
void ucihelper_setCrashHook(ucihelper_crash_fn fn, void *ctx);

/* How long a commit waits, in all, for the locks it needs: millis
 * milliseconds (0: one attempt each); a negative count restores the default
 * of 3000. */
void ucihelper_setLockWait(int32_t millis);

/* The clock of the lock waits, in milliseconds (monotonic): fn(ctx) for
 * every reading, for tests that step time themselves; NULL fn restores the
 * monotonic clock; either begins a new run of commits. The pauses between
 * attempts still take real time (a few milliseconds each). fn is called
 * with the helper's state locked: it must not call the helper. */
typedef int64_t (*ucihelper_clock_fn)(void *ctx);
void ucihelper_setClock(ucihelper_clock_fn fn, void *ctx);

/* The commits that paused for a held lock since the library was loaded or
 * last reset (each counts once, however long it waited). */
int32_t ucihelper_lockWaits(void);

/* Why the last commit failed ("" when it worked); the text stays valid
 * until the next commit or ucihelper_reset. */
const char *ucihelper_lastError(void);

/* Number of staged changes over all configurations. */
int32_t ucihelper_stagedCount(void);

/* Drops every staged change, the observer, the failure and crash hooks and
 * the last error, restores the lock wait and the clock, forgets a lock
 * given up on and the run of commits, and sets the count of lock waits to
 * 0; keeps the configuration directory. */
void ucihelper_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* UCIHELPER_STUB_H */

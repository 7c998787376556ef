// System services: the UCI helper, the system API, status files and pauses.
// Every command line that reaches the shell is built here or by callers from
// numbers and fixed texts only.
#ifndef AUTOWAN_SL_SYS_H
#define AUTOWAN_SL_SYS_H

#include <cstddef>
#include <cstdint>

#include "sl/no_copy.h"

namespace aw::sys {

inline constexpr char kReloadCommand[] = "ubus call network reload";

// Every call below hands back what the host answered; a caller that does
// not act on it says so with a `kept:` tag (docs/compat.md).

// Runs a command line through the system API, status preset to -1: true
// when the system API answered 0.
[[nodiscard]] bool spawn(const char *commandLine);
// "ubus call network reload", as spawn.
[[nodiscard]] bool reloadNetwork();

// The UCI helper's answers: 0 staged.
[[nodiscard]] int32_t uciSet(const char *text);
[[nodiscard]] int32_t uciDelete(const char *text);
// Commits everything staged: true on success.
[[nodiscard]] bool uciCommit();

// Brings an interface up: true when the system API answered 0.
[[nodiscard]] bool interfaceUp(const char *ifname);
// A MAC address for a device about to be created: true and the text.
bool nextMacAddress(const char *device, char (&mac)[32]);

// Pauses the calling thread.
void pauseMicros(unsigned micros);

// Whether something exists at a path (a symbolic link counts by its target).
bool pathExists(const char *path);

// Whether the directory of a network interface at path lists a device
// stacked on it: an entry upper_NAME, as the kernel lists a macvlan or a
// VLAN device on its lower interface. False when the directory cannot be
// opened or read, or lists none. The names are read in blocks into a fixed
// buffer on the stack; a symbolic link to the directory is followed.
bool listsUpperDevice(const char *path);

// A status file of the system, opened for reading without ever waiting: the
// open does not block (a FIFO would wait for a writer), and what was opened
// is kept only when it is a regular file owned by root or by the effective
// user; anything else (a FIFO, a device, a directory, also behind a symbolic
// link, or a file of another user) is refused and closed at once. A
// symbolic link on the way is followed only when it is root's or the
// effective user's own (at most 8 of them); a link of another user is
// refused. A regular file or a link with more than one hard link is refused
// too, whoever owns it: anyone may give root's file or link a second name.
// Closed when it goes out of scope.
class StatusFile : NoCopy {
public:
    explicit StatusFile(const char *path);
    ~StatusFile();
    bool isOpen() const { return fd_ >= 0; }
    // Why the file that opened was refused; nullptr when it was not (it is
    // open, or it could not be opened at all).
    const char *refusal() const { return refusal_; }
    // Reads the first line, terminated, into buf: one read of at most
    // size - 1 characters, ended after the first line feed. False (and an
    // empty text) when nothing was read.
    bool readFirstLine(char *buf, size_t size);

private:
    int fd_;
    const char *refusal_;
};

// A file opened for reading in blocks; closed when it goes out of scope.
class FileReader : NoCopy {
public:
    explicit FileReader(const char *path);
    ~FileReader();
    bool isOpen() const { return fd_ >= 0; }
    // Reads the next at most size bytes as they are, lines and all: how many
    // were read, 0 at the end of the file, -1 on a read error (also when
    // the file is not open). A caller that stops at 0 alone would take a
    // file that failed half way for a shorter one.
    [[nodiscard]] ptrdiff_t readBlock(char *buf, size_t size);

private:
    int fd_;
};

}  // namespace aw::sys

#endif

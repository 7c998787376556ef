#include "sl/sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "autowan/platform.h"
#include "sl/text.h"

namespace aw::sys {

namespace {
constexpr int32_t kSpawnFlag = 1;
constexpr int32_t kMacFlag = 1;
constexpr int32_t kUp = 1;
}  // namespace

bool spawn(const char *commandLine) {
    int32_t status = -1;
    return scapi_spawn(commandLine, kSpawnFlag, &status) == 0;
}

bool reloadNetwork() { return spawn(kReloadCommand); }

int32_t uciSet(const char *text) { return libucihelper_UCISet(text); }

int32_t uciDelete(const char *text) { return libucihelper_UCIDelete(text); }

bool uciCommit() { return libucihelper_UCICommit(nullptr) == 0; }

bool interfaceUp(const char *ifname) { return scapi_setIfcUpdown(ifname, kUp) == 0; }

bool nextMacAddress(const char *device, char (&mac)[32]) {
    std::memset(mac, 0, sizeof mac);
    if (scapi_getNextMacaddr(device, kMacFlag, mac) != 0) {
        mac[0] = '\0';
        return false;
    }
    mac[sizeof mac - 1] = '\0';
    return true;
}

void pauseMicros(unsigned micros) { (void)usleep(micros); }

bool pathExists(const char *path) { return access(path, F_OK) == 0; }

namespace {

// The kernel's record of one directory entry (getdents64): inode (8 bytes),
// offset (8), the record's length (2), type (1), then the name, a
// terminated text padded to the record's length (24 bytes at least).
constexpr size_t kDirentLengthOffset = 16;
constexpr size_t kDirentNameOffset = 19;
constexpr size_t kDirentMinimum = 24;
constexpr size_t kDirBlock = 512;
constexpr char kUpperPrefix[] = "upper_";

}  // namespace

// The raw system call and not opendir: the C library's directory stream
// takes its buffer from the heap. The open goes through open() so that the
// seam of the tests (platform/sysroot) points the directory elsewhere. A
// directory of sysfs is read without waiting, so no EINTR to retry; a
// failed read ends the listing as its end does.
bool listsUpperDevice(const char *path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    alignas(8) char block[kDirBlock];
    bool found = false;
    long n = 0;
    while (!found && (n = syscall(SYS_getdents64, fd, block, sizeof block)) > 0) {
        const size_t length = static_cast<size_t>(n);
        for (size_t at = 0; !found && at + kDirentMinimum <= length;) {
            uint16_t recordLength = 0;
            std::memcpy(&recordLength, block + at + kDirentLengthOffset, sizeof recordLength);
            if (recordLength < kDirentMinimum || recordLength > length - at) {
                break;
            }
            // A record of the least length holds a name of at most four
            // characters; in a longer one the compare stays in the record.
            found = recordLength > kDirentMinimum &&
                    std::memcmp(block + at + kDirentNameOffset, kUpperPrefix, sizeof kUpperPrefix - 1) == 0;
            at += recordLength;
        }
    }
    (void)close(fd);
    return found;
}

namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// Links followed from one status path, and the longest path of a hop.
constexpr int kMaxLinks = 8;
constexpr size_t kHopPath = 256;

bool ownedByUs(const struct stat &st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

// Why a file that opened is refused, or nullptr: what was opened decides.
const char *refusalOf(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return "cannot be examined";
    }
    if (!S_ISREG(st.st_mode)) {
        return "not a regular file";
    }
    if (!ownedByUs(st)) {
        return "owned by another user";
    }
    // Anyone may give root's file a second name in /tmp (without the
    // kernel's fs.protected_hardlinks): the owner is the inode's, so a file
    // of more than one name says nothing of who put it there.
    if (st.st_nlink > 1) {
        return "more than one hard link";
    }
    return nullptr;
}

// One step along a status path: the file at name opened (fd), or a refusal,
// or the next name to open (a link's target), or none of these when
// nothing can be opened.
struct Hop {
    int fd = -1;
    const char *refusal = nullptr;
    bool again = false;  // open `next`
};

Hop openHop(const char *name, char (&next)[kHopPath]) {
    Hop hop;
    hop.fd = open(name, kReadFlags | O_NOFOLLOW);
    if (hop.fd >= 0) {
        hop.refusal = refusalOf(hop.fd);
        if (hop.refusal != nullptr) {
            (void)close(hop.fd);
            hop.fd = -1;
        }
        return hop;
    }
    if (errno != ELOOP) {
        return hop;
    }
    const int link = open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) {
        return hop;
    }
    struct stat st {};
    char target[kHopPath];
    ssize_t n = 0;
    const bool isLink = fstat(link, &st) == 0 && S_ISLNK(st.st_mode);
    if (isLink && !ownedByUs(st)) {
        hop.refusal = "link owned by another user";
    } else if (isLink && st.st_nlink > 1) {
        // A second name of root's link is anyone's to place, as a file's.
        hop.refusal = "link with more than one hard link";
    } else if (isLink) {
        n = readlinkat(link, "", target, sizeof target);
    }
    (void)close(link);
    if (hop.refusal != nullptr) {
        return hop;
    }
    if (!isLink) {
        // No link any more since the first open: a path that changes under
        // the scan counts as one that cannot be opened this time.
        return hop;
    }
    // A relative target stands in the link's directory.
    const char *slash = n > 0 && target[0] != '/' ? std::strrchr(name, '/') : nullptr;
    const int dirLength = slash == nullptr ? 0 : static_cast<int>(slash - name) + 1;
    hop.again = n > 0 && static_cast<size_t>(n) < sizeof target &&
                formatText(next, sizeof next, "%.*s%.*s", dirLength, name, static_cast<int>(n), target);
    if (!hop.again) {
        hop.refusal = "link target cannot be read";
    }
    return hop;
}

}  // namespace

// A status path is followed one link at a time, and every decision is taken
// on the very object that was opened, never on a name looked at earlier, so
// that swapping the path between two calls changes nothing:
// - the open itself refuses to follow a link (O_NOFOLLOW), so a file that
//   opens is the file at the path, and fstat judges it;
// - a link is opened as itself (O_PATH | O_NOFOLLOW): fstat gives its
//   owner, and readlinkat on that descriptor gives its target, both of that
//   one link even when another one has taken its name meanwhile. A link of
//   neither root nor the effective user is refused, whatever the kernel's
//   fs.protected_symlinks says; a target of root's or our own link is the
//   next hop, opened the same way;
// - a file or a link of more than one hard link (st_nlink of the opened
//   descriptor) is refused as well: its owner is that of the inode, whoever
//   gave it the name at the status path.
// Only the last part of each hop is checked so: the directories on the way
// (/tmp, /sys/class/net/eth1) are the system's.
StatusFile::StatusFile(const char *path) : fd_(-1), refusal_(nullptr) {
    char names[2][kHopPath];
    const char *name = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        char(&next)[kHopPath] = names[links % 2];
        const Hop hop = openHop(name, next);
        if (!hop.again) {
            fd_ = hop.fd;
            refusal_ = hop.refusal;
            return;
        }
        name = next;
    }
    // More links than that: as the kernel's own ELOOP, a file that cannot
    // be opened.
}

StatusFile::~StatusFile() {
    if (fd_ >= 0) {
        (void)close(fd_);
    }
}

bool StatusFile::readFirstLine(char *buf, size_t size) {
    if (size == 0) {
        return false;
    }
    // A status file is a few bytes of a regular file: one read takes them.
    ssize_t n = -1;
    while (fd_ >= 0 && (n = read(fd_, buf, size - 1)) < 0 && errno == EINTR) {
    }
    buf[n > 0 ? n : 0] = '\0';
    // Only the first line counts.
    if (char *lf = n > 0 ? static_cast<char *>(std::memchr(buf, '\n', static_cast<size_t>(n))) : nullptr) {
        lf[1] = '\0';
    }
    return n > 0;
}

// A plain descriptor, not a stream: no buffer of the C library's own, and
// every block goes straight into the caller's.
FileReader::FileReader(const char *path) : fd_(open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC)) {}

FileReader::~FileReader() {
    if (fd_ >= 0) {
        (void)close(fd_);
    }
}

ptrdiff_t FileReader::readBlock(char *buf, size_t size) {
    if (fd_ < 0) {
        return -1;
    }
    if (size == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t n = read(fd_, buf, size);
        if (n >= 0 || errno != EINTR) {
            return n;  // read's -1 on an error
        }
    }
}

}  // namespace aw::sys

#include "sl/sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "autowan/platform.h"

namespace aw::sys {

namespace {
constexpr int32_t kSpawnFlag = 1;
constexpr int32_t kMacFlag = 1;
constexpr int32_t kUp = 1;
}  // namespace

void spawn(const char *commandLine) {
    int32_t status = -1;
    (void)scapi_spawn(commandLine, kSpawnFlag, &status);
}

void reloadNetwork() { spawn(kReloadCommand); }

int32_t uciSet(const char *text) { return libucihelper_UCISet(text); }

void uciDelete(const char *text) { (void)libucihelper_UCIDelete(text); }

bool uciCommit() { return libucihelper_UCICommit(nullptr) == 0; }

void interfaceUp(const char *ifname) { (void)scapi_setIfcUpdown(ifname, kUp); }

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

StatusFile::StatusFile(const char *path) : fd_(-1), refusal_(nullptr) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // What was opened decides, not the name: a link is judged by its target.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        refusal_ = "cannot be examined";
    } else if (!S_ISREG(st.st_mode)) {
        refusal_ = "not a regular file";
    } else if (st.st_uid != 0 && st.st_uid != geteuid()) {
        refusal_ = "owned by another user";
    }
    if (refusal_ != nullptr) {
        (void)close(fd);
        return;
    }
    fd_ = fd;
}

StatusFile::~StatusFile() {
    if (fd_ >= 0) {
        (void)close(fd_);
    }
}

bool StatusFile::readFirstLine(char *buf, size_t size) {
    std::memset(buf, 0, size);
    if (fd_ < 0 || size < 2) {
        return false;
    }
    size_t got = 0;
    while (got < size - 1 && std::memchr(buf, '\n', got) == nullptr) {
        const ssize_t n = read(fd_, buf + got, size - 1 - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    // Only the first line counts.
    if (const void *lf = std::memchr(buf, '\n', got)) {
        const size_t end = static_cast<size_t>(static_cast<const char *>(lf) - buf) + 1;
        std::memset(buf + end, 0, got - end);
        got = end;
    }
    return got > 0;
}

LineReader::LineReader(const char *path) : file_(std::fopen(path, "r")) {}

LineReader::~LineReader() {
    if (file_ != nullptr) {
        std::fclose(static_cast<FILE *>(file_));
    }
}

bool LineReader::readPiece(char *buf, size_t size) {
    std::memset(buf, 0, size);
    if (file_ == nullptr || size < 2) {
        return false;
    }
    return std::fgets(buf, static_cast<int>(size), static_cast<FILE *>(file_)) != nullptr;
}

size_t LineReader::readBlock(char *buf, size_t size) {
    if (file_ == nullptr || size == 0) {
        return 0;
    }
    // Straight from the file into the caller's block: no copy through the
    // stream's own buffer, which readBlock never uses.
    for (;;) {
        const ssize_t n = ::read(fileno(static_cast<FILE *>(file_)), buf, size);
        if (n >= 0) {
            return static_cast<size_t>(n);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

}  // namespace aw::sys

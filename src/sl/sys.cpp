#include "sl/sys.h"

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

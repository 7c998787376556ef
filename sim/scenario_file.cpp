// A scenario's text from its file, within the size limit.
#include "scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace gwsim {

namespace {

// What a file that is not a regular one is, for the message.
const char *kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a special file";
}

bool notRegular(const std::string &path, mode_t mode, ReadError *err) {
    err->message = path + ": the scenario is " + kindOf(mode) + ", not a regular file";
    return false;
}

bool cannot(const char *what, const std::string &path, ReadError *err) {
    err->message = std::string("cannot ") + what + " the scenario " + path + ": " + std::strerror(errno);
    return false;
}

// Closes it when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

}  // namespace

bool readScenarioFile(const std::string &path, std::string *text, ReadError *err) {
    // Judged before it is opened, so that a device is never opened and a
    // FIFO never waited on; judged again on the descriptor (opened without
    // waiting for a writer), in case the path was replaced in between.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return cannot("open", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        return notRegular(path, st.st_mode, err);
    }
    const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0 || fstat(file.fd, &st) != 0) {
        return cannot("open", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        return notRegular(path, st.st_mode, err);
    }
    // At most one byte past the limit is read: a larger file (or one that
    // grows while it is read) is refused without taking its whole size in
    // memory.
    std::string buffer(kMaxScenarioBytes + 1, '\0');
    size_t used = 0;
    while (used < buffer.size()) {
        const ssize_t n = read(file.fd, buffer.data() + used, buffer.size() - used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return cannot("read", path, err);
        }
        if (n == 0) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    if (used > kMaxScenarioBytes) {
        err->message =
            path + ": the scenario is more than the limit of " + std::to_string(kMaxScenarioBytes) + " bytes";
        return false;
    }
    buffer.resize(used);
    *text = std::move(buffer);
    return true;
}

}  // namespace gwsim

#include "testbed.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "scapi_stub.h"
#include "sysroot.h"

namespace testbed {

namespace fs = std::filesystem;

namespace {

int32_t notRun(void *, const char *, int32_t, int32_t *status) {
    if (status != nullptr) {
        *status = 0;
    }
    return 0;
}
// A real function is needed here: a null sleep hook would bring back the real pause.
void noPause(void *, unsigned) {}
void dropMessage(void *, int, const char *) {}

}  // namespace

std::unique_ptr<GatewayRoot> GatewayRoot::create(std::string_view prefix, const Hooks &hooks, std::string *error) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    // mkdtemp fills in the X's in place, so from here on pattern is the directory's actual name.
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot create the gateway's root directory " + pattern + ": " + std::strerror(errno);
        return nullptr;
    }
    // Owned from here, so a failure below also removes the partly built tree through the
    // destructor.
    std::unique_ptr<GatewayRoot> root(new GatewayRoot(pattern, hooks));
    for (const char *sub : {"/etc/config", "/sys/class/net/eth1", "/tmp"}) {
        std::error_code ec;
        fs::create_directories(pattern + sub, ec);
        if (ec) {
            *error = "cannot create " + pattern + sub + ": " + ec.message();
            return nullptr;
        }
    }
    root->install();
    return root;
}

GatewayRoot::GatewayRoot(std::string dir, const Hooks &hooks) : dir_(std::move(dir)), hooks_(hooks) {}

void GatewayRoot::install() {
    // Each reset must come before its setters, as it clears what they set.
    sysroot_reset();
    sysroot_setRoot(dir_.c_str());
    sysroot_setSleepHook(hooks_.sleep != nullptr ? hooks_.sleep : noPause, hooks_.ctx);
    sysroot_setSyslogHook(hooks_.syslog != nullptr ? hooks_.syslog : dropMessage, hooks_.ctx);
    sysroot_setOpenHook(hooks_.open, hooks_.ctx);
    ucihelper_reset();
    ucihelper_setConfigDir((dir_ + "/etc/config").c_str());
    ucihelper_setObserver(hooks_.uci, hooks_.ctx);
    scapi_reset();
    const ScapiHooks commands = {hooks_.spawn != nullptr ? hooks_.spawn : notRun, hooks_.ifcUpdown, hooks_.nextMacaddr};
    scapi_setHooks(&commands, hooks_.ctx);
}

GatewayRoot::~GatewayRoot() {
    scapi_reset();
    ucihelper_reset();
    sysroot_reset();
    // The reset above also cleared the root, so it is set again; ucihelper_reset leaves its
    // directory alone.
    sysroot_setRoot(dir_.c_str());
    if (!keep_) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

bool GatewayRoot::write(std::string_view fixedPath, std::string_view text) const {
    const fs::path path = pathOf(fixedPath);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return out.good();
}

// Plain reads into the caller's string, whose room is kept: a caller that
// reads the same file again and again (the fuzz targets) allocates nothing
// once it is large enough.
bool GatewayRoot::read(std::string_view fixedPath, std::string *text) const {
    const int fd = ::open(pathOf(fixedPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    size_t have = 0;
    text->resize(text->capacity());
    ssize_t got = 0;
    while (true) {
        // Keeps the read length above zero, so a result of 0 can only mean end of file. A string
        // full at 15 bytes grows to 4096, then to 8192.
        if (have == text->size()) {
            text->resize(have < 4096 ? 4096 : have * 2);
        }
        got = ::read(fd, text->data() + have, text->size() - have);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        have += static_cast<size_t>(got);
    }
    // After a failed read, text holds the part read so far.
    text->resize(have);
    ::close(fd);
    return got == 0;
}

void GatewayRoot::remove(std::string_view fixedPath) const {
    std::error_code ec;
    fs::remove(pathOf(fixedPath), ec);
}

void GatewayRoot::useKernelLinks(bool on) { sysroot_setKernelLinks(on ? 1 : 0); }

void GatewayRoot::resetUci() {
    // This clears the observer too, hence the next line.
    ucihelper_reset();
    ucihelper_setObserver(hooks_.uci, hooks_.ctx);
}

}  // namespace testbed

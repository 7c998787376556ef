/*
 * Opens the service library and accepts it only when its identity record, its three lists and its
 * entry point agree with what the host relies on. loadPlugin works on a local Plugin and hands it
 * over after the last check, so the caller's object is untouched on failure. Each check guards the
 * reads that follow it, so their order matters. The id and handler of a loaded Plugin point into
 * the library and are valid only until unloadPlugin.
 */
#include "plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <iterator>

#include "schema.h"

namespace gwsim {

namespace {

constexpr char kServiceName[] = "sl_autowan";
// The notifications the host sends to this service; it must subscribe to
// every one of them.
constexpr uint32_t kHostSends[] = {AW_NOTIFY_LINK_DSL_ETH, AW_NOTIFY_LINK_ATM, AW_NOTIFY_WAN_DELETED, AW_NOTIFY_CONN_UP,
                                   AW_NOTIFY_CONN_UP_ALT};
static_assert(std::size(kHostSends) == 5);
// A sane upper bound for the counts of a service's lists.
constexpr uint32_t kMaxListCount = 64;

// Takes its reason as a finished string: text quoted from the library is already copied when
// unloadPlugin closes the handle. Returning false lets a check end with one return statement.
bool refuse(Plugin *p, std::string *error, const std::string &path, const std::string &why) {
    *error = "plug-in " + path + " refused: " + why;
    unloadPlugin(p);
    return false;
}

}  // namespace

bool loadPlugin(const std::string &path, Plugin *out, std::string *error) {
    Plugin p;
    // Clears an older error, so that the message read after dlopen belongs to this load.
    dlerror();
    // RTLD_NOW: an undefined platform symbol shows here, not in the middle
    // of a request.
    p.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (p.handle == nullptr) {
        const char *why = dlerror();
        *error = "plug-in " + path + " failed to load: " + (why != nullptr ? why : "unknown reason");
        return false;
    }
    p.id = static_cast<const SlId *>(dlsym(p.handle, "_sl_id"));
    if (p.id == nullptr) {
        return refuse(&p, error, path, "it exports no identity record _sl_id: not a service library");
    }
    void *entry = dlsym(p.handle, "sl_autowan_handler");
    if (entry == nullptr) {
        return refuse(&p, error, path, "it exports no entry point sl_autowan_handler");
    }
    // The C way of turning a symbol address into a function pointer.
    static_assert(sizeof entry == sizeof p.handler);
    __builtin_memcpy(&p.handler, &entry, sizeof entry);

    const SlId &id = *p.id;
    if (id.name == nullptr || std::string(id.name) != kServiceName) {
        return refuse(&p, error, path,
                      "its _sl_id names the service '" + std::string(id.name != nullptr ? id.name : "(null)") +
                          "', not '" + kServiceName + "'");
    }
    // The lists differ in element type, so they are compared as plain addresses. The word in what
    // serves both as the symbol to look up and as the label in messages.
    const struct {
        const char *what;
        const void *inRecord;
        uint32_t count;
    } kLists[] = {
        {"supported", id.supported, id.supportedCount},
        {"depends", id.depends, id.dependsCount},
        {"notify", id.notify, id.notifyCount},
    };
    for (const auto &l : kLists) {
        // The count is bounded before the loops below use it to index the list.
        if (l.inRecord == nullptr || l.count == 0 || l.count > kMaxListCount) {
            return refuse(&p, error, path,
                          std::string("its _sl_id has no usable '") + l.what + "' list (count " +
                              std::to_string(l.count) + ")");
        }
        // A symbol that is not exported gives null, which cannot equal inRecord after the test
        // above, so it is refused too.
        if (dlsym(p.handle, l.what) != l.inRecord) {
            return refuse(&p, error, path,
                          std::string("its _sl_id does not point at its exported '") + l.what + "' list");
        }
    }
    // The null test comes first because a std::string cannot be built from a null pointer.
    for (uint32_t i = 0; i < id.supportedCount; ++i) {
        if (id.supported[i] == nullptr) {
            return refuse(&p, error, path, "supported object " + std::to_string(i) + " is null");
        }
        p.supported.emplace_back(id.supported[i]);
    }
    for (uint32_t i = 0; i < id.dependsCount; ++i) {
        if (id.depends[i] == nullptr) {
            return refuse(&p, error, path, "dependency " + std::to_string(i) + " is null");
        }
        p.depends.emplace_back(id.depends[i]);
    }
    p.notify.assign(id.notify, id.notify + id.notifyCount);
    for (const char *object : {hostlist::kAutoWanObjectName, hostlist::kDiagObjectName}) {
        if (std::find(p.supported.begin(), p.supported.end(), object) == p.supported.end()) {
            return refuse(&p, error, path, std::string("it does not serve the object ") + object);
        }
    }
    for (uint32_t n : kHostSends) {
        if (std::find(p.notify.begin(), p.notify.end(), n) == p.notify.end()) {
            return refuse(&p, error, path, "it does not subscribe to notification " + std::to_string(n));
        }
    }
    *out = p;
    return true;
}

void unloadPlugin(Plugin *plugin) {
    // The reset after closing drops the pointers into the library and makes a second call do
    // nothing.
    if (plugin->handle != nullptr) {
        dlclose(plugin->handle);
    }
    *plugin = Plugin{};
}

}  // namespace gwsim

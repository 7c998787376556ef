// The UCI helper stand-in, staging: a set or delete text is checked and
// kept, in order, for the next commit (ucihelper_commit.cpp).
#include <string_view>
#include <utility>

#include "autowan/platform.h"
#include "uci_store.h"
#include "ucihelper_state.h"

namespace ucihelper {
namespace {

// The names of "a.b" or "a.b.c", without a copy of them.
struct Path {
    std::string_view part[3];
    size_t count = 0;
};

// Splits "a.b" or "a.b.c" into names; false unless every part is a name.
bool splitPath(std::string_view path, Path &parts) {
    parts.count = 0;
    while (true) {
        const size_t dot = path.find('.');
        const std::string_view part = path.substr(0, dot);
        if (parts.count == 3 || !ucistore::isValidName(part))
            return false;
        parts.part[parts.count++] = part;
        if (dot == std::string_view::npos)
            break;
        path.remove_prefix(dot + 1);
    }
    return parts.count == 2 || parts.count == 3;
}

bool parseSet(const char *text, Change &change) {
    if (text == nullptr)
        return false;
    const std::string_view all(text);
    const size_t eq = all.find('=');
    if (eq == std::string_view::npos)
        return false;
    Path parts;
    if (!splitPath(all.substr(0, eq), parts))
        return false;
    const std::string_view value = all.substr(eq + 1);
    if (parts.count == 2) {
        if (!ucistore::isValidName(value))
            return false;
        change.op = Op::setSection;
    } else {
        if (!ucistore::isValidValue(value))
            return false;
        change.op = Op::setOption;
        change.option.assign(parts.part[2]);
    }
    change.config.assign(parts.part[0]);
    change.section.assign(parts.part[1]);
    change.value.assign(value);
    return true;
}

bool parseDelete(const char *text, Change &change) {
    if (text == nullptr)
        return false;
    Path parts;
    if (!splitPath(text, parts))
        return false;
    change.config.assign(parts.part[0]);
    change.section.assign(parts.part[1]);
    if (parts.count == 2) {
        change.op = Op::deleteSection;
    } else {
        change.op = Op::deleteOption;
        change.option.assign(parts.part[2]);
    }
    return true;
}

// Stages a parsed change (none when the text was refused) and reports it.
int32_t stageAndNotify(int32_t kind, const char *text, Change *change) {
    State &s = state();
    ucihelper_observer_fn fn;
    void *ctx;
    int32_t result = -1;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (change != nullptr) {
            s.staged.push_back(std::move(*change));
            result = 0;
        }
        fn = s.observer;
        ctx = s.observerCtx;
    }
    notifyObserver(fn, ctx, kind, text, result);
    return result;
}

}  // namespace
}  // namespace ucihelper

using ucihelper::Change;
using ucihelper::parseDelete;
using ucihelper::parseSet;
using ucihelper::stageAndNotify;

extern "C" {

UCIHELPER_EXPORT int32_t libucihelper_UCISet(const char *text) {
    Change change;
    return stageAndNotify(UCIHELPER_KIND_SET, text, parseSet(text, change) ? &change : nullptr);
}

UCIHELPER_EXPORT int32_t libucihelper_UCIDelete(const char *text) {
    Change change;
    return stageAndNotify(UCIHELPER_KIND_DELETE, text, parseDelete(text, change) ? &change : nullptr);
}

}  // extern "C"

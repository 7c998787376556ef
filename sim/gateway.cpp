// The simulated gateway's host: the run, and what the plug-in tells the
// host (its log, its UCI changes and commits). gateway_impl.h lists the
// other parts.
#include "gateway_impl.h"

#include <syslog.h>

#include <algorithm>
#include <cstdio>

#include "gateway/data_model.h"
#include "hostlist.h"
#include "schema.h"
#include "state_word.h"
#include "ucihelper_stub.h"

namespace gwsim {

namespace {

// The mask strips the facility bits that syslog packs into the priority, so only the severity
// picks the word. Severities without a case of their own, such as LOG_WARNING, LOG_NOTICE and
// LOG_INFO, all come out as "LOG".
const char *levelWord(int priority) {
    switch (priority & LOG_PRIMASK) {
    case LOG_CRIT:
        return "CRITICAL";
    case LOG_ERR:
        return "ERROR";
    case LOG_DEBUG:
        return "DEBUG";
    default:
        return "LOG";
    }
}

// "network.awp_32_1.password=secret" -> "network.awp_32_1.password=********".
std::string maskUciText(const std::string &text) {
    // The first '=' ends the path, so dots or further '=' in the value cannot shift the search for
    // the option name. Without any '=' path is the whole text, and it is returned unchanged.
    const size_t eq = text.find('=');
    const std::string path = text.substr(0, eq);
    const size_t dot = path.rfind('.');
    if (eq != std::string::npos && dot != std::string::npos && path.substr(dot + 1) == "password") {
        return path + "=" + kMasked;
    }
    return text;
}

}  // namespace

// ---- what the plug-in did to its configuration --------------------------------

void Gateway::commitDone(int32_t result) {
    flushTeardown();
    if (result != 0) {
        story_.say(1, "commit", "UCI commit failed (result " + std::to_string(result) + ")", {num("result", result)});
    } else if (!configuration_->commit()) {
        return;
    }
    observers_.tell(&gw::Observer::committed, result);
}

// ---- the plug-in's log and UCI changes ----------------------------------------

void Gateway::onSyslog(void *ctx, int priority, const char *message) {
    // ctx is the Gateway itself, handed through the C callback, so the object must keep its
    // address while the callback is registered. A null message is logged as empty text.
    Gateway &g = *static_cast<Gateway *>(ctx);
    g.flushTeardown();
    const std::string text = trimEnd(message != nullptr ? message : "");
    g.story_.say(1, "log", std::string("plug-in log ") + levelWord(priority) + ": " + text,
                 {num("level", priority & LOG_PRIMASK)});
}

void Gateway::onUci(void *ctx, int32_t kind, const char *text, int32_t result) {
    Gateway &g = *static_cast<Gateway *>(ctx);
    const std::string t = text != nullptr ? text : "";
    if (kind == UCIHELPER_KIND_SET) {
        if (const std::optional<std::string> section = g.configuration_->set(t)) {
            g.observers_.tell(&gw::Observer::uciSet, *section);
        }
        if (g.opt_.verbose) {
            g.story_.say(2, "uci_set", "uci set " + maskUciText(t) + (result != 0 ? " (refused)" : ""));
        } else {
            g.story_.trace("uci_set", {str("text", maskUciText(t)), num("result", result)});
        }
    } else if (kind == UCIHELPER_KIND_DELETE) {
        g.configuration_->deleted();
        g.observers_.tell(&gw::Observer::uciDeleted, t);
        if (g.opt_.verbose) {
            g.story_.say(2, "uci_delete", "uci delete " + t);
        }
    } else if (kind == UCIHELPER_KIND_COMMIT) {
        g.commitDone(result);
    }
}

// ---- the run ------------------------------------------------------------------

int Gateway::run() {
    story_.say(0, "scenario",
               "scenario '" + sc_.name + "' (" + sc_.file + ")" + (sc_.summary.empty() ? "" : ": " + sc_.summary),
               {str("name", sc_.name), str("file", sc_.file), str("summary", sc_.summary)});
    story_.say(0, "plugin",
               "loaded " + opt_.pluginPath + ": service " + plugin_.id->name + ", " +
                   std::to_string(plugin_.supported.size()) + " objects, " + std::to_string(plugin_.notify.size()) +
                   " notifications");
    if (!setUp()) {
        std::fprintf(stderr, "gwsim: %s\n", terminalText(error_.text()).c_str());
        return error_.lab() ? kExitLabError : kExitScenarioError;
    }
    observers_.tell(&gw::Observer::runStarts);
    for (const Event &e : sc_.events) {
        if (!script_->play(e) || error_.any() || !findings_.failures().empty()) {
            break;
        }
    }
    flushTeardown();
    if (error_.any()) {
        story_.say(0, "error", error_.text());
        std::fprintf(stderr, "gwsim: %s\n", terminalText(error_.text()).c_str());
        return error_.lab() ? kExitLabError : kExitScenarioError;
    }
    // The soak says a failure itself.
    return expectations_->check(story_, opt_.brokenInvariant == nullptr);
}

int playScenario(const Options &options, const Plugin &plugin, const Scenario &scenario, Story &story) {
    // The gateway is large (the stores and the host's call table), and the
    // C callbacks hold its address: it lives on the heap, in one place.
    auto gateway = std::make_unique<Gateway>(options, plugin, scenario, story);
    return gateway->run();
}

}  // namespace gwsim

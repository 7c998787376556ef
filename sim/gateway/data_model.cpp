#include "gateway/data_model.h"

#include <string>

#include "schema.h"
#include "state_word.h"

namespace gwsim::gw {

bool fillDataModel(const Scenario &sc, hostlist::Store *store, std::string *error) {
    store->clear();
    store->set(0, "Enable", "true");
    store->set(0, "AutoWANState", "0");
    store->set(0, "DiagnosticsNumberOfEntries", std::to_string(sc.diagnostics.size()));
    for (const auto &[name, value] : sc.autowan) {
        if (!store->set(0, name, value)) {
            *error = sc.file + ": 'autowan' has no parameter '" + name + "'";
            return false;
        }
    }
    for (size_t i = 0; i < sc.diagnostics.size(); ++i) {
        for (const auto &[name, value] : sc.diagnostics[i]) {
            if (!store->set(static_cast<uint32_t>(i + 1), name, value)) {
                *error = sc.file + ":" + std::to_string(sc.diagnosticsLines[i]) +
                         ": a Diagnostics entry has no parameter '" + name + "'";
                return false;
            }
        }
    }
    return true;
}

std::optional<uint32_t> storedState(const hostlist::Store &store) {
    const std::optional<std::string> text = store.get(hostlist::kAutoWanObject, 0, hostlist::kAutoWanState);
    uint32_t word = 0;
    if (!text || !parseStateWord(*text, &word)) {
        return std::nullopt;
    }
    // The words whose text the plug-in's decimal reading gives -1 for (-1,
    // and the two it saturates to) are no word to it.
    if (word == 0xffffffffu || word == 0x7fffffffu || word == 0x80000000u) {
        return std::nullopt;
    }
    return word;
}

}  // namespace gwsim::gw

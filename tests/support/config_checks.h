// Checks on a committed network configuration shared by the plug-in tests.
#ifndef AW_TEST_CONFIG_CHECKS_H
#define AW_TEST_CONFIG_CHECKS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "autowan/autowan.h"
#include "uci_store.h"

namespace aw::test {

// A section that the plug-in writes: av_, amvd_, awd_, amvp_ or awp_.
inline bool isProbeSection(const std::string &name) {
    for (const char *prefix : {"av_", "amvd_", "awd_", "amvp_", "awp_"}) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Section references of a store: the name, or @type[k] for an anonymous one.
inline std::vector<std::string> sectionRefs(const ucistore::Store &store) {
    std::vector<std::string> refs;
    std::map<std::string, int> seen;
    for (const auto &s : store.sections()) {
        const int k = seen[s.type]++;
        refs.push_back(s.name.empty() ? "@" + s.type + "[" + std::to_string(k) + "]" : s.name);
    }
    return refs;
}

// Every section of `before` that the plug-in does not own is in `after`,
// with the same type and options.
inline void expectOtherSectionsIntact(const ucistore::Store &before, const ucistore::Store &after) {
    for (const std::string &ref : sectionRefs(before)) {
        if (isProbeSection(ref)) {
            continue;
        }
        ASSERT_TRUE(after.hasSection(ref)) << "section " << ref << " lost";
        EXPECT_EQ(before.type(ref), after.type(ref)) << ref;
        EXPECT_EQ(before.options(ref), after.options(ref)) << ref;
    }
}

// The probe sections of a store, in file order.
inline std::vector<std::string> probeSections(const ucistore::Store &store) {
    std::vector<std::string> names;
    for (const auto &s : store.sections()) {
        if (isProbeSection(s.name)) {
            names.push_back(s.name);
        }
    }
    return names;
}

// A filled Diagnostics record as detection start hands it over.
inline DiagEntry makeEntry(const char *name, uint32_t mode, const char *probeList, const char *username = "",
                           const char *password = "") {
    DiagEntry e;
    std::memset(&e, 0, sizeof e);
    e.Enable = 1;
    std::snprintf(e.Name, sizeof e.Name, "%s", name);
    e.Mode = mode;
    e.Priority = 1;
    std::snprintf(e.Username, sizeof e.Username, "%s", username);
    std::snprintf(e.Password, sizeof e.Password, "%s", password);
    std::snprintf(e.ProbeList, sizeof e.ProbeList, "%s", probeList);
    return e;
}

}  // namespace aw::test

#endif

// The built shared object loads the way the host daemon loads it, with the
// platform functions coming from the process, and carries its identity.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "autowan/autowan.h"

#ifndef AW_PLUGIN_PATH
#error "AW_PLUGIN_PATH must name the built libautowan.so"
#endif
#ifndef AW_PLUGIN_MAP
#error "AW_PLUGIN_MAP must name the plug-in's version script"
#endif

namespace {

class PluginLoad : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves every undefined function during the load, so a platform function that
        // the process lacks fails here and not at its first call. RTLD_LOCAL keeps the plug-in's
        // symbols out of the global scope, so the tests reach them through the handle.
        handle_ = dlopen(AW_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when there is no handle to
        // close.
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    template <typename T>
    T *symbol(const char *name) {
        // Gives null for a name that is not exported. The type is taken on the caller's word, as
        // dlsym knows only the address.
        return static_cast<T *>(dlsym(handle_, name));
    }
    void *handle_ = nullptr;
};

TEST_F(PluginLoad, IdentityRecordAndItsLists) {
    const auto *id = symbol<const SlId>("_sl_id");
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id->name, "sl_autowan");
    EXPECT_EQ(id->word2, 4u);
    EXPECT_EQ(id->word3, 0u);
    // The counts are asserted before the lists are indexed, so a short list ends the test instead
    // of being read past its end.
    ASSERT_EQ(id->supportedCount, 2u);
    EXPECT_STREQ(id->supported[0], "Device.X_MERQEN_COM_AutoWan.");
    EXPECT_STREQ(id->supported[1], "Device.X_MERQEN_COM_AutoWan.Diagnostics.");
    ASSERT_EQ(id->dependsCount, 3u);
    EXPECT_STREQ(id->depends[0], "Device.Ethernet.");
    EXPECT_STREQ(id->depends[1], "Device.DSL.Line.");
    EXPECT_STREQ(id->depends[2], "Device.DSL.Channel.");
    for (uint32_t word : id->reserved) {
        EXPECT_EQ(word, 0u);
    }
    ASSERT_EQ(id->notifyCount, 6u);
    const uint32_t kNotify[] = {73, 71, 87, 88, 97, 12};
    EXPECT_EQ(std::memcmp(id->notify, kNotify, sizeof kNotify), 0);
    EXPECT_EQ(id->word14, 0u);
    // The record points at the exported lists themselves.
    EXPECT_EQ(static_cast<const void *>(id->supported), symbol<const void>("supported"));
    EXPECT_EQ(static_cast<const void *>(id->depends), symbol<const void>("depends"));
    EXPECT_EQ(static_cast<const void *>(id->notify), symbol<const void>("notify"));
}

TEST_F(PluginLoad, InitialSettingsAndEntryPoint) {
    const auto *type = symbol<const uint16_t>("unlibautowanLogType");
    const auto *level = symbol<const uint16_t>("unlibautowanLogLevel");
    const auto *table = symbol<SlCallTable *const>("pxSlToCall");
    ASSERT_NE(type, nullptr);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(*type, 1);
    EXPECT_EQ(*level, 5);
    EXPECT_EQ(*table, nullptr);
    EXPECT_NE(dlsym(handle_, "sl_autowan_handler"), nullptr);
}

// Every name of the version script's global list resolves in the loaded
// object.
TEST_F(PluginLoad, EveryExportedNameResolves) {
    std::ifstream map(AW_PLUGIN_MAP);
    ASSERT_TRUE(map) << AW_PLUGIN_MAP;
    std::string line;
    bool global = false;
    int names = 0;
    while (std::getline(map, line)) {
        const auto first = line.find_first_not_of(" \t");
        const auto last = line.find(';');
        if (first == std::string::npos) {
            continue;
        }
        if (line.compare(first, 7, "global:") == 0 || line.compare(first, 6, "local:") == 0) {
            global = line.compare(first, 7, "global:") == 0;
            continue;
        }
        if (!global || last == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(first, last - first);
        EXPECT_NE(dlsym(handle_, name.c_str()), nullptr) << name;
        ++names;
    }
    EXPECT_EQ(names, 20);
}

// An internal function that the object defines does not resolve: aw::logMessage,
// variadic, so never inlined away; its name is taken from the object's own
// symbol table (whatever its parameters are now), so the check cannot go
// quiet when they change.
TEST_F(PluginLoad, InternalsStayHidden) {
    const std::string prefix = "_ZN2aw10logMessageE";
    std::ifstream file(AW_PLUGIN_PATH, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto at = bytes.find(prefix);
    ASSERT_NE(at, std::string::npos) << "the plug-in no longer defines aw::logMessage";
    const std::string internal = bytes.substr(at, bytes.find('\0', at) - at);
    EXPECT_EQ(dlsym(handle_, internal.c_str()), nullptr) << internal;
}

}  // namespace

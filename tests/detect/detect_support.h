// What the detection tests share on top of the gateway fixture: DEBUG
// logging on, the message texts without their head, a standard set of
// Diagnostics entries and the teardown sequence of a set of modes.
#ifndef AW_TEST_DETECT_SUPPORT_H
#define AW_TEST_DETECT_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "autowan/autowan.h"
#include "support/gateway_fixture.h"
#include "support/golden.h"

namespace aw::test {

inline constexpr int kCritical = 2;
inline constexpr int kError = 3;
inline constexpr int kDebug = 7;

inline constexpr char kReload[] = "ubus call network reload";
inline constexpr char kNoStart1[] = "No new autodetect operation was started on CPE.\n";
inline constexpr char kNoStart2[] =
    "This may be because relevant autowans are already provided, or because autodetect has been disabled.\n";
inline constexpr char kInvalidState[] = "Invalid autowan init state\n";
inline constexpr char kInvalidEnable[] = "Invalid value for AutoDetect Enable\n";
inline constexpr char kDisabled[] = "AutoDetect Service is disabled on CPE\n.";

class DetectTest : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        // Threshold DEBUG, system log only: for requests through the host's
        // log setting, for direct calls through the exported settings.
        setLogSetting(71);
        unlibautowanLogLevel = 7;
        unlibautowanLogType = 1;
    }

    // The messages of one priority (all with -1), heads removed, in order.
    std::vector<std::string> messages(int priority = -1) const {
        std::vector<std::string> out;
        for (const LogLine &line : logLines()) {
            if (priority < 0 || line.priority == priority) {
                out.push_back(messageOf(line.text));
            }
        }
        return out;
    }

    // One entry per physical layer, in the instances 1 (ETH), 2 (PTM) and
    // 3 (ATM).
    void addStandardEntries() {
        addEntry(1, {.Enable = "true", .Name = "eth1", .Mode = "ETH", .ProbeList = "dhcp:100,pppoe"});
        addEntry(2, {.Enable = "true", .Name = "ptm0", .Mode = "PTM", .ProbeList = "dhcp"});
        addEntry(3, {.Enable = "true", .Name = "nas0", .Mode = "ATM", .ProbeList = "dhcp:0/35/llc"});
    }

    // Everything but the log lines, in order, one text per event.
    std::vector<std::string> platformEvents() const {
        std::vector<std::string> out;
        for (const Event &e : events()) {
            if (e.kind != Event::Syslog && e.kind != Event::FileOpen && e.kind != Event::GetObject) {
                out.push_back(std::string(kindName(e.kind)) + " " + e.text);
            }
        }
        return out;
    }
};

// The UCI transcript of a stop of every mode, spelled out: the 800 deletes
// in their order, then the commit.
inline constexpr char kTeardownAll[] = "teardown_all.uci";

// The deletes of a stop of `modes`, as uciTexts() shows them: the deletes of
// the stop of every mode that name one of those modes, in the same order.
inline std::vector<std::string> teardownDeletes(uint32_t modes) {
    std::vector<std::string> out;
    for (const std::string &line : goldenLines(kTeardownAll)) {
        unsigned mode = 0;  // "delete network.FAMILY_MODE_INDEX"
        if (std::sscanf(line.c_str(), "delete network.%*[a-z]_%u_", &mode) == 1 && (modes & mode) != 0) {
            out.push_back(line);
        }
    }
    return out;
}

inline std::vector<std::string> bridgeRemovals() {
    return {
        "br2684ctl -k 100", "br2684ctl -k 101", "br2684ctl -k 102", "br2684ctl -k 103", "br2684ctl -k 104",
        "br2684ctl -k 105", "br2684ctl -k 106", "br2684ctl -k 107", "br2684ctl -k 108", "br2684ctl -k 109",
        "br2684ctl -k 110", "br2684ctl -k 111", "br2684ctl -k 112", "br2684ctl -k 113", "br2684ctl -k 114",
        "br2684ctl -k 115", "br2684ctl -k 116", "br2684ctl -k 117", "br2684ctl -k 118", "br2684ctl -k 119",
    };
}

// The commands of a stop that includes ATM and commits: the reload, then
// the twenty bridge removals.
inline std::vector<std::string> atmStopCommands() {
    std::vector<std::string> out{kReload};
    for (const std::string &cmd : bridgeRemovals()) {
        out.push_back(cmd);
    }
    return out;
}

}  // namespace aw::test

#endif

// What the detection tests share on top of the gateway fixture: DEBUG
// logging on, the message texts without their head, a standard set of
// Diagnostics entries and the teardown sequence of a set of modes.
#ifndef AW_TEST_DETECT_SUPPORT_H
#define AW_TEST_DETECT_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "autowan/autowan.h"
#include "support/gateway_fixture.h"

namespace aw::test {

inline constexpr int kCritical = 2;
inline constexpr int kError = 3;
inline constexpr int kDebug = 7;

inline constexpr char kReload[] = "ubus call network reload";
inline constexpr char kNoStart1[] = "No new autodetect operation was started on CPE.\n";
inline constexpr char kNoStart2[] =
    "This may be because relevant autowans are already provided, or because autodetect has been disabled.\n";

// A log line without its "libautowan{operation, line}:" head.
inline std::string messageOf(const std::string &line) {
    const size_t head = line.find("}:");
    return head == std::string::npos ? line : line.substr(head + 2);
}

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

// The deletes of a teardown, as uciTexts() shows them: three passes (probe
// interfaces, macvlan devices, VLAN interfaces), each over the mode bits in
// ascending order and the indexes 0 to 19.
inline std::vector<std::string> teardownDeletes(uint32_t modes) {
    static const std::vector<std::vector<std::string>> kPasses = {{"awd", "awp"}, {"amvd", "amvp"}, {"av"}};
    std::vector<std::string> out;
    for (const auto &families : kPasses) {
        for (uint32_t bit = 1; bit <= 128; bit <<= 1) {
            if ((modes & bit) == 0) {
                continue;
            }
            for (int i = 0; i < 20; ++i) {
                for (const std::string &family : families) {
                    out.push_back("delete network." + family + "_" + std::to_string(bit) + "_" + std::to_string(i));
                }
            }
        }
    }
    return out;
}

inline std::vector<std::string> bridgeRemovals() {
    std::vector<std::string> out;
    for (int n = 100; n < 120; ++n) {
        out.push_back("br2684ctl -k " + std::to_string(n));
    }
    return out;
}

}  // namespace aw::test

#endif

// What the result tests read back from the transcript: which modes a request
// stopped and started, the state word handed back, and the report sent.
#ifndef AW_TEST_RESULT_SUPPORT_H
#define AW_TEST_RESULT_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "autowan/autowan.h"
#include "support/gateway_fixture.h"

namespace aw::test {

// Mode value M of a "PREFIX_M_I" section reference after "network.", or 0.
inline uint32_t modeOfSection(const std::string &text, const std::string &prefix) {
    const std::string head = "network." + prefix + "_";
    if (text.rfind(head, 0) != 0) {
        return 0;
    }
    char *end = nullptr;
    const unsigned long m = std::strtoul(text.c_str() + head.size(), &end, 10);
    return *end == '_' ? static_cast<uint32_t>(m) : 0;
}

class ResultTest : public GatewayTest {
protected:
    // The modes whose DHCP probe interfaces a stop deleted (OR of M).
    uint32_t stoppedModes() const {
        uint32_t modes = 0;
        for (const std::string &text : uciDeletes()) {
            modes |= modeOfSection(text, "awd");
        }
        return modes;
    }
    // The modes for which probe interfaces were written (OR of M).
    uint32_t startedModes() const {
        uint32_t modes = 0;
        for (const std::string &text : uciSets()) {
            modes |= modeOfSection(text, "awd") | modeOfSection(text, "awp");
        }
        return modes;
    }
    // AutoWANState in the result list of the last request.
    std::optional<std::string> resultState() const {
        for (const hostlist::Value &v : lastReply().result) {
            if (v.objectId == hostlist::kAutoWanObject && v.paramId == hostlist::kAutoWanState) {
                return v.value;
            }
        }
        return std::nullopt;
    }
    // Clean slate between the rows of a table.
    void nextCase(uint32_t word) {
        setState(word);
        clearEvents();
        host().clearRecords();
    }
    // Commits a macvlan device section that names the device, as
    // provisioning does for every probe it writes.
    void commitDevice(const std::string &device) {
        writeFile(kNetworkPath,
                  configText() + "\nconfig device\n\toption type 'macvlan'\n\toption name '" + device + "'\n");
    }
    // A connection-up notification for the probe whose device came up
    // (committed first).
    int32_t probeUp(const std::string &device, const std::string &connname = "awd_8_0") {
        commitDevice(device);
        return notify(AW_NOTIFY_CONN_UP, {{"connname", connname}, {"device", device}});
    }
    // The value of one parameter of the one report sent.
    std::string sent(const std::string &name) const {
        if (notifications().size() != 1) {
            ADD_FAILURE() << notifications().size() << " notifications sent";
            return "(none)";
        }
        for (const auto &[n, v] : notifications().front().params) {
            if (n == name) {
                return v;
            }
        }
        return "(absent)";
    }
};

}  // namespace aw::test

#endif

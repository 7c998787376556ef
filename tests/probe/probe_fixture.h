// What the probe tests share on top of the gateway fixture: one transcript
// line per platform call that provisioning makes, the stand-in's MAC address
// of a device, the error messages without their head, and the options of a
// committed section.
#ifndef AW_TEST_PROBE_FIXTURE_H
#define AW_TEST_PROBE_FIXTURE_H

#include <map>
#include <string>
#include <vector>

#include "autowan/autowan.h"
#include "scapi_stub.h"
#include "support/config_checks.h"
#include "support/gateway_fixture.h"

namespace aw::test {

class ProbeTest : public GatewayTest {
protected:
    // Provisions one record; what it printed on standard output.
    std::string provision(const DiagEntry &entry) {
        return stdoutOf([&] { autoWAN_startAutoDetect(&entry); });
    }

    static std::string macFor(const std::string &device) {
        char mac[32] = {};
        scapi_macFor(device.c_str(), mac);
        return mac;
    }

    // The messages of the log lines of one priority, without the
    // "libautowan{op, line}:" head.
    std::vector<std::string> messages(int priority) const {
        std::vector<std::string> out;
        for (const std::string &line : logTexts(priority)) {
            out.push_back(messageOf(line));
        }
        return out;
    }

    int commits() const { return static_cast<int>(eventsOf(Event::UciCommit).size()); }

    // Options of a committed section as name -> value.
    static std::map<std::string, std::string> optionsOf(const ucistore::Store &store, const std::string &section) {
        std::map<std::string, std::string> out;
        for (const ucistore::OptionInfo &o : store.options(section)) {
            out[o.name] = o.values.empty() ? "" : o.values.front();
        }
        return out;
    }
};

// "a b c" -> {"a", "b", "c"}; "" -> {}.
inline std::vector<std::string> words(const std::string &text, char sep = ' ') {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t end = text.find(sep, pos);
        const std::string piece = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!piece.empty()) {
            out.push_back(piece);
        }
        if (end == std::string::npos) {
            break;
        }
        pos = end + 1;
    }
    return out;
}

}  // namespace aw::test

#endif

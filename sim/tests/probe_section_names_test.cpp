// The simulator reads the names of the plug-in's sections by itself
// (isProbeSection, network.h): it must know every section that a
// provisioning writes, and none of the gateway's own.
#include <set>
#include <string>
#include <vector>

#include "network.h"
#include "probe/probe_fixture.h"

namespace aw::test {
namespace {

class SectionNames : public ProbeTest {};

// Twenty items, DHCP and PPPoE in turn; on ATM each on its circuit, on
// the others each on a VLAN of its own.
std::string twentyItems(bool atm) {
    std::string list;
    for (int k = 0; k < 20; ++k) {
        list += std::string(k == 0 ? "" : ",") + (k % 2 == 0 ? "dhcp" : "pppoe") + ":" +
                (atm ? "0/" + std::to_string(32 + k) : std::to_string(100 + k));
    }
    return list;
}

TEST_F(SectionNames, TheSimulatorKnowsEverySectionAProvisioningWrites) {
    const ucistore::Store before = committedConfig();
    for (const auto &s : before.sections()) {
        EXPECT_FALSE(gwsim::isProbeSection(s.name)) << "the gateway's own " << s.name;
    }
    provision(makeEntry("eth1", MODE_ETH, twentyItems(false).c_str(), "u", "p"));
    provision(makeEntry("ptm0", MODE_PTM, twentyItems(false).c_str(), "u", "p"));
    provision(makeEntry("nas0", MODE_ATM, twentyItems(true).c_str(), "u", "p"));

    std::set<std::string> expected;
    for (const uint32_t mode : {MODE_ETH, MODE_PTM, MODE_ATM}) {
        for (int k = 0; k < 20; ++k) {
            const std::string tail = "_" + std::to_string(mode) + "_" + std::to_string(k);
            for (const char *family :
                 k % 2 == 0 ? std::vector<const char *>{"amvd", "awd"} : std::vector<const char *>{"amvp", "awp"}) {
                expected.insert(family + tail);
            }
            if (mode != MODE_ATM) {
                expected.insert("av" + tail);
            }
        }
    }
    std::set<std::string> written;
    for (const std::string &set : uciSets()) {
        // "network.SECTION.OPTION=VALUE" or "network.SECTION=TYPE"
        const size_t first = set.find('.'), end = set.find_first_of(".=", first + 1);
        written.insert(set.substr(first + 1, end - first - 1));
    }
    EXPECT_EQ(written, expected);
    for (const std::string &name : written) {
        EXPECT_TRUE(gwsim::isProbeSection(name)) << name;
    }
    const ucistore::Store after = committedConfig();
    for (const auto &s : after.sections()) {
        EXPECT_EQ(gwsim::isProbeSection(s.name), written.count(s.name) == 1) << s.name;
    }
}

}  // namespace
}  // namespace aw::test

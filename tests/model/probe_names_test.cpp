// A probe's names: written by the formatters and read back by the same
// module; section names recognised; sub-probe indexes counted once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/probe_names.h"
#include "model/sub_probe.h"

namespace aw {
namespace {

// The tests depend on the order of kProbeFamilies: element 0 must be the family written awd and
// reported as DHCP, element 1 the one written awp and reported as PPPoE.
const ProbeFamily &dhcp() { return kProbeFamilies[0]; }
const ProbeFamily &pppoe() { return kProbeFamilies[1]; }

TEST(ProbeNames, FormattersWriteTheNamesOfEachFamily) {
    char name[64];
    ASSERT_TRUE(formatSectionName(name, dhcp().device, MODE_ETH, 0));
    EXPECT_STREQ(name, "amvd_32_0");
    ASSERT_TRUE(formatSectionName(name, pppoe().iface, MODE_ATM, 19));
    EXPECT_STREQ(name, "awp_1_19");
    ASSERT_TRUE(formatSectionName(name, kVlanFamily, MODE_PTM, 3));
    EXPECT_STREQ(name, "av_8_3");
    ASSERT_TRUE(formatDeviceName(name, dhcp(), "100", MODE_ETH, 2));
    EXPECT_STREQ(name, "awd_100_32_2");
    // An empty VLAN is written as x, so the name keeps its four parts for the parser.
    ASSERT_TRUE(formatDeviceName(name, pppoe(), "", MODE_PTM, 0));
    EXPECT_STREQ(name, "awp_x_8_0");
    char small[8];
    // The full name, awp_4094_128_19, needs 15 characters and a terminator; a buffer of 8 makes
    // the formatter return false.
    EXPECT_FALSE(formatDeviceName(small, pppoe(), "4094", MODE_3G, 19));
}

// Empty pieces between underscores are skipped, so __awd__7__64___5 reads as awd, 7, 64, 5. Fewer
// than four pieces are refused and a fifth is ignored. A VLAN piece beginning with x in either
// case reads as no VLAN, and an index that is no number reads as 0. The mode piece is not split
// into bits: 100 is 64+32+4, yet it reads as ATM.
TEST(ProbeNames, DeviceNamesAreReadAsTheReportReadsThem) {
    static const struct {
        const char *device;
        bool ok;
        const char *proto;
        const char *vlan;
        const char *mode;
        uint32_t bit;
        int32_t index;
    } kCases[] = {
        {"awd_x_32_0", true, "DHCP", "", "ETH", MODE_ETH, 0},
        {"awp_100_8_19", true, "PPPoE", "100", "PTM", MODE_PTM, 19},
        {"awd_X_1_3", true, "DHCP", "", "ATM", MODE_ATM, 3},
        {"awd_x_8_0_extra", true, "DHCP", "", "PTM", MODE_PTM, 0},
        {"__awd__7__64___5", true, "DHCP", "7", "LTE", MODE_LTE, 5},
        {"awd_abc_128_1", true, "DHCP", "abc", "3G", MODE_3G, 1},
        {"awd_xyz_16_1", true, "DHCP", "", "ETH", 16, 1},
        {"awd_x_100_2", true, "DHCP", "", "ATM", MODE_ATM, 2},
        {"awd_x_4_2", true, "DHCP", "", "unknown", 0, 2},
        {"awd_x_32_n", true, "DHCP", "", "ETH", MODE_ETH, 0},
        {"AWP_x_32_1", true, "PPPoE", "", "ETH", MODE_ETH, 1},
        {"awdawp_x_32_1", true, "PPPoE", "", "ETH", MODE_ETH, 1},
        {"eth1_x_32_1", true, "unknown", "", "ETH", MODE_ETH, 1},
        {"awd_x_32", false, "", "", "", 0, 0},
        {"", false, "", "", "", 0, 0},
    };
    for (const auto &c : kCases) {
        DeviceName name;
        ASSERT_EQ(parseDeviceName(c.device, name), c.ok) << c.device;
        // A refused name has no parts to compare, and name.mode is dereferenced below.
        if (!c.ok) {
            continue;
        }
        EXPECT_STREQ(name.proto, c.proto) << c.device;
        EXPECT_STREQ(name.vlan, c.vlan) << c.device;
        EXPECT_STREQ(name.mode->name, c.mode) << c.device;
        // The bit is checked besides the text because 16 and 32 are both reported as ETH.
        EXPECT_EQ(name.mode->bit, c.bit) << c.device;
        EXPECT_EQ(name.index, c.index) << c.device;
    }
}

// The empty VLAN makes the full round trip: written as x, read back as "".
TEST(ProbeNames, WhatIsWrittenIsReadBack) {
    for (const ProbeFamily &family : kProbeFamilies) {
        for (const char *vlan : {"", "7", "4094"}) {
            char device[64];
            ASSERT_TRUE(formatDeviceName(device, family, vlan, MODE_PTM, 17));
            DeviceName name;
            ASSERT_TRUE(parseDeviceName(device, name)) << device;
            EXPECT_STREQ(name.proto, family.reported) << device;
            EXPECT_STREQ(name.vlan, vlan) << device;
            EXPECT_EQ(name.mode->bit, MODE_PTM) << device;
            EXPECT_EQ(name.index, 17) << device;
        }
    }
}

// The match needs awd_ or awp_ with its underscore, in either case and anywhere in the text;
// section names such as amvd_32_0 do not count.
TEST(ProbeNames, ConnectionsOfProbeInterfaces) {
    EXPECT_TRUE(namesProbeInterface("awd_32_0"));
    EXPECT_TRUE(namesProbeInterface("wan-AWP_8_1"));
    EXPECT_FALSE(namesProbeInterface("awd32"));
    EXPECT_FALSE(namesProbeInterface("awn1"));
    EXPECT_FALSE(namesProbeInterface("amvd_32_0"));
}

// Indexes of a list: items of three characters or more count, up to 20.
std::vector<std::string> indexed(const std::string &list, bool &pastLimit) {
    std::vector<std::string> out;
    IndexedProbeItems items(list, "test");
    int32_t index = -1;
    std::string_view item;
    while (items.next(index, item)) {
        // Checked before the item is appended, so the size of out is the index due next, starting
        // at 0.
        EXPECT_EQ(index, static_cast<int32_t>(out.size()));
        out.emplace_back(item);
    }
    // Asked only after next has returned false, when the walk over the list has ended.
    pastLimit = items.pastLimit();
    return out;
}

TEST(IndexedProbeItems, ShortItemsTakeNoIndex) {
    bool past = true;
    EXPECT_EQ(indexed("dhcp,ab,,pppoe:7,x", past), (std::vector<std::string>{"dhcp", "pppoe:7"}));
    EXPECT_FALSE(past);
}

// The trailing comma of twenty adds no item, so the limit is not passed. After twenty indexes even
// ab, too short to take one, sets pastLimit.
TEST(IndexedProbeItems, TwentyIndexesAtMost) {
    std::string twenty;
    for (int i = 0; i < 20; ++i) {
        twenty += "dhcp,";
    }
    bool past = true;
    EXPECT_EQ(indexed(twenty, past).size(), 20u);
    EXPECT_FALSE(past);
    EXPECT_EQ(indexed(twenty + "ab", past).size(), 20u);
    EXPECT_TRUE(past);
    EXPECT_EQ(indexed(twenty + "pppoe", past).size(), 20u);
    EXPECT_TRUE(past);
}

}  // namespace
}  // namespace aw

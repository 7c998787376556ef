// A sub-probe list longer than its 255-character field: only whole items are
// kept, so an item that the limit would divide is neither provisioned nor
// counted, by detection start and by the WAN parameter lookup alike.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "probe/probe_fixture.h"

namespace aw::test {
namespace {

// Whole items joined by commas: "dhcp+pppoe:1001" ... (15 characters each).
std::string tagged(int from, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += (i == 0 ? "" : ",") + std::string("dhcp+pppoe:") + std::to_string(from + i);
    }
    return out;
}

// 307 characters; the limit divides the item dhcp+pppoe:1017 (index 16),
// which cut would read as untagged DHCP and PPPoE on eth1.
const std::string kHead307 = tagged(1001, 14) + ",dhcp:2000,pppoe:3000";  // 244 characters
const std::string k307 = kHead307 + ",dhcp+pppoe:1017,dhcp:2001,dhcp:2002,dhcp:2003,dhcp:2004,pppoe:";

// ATM: the limit divides pppoe:0/35/vcmux (index 15), which cut would be a
// bridge on the circuit 0/3.
std::string atmHead() {
    std::string out;
    for (int i = 0; i < 14; ++i) {
        out += "pppoe:1/" + std::to_string(100 + i) + "/llc,";
    }
    return out + "pppoe      :2/200/llc";  // 245 characters
}
const std::string kAtmHead = atmHead();
const std::string kAtmList = kAtmHead + ",pppoe:0/35/vcmux,dhcp:8/35/llc";

const std::string k255 = tagged(1001, 16);  // exactly 255 characters
// 254 characters of whole items, the last one "ppp" (index 16, no protocol).
const std::string kWhole254 = tagged(1001, 15) + ",pppoe:2000,ppp";

class ProbeListLimit : public ProbeTest {
protected:
    void SetUp() override {
        ProbeTest::SetUp();
        unlibautowanLogLevel = 7;
    }
    bool written(const std::string &section) const { return committedConfig().hasSection(section); }
    DiagEntry lookup(uint32_t modes, int32_t index) {
        DiagEntry e;
        std::memset(&e, 0x5a, sizeof e);
        sl_autoWAN_getWANParams(modes, index, &e);
        return e;
    }
};

TEST_F(ProbeListLimit, OnlyWholeItemsAreStored) {
    ASSERT_EQ(k307.size(), 307u);
    ASSERT_EQ(kHead307.size(), 244u);
    ASSERT_EQ(k307.substr(245, 15), "dhcp+pppoe:1017");
    ASSERT_EQ(kAtmHead.size(), 245u);
    ASSERT_EQ(kAtmList.substr(246, 16), "pppoe:0/35/vcmux");
    ASSERT_EQ(k255.size(), 255u);
    ASSERT_EQ(kWhole254.size(), 254u);

    static const struct {
        const char *what;
        const char *mode;
        const std::string *list;
        std::string stored;   // the text both fillers keep
        bool error = true;    // the ERROR line naming ProbeList
        std::string present;  // a section provisioned from the last whole item
        std::string absent;   // a section that the divided item would give
    } kCases[] = {
        {.what = "exactly 255 characters",
         .mode = "ETH",
         .list = &k255,
         .stored = k255,
         .error = false,
         .present = "awp_32_15",
         .absent = "awd_32_16"},
        {.what = "a comma right after the limit",
         .mode = "ETH",
         .list = nullptr,
         .stored = k255,
         .present = "awp_32_15",
         .absent = "awd_32_16"},
        {.what = "the limit inside an item (307 characters)",
         .mode = "ETH",
         .list = &k307,
         .stored = kHead307,
         .present = "awp_32_15",
         .absent = "awd_32_16"},
        {.what = "a comma just before the limit",
         .mode = "ETH",
         .list = nullptr,
         .stored = kWhole254,
         .present = "awp_32_15",
         .absent = "awd_32_17"},
        {.what = "one long item", .mode = "ETH", .list = nullptr, .stored = "", .present = "", .absent = "awp_32_0"},
        {.what = "an ATM circuit divided",
         .mode = "ATM",
         .list = &kAtmList,
         .stored = kAtmHead,
         .present = "awp_1_14",
         .absent = "awp_1_15"},
    };
    const std::string commaAfter = k255 + ",dhcp:9";
    // 254 characters of whole items and their comma, then an item.
    const std::string commaBefore = kWhole254 + ",dhcp:77,pppoe";
    const std::string oneItem = "pppoe:" + std::string(294, '7');
    const std::string *lists[] = {nullptr, &commaAfter, nullptr, &commaBefore, &oneItem, nullptr};

    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto &c = kCases[i];
        SCOPED_TRACE(c.what);
        const std::string &list = c.list != nullptr ? *c.list : *lists[i];
        const bool atm = std::strcmp(c.mode, "ATM") == 0;
        writeFile(kNetworkPath, initialConfigText());
        addEntry(1, {.Enable = "1", .Name = atm ? "nas0" : "eth1", .Mode = c.mode, .ProbeList = list});
        clearEvents();

        (void)stdoutOf([&] { (void)autoWAN_startAutoDetectOn(atm ? MODE_ATM : MODE_ETH, 1); });
        const std::string kError =
            "Diagnostics.1.ProbeList is longer than 255 characters; only its whole items are used\n";
        EXPECT_EQ(messages(3), c.error ? std::vector<std::string>{kError} : std::vector<std::string>{});
        if (!c.present.empty()) {
            EXPECT_TRUE(written(c.present)) << c.present;
        }
        EXPECT_FALSE(written(c.absent)) << c.absent;
        if (atm) {
            // The bridge of index 14 on 2/200; none on the divided 0/3.
            bool bridge114 = false;
            for (const std::string &cmd : commands()) {
                EXPECT_EQ(cmd.find("-a 0.3 "), std::string::npos) << cmd;
                EXPECT_EQ(cmd.find("-c 115"), std::string::npos) << cmd;
                bridge114 = bridge114 || cmd.find("-c 114 -e 0 -q 1 -a 2.200 ") != std::string::npos;
            }
            EXPECT_TRUE(bridge114);
        }
        // No log line carries the list.
        for (const std::string &line : logTexts()) {
            EXPECT_EQ(line.find(list.substr(0, 20)), std::string::npos) << line;
        }

        // The lookup keeps the same text and counts the same items.
        clearEvents();
        const DiagEntry e = lookup(atm ? MODE_ATM : MODE_ETH, atm ? 15 : 16);
        EXPECT_EQ(std::string(e.ProbeList), c.stored);
        const std::string lookupError = kError;
        std::vector<std::string> expected;
        if (c.error) {
            expected.push_back(lookupError);
        }
        if (atm) {
            // Index 15 is past the whole items: no circuit.
            expected.push_back("Invalid WAN VCC");
            EXPECT_STREQ(e.VPI, "");
            EXPECT_STREQ(e.VCI, "");
            EXPECT_STREQ(e.Encapsulation, "");
        }
        EXPECT_EQ(messages(3), expected);
        for (const std::string &line : logTexts()) {
            EXPECT_NE(line.find("sl_autoWAN_getWANParams"), std::string::npos) << line;
        }
        if (atm) {
            const DiagEntry last = lookup(MODE_ATM, 14);
            EXPECT_STREQ(last.VPI, "2");
            EXPECT_STREQ(last.VCI, "200");
        }
    }
}

}  // namespace
}  // namespace aw::test

// Value rules of the data model: decimal conversion, switches, counts, the
// state word and the Mode and Priority rules.
#include <gtest/gtest.h>

#include <string>

#include "hostlist.h"
#include "model/autowan_model.h"
#include "model/diag_entry.h"
#include "model/sub_probe.h"
#include "sl/help_objlist.h"

namespace aw {
namespace {

// Text without digits converts to 0 and trailing text is ignored, so "abc" and "" are no failures.
// The result -1 doubles as the failure value: the text "-1" gives it silently, while a failure
// also writes a line starting with "strtol: ". Both 32-bit limits count as failures, so 2147483646
// is the largest number that can be returned. 4294967297 is 2^32 + 1, which plain narrowing would
// turn into a valid 1.
TEST(Strtol10, ConvertsLikeStrtolOnA32BitTarget) {
    static const struct {
        const char *text;
        int32_t value;
        bool errorLine;
    } kCases[] = {
        {"12", 12, false},
        {"12abc", 12, false},
        {"  7", 7, false},
        {"", 0, false},
        {"abc", 0, false},
        {"-1", -1, false},
        {"-2147483647", -2147483647, false},
        {"2147483646", 2147483646, false},
        {"2147483647", -1, true},
        {"-2147483648", -1, true},
        // Beyond 32 bits: never wraps into a valid number on a 64-bit long.
        {"99999999999", -1, true},
        {"4294967297", -1, true},
        {"-99999999999", -1, true},
    };
    for (const auto &c : kCases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(strtol10(c.text), c.value) << '"' << c.text << '"';
        const std::string err = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: the error line has to come first in what was printed.
        EXPECT_EQ(err.rfind("strtol: ", 0) == 0, c.errorLine) << '"' << c.text << "\" printed: " << err;
    }
}

// A null pointer gives the same -1 as an overflowing text, so the caller can't tell the two apart
// by the result.
TEST(Strtol10, NullTextIsAFailure) { EXPECT_EQ(strtol10(nullptr), -1); }

// Both readers get the same texts. "true" counts wherever it stands and in either case, even in
// "untrue" or after "false". Otherwise the text is read as a number: serviceSwitch hands on what
// it converted, such as 2 or -1, while entrySwitch knows 1 and turns everything else into 0.
TEST(SwitchRules, ServiceAndEntrySwitches) {
    static const struct {
        const char *text;
        int32_t service;  // serviceSwitch: 1 on, -1 invalid, other numbers off
        uint32_t entry;
    } kCases[] = {
        {"true", 1, 1},  {"TRUE", 1, 1},         {"untrue", 1, 1}, {"false true", 1, 1},
        {"false", 0, 0}, {"FALSE", 0, 0},        {"1", 1, 1},      {"0", 0, 0},
        {"2", 2, 0},     {"yes", 0, 0},          {"-1", -1, 0},    {"", 0, 0},
        {" 1", 1, 1},    {"99999999999", -1, 0},
    };
    for (const auto &c : kCases) {
        // Texts beyond 32 bits make the conversion write to stderr. The capture keeps those lines
        // out of the test output; what they say is checked by the Strtol10 test.
        testing::internal::CaptureStderr();
        EXPECT_EQ(serviceSwitch(c.text), c.service) << c.text;
        EXPECT_EQ(entrySwitch(c.text), c.entry) << c.text;
        (void)testing::internal::GetCapturedStderr();
    }
}

// Counts outside 1 to 10 are not clamped to the nearer end: 11 becomes 3, not 10, and so do 0 and
// negative numbers.
TEST(CountRule, OneToTenStandsElseThree) {
    static const struct {
        int32_t n;
        uint32_t count;
    } kCases[] = {{0, 3}, {1, 1}, {10, 10}, {11, 3}, {12, 3}, {-5, 3}, {3, 3}};
    for (const auto &c : kCases) {
        EXPECT_EQ(entryCountRule(c.n), c.count) << c.n;
    }
}

// The word packs four bytes. 35659808 is 0x02202020: the top byte is the route priority 2, the
// next the provided mode, and the low two the link and started modes, each 0x20 for MODE_ETH.
// 34078720 is 0x02080000, a provided PTM connection with nothing linked or started.
TEST(StateWord, BytesOfWorkedWords) {
    static const struct {
        uint32_t word;
        uint32_t link, started, provided, route;
    } kCases[] = {
        {35659808, MODE_ETH, MODE_ETH, MODE_ETH, 2},
        {8224, MODE_ETH, MODE_ETH, 0, 0},
        {2056, MODE_PTM, MODE_PTM, 0, 0},
        {257, MODE_ATM, MODE_ATM, 0, 0},
        {34078720, 0, 0, MODE_PTM, 2},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(linkByte(c.word), c.link) << c.word;
        EXPECT_EQ(startedByte(c.word), c.started) << c.word;
        EXPECT_EQ(providedByte(c.word), c.provided) << c.word;
        EXPECT_EQ(routePriorityByte(c.word), c.route) << c.word;
    }
    // Only the top byte is replaced. 35659808 is 0x02202020 and becomes 0x05202020, and a priority
    // of 0 clears the byte without touching the three modes below it.
    EXPECT_EQ(withRoutePriority(35659808u, 5), 0x05202020u);
    EXPECT_EQ(withRoutePriority(0xff202020u, 0), 0x00202020u);
}

// Init and detection start tell an absent word from an invalid one; every
// other reader takes either as no word.
TEST(StateWord, ReadTellsAbsentFromInvalid) {
    // A word with its top bit set may be stored as a negative decimal: "-16777216" is 0xff000000
    // in two's complement and a valid word. Only -1 is lost to this, because it is also what a
    // failed conversion returns. Text that is no number is found, with the value 0.
    static const struct {
        const char *stored;  // nullptr: the host holds no AutoWANState
        NumberRead read;
        uint32_t word;
    } kCases[] = {
        {nullptr, NumberRead::Absent, 7},
        {"-1", NumberRead::Invalid, 7},
        {"99999999999", NumberRead::Invalid, 7},
        {"8224", NumberRead::Found, 8224},
        {"-16777216", NumberRead::Found, 0xff000000u},
        {"abc", NumberRead::Found, 0},
    };
    for (const auto &c : kCases) {
        // Each row gets a list of its own, so a state stored for one row can't be seen by the
        // next, which matters for the absent case.
        const ObjListOwner owner(hostlist::newObjList());
        AwObjList *list = owner.get();
        if (c.stored != nullptr) {
            ASSERT_EQ(hostlist::addValue(list, hostlist::kAutoWanObject, 0, hostlist::kAutoWanState, c.stored), 0);
        }
        // The 7 is a marker that no row stores. If it is still there after the read, the reader
        // left the caller's variable alone, as it must for an absent or invalid word.
        uint32_t word = 7;
        testing::internal::CaptureStderr();
        EXPECT_EQ(readState(list, word), c.read) << (c.stored ? c.stored : "absent");
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(word, c.word) << (c.stored ? c.stored : "absent");
        uint32_t other = 7;
        // readStateWord folds the two failures into one false, so a caller that has to treat them
        // differently must use readState.
        EXPECT_EQ(readStateWord(list, other), c.read == NumberRead::Found);
    }
}

// The order of the modes decides, not the place in the text: "PTM or ATM" is ATM although PTM is
// written first. Upper and lower case are equal, and a text naming no known mode gives 0, as "DSL"
// does.
TEST(ModeRule, FirstModeTextFoundAnywhereWins) {
    static const struct {
        const char *text;
        uint32_t mode;
    } kCases[] = {
        {"ATM", MODE_ATM}, {"atm", MODE_ATM},     {"PTM or ATM", MODE_ATM}, {"vdsl-ptm", MODE_PTM},
        {"eth", MODE_ETH}, {"Lte", MODE_LTE},     {"3g", MODE_3G},          {"DSL", 0},
        {"", 0},           {"ETH+LTE", MODE_ETH},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(modeFromText(c.text), c.mode) << c.text;
    }
}

// A deletion notification's mode text is read by the Mode rule over the
// modes a user may delete: LTE and 3G connections are never the plug-in's
// to release.
TEST(ModeRule, ADeletionNamesOnlyATMPTMOrETH) {
    static const struct {
        const char *text;
        uint32_t entry;    // the Mode rule of an entry
        uint32_t deleted;  // the same text in a deletion notification
    } kCases[] = {
        {"atm", MODE_ATM, MODE_ATM},
        {"vdsl-ptm", MODE_PTM, MODE_PTM},
        {"ETH", MODE_ETH, MODE_ETH},
        {"LTE", MODE_LTE, 0},
        {"3g", MODE_3G, 0},
        {"3G or eth", MODE_ETH, MODE_ETH},
        {"DSL", 0, 0},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(modeFromText(c.text), c.entry) << c.text;
        EXPECT_EQ(modeFromText(c.text, ModeNames::UserDeletes), c.deleted) << c.text;
    }
}

// Valid priorities are 1 to 6. Anything else falls to 6 and is not clamped to the nearer end, so 0
// and -1 do not turn into the highest priority 1.
TEST(PriorityRule, OutOfRangeIsLowest) {
    static const struct { int32_t n, priority; } kCases[] = {{1, 1}, {6, 6}, {3, 3}, {0, 6}, {7, 6}, {-1, 6}, {-40, 6}};
    for (const auto &c : kCases) {
        EXPECT_EQ(priorityRule(c.n), c.priority) << c.n;
    }
}

// Puts brackets around each item, so that blanks and item borders show in the comparison: " , x"
// comes out as "[ ][ x]".
std::string items(const char *list) {
    std::string out;
    ProbeItems it(list);
    std::string_view item;
    while (it.next(item)) {
        out += '[';
        out += item;
        out += ']';
    }
    return out;
}

// Only a piece of zero length is dropped. A lone blank is an item, and blanks are kept here, since
// trimming is left to parseSubProbe.
TEST(ProbeItems, EmptyPiecesAreNoItems) {
    EXPECT_EQ(items(",,dhcp,,"), "[dhcp]");
    EXPECT_EQ(items("dhcp:100,pppoe"), "[dhcp:100][pppoe]");
    EXPECT_EQ(items(""), "");
    EXPECT_EQ(items(",,,"), "");
    EXPECT_EQ(items(" , x"), "[ ][ x]");
}

// An item is split at ":" and each token is sorted by its content, not its position: a protocol
// name sets flags, a "/" makes a circuit, and other text is the VLAN, so "100:dhcp-pppoe" works as
// well as "dhcp:100". "ppp" raises no flag, yet is not taken for a VLAN either. "abc" stays as a
// VLAN text because it converts to 0, not -1.
TEST(SubProbe, TokensByClass) {
    static const struct {
        const char *item;
        uint32_t flags;
        const char *vlan;
        const char *circuit;
    } kCases[] = {
        {"dhcp:100", kFlagDhcp, "100", ""},
        {"pppoe", kFlagPppoe, "", ""},
        {"pppoe:0/35/llc", kFlagPppoe, "", "0/35/llc"},
        {"100:dhcp-pppoe", kFlagDhcp | kFlagPppoe, "100", ""},
        {"8/35", 0, "", "8/35"},
        {"dhcp:100:abc", kFlagDhcp, "abc", ""},
        {"ppp", 0, "", ""},
        {"DHCP+PPPoA", kFlagDhcp | kFlagPppoa, "", ""},
        {"100:200", 0, "200", ""},
        {"100:abc", 0, "abc", ""},
        // A later token of a class replaces an earlier one.
        {"dhcp:pppoe", kFlagPppoe, "", ""},
        {"1/2/x:3/4/y", 0, "", "3/4/y"},
        // Blanks around tokens go; a blank token is an empty VLAN token.
        {" dhcp : 100 ", kFlagDhcp, "100", ""},
        {"dhcp:100: ", kFlagDhcp, "", ""},
        // A VLAN text that converts to -1 is cleared.
        {"dhcp:100:-1", kFlagDhcp, "", ""},
        {"dhcp:99999999999", kFlagDhcp, "", ""},
        {"dhcp::::100", kFlagDhcp, "100", ""},
    };
    for (const auto &c : kCases) {
        SubProbe sub;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(parseSubProbe(c.item, sub, "test")) << c.item;
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(sub.flags, c.flags) << c.item;
        EXPECT_STREQ(sub.vlan, c.vlan) << c.item;
        EXPECT_STREQ(sub.circuit, c.circuit) << c.item;
    }
}

// The minimum of three characters is counted before blanks are trimmed, so "  a" passes although a
// single character is left of it.
TEST(SubProbe, ShortItemsAreInvalidAsWritten) {
    SubProbe sub;
    EXPECT_FALSE(parseSubProbe("ab", sub, "test"));
    EXPECT_FALSE(parseSubProbe(" a", sub, "test"));
    EXPECT_TRUE(parseSubProbe("  a", sub, "test"));  // blanks count
}

TEST(SubProbe, OnlyTheFirst63CharactersAreExamined) {
    // 61 characters of VLAN text, then ":pppoe" beyond character 63.
    std::string item = "dhcp:" + std::string(56, '1') + ":pppoe";
    // The text before ":pppoe" takes 5 + 56 = 61 characters, so only ":p" lies within the first
    // 63. That names no protocol, and the PPPoE flag stays off.
    SubProbe sub;
    ASSERT_TRUE(parseSubProbe(item, sub, "test"));
    EXPECT_EQ(sub.flags, kFlagDhcp);
    // Kept tokens are cut to 31 characters (a VLAN text that is no number
    // stays; provisioning rejects it later).
    item = "dhcp:" + std::string(40, 'v');
    ASSERT_TRUE(parseSubProbe(item, sub, "test"));
    EXPECT_EQ(std::string(sub.vlan), std::string(31, 'v'));
    // Thirty-one digits overflow: the VLAN text is cleared.
    item = "dhcp:" + std::string(40, '7');
    ASSERT_TRUE(parseSubProbe(item, sub, "test"));
    EXPECT_EQ(std::string(sub.vlan), "");
}

TEST(SubProbe, TheWholeTokenDecidesItsClassBeforeItIsCut) {
    // The same object takes both parses. The first leaves the PPPoE flag set and the second must
    // end with no flags, so a parse has to start from cleared values rather than add to old ones.
    SubProbe sub;
    // A "/" beyond character 31 still makes a circuit token; the VLAN stays.
    ASSERT_TRUE(parseSubProbe("pppoe:100:" + std::string(31, 'x') + "/", sub, "test"));
    EXPECT_EQ(std::string(sub.vlan), "100");
    EXPECT_EQ(std::string(sub.circuit), std::string(31, 'x'));
    EXPECT_EQ(sub.flags, kFlagPppoe);
    // "dhcp" beyond character 31 makes a protocol token that replaces the
    // earlier one; cut, it raises no flag.
    ASSERT_TRUE(parseSubProbe("pppoe:" + std::string(31, '1') + "dhcp:100", sub, "test"));
    EXPECT_EQ(sub.flags, 0u);
    EXPECT_EQ(std::string(sub.vlan), "100");
}

// The VPI may have up to three digits and reach 255, the VCI up to five and reach 65535. Leading
// zeros count as digits, so "000" passes and "0000" does not. The encapsulation is what follows
// the last "/", which is why "8/35" yields 35 both as VCI and as encapsulation. Its text is not
// checked here, and it may be empty.
TEST(Circuit, SplitAndChecked) {
    static const struct {
        const char *token;
        bool ok;
        uint32_t vpi, vci;
        const char *encapsulation;
    } kCases[] = {
        {"0/35/llc", true, 0, 35, "llc"},
        {"8/35", true, 8, 35, "35"},
        {"1/38/vcmux", true, 1, 38, "vcmux"},
        {"255/65535/VC-MUX", true, 255, 65535, "VC-MUX"},
        {"000/00035/llc", true, 0, 35, "llc"},
        {"0/35/", true, 0, 35, ""},
        {"0/35/averyveryverylongencapsulation", true, 0, 35, "averyveryverylongencapsulation"},
        // Refused: out of range, too many digits, not decimal, empty parts,
        // and anything a shell would read.
        {"256/35/llc", false, 0, 0, ""},
        {"0/65536/llc", false, 0, 0, ""},
        {"0000/35/llc", false, 0, 0, ""},
        {"0/000035/llc", false, 0, 0, ""},
        {"/35/llc", false, 0, 0, ""},
        {"0//llc", false, 0, 0, ""},
        {"0/2/3/llc", false, 0, 0, ""},
        {"0;reboot/35/llc", false, 0, 0, ""},
        {"0/35$(id)/llc", false, 0, 0, ""},
        {"-1/35/llc", false, 0, 0, ""},
        {"+1/35/llc", false, 0, 0, ""},
        {" 1/35/llc", false, 0, 0, ""},
        {"0x1/35/llc", false, 0, 0, ""},
        {"nocircuit", false, 0, 0, ""},
    };
    for (const auto &c : kCases) {
        Circuit circuit;
        EXPECT_EQ(splitCircuit(c.token, circuit, "test"), c.ok) << c.token;
        if (c.ok) {
            EXPECT_EQ(circuit.vpi, c.vpi) << c.token;
            EXPECT_EQ(circuit.vci, c.vci) << c.token;
            // The texts are compared with the printed numbers, not with the token: "000/00035/llc"
            // must give "0" and "35", so leading zeros do not survive.
            EXPECT_EQ(std::to_string(c.vpi), circuit.vpiText) << c.token;
            EXPECT_EQ(std::to_string(c.vci), circuit.vciText) << c.token;
            EXPECT_STREQ(circuit.encapsulation, c.encapsulation) << c.token;
        } else {
            // A refused token must leave no VPI text behind, even when the VPI itself was good, as
            // in "0/65536/llc".
            EXPECT_STREQ(circuit.vpiText, "") << c.token;
        }
    }
}

}  // namespace
}  // namespace aw

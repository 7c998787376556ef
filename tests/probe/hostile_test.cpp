// Diagnostics values from the data model as an attacker could set them:
// they reach no command, add no line, option or section to the network
// configuration, and never stop detection as a whole. Secrets too long for
// their field are left empty, never cut.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "probe/probe_fixture.h"
#include "support/full_match.h"

namespace aw::test {
namespace {

const std::string k300(300, 'e');
// "$(reboot)" has 9 characters, which with 291 more makes 300. The shell syntax at the front also
// lands in the 12 characters that run searches for.
const std::string kLongSecret = "$(reboot)" + std::string(291, 'S');  // 300 characters

// One diagnostics entry with everything that detection should leave behind. Empty strings in
// sections, errors and out mean that nothing of the kind may appear, and an empty secret turns the
// search for it off.
struct HostileCase {
    const char *what;
    EntryValues entry;
    const char *sections;  // probe sections of the committed file, in order
    const char *errors;    // fragments of the ERROR messages, in order, joined by '|'
    const char *out;       // standard output
    std::string secret;    // appears nowhere: no log, output, command or file
};

// Puts one entry through a full detection and checks each place its values could reach: commands,
// log, standard output and the committed network file. The cases only supply data, so a new check
// added to run covers them all.
class Hostile : public ProbeTest {
protected:
    // The only command lines the plug-in may run.
    static bool isFixedCommand(const std::string &line) {
        // The pattern leaves only digits open: an interface number from 100 to 119, an
        // encapsulation of 0 or 1, and a VPI and VCI of at most three and five digits. Text from
        // an entry can't match, so new command lines or arguments of the plug-in must be added
        // here.
        return line == "ubus call network reload" ||
               fullMatch(line, "/usr/sbin/br2684ctl -p 1 -c 1(0[0-9]|1[0-9]) -e [01] -q 1 -a [0-9]{1,3}\\.[0-9]{1,5} "
                               "-s 65536");
    }

    void run(const HostileCase &c) {
        SCOPED_TRACE(c.what);
        // Cases share one test, so sections and events of the previous case have to go first, or
        // they would be counted for this one.
        writeFile(kNetworkPath, initialConfigText());
        clearEvents();
        addEntry(1, c.entry);
        std::string err;
        testing::internal::CaptureStderr();  // strtol lines of numbers beyond 32 bits
        const std::string out = stdoutOf([] { (void)autoWAN_startAutoDetectOn(MODE_ALL, 1); });
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.out);

        for (const std::string &line : commands()) {
            EXPECT_TRUE(isFixedCommand(line)) << line;
        }
        const std::vector<std::string> errors = messages(3);
        const std::vector<std::string> fragments = words(c.errors, '|');
        // The loop below indexes both vectors with one counter, so unequal sizes must end the case
        // here.
        ASSERT_EQ(errors.size(), fragments.size()) << ::testing::PrintToString(errors);
        for (size_t i = 0; i < errors.size(); ++i) {
            EXPECT_NE(errors[i].find(fragments[i]), std::string::npos) << errors[i];
        }

        ucistore::Store before;
        ASSERT_TRUE(before.read(initialConfigText()));
        const ucistore::Store after = committedConfig();
        expectOtherSectionsIntact(before, after);
        std::string sections;
        for (const std::string &s : probeSections(after)) {
            sections += (sections.empty() ? "" : " ") + s;
        }
        EXPECT_EQ(sections, c.sections);
        // probeSections lists only names of the probe pattern. The total count catches a section
        // of any other name that a value managed to open.
        EXPECT_EQ(after.sections().size(), before.sections().size() + words(c.sections).size());
        expectOnlyProbeOptions(after, c.entry);
        // What the file says is what a fresh read of its rendering says.
        ucistore::Store again;
        // A value that broke out of its quotes would be read back as further options or sections,
        // and the two stores would differ.
        ASSERT_TRUE(again.read(after.render()));
        EXPECT_EQ(again.sections(), after.sections());

        if (!c.secret.empty()) {
            // Searching for the first 12 characters finds the full secret as well as any copy cut
            // to 12 or more, such as one cut to the 31 characters of the field.
            const std::string cut = c.secret.substr(0, 31);
            for (const std::string &line : logTexts()) {
                EXPECT_EQ(line.find(cut.substr(0, 12)), std::string::npos) << line;
            }
            EXPECT_EQ(out.find(cut.substr(0, 12)), std::string::npos);
            EXPECT_EQ(configText().find(cut.substr(0, 12)), std::string::npos);
        }
    }

    // Every probe section holds only the options the plug-in writes, each
    // value on its own line; credentials exactly as the entry gave them.
    static void expectOnlyProbeOptions(const ucistore::Store &config, const EntryValues &entry) {
        // These are the options the plug-in writes. An option it newly sets has to be added here,
        // or every case with such a section fails.
        static const std::set<std::string> kInterface = {"ifname", "enable_vlan", "proto", "username", "password"};
        static const std::set<std::string> kDevice = {"type", "name", "ifname", "macaddr"};
        for (const std::string &section : probeSections(config)) {
            const std::optional<std::string> type = config.type(section);
            // The type is optional and dereferenced below, so a section without one has to stop
            // here.
            ASSERT_TRUE(type == "interface" || type == "device") << section;
            const std::set<std::string> &allowed = *type == "device" ? kDevice : kInterface;
            for (const ucistore::OptionInfo &o : config.options(section)) {
                EXPECT_TRUE(allowed.count(o.name) == 1) << section << "." << o.name;
                EXPECT_FALSE(o.isList) << section << "." << o.name;
                ASSERT_EQ(o.values.size(), 1u);
                EXPECT_TRUE(ucistore::isValidValue(o.values[0])) << section << "." << o.name;
                if (o.name == "username") {
                    // Runs only if the option exists. Its value must equal the entry's in full, so
                    // a cut name fails, while a name that is too long passes by having no option
                    // at all.
                    EXPECT_EQ(o.values[0], entry.Username.value_or("")) << section;
                }
                if (o.name == "password") {
                    EXPECT_EQ(o.values[0], entry.Password.value_or("")) << section;
                }
            }
        }
    }
};

// An unusable VLAN drops its item, yet the item keeps its index: in
// "dhcp:$(reboot)|x,pppoe:100;reboot" the first yields nothing, and the second, whose text
// converts to 100, is written as av_32_1. 4294967396 is 2^32 + 100. It overflows, so the VLAN is
// cleared and the probe runs without one instead of on VLAN 100. Likewise 4294967331 is 2^32 + 35
// and must not pass as VCI 35.
TEST_F(Hostile, DiagnosticsValues) {
    // One item of 6 + 294 = 300 characters. It does not fit in the field, and since items are not
    // cut, nothing of the list remains.
    const std::string longList = "pppoe:" + std::string(294, '7');
    // 296 commas and "dhcp" make 300 characters. The only real item lies beyond the field, so the
    // list is reported and no probe is written.
    const std::string commasThenItem = std::string(296, ',') + "dhcp";
    // The values of an entry stand in the order enable, name, one value unset throughout,
    // priority, mode, user name, password and probe list. {} is a value the host does not hold and
    // "" one that is empty. Expected sections follow the probe names: for ETH and the first item,
    // av_32_0 appears if there is a VLAN, then the device amvd_32_0 and the interface awd_32_0.
    // Text on standard output comes from values refused for the configuration: the option is
    // dropped while its section stays.
    const HostileCase kCases[] = {
        // Name
        {"semicolon in the name",
         {"1", "eth1;reboot", {}, {}, "ETH", {}, {}, "dhcp"},
         "amvd_32_0 awd_32_0",
         "",
         "",
         ""},
        {"command substitution in an ATM name",
         {"1", "$(reboot)", {}, {}, "ATM", {}, {}, "pppoe:0/35/llc"},
         "",
         "Invalid naming for Autowan NAS test interface ($(reboot))",
         "",
         ""},
        {"format directives in an ATM name",
         {"1", "%s%n%x", {}, {}, "ATM", {}, {}, "pppoe:0/35/llc"},
         "",
         "Invalid naming for Autowan NAS test interface (%s%n%x)",
         "",
         ""},
        {"backticks in an ATM name",
         {"1", "nas0`reboot`", {}, {}, "ATM", {}, {}, "pppoe:0/35/llc"},
         "amvp_1_0 awp_1_0",
         "",
         "",
         ""},
        {"quotes in the name",
         {"1", "eth1' option proto 'static\"", {}, {}, "ETH", {}, {}, "dhcp:9"},
         "av_32_0 amvd_32_0 awd_32_0",
         "",
         "",
         ""},
        {"line feed in the name",
         {"1", "eth1\nconfig interface 'evil'", {}, {}, "ETH", {}, {}, "dhcp:9"},
         "av_32_0 amvd_32_0 awd_32_0",
         "",
         "Improper value of \"ifname\"\nImproper value of \"ifname\"\n",
         ""},
        {"300-character name", {"1", k300, {}, {}, "ETH", {}, {}, "dhcp:9"}, "av_32_0 amvd_32_0 awd_32_0", "", "", ""},
        {"empty name", {"1", "", {}, {}, "ETH", {}, {}, "dhcp"}, "", "No name provided in diagnostics", "", ""},
        {"absent name", {"1", {}, {}, {}, "ETH", {}, {}, "dhcp"}, "", "No name provided in diagnostics", "", ""},
        // Username and password
        {"quotes and semicolons in the user name",
         {"1", "eth1", {}, {}, "ETH", "x'; reboot; '", "p'w\"", "pppoe"},
         "amvp_32_0 awp_32_0",
         "",
         "",
         ""},
        {"pipe and substitution in the credentials",
         {"1", "eth1", {}, {}, "ETH", "u|reboot", "p\"$(reboot)\"`x`", "pppoe"},
         "amvp_32_0 awp_32_0",
         "",
         "",
         ""},
        {"line feed in the user name",
         {"1", "eth1", {}, {}, "ETH", "bob\n\toption proto 'static'", "pw", "pppoe"},
         "amvp_32_0 awp_32_0",
         "",
         "Improper value of \"username\"\n",
         ""},
        {"300-character password",
         {"1", "eth1", {}, {}, "ETH", "bob", kLongSecret, "pppoe"},
         "amvp_32_0 awp_32_0",
         "Password",
         "",
         kLongSecret},
        {"300-character user name",
         {"1", "eth1", {}, {}, "ETH", kLongSecret, "pw", "pppoe"},
         "amvp_32_0 awp_32_0",
         "Username",
         "",
         kLongSecret},
        {"empty credentials", {"1", "eth1", {}, {}, "ETH", "", "", "pppoe"}, "amvp_32_0 awp_32_0", "", "", ""},
        {"absent credentials", {"1", "eth1", {}, {}, "ETH", {}, {}, "pppoe"}, "amvp_32_0 awp_32_0", "", "", ""},
        // ProbeList
        {"semicolon in the VPI",
         {"1", "nas0", {}, {}, "ATM", {}, {}, "pppoe:0;reboot/35/llc"},
         "",
         "Invalid VCConfig",
         "",
         ""},
        {"semicolon in the VCI",
         {"1", "nas0", {}, {}, "ATM", {}, {}, "dhcp:0/35;reboot/llc"},
         "",
         "Invalid VCConfig",
         "",
         ""},
        {"newline in the VCI", {"1", "nas0", {}, {}, "ATM", {}, {}, "dhcp:0/3\n5/llc"}, "", "Invalid VCConfig", "", ""},
        {"substitution in the encapsulation",
         {"1", "nas0", {}, {}, "ATM", {}, {}, "pppoe:0/35/vc$(reboot)mux"},
         "amvp_1_0 awp_1_0",
         "",
         "",
         ""},
        {"VPI beyond 32 bits",
         {"1", "nas0", {}, {}, "ATM", {}, {}, "pppoe:99999999999/35/llc"},
         "",
         "Invalid VCConfig",
         "",
         ""},
        {"VCI beyond 32 bits",
         {"1", "nas0", {}, {}, "ATM", {}, {}, "pppoe:0/4294967331/llc"},
         "",
         "Invalid VCConfig",
         "",
         ""},
        {"backticks as a VLAN", {"1", "eth1", {}, {}, "ETH", {}, {}, "dhcp:`reboot`"}, "", "", "", ""},
        {"a VLAN followed by a command",
         {"1", "eth1", {}, {}, "ETH", {}, {}, "dhcp:$(reboot)|x,pppoe:100;reboot"},
         "av_32_1 amvp_32_1 awp_32_1",
         "",
         "",
         ""},
        {"quoted VLAN", {"1", "eth1", {}, {}, "ETH", {}, {}, "dhcp:'100'"}, "", "", "", ""},
        {"VLAN beyond 32 bits",
         {"1", "eth1", {}, {}, "ETH", {}, {}, "dhcp:4294967396"},
         "amvd_32_0 awd_32_0",
         "",
         "",
         ""},
        {"line feeds around items",
         {"1", "eth1", {}, {}, "ETH", {}, {}, "dhcp:100\n,pppoe\n"},
         "av_32_0 amvd_32_0 awd_32_0 amvp_32_1 awp_32_1",
         "",
         "",
         ""},
        {"short hostile items",
         {"1", "eth1", {}, {}, "ETH", {}, {}, ";,``,$(reboot)"},
         "",
         "Invalid subprobelist[;]|Invalid subprobelist[``]",
         "",
         ""},
        // A list beyond its field keeps whole items only: none of this one.
        {"300-character list", {"1", "eth1", {}, {}, "ETH", {}, {}, longList}, "", "ProbeList", "", ""},
        {"an item beyond the field", {"1", "eth1", {}, {}, "ETH", {}, {}, commasThenItem}, "", "ProbeList", "", ""},
        {"empty list", {"1", "eth1", {}, {}, "ETH", {}, {}, ""}, "", "", "", ""},
        {"absent list", {"1", "eth1", {}, {}, "ETH", {}, {}, {}}, "", "", "", ""},
        // The entry around them
        {"priority beyond 32 bits",
         {"1", "eth1", {}, "99999999999", "ETH", {}, {}, "dhcp"},
         "amvd_32_0 awd_32_0",
         "Wrong Priority set",
         "",
         ""},
        {"mode that names nothing", {"1", "eth1", {}, {}, "$(reboot)", {}, {}, "dhcp"}, "", "", "", ""},
        {"absent mode", {"1", "eth1", {}, {}, {}, {}, {}, "dhcp"}, "", "", "", ""},
        {"absent enable", {{}, "eth1", {}, {}, "ETH", {}, {}, "dhcp"}, "", "", "", ""},
    };
    // Entry 1 is used for every case, and run names the case in its trace, so a failure can be
    // traced to its row.
    for (const auto &c : kCases) {
        run(c);
    }
}

TEST_F(Hostile, LaterEntriesFollowARejectedOne) {
    // Added before run, which sets up entry 1 and leaves this one in place, so a single detection
    // sees both.
    addEntry(2, {"1", "nas0", {}, {}, "ATM", {}, {}, "pppoe:0/35/llc"});
    // Neither VLAN text yields a usable number, so entry 1 writes no section. The ATM entry must
    // still get its probe, with index 0, because indexes count within the entry's own list.
    const HostileCase c = {"hostile ETH entry before a good ATM entry",
                           {"1", "eth1", {}, {}, "ETH", {}, {}, "pppoe:$(reboot),dhcp:0;reboot"},
                           "amvp_1_0 awp_1_0",
                           "",
                           "",
                           ""};
    run(c);
    // The exact list also fixes the order: the bridge for circuit 0/35 is started before the
    // network is reloaded. Its interface number is 100 for index 0.
    EXPECT_EQ(commands(), (std::vector<std::string>{"/usr/sbin/br2684ctl -p 1 -c 100 -e 0 -q 1 -a 0.35 -s 65536",
                                                    "ubus call network reload"}));
}

// Through the init request: the road by which credentials reach a probe.
TEST_F(Hostile, LongSecretsAreLeftEmptyNeverCut) {
    // 31 characters are the longest credential that is kept, and 32 the shortest that is refused.
    // The capital B makes the long text distinct from the short ones, so a search for its start
    // can't hit them.
    const std::string s31(31, 'a');
    const std::string s32 = "B" + std::string(31, 'b');
    static const struct {
        const char *what;
        int user;  // 0: "bob", 31 or 32: s31 / s32
        int pass;
        const char *errorParam;  // named in the one ERROR line, or nullptr
    } kCases[] = {
        {"31 characters stand", 31, 31, nullptr},
        {"a 32-character user name is left empty", 32, 0, "Username"},
        {"a 32-character password is left empty", 0, 32, "Password"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        // Each row is an init of its own, so the network file, the state word, the events and the
        // link state are put back to the same start.
        writeFile(kNetworkPath, initialConfigText());
        setState(0);
        clearEvents();
        setEthOperstate("up");
        const auto pick = [&](int n, const char *shortText) {
            return n == 31 ? s31 : n == 32 ? s32 : std::string(shortText);
        };
        const std::string user = pick(c.user, "bob");
        const std::string pass = pick(c.pass, "pw");
        addEntry(1, {"1", "eth1", {}, "1", "ETH", user, pass, "pppoe"});
        std::string out;
        // A credential that is too long does not fail the init: the request still returns OK, and
        // the loss shows only in the log.
        out = stdoutOf([&] { EXPECT_EQ(request(SL_OP_INIT), SL_STATUS_OK); });
        EXPECT_EQ(out, "");

        const ucistore::Store config = committedConfig();
        // The probe is written even without the credential. The section has to exist before its
        // options can say anything.
        ASSERT_TRUE(config.hasSection("awp_32_0"));
        // Left empty means that the option is missing altogether, not that it is written with an
        // empty value.
        EXPECT_EQ(config.option("awp_32_0", "username"),
                  c.user == 32 ? std::nullopt : std::optional<std::string>(user));
        EXPECT_EQ(config.option("awp_32_0", "password"),
                  c.pass == 32 ? std::nullopt : std::optional<std::string>(pass));
        const std::vector<std::string> errors = messages(3);
        if (c.errorParam == nullptr) {
            EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
        } else {
            // Exactly one ERROR line is expected, so the other credential, which fits, must not be
            // reported.
            ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
            EXPECT_NE(errors[0].find(c.errorParam), std::string::npos) << errors[0];
            // Neither the value nor any cut of it.
            EXPECT_EQ(errors[0].find(s32.substr(0, 8)), std::string::npos) << errors[0];
            EXPECT_EQ(configText().find(s32.substr(0, 8)), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace aw::test

// The soak (soak.h): the generator, the quiet run, the shrinker, the
// scenario writer and the loop of gwsim --soak.
#include "soak.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "story.h"

namespace gwsim {

namespace {

// ---- what the generator picks from ----

struct Item {
    std::string proto;  // "dhcp" or "pppoe"
    std::string vlan;   // "" untagged
    int vpi = -1, vci = -1;  // an ATM item's circuit
    int index = -1;          // its index, when not its place in the menu
};

// A probe list of one mode, with its items in index order (an item of
// fewer than three characters takes no index, and is no item here).
struct Menu {
    // The list as provisioning gets it. items is the same list already parsed, written out by
    // hand, so a change to one needs the same change in the other.
    std::string text;
    std::vector<Item> items;
};

// A list past the twenty indexes: items 0 to 21, VLAN or circuit 0/40 + k;
// the last two are never provisioned.
Menu longMenu(bool atm) {
    Menu m;
    // Even k is dhcp and odd k is pppoe. In VLAN form the tags run from 1 to 22. In ATM form the
    // list comes to 11 * 9 + 11 * 10 characters, 21 commas and two "/vcmux", 242 in all; the
    // suffix on every item would overrun the limit.
    for (int k = 0; k < 22; ++k) {
        const char *proto = k % 2 == 0 ? "dhcp" : "pppoe";
        // (short enough for the 255 characters of a list)
        const std::string tail = atm ? "0/" + std::to_string(40 + k) + (k == 5 || k == 19 ? "/vcmux" : "")
                                     : std::to_string(k + 1);
        m.text += (k ? "," : "") + std::string(proto) + ":" + tail;
        m.items.push_back(atm ? Item{proto, "", 0, 40 + k} : Item{proto, std::to_string(k + 1)});
    }
    return m;
}

// The lists are built once and live as long as the program, so callers may hold references to a
// Menu or its items. In ",,ab,pppoe:100,dhcp" the two empty items and "ab" are too short to count,
// so pppoe has index 0 and dhcp index 1.
const std::vector<Menu> &menuOf(Mode mode) {
    static const std::vector<Menu> eth = {
        {"dhcp:100,pppoe", {{"dhcp", "100"}, {"pppoe", ""}}},
        {"pppoe", {{"pppoe", ""}}},
        {"dhcp", {{"dhcp", ""}}},
        {"dhcp:7,dhcp:8,pppoe:9", {{"dhcp", "7"}, {"dhcp", "8"}, {"pppoe", "9"}}},
        {",,ab,pppoe:100,dhcp", {{"pppoe", "100"}, {"dhcp", ""}}},
        longMenu(false),
    };
    // In the last list "x" takes no index and "dhcp+pppoe:7" is one item with two protocols. Both
    // Items therefore carry index 0 explicitly; by its place the second would count as 1.
    static const std::vector<Menu> ptm = {
        {"dhcp:7", {{"dhcp", "7"}}},
        {"dhcp,pppoe:7", {{"dhcp", ""}, {"pppoe", "7"}}},
        {"pppoe", {{"pppoe", ""}}},
        {"x,dhcp+pppoe:7", {{"dhcp", "7", -1, -1, 0}, {"pppoe", "7", -1, -1, 0}}},
    };
    static const std::vector<Menu> atm = {
        {"pppoe:0/35/vcmux,dhcp:8/35/llc", {{"pppoe", "", 0, 35}, {"dhcp", "", 8, 35}}},
        {"dhcp:0/38/llc", {{"dhcp", "", 0, 38}}},
        {"pppoe:1/32/vcmux", {{"pppoe", "", 1, 32}}},
        longMenu(true),
    };
    // Any mode other than eth and ptm gets the ATM lists.
    return mode == Mode::eth ? eth : mode == Mode::ptm ? ptm : atm;
}

// The modes of the entries, in the order the generator deals them from.
constexpr Mode kEntryModes[] = {Mode::eth, Mode::ptm, Mode::atm};

// A probe's connection name and device, as provisioning names them.
std::pair<std::string, std::string> probeNames(Mode mode, size_t index, const Item &item) {
    // With mode bit 8 and index 0, a dhcp item on VLAN 7 gives the connection "awd_8_0" and the
    // device "awd_7_8_0". An untagged item, and so every ATM item, has "x" in place of the VLAN.
    const std::string kind = item.proto == "dhcp" ? "awd" : "awp";
    const std::string tail = std::to_string(modeBit(mode)) + "_" + std::to_string(index);
    return {kind + "_" + tail, kind + "_" + (!item.vlan.empty() ? item.vlan : "x") + "_" + tail};
}

// Builds what the line would answer for one item of an entry. Most draws fit the item, but some
// differ on purpose (another circuit, the other encapsulation, a wrong password), so that probes
// also fail.
Answer answerFor(Choices &c, Mode mode, const Item &item, const std::string &user,
                 const std::string &password) {
    Answer a;
    a.uplink = mode == Mode::eth   ? Answer::Uplink::ethernet
               : mode == Mode::ptm ? Answer::Uplink::vdsl
                                   : Answer::Uplink::adsl;
    a.proto = item.proto;
    if (!item.vlan.empty()) {
        // The VLAN stays unset for an untagged item, which differs from VLAN 0: scenarioYaml
        // writes it whenever it is set.
        a.vlan = std::atoi(item.vlan.c_str());
    }
    if (a.uplink == Answer::Uplink::adsl) {
        // The item's circuit, or one of the other ATM menus.
        static const int kCircuits[][2] = {{0, 35}, {8, 35}, {0, 38}, {1, 32}};
        const auto &circuit = kCircuits[c.below(4)];
        // The fallback circuit is drawn before this, needed or not. It can turn out to be the
        // item's own, so slightly more than 60 % of the answers match.
        const bool own = item.vpi >= 0 && c.chance(60);
        a.vpi = own ? item.vpi : circuit[0];
        a.vci = own ? item.vci : circuit[1];
        a.vcmux = c.chance(50);
    }
    if (a.proto == "pppoe") {
        a.username = user;
        a.password = c.chance(85) ? password : "wrong";
    }
    a.delay = 1 + c.below(12);
    return a;
}

// One draw over the list, which must not be empty. A value listed twice is twice as likely:
// {"false", "false", "0", "1"} gives "false" half the time.
std::string pick(Choices &c, std::initializer_list<const char *> values) {
    return *(values.begin() + c.below(static_cast<uint32_t>(values.size())));
}

}  // namespace

// Every choice of the generator ends here, chance() included, so the sequence of calls alone
// decides what a seed or an input produces.
uint32_t Choices::below(uint32_t n) {
    if (n <= 1) {
        // A choice among one uses no input byte and leaves the seeded state as it is.
        return 0;
    }
    if (data_ != nullptr) {
        uint32_t v = 0;
        // Takes only as many bytes as n needs: one for n up to 256, two up to 65536. For
        // below(100) the byte 200 gives 200 % 100 = 0. With no bytes left v stays 0, so any
        // chance() above 0 then comes out true.
        for (uint32_t range = 1; range < n && at_ < size_; range <<= 8) {
            v = (v << 8) | data_[at_++];
        }
        return v % n;
    }
    // splitmix64
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<uint32_t>(z % n);
}

// Draws the gateway first, then the entries with their answers, the stored state, foreign network
// sections and last the events. Adding, removing or moving a draw changes what follows it for
// every seed, so a seed reported earlier no longer gives the same sequence.
Scenario generateSequence(Choices &c) {
    Scenario s;
    s.file = "(soak)";
    s.name = "soak";
    s.network = kDefaultNetwork;
    s.eth1Up = c.chance(70);
    s.dslUp = c.chance(60);
    s.dslMode = c.chance(50) ? Mode::atm : Mode::ptm;

    // One entry per mode, in some order, with priorities of their own.
    std::vector<Mode> modes(std::begin(kEntryModes), std::end(kEntryModes));
    // A Fisher-Yates shuffle: position i - 1 swaps with one of the first i. The cut after it
    // leaves one to three different modes.
    for (size_t i = modes.size(); i > 1; --i) {
        std::swap(modes[i - 1], modes[c.below(static_cast<uint32_t>(i))]);
    }
    modes.resize(1 + c.below(3));
    // Six shuffled values are enough for the four entries there can be at most, so priorities[e]
    // below stays in range and the entries differ unless a later draw overrides one.
    std::vector<int> priorities = {1, 2, 3, 4, 5, 6};
    for (size_t i = priorities.size(); i > 1; --i) {
        std::swap(priorities[i - 1], priorities[c.below(static_cast<uint32_t>(i))]);
    }
    // What a late or forged connection-up may name.
    std::vector<std::pair<std::string, std::string>> names;
    // Now and then a second entry of a mode (it writes over the first's
    // names), and priorities that tie or are no priority at all.
    if (c.chance(10)) {
        modes.push_back(modes[c.below(static_cast<uint32_t>(modes.size()))]);
    }
    for (size_t e = 0; e < modes.size(); ++e) {
        const Mode mode = modes[e];
        const std::string name = modeName(mode);
        const std::vector<Menu> &menus = menuOf(mode);
        const Menu &menu = menus[c.below(static_cast<uint32_t>(menus.size()))];
        const std::string user = "user-" + name, password = "pass-" + name;
        // The order of these pairs matters: the code below reads Mode as [2] and Priority as [3]
        // by position. A new parameter belongs at the end.
        s.diagnostics.push_back({{"Enable", c.chance(80) ? "true" : pick(c, {"false", "1", "0", "2", "-1", "TRUE", "yes"})},
                                 {"Name", mode == Mode::eth ? "eth1" : mode == Mode::ptm ? "ptm0" : "nas0"},
                                 {"Mode", name},
                                 {"Priority", c.chance(90) ? std::to_string(priorities[e])
                                                           : pick(c, {"1", "0", "9", "abc"})},
                                 {"Username", user},
                                 {"Password", password},
                                 {"ProbeList", menu.text}});
        // Runs parallel to diagnostics, one number for each entry; shrinkList cuts both together.
        // A generated entry has no line in a file, hence 0.
        s.diagnosticsLines.push_back(0);
        // Names come from all the lists of the mode, not just the one chosen, so a notification
        // can also name a probe this entry never had.
        for (const Menu &m : menus) {
            for (size_t k = 0; k < m.items.size(); ++k) {
                const int index = m.items[k].index;
                names.push_back(probeNames(mode, index >= 0 ? static_cast<size_t>(index) : k, m.items[k]));
            }
        }
        // About a quarter of the entries get no answer at all. In the long lists the item drawn
        // may be one of the last two, so the line then answers for a probe that is not
        // provisioned.
        if (c.chance(75)) {
            const Item &item = menu.items[c.below(static_cast<uint32_t>(menu.items.size()))];
            s.answers.push_back(answerFor(c, mode, item, user, password));
        }
    }
    // After a restart: the word keeps a provided mode with its priority,
    // and the network file may still hold a probe of an earlier boot.
    if (c.chance(15)) {
        const size_t e = c.below(static_cast<uint32_t>(modes.size()));
        // A priority such as "abc" reads as 0 and, like 9, falls outside 1 to 6; the word then
        // takes 6.
        const long p = std::strtol(s.diagnostics[e][3].second.c_str(), nullptr, 10);
        // Priority 3 with mode bit 8 gives 0x03080000, which is 50855936. The two low bytes, links
        // and started modes, stay 0 as after a restart. With a priority of 6 at most the top bit
        // is clear, so the signed form is never negative.
        const uint32_t word = (static_cast<uint32_t>(p >= 1 && p <= 6 ? p : 6) << 24) | (modeBit(modes[e]) << 16);
        s.autowan.push_back({"AutoWANState", std::to_string(static_cast<int32_t>(word))});
    }
    // Now and then a service Enable or a stored state word of another form.
    if (c.chance(8)) {
        s.autowan.push_back({"Enable", pick(c, {"2", "-1", "0", "TRUE", "abc"})});
    }
    // Only when nothing was stored above, so that AutoWANState is not given twice.
    if (s.autowan.empty() && c.chance(4)) {
        s.autowan.push_back({"AutoWANState", pick(c, {"abc", "-1", ""})});
    }
    // Foreign sections that name the probes' devices: the base interface,
    // a VLAN interface of a probe list, a device named as a probe's.
    if (c.chance(10)) {
        s.network += pick(c, {"\nconfig interface 'wan'\n\toption ifname 'eth1'\n\toption proto 'dhcp'\n",
                              "\nconfig interface 'wan'\n\toption ifname 'eth1'\n\nconfig interface 'wan6'\n"
                              "\toption ifname 'eth1'\n",
                              "\nconfig interface 'iptv'\n\toption ifname 'eth1.100'\n",
                              "\nconfig device 'guest'\n\toption type 'macvlan'\n\toption name 'awd_x_8_0'\n"
                              "\toption ifname 'ptm0'\n"});
    }
    if (c.chance(10)) {
        // A complete leftover probe, macvlan device and interface. Its names join the list below,
        // so that a connection-up can name it too.
        s.network += "\nconfig device 'amvd_32_0'\n\toption type 'macvlan'\n\toption name 'awd_x_32_0'\n"
                     "\toption ifname 'eth1'\n\nconfig interface 'awd_32_0'\n\toption proto 'dhcp'\n"
                     "\toption ifname 'awd_x_32_0'\n";
        names.push_back({"awd_32_0", "awd_x_32_0"});
    }
    // Fixed pairs that need not belong to any probe. In the last two the numbers of connection and
    // device disagree (32 against 16, 1 against 3), which probeNames never produces. They also
    // keep names from being empty when an event draws from it.
    names.push_back({"awn1", "eth1"});
    names.push_back({"awn2", "ptm0"});
    names.push_back({"wan0", "eth1"});
    names.push_back({"awd_32_0", "awd_x_16_0"});
    names.push_back({"awp_1_0", "awp_x_3_0"});

    const auto linkEvent = [&](const std::string &port, bool up, Mode mode) {
        Event e;
        e.kind = Event::Kind::link;
        e.port = port;
        e.up = up;
        // Only a DSL link that comes up carries a mode; scenarioYaml leaves the mode out when it
        // is none.
        e.dslMode = up && port == "dsl" ? mode : Mode::none;
        return e;
    };
    // The flags keep Event's default here; a caller that wants others sets them on the returned
    // event.
    const auto notifyEvent = [](uint32_t id, std::vector<std::pair<std::string, std::string>> params) {
        Event e;
        e.kind = Event::Kind::notify;
        e.notifyId = id;
        e.params = std::move(params);
        return e;
    };

    // 4 to 31 events, not counting the boot that starts nine sequences in ten. The tenth begins
    // with requests to a gateway that has not been booted by an event.
    const uint32_t length = 4 + c.below(28);
    if (c.chance(90)) {
        s.events.push_back(Event{});  // boot
    }
    // A fuzz input ends the sequence when its bytes run out. Without this test the rest would be
    // padded with draws of 0, each one a wait of half a second.
    for (uint32_t i = 0; i < length && !c.exhausted(); ++i) {
        Event e;
        // The number of case labels sets the weight, in twentieths: four for waits, three for
        // connection-up notifications, one each for most others. Faults get 17 to 19 and half of
        // 16.
        switch (c.below(20)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            e.kind = Event::Kind::wait;
            static const double kWaits[] = {0.5, 1, 2, 3, 5, 8, 13, 60, 119, 121, 150};
            e.seconds = kWaits[c.below(std::size(kWaits))];
            break;
        }
        case 4:
            e = linkEvent("eth1", c.chance(60), Mode::none);
            break;
        case 5:
            e = linkEvent("dsl", c.chance(60), c.chance(50) ? Mode::atm : Mode::ptm);
            break;
        case 6:
            e.kind = Event::Kind::redetect;
            break;
        case 7:
            e.kind = Event::Kind::enable;
            e.value = pick(c, {"false", "true", "0", "1", "off", "-1", "2", "TRUE"});
            break;
        case 8: {
            e.kind = Event::Kind::modify;
            // Instance 0 addresses the parameters outside the entries; the entries themselves
            // count from 1.
            if (c.chance(40)) {
                e.instance = 0;
                e.params = {c.chance(80) ? std::pair<std::string, std::string>{"DiagnosticsNumberOfEntries",
                                                                               pick(c, {"0", "1", "2", "3", "5", "10",
                                                                                        "11", "abc"})}
                                         : std::pair<std::string, std::string>{"AutoWANState",
                                                                               pick(c, {"abc", "-1", "0"})}};
            } else {
                e.instance = 1 + c.below(static_cast<uint32_t>(s.diagnostics.size()));
                // The new list comes from the lists of the entry's own mode and may be the one it
                // already has. Instance 1 is diagnostics[0], hence the minus one.
                const std::vector<Menu> &menus = menuOf(modeOfName(s.diagnostics[e.instance - 1][2].second));
                switch (c.below(3)) {
                case 0:
                    e.params = {{"Enable", pick(c, {"false", "true", "2", "0", "1", "-1"})}};
                    break;
                case 1:
                    e.params = {{"ProbeList", menus[c.below(static_cast<uint32_t>(menus.size()))].text}};
                    break;
                default:
                    e.params = {{"Username", pick(c, {"other", "user-ETH", ""})}};
                    break;
                }
            }
            break;
        }
        case 9:
        case 10:
        case 11: {
            // Connection and device are drawn as one pair, so they fit each other except where the
            // pair was made not to.
            const auto &[conn, device] = names[c.below(static_cast<uint32_t>(names.size()))];
            e = notifyEvent(c.chance(50) ? 71 : 73, {{"connname", conn}, {"device", device}});
            break;
        }
        case 12:
            e = notifyEvent(88, {{"enable", pick(c, {"false", "false", "0", "1"})},
                                 {"mode", pick(c, {"ETH", "PTM", "ATM", "DSL"})}});
            break;
        case 13: {
            // Now and then a link named by several nodes, the same link
            // again among them: each link reacts once a notification.
            const bool dsl = !c.chance(70);
            // Four times in five a single node, otherwise two to four. With at most three
            // different values to draw from, four nodes always repeat one.
            const uint32_t nodes = c.chance(80) ? 1 : 2 + c.below(3);
            std::vector<std::pair<std::string, std::string>> params;
            for (uint32_t k = 0; k < nodes; ++k) {
                params.push_back(dsl ? std::pair<std::string, std::string>{"iface", pick(c, {"atm0", "atm0", "eth1"})}
                                     : std::pair<std::string, std::string>{"device", pick(c, {"eth1", "ptm0", "ETH1"})});
            }
            e = notifyEvent(dsl ? 97 : 12, std::move(params));
            break;
        }
        case 14:
            e = notifyEvent(87, {});
            break;
        case 15:
            e.kind = Event::Kind::boot;
            break;
        case 16:
            // A request with flags that name no operation, or several.
            if (c.chance(50)) {
                static const uint32_t kFlags[] = {0, 32, 1, 8, 9, 17, 24, 6, 18, 4112, 8192};
                e = notifyEvent(c.chance(50) ? 87 : 12, {{"device", "eth1"}});
                e.flags = kFlags[c.below(std::size(kFlags))];
                break;
            }
            // The other half of this case becomes a fault.
            [[fallthrough]];
        default:
            e.kind = Event::Kind::fault;
            e.value = kFaultNames[c.below(std::size(kFaultNames))];
            break;
        }
        s.events.push_back(e);
    }
    // Reached only by a byte input that ends with the boot draw when that draw says no boot. A
    // seeded sequence has at least four events.
    if (s.events.empty()) {
        s.events.push_back(Event{});
    }
    return s;
}

// Plays on a copy of the options whose result pointers lead into out, so the caller's own pointers
// are left alone and each run counts from zero.
Outcome playQuietly(const Options &options, const Plugin &plugin, const Scenario &scenario) {
    Options o = options;
    o.inProcessCommands = true;
    o.logLevel = 0;
    o.verbose = false;
    Outcome out;
    o.brokenInvariant = &out.broken;
    o.requestsDelivered = &out.requests;
    o.requestsModelled = &out.modelled;
    Story story(nullptr);
    out.rc = playScenario(o, plugin, scenario, story);
    // Both are needed: a run can end with another exit status without naming an invariant, or name
    // one whatever its status.
    out.passed = out.rc == kExitPassed && out.broken.empty();
    if (!out.passed && out.broken.empty()) {
        // Gives such a failure the form of a rule as well. "the run: exit status 3" has the rule
        // "the run", so the shrinker can follow it like any other; it does not tell one exit
        // status from another.
        out.broken = "the run: exit status " + std::to_string(out.rc);
    }
    return out;
}

namespace {

// The part before the first colon. Text without a colon comes back whole, so a bare rule name
// passes through unchanged.
std::string ruleOf(const std::string &broken) { return broken.substr(0, broken.find(':')); }

// Another rule breaking does not count; otherwise shrinking could drift to a different failure
// from the one found.
bool stillBreaks(const Options &options, const Plugin &plugin, const Scenario &s, const std::string &rule) {
    const Outcome o = playQuietly(options, plugin, s);
    return !o.passed && ruleOf(o.broken) == rule;
}

// Delta debugging over one list of the scenario: chunks of it go while the
// rule still breaks, from halves down to single items.
template <typename T>
void shrinkList(const Options &options, const Plugin &plugin, Scenario &s, std::vector<T> Scenario::*list,
                const std::string &rule, size_t keep, std::vector<int> *lines = nullptr) {
    // With ten items the chunks are 5, then 2, then 1. Every trial plays the whole scenario again,
    // so the large cuts go first to save runs.
    for (size_t chunk = std::max<size_t>(1, (s.*list).size() / 2); chunk >= 1;) {
        bool dropped = false;
        for (size_t at = 0; at < (s.*list).size() && (s.*list).size() > keep;) {
            // The cut is made on a copy, and s takes it over only when the rule still breaks. s is
            // therefore a failing scenario at every step, provided it was one at the start.
            Scenario trial = s;
            auto &items = trial.*list;
            // The last chunk of a pass may be shorter than the others.
            const size_t end = std::min(items.size(), at + chunk);
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(at), items.begin() + static_cast<std::ptrdiff_t>(end));
            if (lines != nullptr) {
                // lines only says that the list has line numbers to match. The erase must hit the
                // trial's own copy, not the vector the pointer leads to, or the two lists would
                // fall out of step.
                auto &l = trial.diagnosticsLines;
                l.erase(l.begin() + static_cast<std::ptrdiff_t>(at), l.begin() + static_cast<std::ptrdiff_t>(end));
            }
            if (stillBreaks(options, plugin, trial, rule)) {
                // at stays where it is, because the items after the cut have moved down into its
                // place.
                s = std::move(trial);
                dropped = true;
            } else {
                at += chunk;
            }
        }
        // A size is tried again as long as a pass drops something, since one cut can make another
        // possible. Only a pass without a drop halves it, and such a pass at size 1 ends the
        // search.
        if (!dropped) {
            if (chunk == 1) {
                break;
            }
            chunk /= 2;
        }
    }
}

// A YAML double-quoted scalar: the JSON form reads as one.
std::string quoted(const std::string &text) { return jsonQuote(text); }

// A flow mapping, "{}" when empty. Values are quoted so that "true", "-1" or "" read back as text
// and not as a boolean, a number or null; names are written bare.
std::string params(const std::vector<std::pair<std::string, std::string>> &ps) {
    std::string out = "{";
    for (const auto &[name, value] : ps) {
        out += (out.size() > 1 ? ", " : "") + name + ": " + quoted(value);
    }
    return out + "}";
}

// %g drops trailing zeros: 0.5 stays "0.5" and 121.0 becomes "121". It keeps six significant
// digits.
std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

}  // namespace

// rule may be the whole message of an Outcome; only its rule part is compared. The scenario is
// taken by value, so the caller keeps the long one.
Scenario shrink(const Options &options, const Plugin &plugin, Scenario scenario, const std::string &rule) {
    const std::string r = ruleOf(rule);
    shrinkList(options, plugin, scenario, &Scenario::events, r, 1);
    shrinkList(options, plugin, scenario, &Scenario::answers, r, 0);
    // Dropping an entry renumbers those after it, while modify events keep their instance. Such an
    // event may then reach another entry or none; the replay decides whether the cut stands.
    shrinkList(options, plugin, scenario, &Scenario::diagnostics, r, 0, &scenario.diagnosticsLines);
    // The events once more: fewer entries may leave events without effect.
    shrinkList(options, plugin, scenario, &Scenario::events, r, 1);
    return scenario;
}

std::string scenarioYaml(const Scenario &s, const std::string &note) {
    std::string y;
    std::string line;
    // The added newline flushes the last line. Each line of the note gets its own "#", so text
    // with line breaks, such as a broken rule's message, cannot spill into the YAML.
    for (const char ch : note + "\n") {
        if (ch == '\n') {
            y += "#" + (line.empty() ? "" : " " + line) + "\n";
            line.clear();
        } else {
            line += ch;
        }
    }
    y += "name: " + quoted(s.name) + "\n";
    if (!s.summary.empty()) {
        y += "summary: " + quoted(s.summary) + "\n";
    }
    y += "\ngateway:\n";
    y += std::string("  eth1: ") + (s.eth1Up ? "up" : "down") + "\n";
    y += s.dslUp ? "  dsl: {state: up, mode: " + std::string(modeName(s.dslMode)) + "}\n" : "  dsl: down\n";
    // Written only when it differs, so the usual scenario stays short and a reader can take the
    // default for granted.
    if (s.network != kDefaultNetwork) {
        y += "  network: " + quoted(s.network) + "\n";
    }
    if (!s.autowan.empty()) {
        y += "\nautowan: " + params(s.autowan) + "\n";
    }
    if (!s.diagnostics.empty()) {
        y += "\ndiagnostics:\n";
        for (const auto &entry : s.diagnostics) {
            y += "  - " + params(entry) + "\n";
        }
    }
    if (!s.answers.empty()) {
        y += "\nline:\n";
        for (const Answer &a : s.answers) {
            y += std::string("  - {uplink: ") + uplinkName(a.uplink) + ", proto: " + a.proto;
            if (a.vlan) {
                y += ", vlan: " + std::to_string(*a.vlan);
            }
            if (a.uplink == Answer::Uplink::adsl) {
                y += ", circuit: " + std::to_string(a.vpi) + "/" + std::to_string(a.vci) +
                     ", encap: " + (a.vcmux ? "vcmux" : "llc");
            }
            if (a.proto == "pppoe") {
                y += ", username: " + quoted(a.username) + ", password: " + quoted(a.password);
            }
            y += ", delay: " + seconds(a.delay) + "}\n";
        }
    }
    y += "\nevents:\n";
    // One list item for each event. A new event kind needs a case here, or its item is left empty.
    for (const Event &e : s.events) {
        y += "  - ";
        switch (e.kind) {
        case Event::Kind::boot:
            y += "boot";
            break;
        case Event::Kind::wait:
            y += "wait: " + seconds(e.seconds);
            break;
        // The generator makes neither settle nor delete events; they are covered for scenarios
        // from elsewhere.
        case Event::Kind::settle:
            y += "settle: " + seconds(e.seconds);
            break;
        case Event::Kind::link:
            y += "link: {port: " + e.port + ", state: " + (e.up ? "up" : "down") +
                 (e.dslMode == Mode::none ? "" : ", mode: " + std::string(modeName(e.dslMode))) + "}";
            break;
        case Event::Kind::redetect:
            y += "redetect";
            break;
        case Event::Kind::enable:
            y += "enable: " + quoted(e.value);
            break;
        case Event::Kind::remove:
            y += "delete: " + e.value;
            break;
        case Event::Kind::notify:
            // Flags appear only when they are not the plain notification flag, which is what most
            // events have.
            y += "notify: {id: " + std::to_string(e.notifyId) + ", params: " + params(e.params) +
                 (e.flags != SL_OP_NOTIFY ? ", flags: " + std::to_string(e.flags) : "") + "}";
            break;
        case Event::Kind::modify:
            y += "modify: {instance: " + std::to_string(e.instance) + ", params: " + params(e.params) + "}";
            break;
        case Event::Kind::fault:
            y += "fault: " + e.value;
            break;
        }
        y += "\n";
    }
    return y;
}

namespace {

double monotonicSeconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The seed of the sequence being played, for the line a crash leaves.
// The handler says it and gives the signal back to the handler it found
// (the sanitizers' own, with their report), which the fault meets again.
volatile sig_atomic_t gCrashArmed = 0;
// Filled before a sequence starts, because formatting is not allowed inside a signal handler;
// write() is.
char gCrashLine[128];
// gPrevious holds the earlier handlers in this same order, one for each signal.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction gPrevious[std::size(kCrashSignals)];

void onCrash(int sig) {
    // Outside a sequence being played the line would name the wrong seed, so nothing is printed
    // then, though the earlier handler is still restored.
    if (gCrashArmed != 0) {
        (void)!write(STDERR_FILENO, gCrashLine, std::strlen(gCrashLine));
    }
    for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
        if (kCrashSignals[i] == sig) {
            sigaction(sig, &gPrevious[i], nullptr);
        }
    }
    // A memory or arithmetic fault happens again when its instruction is run again on return. An
    // abort has no such instruction and is raised once more; the signal is blocked in its own
    // handler, so it arrives after the return.
    if (sig == SIGABRT) {
        raise(sig);
    }
}

void catchCrashes() {
    struct sigaction action {};
    action.sa_handler = onCrash;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
        sigaction(kCrashSignals[i], &action, &gPrevious[i]);
    }
}

}  // namespace

bool writeNewFile(const std::string &path, const std::string &text, std::string *error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // Interrupted by a signal before anything was written: the same bytes are tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes sets no errno and would loop for ever, so it counts as an I/O error.
        if (n <= 0) {
            *error = "cannot write " + path + ": " + std::strerror(n < 0 ? errno : EIO);
            break;
        }
        // write() may take only part of the text. If it takes 4096 of 5000 bytes, the next round
        // starts at 4096 with 904 to go.
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close. The error is taken from here only if
    // all writes went through, so that an earlier message is not replaced.
    if (::close(fd) != 0 && done == text.size()) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        done = 0;
    }
    if (done != text.size()) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

int runSoak(const Options &options, const Plugin &plugin, uint64_t count, uint64_t seed, const std::string &outDir,
            std::FILE *out) {
    catchCrashes();
    const double start = monotonicSeconds();
    uint64_t requests = 0, events = 0, modelled = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // Each sequence has a seed of its own and a fresh Choices, so a count of 1 with this seed
        // repeats it without the ones before.
        const uint64_t s = seed + i;
        std::snprintf(gCrashLine, sizeof gCrashLine,
                      "gwsim: the soak crashed in the sequence of seed %llu (gwsim --soak 1 --seed %llu)\n",
                      static_cast<unsigned long long>(s), static_cast<unsigned long long>(s));
        // Set only once the line is complete, and cleared right after the run.
        gCrashArmed = 1;
        Choices choices(s);
        Scenario scenario = generateSequence(choices);
        const Outcome o = playQuietly(options, plugin, scenario);
        gCrashArmed = 0;
        requests += o.requests;
        modelled += o.modelled;
        events += scenario.events.size();
        // The first broken sequence ends the soak; the ones after it are not played.
        if (!o.passed) {
            std::fprintf(out, "soak: sequence %llu (seed %llu, %zu events) broke %s\n",
                         static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(s),
                         scenario.events.size(), o.broken.c_str());
            // Taken before the shrinking, so the time reported is that of the search alone.
            const double found = monotonicSeconds() - start;
            Scenario small = shrink(options, plugin, scenario, o.broken);
            // The shrunk scenario breaks the same rule, but the details in its message can differ,
            // and the file should quote its own.
            const Outcome again = playQuietly(options, plugin, small);
            small.name = "soak-" + std::to_string(s);
            small.summary = "found by gwsim --soak 1 --seed " + std::to_string(s);
            const std::string path = (outDir.empty() ? std::string(".") : outDir) + "/soak-" + std::to_string(s) + ".yaml";
            const std::string yaml = scenarioYaml(
                small, "Found by the soak (gwsim --soak 1 --seed " + std::to_string(s) + "), shrunk from " +
                           std::to_string(scenario.events.size()) + " events to " + std::to_string(small.events.size()) +
                           ".\nExpected to hold, and broken:\n  " + again.broken);
            std::string error;
            if (writeNewFile(path, yaml, &error)) {
                std::fprintf(out, "soak: found after %.2f s; shrunk to %zu events: %s\n", found, small.events.size(),
                             path.c_str());
            } else {
                std::fprintf(out, "soak: found after %.2f s; shrunk to %zu events; not written: %s\n", found,
                             small.events.size(), error.c_str());
            }
            // The scenario also goes to out, so it is not lost when the file could not be made.
            std::fputs(yaml.c_str(), out);
            std::fflush(out);
            return kExitExpectationFailed;
        }
        if ((i + 1) % 1000 == 0) {
            const double t = monotonicSeconds() - start;
            std::fprintf(out, "soak: %llu sequences, %llu requests, %.1f s, %.0f sequences/s\n",
                         static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(requests), t,
                         static_cast<double>(i + 1) / t);
            std::fflush(out);
        }
    }
    const double t = monotonicSeconds() - start;
    // The figures below guard each division, so a count of 0, no requests or no measurable time
    // print 0.
    const double n = static_cast<double>(count);
    std::fprintf(out,
                 "soak: seed %llu, %llu sequences, %llu events (%.1f a sequence), %llu requests (%.1f a sequence), "
                 "%.2f s, %.0f sequences/s; %.1f %% of the requests compared with the model; no invariant broken\n",
                 static_cast<unsigned long long>(seed), static_cast<unsigned long long>(count),
                 static_cast<unsigned long long>(events), count ? static_cast<double>(events) / n : 0.0,
                 static_cast<unsigned long long>(requests), count ? static_cast<double>(requests) / n : 0.0, t,
                 t > 0 ? n / t : 0.0, requests ? 100.0 * static_cast<double>(modelled) / static_cast<double>(requests) : 0.0);
    return kExitPassed;
}

}  // namespace gwsim

// The rules (rules.h), request by request. Each function is one rule of the
// system as docs/testing.md ("The model") lists them, with the decisions
// that changed it.
#include "rules.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "pieces.h"

namespace rules {

namespace {

// Data-model ids.
constexpr uint32_t kObjAutoWan = 1;
constexpr uint32_t kParamEnable = 2, kParamRedetect = 4;
constexpr uint32_t kFlagInit = 4, kFlagModify = 2, kFlagNotify = 16, kFlagTimer = 4096;
constexpr int kSubProbes = 20;
constexpr int kBridgeBase = 100;
const char kReload[] = "ubus call network reload";

std::string lower(std::string s) {
    for (char &c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}
bool has(const std::string &text, const std::string &word) {
    return lower(text).find(lower(word)) != std::string::npos;
}
bool begins(const std::string &text, const std::string &word) { return lower(text).rfind(lower(word), 0) == 0; }
bool beginsExactly(const std::string &text, const std::string &word) { return text.rfind(word, 0) == 0; }

using gwsim::pieces;

std::string trimmed(const std::string &s) {
    const char *blanks = " \t\n\v\f\r";
    const size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos) {
        return "";
    }
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

bool controlIn(const std::string &s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

std::string number(long v) { return std::to_string(v); }

// ---- the parameters' rules ----

// "true" anywhere 1, else "false" anywhere 0, else the decimal reading.
int32_t onOff(const std::string &text) {
    if (has(text, "true")) {
        return 1;
    }
    if (has(text, "false")) {
        return 0;
    }
    return decimal(text);
}

uint32_t modeOfText(const std::string &text, bool userDeletes = false) {
    for (const auto &[bit, name] : kModeNames) {
        if (userDeletes && bit > kEth) {
            break;
        }
        if (has(text, name)) {
            return bit;
        }
    }
    return 0;
}

const char *nameOfMode(uint32_t bit) {
    for (const auto &[b, name] : kModeNames) {
        if (b == bit) {
            return name;
        }
    }
    return "none";
}

// One request's run: the world as it changes, and what is seen.
class Run {
public:
    Run(const World &w, Forecast &f) : w_(w), f_(f) {
        (void)f_.network.read(w.network);
        bridges_.insert(w.bridges.begin(), w.bridges.end());
    }

    // ---- the store ----
    std::optional<std::string> param(size_t instance, const std::string &name) const {
        if (instance == 0 || instance > w_.entries.size()) {
            return std::nullopt;
        }
        const auto &e = w_.entries[instance - 1];
        const auto it = e.find(name);
        if (it == e.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    // The state word, or nothing when absent or not a number.
    std::optional<uint32_t> state() const {
        if (!w_.state || decimal(*w_.state) == -1) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(decimal(*w_.state));
    }
    // The count rule; nothing when absent or -1.
    std::optional<uint32_t> count() const {
        if (!w_.entryCount) {
            return std::nullopt;
        }
        const int32_t n = decimal(*w_.entryCount);
        if (n == -1) {
            return std::nullopt;
        }
        return n >= 1 && n <= 10 ? static_cast<uint32_t>(n) : 3u;
    }
    bool enabled(size_t i) const {
        const auto e = param(i, "Enable");
        return e && onOff(*e) == 1;
    }
    uint32_t modeOf(size_t i) const {
        const auto m = param(i, "Mode");
        return m ? modeOfText(*m) : 0;
    }
    // Priority rule; 0 for an absent one.
    int32_t priorityOf(size_t i) const {
        const auto p = param(i, "Priority");
        if (!p) {
            return 0;
        }
        const int32_t n = decimal(*p);
        return n >= 1 && n <= 6 ? n : 6;
    }
    // The first enabled entry whose mode shares a bit; 0 when none.
    size_t serving(uint32_t count, uint32_t modes) const {
        for (size_t i = 1; i <= count; ++i) {
            if (enabled(i) && (modeOf(i) & modes) != 0) {
                return i;
            }
        }
        return 0;
    }
    // A text too long for its field is cut (Name 63, the list by whole items
    // to 255); a secret too long is empty.
    std::string name(size_t i) const { return param(i, "Name").value_or("").substr(0, 63); }
    std::string secret(size_t i, const char *p) const {
        const std::string s = param(i, p).value_or("");
        return s.size() > 31 ? "" : s;
    }
    std::string probeList(size_t i) const {
        const std::string t = param(i, "ProbeList").value_or("");
        if (t.size() <= 255 || t[255] == ',') {
            return t.substr(0, 255);
        }
        const size_t comma = t.substr(0, 255).rfind(',');
        return comma == std::string::npos ? "" : t.substr(0, comma);
    }

    // ---- the status files ----
    uint32_t scan() const {
        uint32_t modes = 0;
        const auto first = [](const std::optional<std::string> &f) { return f->substr(0, 30); };
        if (w_.ethOperstate && !w_.ethOperstate->empty() && has(first(w_.ethOperstate), "up")) {
            modes |= kEth;
        }
        if (!w_.dslStatus || w_.dslStatus->empty()) {
            return modes;
        }
        const std::string st = first(w_.dslStatus);
        if (st.find('1') == std::string::npos && !has(st, "Up")) {
            return modes;
        }
        if (!w_.dslMode || w_.dslMode->empty()) {
            return modes;
        }
        return modes | (has(first(w_.dslMode), "ATM") ? kAtm : kPtm);
    }

    // ---- the network file ----
    void set(const std::string &section, const std::string &option, const std::string &value) {
        staged_.push_back({section, option, value, false});
    }
    void remove(const std::string &section) { staged_.push_back({section, "", "", true}); }
    // Applies the staged changes; false for a failed commit.
    bool commit() {
        if (failCommits_ > 0) {
            --failCommits_;
            staged_.clear();
            return false;
        }
        for (const Change &c : staged_) {
            if (c.remove) {
                (void)f_.network.deleteSection(c.section);
            } else if (c.option.empty()) {
                (void)f_.network.setSection(c.section, c.value);
            } else {
                (void)f_.network.setOption(c.section, c.option, c.value);
            }
        }
        staged_.clear();
        rendered_.clear();
        return true;
    }
    // The lines of the committed file that hold the text (any case), or
    // that are it, blanks aside.
    int lines(const std::string &text, bool whole) {
        if (rendered_.empty()) {
            for (const std::string &line : pieces(f_.network.render(), '\n')) {
                rendered_.push_back(lower(line));
            }
        }
        int n = 0;
        const std::string t = lower(text);
        for (const std::string &l : rendered_) {
            n += whole ? (trimmed(l) == t) : (l.find(t) != std::string::npos);
        }
        return n;
    }
    void command(const std::string &c) {
        f_.commands.push_back(c);
        if (c.rfind("/usr/sbin/br2684ctl", 0) == 0) {
            const size_t at = c.find("-c ");
            bridges_.insert(std::atoi(c.c_str() + at + 3));
        }
    }

    // ---- detection start and stop ----
    int32_t stop(uint32_t modes);
    int32_t start(uint32_t modes, bool force);
    void provision(size_t i);
    bool subProbe(size_t i, int index, const std::string &item);

    // ---- the requests ----
    void init();
    void modify(const Ask &ask);
    void notify(const Ask &ask);
    void link(const Pairs &params, bool atm);
    void deletion(const Pairs &params);
    void connectionUp(const Pairs &params);
    void report(const std::string &device);
    bool userDelete(uint32_t modes);

    void failCommits(int n) { failCommits_ = n; }
    // The host's faults that the model follows: no timer list, no value
    // written, no parameter appended.
    bool noTimerList = false, noSetValue = false, noParamAdd = false;
    // The state word written into the result list; false when the host
    // refused the value.
    bool write(uint32_t word) {
        if (noSetValue) {
            return false;
        }
        f_.word = word;
        return true;
    }

private:
    struct Change {
        std::string section, option, value;
        bool remove;
    };
    const World &w_;
    Forecast &f_;
    std::vector<Change> staged_;
    std::set<int> bridges_;
    int failCommits_ = 0;
    std::vector<std::string> rendered_;  // the committed file's lines, in lower case
};

// ---- detection stop: the sections of every family, index and mode by
// name, the commit, the reload after a commit that held, then the bridges
// (the stop's order as decided: the bridges go after the reload).
int32_t Run::stop(uint32_t modes) {
    int32_t result = -1;
    static const std::vector<std::vector<const char *>> kPasses = {{"awd", "awp"}, {"amvd", "amvp"}, {"av"}};
    for (const auto &families : kPasses) {
        for (uint32_t m = 1; m <= 128; m <<= 1) {
            if ((modes & m) == 0) {
                continue;
            }
            result = 0;
            for (int i = 0; i < kSubProbes; ++i) {
                for (const char *family : families) {
                    remove(std::string(family) + "_" + number(m) + "_" + number(i));
                }
            }
        }
    }
    const bool committed = commit();
    if (committed) {
        command(kReload);
    } else {
        result = -1;
    }
    if ((modes & kAtm) != 0) {
        for (int n = kBridgeBase; n < kBridgeBase + kSubProbes; ++n) {
            const bool existed = bridges_.count(n) != 0;
            command("br2684ctl -k " + number(n));
            bridges_.erase(n);
            f_.bridgePauses += existed ? 1 : 0;
        }
    }
    return result;
}

// ---- detection start ----
int32_t Run::start(uint32_t modes, bool force) {
    if (!w_.enable || onOff(*w_.enable) != 1) {
        return -1;
    }
    const std::optional<uint32_t> word = state();
    if (!word) {
        return -1;
    }
    if (!force) {
        modes &= ~providedOf(*word);
    }
    const std::optional<uint32_t> n = count();
    if (!n) {
        return -1;
    }
    int32_t result = -1;
    for (size_t i = 1; i <= *n; ++i) {
        if (!enabled(i) || (modeOf(i) & modes) == 0) {
            continue;
        }
        // One entry serves a mode: a later enabled one of it is passed over.
        if (serving(*n, modeOf(i)) != i) {
            continue;
        }
        provision(i);
        result = 0;
    }
    command(kReload);
    if (result == 0 && !noTimerList) {
        f_.timer.push_back("cancel");
        f_.timer.push_back("arm");
    }
    return result;
}

// ---- provisioning of one entry: every item of three characters or more
// takes the next index, whatever becomes of it (the decision that makes
// an index name its item), up to 20.
void Run::provision(size_t i) {
    if (name(i).empty()) {
        return;
    }
    int index = 0;
    for (const std::string &item : pieces(probeList(i), ',')) {
        if (index >= kSubProbes) {
            return;
        }
        if (item.size() < 3) {
            continue;
        }
        if (!subProbe(i, index++, item)) {
            return;
        }
    }
}

struct Item {
    uint32_t flags = 0;  // 1 DHCP, 2 PPPoE, 4 PPPoA
    std::string circuit, vlan;
};

Item parseItem(const std::string &item) {
    Item out;
    std::string proto;
    for (std::string token : pieces(item.substr(0, 63), ':')) {
        token = trimmed(token);
        const bool protocol = has(token, "ppp") || has(token, "dhcp");
        const bool circuit = !protocol && token.find('/') != std::string::npos;
        token = token.substr(0, 31);
        if (protocol) {
            proto = token;
        } else if (circuit) {
            out.circuit = token;
        } else {
            out.vlan = decimal(token) == -1 ? "" : token;
        }
    }
    out.flags = (has(proto, "dhcp") ? 1 : 0) | (has(proto, "pppoe") ? 2 : 0) | (has(proto, "pppoa") ? 4 : 0);
    return out;
}

bool digitsUpTo(const std::string &s, size_t n, long max, long *v) {
    if (s.empty() || s.size() > n) {
        return false;
    }
    for (const char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    *v = std::strtol(s.c_str(), nullptr, 10);
    return *v <= max;
}

// VPI/VCI/encapsulation, VPI 0 to 255, VCI 0 to 65535; false when not.
bool splitCircuit(const std::string &token, long *vpi, long *vci, std::string *encap) {
    const size_t first = token.find('/');
    if (first == std::string::npos) {
        return false;
    }
    const size_t last = token.rfind('/');
    const std::string a = token.substr(0, first);
    const std::string b = first == last ? token.substr(first + 1) : token.substr(first + 1, last - first - 1);
    *encap = token.substr(last + 1);
    return digitsUpTo(a, 3, 255, vpi) && digitsUpTo(b, 5, 65535, vci);
}

bool vcMux(const std::string &encap) { return has(encap, "vc") && has(encap, "mux"); }

// One sub-probe; false when the entry ends here.
bool Run::subProbe(size_t i, int index, const std::string &text) {
    const Item item = parseItem(text);
    const uint32_t mode = modeOf(i);
    const std::string m = number(mode), n = number(index);
    if ((item.flags & 2) != 0 && (item.flags & 4) != 0) {
        return true;
    }
    std::string vlan;
    if (!item.vlan.empty()) {
        const int32_t v = decimal(item.vlan);
        if (v < 1 || v > 4094) {
            return true;
        }
        vlan = number(v);
    }
    // The already-named check: with a VLAN any ifname line of NAME.VLAN,
    // without one a second line of NAME.
    const std::string entryName = name(i);
    const int named = lines("option ifname '" + entryName + (vlan.empty() ? "" : "." + vlan) + "'", false);
    if (named > (vlan.empty() ? 1 : 0)) {
        return true;
    }
    std::string base;
    if (mode == kAtm && (item.flags & 4) == 0) {
        if (item.circuit.empty() || !has(entryName, "nas")) {
            return false;
        }
        long vpi = 0, vci = 0;
        std::string encap;
        if (!splitCircuit(item.circuit, &vpi, &vci, &encap)) {
            return true;
        }
        const int bridge = kBridgeBase + index;
        command("/usr/sbin/br2684ctl -p 1 -c " + number(bridge) + " -e " + (vcMux(encap) ? "1" : "0") + " -q 1 -a " +
                number(vpi) + "." + number(vci) + " -s 65536");
        base = "nas" + number(bridge);
    } else {
        base = entryName.substr(0, 30);
    }
    // An option of a name or the entry: left out when empty, blank-led, with
    // a control character or at its limit.
    const auto option = [this](const std::string &s, const char *o, const std::string &v, size_t limit = 0) {
        if (v.empty() || v[0] == ' ' || controlIn(v) || (limit != 0 && v.size() >= limit)) {
            return;
        }
        set(s, o, v);
    };
    if (!vlan.empty()) {
        const std::string s = "av_" + m + "_" + n;
        set(s, "", "interface");
        option(s, "ifname", base + "." + vlan);
        set(s, "enable_vlan", "1");
        base = (base + "." + vlan).substr(0, 31);
    }
    struct Family {
        uint32_t flag;
        const char *device, *iface, *proto;
    };
    static const Family kFamilies[] = {{1, "amvd", "awd", "dhcp"}, {2, "amvp", "awp", "pppoe"}};
    for (const Family &fam : kFamilies) {
        if ((item.flags & fam.flag) == 0 && !(fam.flag == 1 && item.flags == 0)) {
            continue;
        }
        const std::string device = std::string(fam.device) + "_" + m + "_" + n;
        const std::string iface = std::string(fam.iface) + "_" + m + "_" + n;
        const std::string macvlan = std::string(fam.iface) + "_" + (vlan.empty() ? "x" : vlan) + "_" + m + "_" + n;
        set(device, "", "device");
        set(device, "type", "macvlan");
        option(device, "name", macvlan);
        option(device, "ifname", base);
        // (macaddr: the allocator's, not predicted)
        set(iface, "", "interface");
        set(iface, "proto", fam.proto);
        if (fam.flag == 2) {
            option(iface, "username", secret(i, "Username"), 32);
            option(iface, "password", secret(i, "Password"), 32);
        }
        option(iface, "ifname", macvlan, 128);
        if (fam.flag == 1 && !vlan.empty()) {
            set(iface, "enable_vlan", "1");
        }
    }
    (void)commit();
    return true;
}

// ---- init ----
void Run::init() {
    const uint32_t phy = scan();
    const std::optional<uint32_t> stored = state();
    if (!stored) {
        return;
    }
    uint32_t word = (*stored & 0xffff0000u) | phy;
    const uint32_t modes = phy & ~providedOf(word);
    if (start(modes, false) == 0) {
        word |= modes << 8;
    }
    (void)write(word);
}

// ---- modify: a Redetect re-detects; an Enable that reads 0 switches off.
void Run::modify(const Ask &ask) {
    const auto value = [&ask](uint32_t p) -> std::optional<std::string> {
        for (const Value &v : ask.values) {
            if (v.object == kObjAutoWan && v.instance == 0 && v.param == p) {
                return v.text;
            }
        }
        return std::nullopt;
    };
    if (value(kParamRedetect)) {
        if (stop(kAll) != 0) {
            return;
        }
        const uint32_t phy = scan();
        if (start(phy, true) != 0) {
            return;
        }
        (void)write(phy | (phy << 8));
        return;
    }
    const std::optional<std::string> enable = value(kParamEnable);
    if (enable && onOff(*enable) == 0) {
        (void)stop(kAll);
    }
}

// ---- notifications ----
void Run::link(const Pairs &params, bool atm) {
    struct Row {
        uint32_t startedBit, stopModes, mode, clear, set;
    };
    static const Row kPtmRow = {kPtm << 8, kDslGroup, kPtm, (kDslGroup << 8) | kAtm, (kPtm << 8) | kPtm};
    static const Row kEthRow = {kEth << 8, kEth, kEth, 0, (kEth << 8) | kEth};
    static const Row kAtmRow = {kAtm << 8, kDslGroup, kAtm, (kDslGroup << 8) | kDslGroup, (kAtm << 8) | kAtm};
    // Each link reacts once a notification: a later node naming a link
    // whose reaction has run, whatever came of it, is passed over.
    uint32_t reacted = 0;
    for (const auto &[name, value] : params) {
        const Row *row = nullptr;
        if (atm) {
            if (begins(name, "iface") && has(value, "atm")) {
                row = &kAtmRow;
            }
        } else if (begins(name, "device")) {
            row = has(value, "ptm") ? &kPtmRow : beginsExactly(value, "eth1") ? &kEthRow : nullptr;
        }
        if (row == nullptr || (reacted & row->mode) != 0) {
            continue;
        }
        reacted |= row->mode;
        const std::optional<uint32_t> word = state();
        if (!word) {
            continue;
        }
        if ((*word & row->startedBit) == 0) {
            (void)stop(row->stopModes);
        }
        if (start(row->mode, false) != 0) {
            continue;
        }
        if (write((*word & ~row->clear) | row->set)) {
            return;
        }
    }
}

bool Run::userDelete(uint32_t modes) {
    const std::optional<uint32_t> stored = state();
    const std::optional<uint32_t> n = count();
    if (!stored || !n) {
        return false;
    }
    uint32_t word = *stored & ~((modes & 0xffu) << 16);
    const uint32_t provided = providedOf(word);
    // The best priority that the modes still provided offer, each by the
    // entry that serves it; an absent Priority, or no serving entry, offers
    // none; 0 when none is offered.
    uint32_t best = 0;
    for (const uint32_t bit : {kAtm, kPtm, kEth, kLte, k3g}) {
        if ((provided & bit) == 0) {
            continue;
        }
        const size_t e = serving(*n, bit);
        const int32_t p = e == 0 ? 0 : priorityOf(e);
        if (p != 0 && (best == 0 || static_cast<uint32_t>(p) < best)) {
            best = static_cast<uint32_t>(p);
        }
    }
    return write((word & 0x00ffffffu) | (best << 24));
}

void Run::deletion(const Pairs &params) {
    uint32_t mode = 0;
    for (const auto &[name, value] : params) {
        if (begins(name, "enable")) {
            if (!begins(value, "false") && !begins(value, "0")) {
                return;
            }
            continue;
        }
        if (begins(name, "mode")) {
            if (const uint32_t named = modeOfText(value, true)) {
                mode = named;
            }
            if (userDelete(mode)) {
                return;
            }
        }
    }
}

void Run::connectionUp(const Pairs &params) {
    std::string conn, device;
    for (const auto &[name, value] : params) {
        if (begins(name, "connname")) {
            conn = value.substr(0, 63);
        } else if (begins(name, "device")) {
            device = value.substr(0, 63);
        }
    }
    if (has(conn, "awn")) {
        return;
    }
    if (has(conn, "awd_") || has(conn, "awp_")) {
        report(device);
    }
}

// ---- the WAN connection report, of a probe that the committed file names.
void Run::report(const std::string &device) {
    if (device.empty()) {
        return;
    }
    for (const char c : device) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            return;
        }
    }
    if (lines("option name '" + device + "'", true) == 0) {
        return;
    }
    const std::vector<std::string> t = pieces(device, '_');
    if (t.size() < 4 || noParamAdd) {
        return;
    }
    const std::string proto = has(t[0], "awp") ? "PPPoE" : has(t[0], "awd") ? "DHCP" : "unknown";
    const std::string vlan = begins(t[1], "x") ? "" : t[1].substr(0, 63);
    // The longest mode token that the third token begins with.
    static const std::pair<const char *, uint32_t> kTokens[] = {{"128", k3g}, {"64", kLte}, {"32", kEth},
                                                                {"16", 16},   {"8", kPtm},  {"1", kAtm}};
    uint32_t bit = 0;
    std::string modeName = "unknown";
    for (const auto &[token, b] : kTokens) {
        if (beginsExactly(t[2], token)) {
            bit = b;
            modeName = b == 16 ? "ETH" : nameOfMode(b);
            break;
        }
    }
    int32_t index = decimal(t[3].substr(0, 63));
    index = index == -1 ? 0 : index;

    // The lookup: the entry that serves the mode, the circuit of its item
    // of that index (counted as provisioning counts).
    std::string vpi, vci, encap, user, password;
    int32_t priority = 0;
    const std::optional<uint32_t> n = count();
    const size_t e = n ? serving(*n, bit) : 0;
    if (e != 0) {
        priority = priorityOf(e);
        user = secret(e, "Username");
        password = secret(e, "Password");
        int k = 0;
        std::optional<std::string> found;
        for (const std::string &item : pieces(probeList(e), ',')) {
            if (k >= kSubProbes) {
                break;
            }
            if (item.size() < 3) {
                continue;
            }
            if (k++ == index) {
                found = item;
                break;
            }
        }
        long a = 0, b = 0;
        std::string en;
        if (modeOf(e) == kAtm && found && splitCircuit(parseItem(*found).circuit, &a, &b, &en)) {
            vpi = number(a);
            vci = number(b);
            en = en.substr(0, 15);
            encap = en.empty() ? "" : vcMux(en) ? "vcmux" : "llc";
        }
    }
    user = controlIn(user) ? "" : user;
    password = controlIn(password) ? "" : password;

    if (stop(bit) != 0) {
        return;
    }
    const std::optional<uint32_t> stored = state();
    if (!stored) {
        return;
    }
    uint32_t word = *stored;
    // A mode already provided is not reported again (its probes are gone).
    if ((providedOf(word) & bit) != 0) {
        return;
    }
    const uint32_t ranked = static_cast<uint32_t>(priority >= 1 && priority <= 6 ? priority : 6);
    const bool route = providedOf(word) == 0 || routeOf(word) == 0 || ranked < routeOf(word);
    if (route) {
        word = (word & 0x00ffffffu) | (ranked << 24);
    }
    word |= (bit & 0xffu) << 16;
    if (!write(word)) {
        return;
    }
    f_.report = Pairs{{"enable", "1"},        {"mode", modeName},
                      {"vlanid", vlan},       {"proto", proto},
                      {"vpi", vpi},           {"vci", vci},
                      {"encap", encap},       {"username", user},
                      {"password", password}, {"defaultroute", route ? "1" : "0"}};
}

void Run::notify(const Ask &ask) {
    switch (ask.notifyId) {
    case 12:
        link(ask.params, false);
        break;
    case 97:
        link(ask.params, true);
        break;
    case 88:
        deletion(ask.params);
        break;
    case 71:
    case 73:
        connectionUp(ask.params);
        break;
    default:
        break;
    }
}

}  // namespace

int32_t decimal(const std::string &text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v >= INT32_MAX || v <= INT32_MIN) {
        return -1;
    }
    return static_cast<int32_t>(v);
}

bool isProbeSectionName(const std::string &name) {
    const size_t us = name.find('_');
    if (us == std::string::npos) {
        return false;
    }
    const std::string family = name.substr(0, us);
    if (family != "awd" && family != "awp" && family != "amvd" && family != "amvp" && family != "av") {
        return false;
    }
    const std::string rest = name.substr(us + 1);
    const size_t second = rest.find('_');
    const auto digits = [](const std::string &s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    return second != std::string::npos && digits(rest.substr(0, second)) && digits(rest.substr(second + 1));
}

Forecast forecast(const World &world, const Ask &ask) {
    Forecast f;
    // The faults of the host's list library and data model can strike any
    // of a request's many lists and values: what follows is not predicted.
    static const std::set<std::string> kPredicted = {"commit",      "polld",       "status-missing", "dsl-mode-flips",
                                                     "timer-list",  "set-value",   "param-add",      "get-object",
                                                     "timer-entry", "timer-entry-second"};
    World seen = world;
    for (const std::string &fault : world.faults) {
        if (kPredicted.count(fault) == 0) {
            f.unsure = "the platform fault '" + fault + "' in the host's lists";
            return f;
        }
        if (fault == "get-object") {
            // The host fills no list: every reader of the store finds nothing.
            seen.enable.reset();
            seen.entryCount.reset();
            seen.state.reset();
            seen.entries.clear();
        }
    }
    Run run(seen, f);
    for (const std::string &fault : world.faults) {
        if (fault == "commit") {
            run.failCommits(1);
        }
        run.noTimerList = run.noTimerList || fault == "timer-list";
        run.noSetValue = run.noSetValue || fault == "set-value";
        run.noParamAdd = run.noParamAdd || fault == "param-add";
    }
    if ((ask.flags & kFlagInit) != 0) {
        run.init();
    } else if ((ask.flags & (8u | 1u)) != 0) {
        // acknowledged, nothing done
    } else if ((ask.flags & kFlagModify) != 0) {
        run.modify(ask);
    } else if ((ask.flags & kFlagNotify) != 0) {
        run.notify(ask);
    } else if ((ask.flags & kFlagTimer) != 0) {
        (void)run.stop(kAll);
    }
    // A timer message whose entry the host refused is not sent: the first
    // or the second of the request's messages goes missing (one countdown:
    // the last of these faults counts).
    size_t refused = 0;
    for (const std::string &fault : world.faults) {
        refused = fault == "timer-entry" ? 1 : fault == "timer-entry-second" ? 2 : refused;
    }
    if (refused != 0 && f.timer.size() >= refused) {
        f.timer.erase(f.timer.begin() + static_cast<std::ptrdiff_t>(refused - 1));
    }
    return f;
}

}  // namespace rules

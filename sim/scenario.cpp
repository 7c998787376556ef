// The scenario's schema: what each section's keys mean, one table of key and
// reader per section. The YAML underneath is yaml_reader's.
#include "scenario.h"

#include "state_word.h"
#include "yaml_reader.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace gwsim {

// Turns a scenario's YAML text into a Scenario. readScenario loads the document and walks the
// top-level mapping with kScenarioKeys; a section's reader passes its node to the same
// table-driven walk with a table of its own, down to single values. A reader stores its value and
// returns true, or reports through YamlReader::fail and returns false, which ends the whole read
// at the first fault. Keys that depend on each other are noted in a draft and checked once their
// mapping has been read, since they may come in any order.
const char *uplinkName(Answer::Uplink uplink) {
    switch (uplink) {
    case Answer::Uplink::ethernet:
        return "ethernet";
    case Answer::Uplink::vdsl:
        return "vdsl";
    case Answer::Uplink::adsl:
        return "adsl";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

constexpr YamlLimits kScenarioLimits = {.subject = "the scenario",
                                        .bytes = kMaxScenarioBytes,
                                        .depth = kMaxScenarioDepth};

// Parameters by name (AutoWan, a Diagnostics entry, a notification's): any
// names, single values.
bool readParams(YamlReader &r, const yaml_node_t *n, const std::string &what, Params *out) {
    // Pairs are appended to a list, so they keep the order in which they are handed over, and out
    // is not cleared first. The parameter's name goes into the message for a bad value.
    return r.mapping(n, what, [&](const std::string &k, const yaml_node_t *, const yaml_node_t *v) {
        std::string value;
        if (!r.scalar(v, what + " '" + k + "'", &value)) {
            return false;
        }
        out->emplace_back(k, value);
        return true;
    });
}

// A list of section or device names, or "none": an empty one.
bool readNames(YamlReader &r, const yaml_node_t *n, const std::string &what, const char *itemWhat,
               std::vector<std::string> *out) {
    // Clearing first makes "none" give an empty list whatever out held before.
    out->clear();
    // Tested before the sequence because the word is a scalar and not a list. An item "none"
    // inside a list is an ordinary name.
    if (YamlReader::isWord(n, "none")) {
        return true;
    }
    return r.sequence(n, what, [&](const yaml_node_t *item) {
        std::string t;
        if (!r.scalar(item, itemWhat, &t)) {
            return false;
        }
        out->push_back(t);
        return true;
    });
}

bool readWord(YamlReader &r, const yaml_node_t *n, uint32_t *out) {
    std::string t;
    if (!r.scalar(n, "state", &t)) {
        return false;
    }
    // The value is read as text and parsed here, so that both decimal and hexadecimal spellings
    // work and the message can quote what was written.
    if (!parseStateWord(t, out)) {
        return r.fail(n, "state must be a state word (decimal or 0x hexadecimal), not '" + t + "'");
    }
    return true;
}

// ---- gateway -----------------------------------------------------------------

bool readDslState(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    return r.boolean(v, "gateway dsl state", &s->dslUp);
}

// The mode a DSL line trains in: ATM or PTM.
bool readDslLineMode(YamlReader &r, const yaml_node_t *v, const std::string &what, Mode *out) {
    std::string t;
    if (!r.scalar(v, what, &t)) {
        return false;
    }
    *out = modeOfName(t);
    // The pattern used by many readers here: fail records the message and yields false, so a good
    // value short-circuits to true and the message is built only for a bad one. out already holds
    // the refused mode by then, which does not matter because readScenario drops its scenario on
    // failure.
    return *out == Mode::atm || *out == Mode::ptm || r.fail(v, what + " must be ATM or PTM, not '" + t + "'");
}

bool readDslMode(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    return readDslLineMode(r, v, "gateway dsl mode", &s->dslMode);
}

// A table's readers share one signature. The unnamed string is the key that was matched, which
// matters only to a reader serving several keys, as readConnectionField does.
constexpr YamlKey<Scenario> kDslKeys[] = {
    {.name = "state", .read = readDslState},
    {.name = "mode", .read = readDslMode},
};

bool readEth1(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    return r.boolean(v, "gateway eth1", &s->eth1Up);
}

// "dsl: down", or "dsl: {state: up, mode: ATM}".
bool readDsl(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    // The short form sets only whether the line is up and leaves dslMode as it was; the mapping
    // form may set either or both.
    if (YamlReader::isScalar(v)) {
        return r.boolean(v, "gateway dsl", &s->dslUp);
    }
    return r.fields(v, "gateway dsl", kDslKeys, s);
}

bool readNetwork(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    return r.scalar(v, "gateway network", &s->network);
}

bool readTimerUnit(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    double seconds = 0;
    // The lower bound keeps the unit from becoming zero: 0.01 s is still 10 ms after the
    // conversion.
    if (!r.number(v, "gateway timer-unit (seconds)", 0.01, 10, &seconds)) {
        return false;
    }
    // Adding a half rounds to the nearest millisecond where the cast alone would cut off: 0.0126 s
    // is 12.6, becomes 13.1 and is stored as 13, not 12.
    s->timerUnitMillis = static_cast<uint64_t>(seconds * 1000 + 0.5);
    return true;
}

constexpr YamlKey<Scenario> kGatewayKeys[] = {
    {.name = "eth1", .read = readEth1},
    {.name = "dsl", .read = readDsl},
    {.name = "network", .read = readNetwork},
    {.name = "timer-unit", .read = readTimerUnit},
};

// ---- line: one answer ----------------------------------------------------------

// An answer while it is read: which of the keys that depend on each other
// it had.
struct AnswerDraft {
    Answer a;
    // Flags are needed because a value cannot tell whether its key was given: a delay of 0, for
    // one, is a valid answer.
    bool haveUplink = false, haveProto = false, haveCircuit = false, haveDelay = false;
    // Kept as text beside a.vcmux, since a bool cannot tell llc from a missing key; empty means
    // that encap was not given.
    std::string encap;
};

bool readUplink(YamlReader &r, const std::string &, const yaml_node_t *v, AnswerDraft *d) {
    std::string t;
    if (!r.scalar(v, "uplink", &t)) {
        return false;
    }
    d->haveUplink = true;
    // Compares with the names uplinkName returns, so the accepted spellings and the printed ones
    // cannot drift apart. A new uplink has to be added to this list as well.
    for (const Answer::Uplink u : {Answer::Uplink::ethernet, Answer::Uplink::vdsl, Answer::Uplink::adsl}) {
        if (t == uplinkName(u)) {
            d->a.uplink = u;
            return true;
        }
    }
    return r.fail(v, "uplink must be ethernet, vdsl or adsl, not '" + t + "'");
}

bool readProto(YamlReader &r, const std::string &, const yaml_node_t *v, AnswerDraft *d) {
    if (!r.scalar(v, "proto", &d->a.proto)) {
        return false;
    }
    d->haveProto = true;
    // Later steps rely on this check: readAnswer takes anything other than dhcp to be pppoe.
    return d->a.proto == "dhcp" || d->a.proto == "pppoe" ||
           r.fail(v, "proto must be dhcp or pppoe, not '" + d->a.proto + "'");
}

bool readVlan(YamlReader &r, const std::string &, const yaml_node_t *v, AnswerDraft *d) {
    long long vlan = 0;
    // VLAN ids 0 and 4095 are reserved by 802.1Q. An untagged answer leaves the key out.
    if (!r.integer(v, "vlan", 1, 4094, &vlan)) {
        return false;
    }
    d->a.vlan = static_cast<int>(vlan);
    return true;
}

bool readCircuit(YamlReader &r, const std::string &, const yaml_node_t *v, AnswerDraft *d) {
    std::string t;
    if (!r.scalar(v, "circuit", &t)) {
        return false;
    }
    d->haveCircuit = true;
    const size_t slash = t.find('/');
    char *end1 = nullptr, *end2 = nullptr;
    const std::string vpi = t.substr(0, slash);
    // The test for npos comes before the second substr: npos + 1 wraps to 0, and the whole text
    // would be taken for the VCI.
    const std::string vci = slash == std::string::npos ? "" : t.substr(slash + 1);
    const long p = std::strtol(vpi.c_str(), &end1, 10);
    const long c = std::strtol(vci.c_str(), &end2, 10);
    // strtol stops at the first character it cannot use, so both ends must be at the terminator:
    // "8/35" passes, while "8/35x" and "1/2/3" do not. Empty halves need their own test, because
    // strtol gives 0 for them with the end already at the terminator. A number too large for long
    // is clamped to its limit and fails the range test.
    if (slash == std::string::npos || vpi.empty() || vci.empty() || *end1 != '\0' || *end2 != '\0' || p < 0 ||
        p > 255 || c < 0 || c > 65535) {
        return r.fail(v, "circuit must be VPI/VCI (0-255/0-65535), not '" + t + "'");
    }
    d->a.vpi = static_cast<int>(p);
    d->a.vci = static_cast<int>(c);
    return true;
}

bool readEncap(YamlReader &r, const std::string &, const yaml_node_t *v, AnswerDraft *d) {
    std::string t;
    if (!r.scalar(v, "encap", &t)) {
        return false;
    }
    if (t != "vcmux" && t != "llc") {
        return r.fail(v, "encap must be vcmux or llc, not '" + t + "'");
    }
    // Only two spellings get this far, so a comparison with one of them settles the flag.
    d->a.vcmux = t == "vcmux";
    d->encap = t;
    return true;
}

bool readUsername(YamlReader &r, const std::string &, const yaml_node_t *v, AnswerDraft *d) {
    return r.scalar(v, "username", &d->a.username);
}

bool readPassword(YamlReader &r, const std::string &, const yaml_node_t *v, AnswerDraft *d) {
    return r.scalar(v, "password", &d->a.password);
}

// 0 is an answer at once: the probe comes up at the instant of the reload
// that built it, after the request that reloaded has returned.
bool readDelay(YamlReader &r, const std::string &, const yaml_node_t *v, AnswerDraft *d) {
    // Marks the key as given, so that an explicit 0 is not replaced by the default in readAnswer.
    d->haveDelay = true;
    return r.number(v, "delay", 0, 3600, &d->a.delay);
}

constexpr YamlKey<AnswerDraft> kAnswerKeys[] = {
    {.name = "uplink", .read = readUplink},     {.name = "proto", .read = readProto},
    {.name = "vlan", .read = readVlan},         {.name = "circuit", .read = readCircuit},
    {.name = "encap", .read = readEncap},       {.name = "username", .read = readUsername},
    {.name = "password", .read = readPassword}, {.name = "delay", .read = readDelay},
};

// Reads one answer into a draft, then checks the keys against each other; the answer joins the
// scenario only when all checks have passed.
bool readAnswer(YamlReader &r, const yaml_node_t *n, Scenario *s) {
    AnswerDraft d;
    d.a.line = YamlReader::lineOf(n);
    if (!r.fields(n, "a line answer", kAnswerKeys, &d)) {
        return false;
    }
    // These checks have to wait until the whole mapping is read, as circuit may be written before
    // uplink.
    if (!d.haveUplink || !d.haveProto) {
        return r.fail(n, "a line answer needs 'uplink' and 'proto'");
    }
    if (d.a.uplink == Answer::Uplink::adsl && (!d.haveCircuit || d.encap.empty())) {
        return r.fail(n, "an adsl answer needs 'circuit' and 'encap'");
    }
    // The counterpart of the check above: a circuit or an encapsulation on an ethernet or vdsl
    // answer is refused, not ignored.
    if (d.a.uplink != Answer::Uplink::adsl && (d.haveCircuit || !d.encap.empty())) {
        return r.fail(n, "only an adsl answer has 'circuit' and 'encap'");
    }
    if (!d.haveDelay) {
        // The default depends on proto, which may be read after the other keys, so it is set here:
        // 2 seconds for dhcp, 3 for pppoe.
        d.a.delay = d.a.proto == "dhcp" ? 2 : 3;
    }
    s->answers.push_back(d.a);
    return true;
}

// ---- events ----------------------------------------------------------------------

bool readWait(YamlReader &r, const yaml_node_t *arg, Event *e) { return r.number(arg, "wait", 0, 86400, &e->seconds); }

bool readSettle(YamlReader &r, const yaml_node_t *arg, Event *e) {
    // Shares the seconds field with wait; the event's kind tells which of the two is meant. The
    // upper bound is one day in seconds.
    return r.number(arg, "settle", 0, 86400, &e->seconds);
}

bool readEnable(YamlReader &r, const yaml_node_t *arg, Event *e) { return r.scalar(arg, "enable", &e->value); }

bool readDelete(YamlReader &r, const yaml_node_t *arg, Event *e) {
    if (!r.scalar(arg, "delete", &e->value)) {
        return false;
    }
    // The text is translated only to check it; the event keeps the name as written in value.
    const Mode mode = modeOfName(e->value);
    return std::find(std::begin(kWanModes), std::end(kWanModes), mode) != std::end(kWanModes) ||
           r.fail(arg, "delete names the mode of a connection: ATM, PTM or ETH, not '" + e->value + "'");
}

// A link or notify event's argument while it is read.
struct EventDraft {
    // Points at the event itself, so the readers write straight into it, and the draft must not
    // outlive it.
    Event *e;
    // Whether state was given; the value of up alone cannot tell.
    bool haveState = false;  // link
    bool haveId = false;     // notify
};

bool readLinkPort(YamlReader &r, const std::string &, const yaml_node_t *v, EventDraft *d) {
    if (!r.scalar(v, "link port", &d->e->port)) {
        return false;
    }
    const std::string &t = d->e->port;
    // An empty text is refused here too, so an empty port afterwards can only mean that the key
    // was missing.
    return t == "eth1" || t == "dsl" || r.fail(v, "link port must be eth1 or dsl, not '" + t + "'");
}

bool readLinkState(YamlReader &r, const std::string &, const yaml_node_t *v, EventDraft *d) {
    d->haveState = true;
    return r.boolean(v, "link state", &d->e->up);
}

bool readLinkMode(YamlReader &r, const std::string &, const yaml_node_t *v, EventDraft *d) {
    return readDslLineMode(r, v, "link mode", &d->e->dslMode);
}

constexpr YamlKey<EventDraft> kLinkKeys[] = {
    {.name = "port", .read = readLinkPort},
    {.name = "state", .read = readLinkState},
    {.name = "mode", .read = readLinkMode},
};

bool readLink(YamlReader &r, const yaml_node_t *arg, Event *e) {
    EventDraft d{.e = e};
    if (!r.fields(arg, "event 'link'", kLinkKeys, &d)) {
        return false;
    }
    // Needs the whole mapping, like the two checks after it: port, state and mode may come in any
    // order.
    if (e->port.empty() || !d.haveState) {
        return r.fail(arg, "event 'link' needs 'port' and 'state'");
    }
    // Mode::none stands for "no mode given". That works because readDslLineMode accepts only ATM
    // and PTM, so the key itself cannot produce it.
    if (e->port == "dsl" && e->up && e->dslMode == Mode::none) {
        return r.fail(arg, "a dsl link that comes up needs its 'mode' (ATM or PTM)");
    }
    // Refuses a mode where it has no use: {port: dsl, state: down, mode: ATM} fails here, and so
    // does any eth1 event with a mode.
    if ((e->port == "eth1" || !e->up) && e->dslMode != Mode::none) {
        return r.fail(arg, "only a dsl link that comes up has a 'mode'");
    }
    return true;
}

bool readNotifyId(YamlReader &r, const std::string &, const yaml_node_t *v, EventDraft *d) {
    long long id = 0;
    // Needed because 0 is a valid id and so cannot stand for a missing one.
    d->haveId = true;
    // Read into a long long, as the upper bound 0xffffffff does not fit a 32-bit long; the range
    // makes the cast to uint32_t lossless.
    if (!r.integer(v, "notify id", 0, 0xffffffffLL, &id)) {
        return false;
    }
    d->e->notifyId = static_cast<uint32_t>(id);
    return true;
}

// A request with other operation flags than a notification's own (16).
bool readNotifyFlags(YamlReader &r, const std::string &, const yaml_node_t *v, EventDraft *d) {
    long long flags = 0;
    // Covers the full 32 bits, so a scenario can set any combination of flags. Without the key the
    // event keeps its initial flags.
    if (!r.integer(v, "notify flags", 0, 0xffffffffLL, &flags)) {
        return false;
    }
    d->e->flags = static_cast<uint32_t>(flags);
    return true;
}

bool readNotifyParams(YamlReader &r, const std::string &, const yaml_node_t *v, EventDraft *d) {
    return readParams(r, v, "notify params", &d->e->params);
}

constexpr YamlKey<EventDraft> kNotifyKeys[] = {
    {.name = "id", .read = readNotifyId},
    {.name = "params", .read = readNotifyParams},
    {.name = "flags", .read = readNotifyFlags},
};

bool readNotify(YamlReader &r, const yaml_node_t *arg, Event *e) {
    EventDraft d{.e = e};
    if (!r.fields(arg, "event 'notify'", kNotifyKeys, &d)) {
        return false;
    }
    // Only the id is required; params and flags may be left out.
    return d.haveId || r.fail(arg, "event 'notify' needs an 'id'");
}

// A modify event's argument: the parameters the host changes and names in
// a modify request, of the AutoWan object (instance 0) or of an entry.
bool readModifyInstance(YamlReader &r, const std::string &, const yaml_node_t *v, EventDraft *d) {
    long long instance = 0;
    // Without this key the instance keeps the value it has in a new Event.
    if (!r.integer(v, "modify instance", 0, 10, &instance)) {
        return false;
    }
    d->e->instance = static_cast<uint32_t>(instance);
    return true;
}

bool readModifyParams(YamlReader &r, const std::string &, const yaml_node_t *v, EventDraft *d) {
    return readParams(r, v, "modify params", &d->e->params);
}

constexpr YamlKey<EventDraft> kModifyKeys[] = {
    {.name = "instance", .read = readModifyInstance},
    {.name = "params", .read = readModifyParams},
};

bool readModify(YamlReader &r, const yaml_node_t *arg, Event *e) {
    EventDraft d{.e = e};
    // Neither key is required here, so an event with params alone is accepted; nothing in the
    // draft needs checking afterwards.
    return r.fields(arg, "event 'modify'", kModifyKeys, &d);
}

// A platform fault for the next request, by its name (kFaultNames).
bool readFault(YamlReader &r, const yaml_node_t *arg, Event *e) {
    if (!r.scalar(arg, "fault", &e->value)) {
        return false;
    }
    // Collects the names while searching. A match returns and drops the list; it is complete only
    // when the loop ends without one, and only then is it used.
    std::string known;
    for (const char *f : kFaultNames) {
        // One side is a std::string, so this compares the text and not the pointers.
        if (e->value == f) {
            return true;
        }
        known += (known.empty() ? "" : ", ") + std::string(f);
    }
    return r.fail(arg, "unknown fault '" + e->value + "' (known: " + known + ")");
}

// An event is a name, or a mapping of its name to its argument.
struct EventRule {
    const char *name;
    Event::Kind kind;
    // Reads the argument into the event; null: the event takes none.
    bool (*read)(YamlReader &r, const yaml_node_t *arg, Event *e);
};

// One row per event: adding an event means adding its row here, and the messages and the argument
// checks follow. "delete" maps to remove because delete is a C++ keyword.
constexpr EventRule kEvents[] = {
    {.name = "boot", .kind = Event::Kind::boot, .read = nullptr},
    {.name = "wait", .kind = Event::Kind::wait, .read = readWait},
    {.name = "settle", .kind = Event::Kind::settle, .read = readSettle},
    {.name = "link", .kind = Event::Kind::link, .read = readLink},
    {.name = "redetect", .kind = Event::Kind::redetect, .read = nullptr},
    {.name = "enable", .kind = Event::Kind::enable, .read = readEnable},
    {.name = "delete", .kind = Event::Kind::remove, .read = readDelete},
    {.name = "notify", .kind = Event::Kind::notify, .read = readNotify},
    {.name = "modify", .kind = Event::Kind::modify, .read = readModify},
    {.name = "fault", .kind = Event::Kind::fault, .read = readFault},
};

// "boot, wait, ...": the event names, for messages.
std::string eventNames() {
    // Built from kEvents on demand, so that a message lists exactly the names readEvent accepts.
    std::string list;
    for (const EventRule &rule : kEvents) {
        list += (list.empty() ? "" : ", ") + std::string(rule.name);
    }
    return list;
}

// Splits an event into its name and argument, finds its rule in kEvents, lets the rule read the
// argument and appends the event. The forms are "boot" and "wait: 5".
bool readEvent(YamlReader &r, const yaml_node_t *n, Scenario *s) {
    Event e;
    e.line = YamlReader::lineOf(n);
    std::string name;
    const yaml_node_t *arg = nullptr;
    // A bare name leaves arg null, which the checks below take as "no argument given".
    if (YamlReader::isScalar(n)) {
        name = YamlReader::text(n);
    } else if (YamlReader::isMap(n) && n->data.mapping.pairs.top - n->data.mapping.pairs.start == 1) {
        // libyaml's pairs hold node numbers and not pointers, hence the lookup through r.node. The
        // mapping is known to have exactly one pair, so the first is the whole event.
        const yaml_node_t *key = r.node(n->data.mapping.pairs.start->key);
        if (!r.scalar(key, "an event name", &name)) {
            return false;
        }
        arg = r.node(n->data.mapping.pairs.start->value);
    } else {
        return r.fail(n, "an event is a name or one name with its argument (" + eventNames() + ")");
    }
    const EventRule *rule = nullptr;
    // Runs on after a match, which is harmless as long as the names in kEvents are unique; with a
    // duplicate, the later row would win.
    for (const EventRule &candidate : kEvents) {
        if (name == candidate.name) {
            rule = &candidate;
        }
    }
    if (rule == nullptr) {
        return r.fail(n, "unknown event '" + name + "' (known: " + eventNames() + ")");
    }
    e.kind = rule->kind;
    // The null reader in the rule decides whether an argument is allowed. "boot:" with nothing
    // after the colon is refused too, since libyaml makes an empty scalar node for the value.
    if (rule->read == nullptr && arg != nullptr) {
        return r.fail(arg, "event '" + name + "' takes no argument");
    }
    // Without this check a reader would be called with a null node for an event such as a bare
    // "wait".
    if (rule->read != nullptr && arg == nullptr) {
        return r.fail(n, "event '" + name + "' needs an argument");
    }
    if (rule->read != nullptr && !rule->read(r, arg, &e)) {
        return false;
    }
    // A settle ends the run once the expectations hold: nothing follows it.
    if (!s->events.empty() && s->events.back().kind == Event::Kind::settle) {
        return r.fail(n, "no event follows 'settle': it ends the run once the expectations hold");
    }
    // Every event passes the test above on its way in, so a settle can only be the last one in the
    // list; a second settle is refused as well.
    s->events.push_back(e);
    return true;
}

// ---- expect ------------------------------------------------------------------------

bool readConnectionUp(YamlReader &r, const std::string &, const yaml_node_t *v, ExpectedConnection *c) {
    bool up = false;
    if (!r.boolean(v, "connection up", &up)) {
        return false;
    }
    // Assigned only after a successful read, so the expectation is touched only when the scenario
    // names it.
    c->up = up;
    return true;
}

// A report parameter, compared as text.
bool readConnectionField(YamlReader &r, const std::string &key, const yaml_node_t *v, ExpectedConnection *c) {
    std::string t;
    // The matched key makes the message specific, "connection vpi" for example, although nine keys
    // share this reader.
    if (!r.scalar(v, "connection " + key, &t)) {
        return false;
    }
    // Stored under the key's own name, so only parameters the scenario mentions enter the map.
    c->fields[key] = t;
    return true;
}

// Accepting another report parameter takes no more than a row with readConnectionField; "up" has a
// reader of its own because it is a boolean and not a parameter's text.
constexpr YamlKey<ExpectedConnection> kConnectionKeys[] = {
    {.name = "mode", .read = readConnectionField},         {.name = "vlanid", .read = readConnectionField},
    {.name = "proto", .read = readConnectionField},        {.name = "vpi", .read = readConnectionField},
    {.name = "vci", .read = readConnectionField},          {.name = "encap", .read = readConnectionField},
    {.name = "username", .read = readConnectionField},     {.name = "password", .read = readConnectionField},
    {.name = "defaultroute", .read = readConnectionField}, {.name = "up", .read = readConnectionUp},
};

bool readExpectState(YamlReader &r, const std::string &, const yaml_node_t *v, Expectations *x) {
    uint32_t word = 0;
    // The local word keeps x->state untouched when the text does not parse.
    if (!readWord(r, v, &word)) {
        return false;
    }
    x->state = word;
    return true;
}

// A list of expected connections, or "none".
bool readExpectConnections(YamlReader &r, const std::string &, const yaml_node_t *v, Expectations *x) {
    // Creates the list before anything is read, so "none" leaves an empty list that differs from
    // no expectation at all.
    x->connections.emplace();
    if (YamlReader::isWord(v, "none")) {
        return true;
    }
    return r.sequence(v, "expect connections", [&](const yaml_node_t *item) {
        ExpectedConnection c;
        // Keeps the item's place in the file with the expectation, beside the values read from it.
        c.line = YamlReader::lineOf(item);
        if (!r.fields(item, "an expected connection", kConnectionKeys, &c)) {
            return false;
        }
        x->connections->push_back(c);
        return true;
    });
}

bool readExpectProbes(YamlReader &r, const std::string &, const yaml_node_t *v, Expectations *x) {
    // emplace() gives a fresh empty list and returns a reference to it. An expectation of no
    // probes thus stays distinct from a missing key.
    return readNames(r, v, "expect probes", "a section name", &x->probes.emplace());
}

bool readExpectWritten(YamlReader &r, const std::string &, const yaml_node_t *v, Expectations *x) {
    // written is a plain list with no separate absent state, unlike probes and devices: "none" and
    // a missing key leave the same empty list.
    return readNames(r, v, "expect written", "a section name", &x->written);
}

bool readExpectPauses(YamlReader &r, const std::string &, const yaml_node_t *v, Expectations *x) {
    long long pauses = 0;
    // The bound is small enough for a 32-bit long, so the cast below loses nothing.
    if (!r.integer(v, "pauses", 0, 1000000, &pauses)) {
        return false;
    }
    x->pauses = static_cast<long>(pauses);
    return true;
}

bool readExpectDevices(YamlReader &r, const std::string &, const yaml_node_t *v, Expectations *x) {
    // As with probes, the list exists once the key is given, even when it is "none".
    return readNames(r, v, "expect devices", "a device name", &x->devices.emplace());
}

bool readExpectIspSessions(YamlReader &r, const std::string &, const yaml_node_t *v, Expectations *x) {
    long long sessions = 0;
    // 0 is accepted and can be stated as an expectation of its own.
    if (!r.integer(v, "isp_sessions", 0, 1000, &sessions)) {
        return false;
    }
    x->ispSessions = static_cast<long>(sessions);
    return true;
}

// Each key is optional to this table; readExpect adds no check of its own after reading them.
constexpr YamlKey<Expectations> kExpectKeys[] = {
    {.name = "state", .read = readExpectState},
    {.name = "connections", .read = readExpectConnections},
    {.name = "probes", .read = readExpectProbes},
    {.name = "written", .read = readExpectWritten},
    {.name = "pauses", .read = readExpectPauses},
    {.name = "devices", .read = readExpectDevices},
    {.name = "isp_sessions", .read = readExpectIspSessions},
};

// ---- the scenario ------------------------------------------------------------------

bool readName(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    return r.scalar(v, "name", &s->name);
}

bool readSummary(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    return r.scalar(v, "summary", &s->summary);
}

bool readGateway(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    return r.fields(v, "'gateway'", kGatewayKeys, s);
}

bool readAutowan(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    return readParams(r, v, "'autowan'", &s->autowan);
}

bool readDiagnostics(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    return r.sequence(v, "'diagnostics'", [&](const yaml_node_t *item) {
        // The entry is added first and then filled in place. diagnostics and diagnosticsLines grow
        // together, so the same index in both belongs to the same entry.
        s->diagnostics.emplace_back();
        s->diagnosticsLines.push_back(YamlReader::lineOf(item));
        // The pointer to the last entry stays valid because readParams adds nothing to diagnostics
        // itself.
        return readParams(r, item, "a Diagnostics entry", &s->diagnostics.back());
    });
}

// A list of answers, or "silent": nothing answers.
bool readLine(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    // Leaves answers empty, the same result as leaving out the whole key; the word just lets a
    // scenario say so.
    if (YamlReader::isWord(v, "silent")) {
        return true;
    }
    // The list's order is kept in answers, since readAnswer appends one at a time.
    return r.sequence(v, "'line'", [&](const yaml_node_t *item) { return readAnswer(r, item, s); });
}

bool readEvents(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    return r.sequence(v, "'events'", [&](const yaml_node_t *item) { return readEvent(r, item, s); });
}

bool readExpect(YamlReader &r, const std::string &, const yaml_node_t *v, Scenario *s) {
    // Recorded before the keys are read, so the section's place is known even when it is an empty
    // mapping.
    s->expect.line = YamlReader::lineOf(v);
    return r.fields(v, "'expect'", kExpectKeys, &s->expect);
}

// None of these keys is required by the table; readScenario insists only on events afterwards.
constexpr YamlKey<Scenario> kScenarioKeys[] = {
    {.name = "name", .read = readName},
    {.name = "summary", .read = readSummary},
    {.name = "gateway", .read = readGateway},
    {.name = "autowan", .read = readAutowan},
    {.name = "diagnostics", .read = readDiagnostics},
    {.name = "line", .read = readLine},
    {.name = "events", .read = readEvents},
    {.name = "expect", .read = readExpect},
};

}  // namespace

// Builds the scenario in a local and moves it to out at the very end, so a failed read leaves out
// as it was and the reason in err->message.
bool readScenario(const std::string &text, const std::string &file, Scenario *out, ReadError *err) {
    YamlDocument doc;
    if (!doc.load(text, file, kScenarioLimits, &err->message)) {
        return false;
    }
    Scenario s;
    s.file = file;
    // Set before the keys are read, so that "network" under gateway replaces it and a scenario
    // without that key still has one.
    s.network = kDefaultNetwork;
    // Works on the nodes of doc and writes into err->message, so both must outlive it; doc is
    // declared before it for that reason.
    YamlReader r(doc.get(), file, &err->message);
    const yaml_node_t *root = doc.root();
    // Text without any content can load without an error and yet have no root node, which needs a
    // message of its own.
    if (root == nullptr) {
        return r.fail(root, "the scenario is empty");
    }
    if (!r.fields(root, "the scenario", kScenarioKeys, &s)) {
        return false;
    }
    // Catches both a missing events key and an empty list.
    if (s.events.empty()) {
        return r.fail(root, "the scenario has no 'events'");
    }
    // Falls back to the file's name; an explicitly empty name is treated like a missing one.
    if (s.name.empty()) {
        s.name = file;
    }
    *out = std::move(s);
    return true;
}

}  // namespace gwsim

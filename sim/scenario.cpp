#include "scenario.h"

#include "state_word.h"

#include <yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace gwsim {

const char *uplinkName(Answer::Uplink uplink) {
    switch (uplink) {
    case Answer::Uplink::ethernet:
        return "ethernet";
    case Answer::Uplink::vdsl:
        return "vdsl";
    case Answer::Uplink::adsl:
        return "adsl";
    }
    return "?";
}

const char kDefaultNetwork[] =
    "# Network configuration of the simulated home gateway.\n"
    "\n"
    "config interface 'loopback'\n"
    "\toption device 'lo'\n"
    "\toption proto 'static'\n"
    "\toption ipaddr '127.0.0.1'\n"
    "\toption netmask '255.0.0.0'\n"
    "\n"
    "config device 'lan_dev'\n"
    "\toption name 'br-lan'\n"
    "\toption type 'bridge'\n"
    "\tlist ports 'eth0'\n"
    "\n"
    "config interface 'lan'\n"
    "\toption device 'br-lan'\n"
    "\toption proto 'static'\n"
    "\toption ipaddr '192.168.1.1'\n"
    "\toption netmask '255.255.255.0'\n";

namespace {

// Reading stops at the first fault: every helper returns false after it set
// the message.
class Reader {
public:
    Reader(yaml_document_t *doc, const std::string &file, ReadError *err) : doc_(doc), file_(file), err_(err) {}

    bool fail(const yaml_node_t *node, const std::string &what) {
        err_->message = file_ + ":" + std::to_string(lineOf(node)) + ": " + what;
        return false;
    }
    static int lineOf(const yaml_node_t *node) {
        return node != nullptr ? static_cast<int>(node->start_mark.line) + 1 : 0;
    }
    yaml_node_t *node(int index) { return yaml_document_get_node(doc_, index); }

    static bool isScalar(const yaml_node_t *n) { return n != nullptr && n->type == YAML_SCALAR_NODE; }
    static bool isMap(const yaml_node_t *n) { return n != nullptr && n->type == YAML_MAPPING_NODE; }
    static bool isSeq(const yaml_node_t *n) { return n != nullptr && n->type == YAML_SEQUENCE_NODE; }

    static std::string text(const yaml_node_t *n) {
        return std::string(reinterpret_cast<const char *>(n->data.scalar.value), n->data.scalar.length);
    }

    bool scalar(const yaml_node_t *n, const std::string &what, std::string *out) {
        if (!isScalar(n)) {
            return fail(n, what + " must be a single value");
        }
        *out = text(n);
        return true;
    }

    bool number(const yaml_node_t *n, const std::string &what, double lo, double hi, double *out) {
        std::string t;
        if (!scalar(n, what, &t)) {
            return false;
        }
        char *end = nullptr;
        errno = 0;
        const double v = std::strtod(t.c_str(), &end);
        if (t.empty() || end == nullptr || *end != '\0' || errno != 0 || !(v >= lo && v <= hi)) {
            return fail(n, what + " must be a number from " + fmt(lo) + " to " + fmt(hi) + ", not '" + t + "'");
        }
        *out = v;
        return true;
    }

    // long long: a 32-bit id does not fit a 32-bit target's long.
    bool integer(const yaml_node_t *n, const std::string &what, long long lo, long long hi, long long *out) {
        double v = 0;
        if (!number(n, what, static_cast<double>(lo), static_cast<double>(hi), &v)) {
            return false;
        }
        if (v != static_cast<double>(static_cast<long long>(v))) {
            return fail(n, what + " must be a whole number");
        }
        *out = static_cast<long long>(v);
        return true;
    }

    bool boolean(const yaml_node_t *n, const std::string &what, bool *out) {
        std::string t;
        if (!scalar(n, what, &t)) {
            return false;
        }
        for (const char *yes : {"true", "yes", "up", "on"}) {
            if (t == yes) {
                *out = true;
                return true;
            }
        }
        for (const char *no : {"false", "no", "down", "off"}) {
            if (t == no) {
                *out = false;
                return true;
            }
        }
        return fail(n, what + " must be up/down (or true/false), not '" + t + "'");
    }

    // Walks a mapping whose keys must be among the known ones.
    template <typename Fn>
    bool mapping(const yaml_node_t *n, const std::string &what, std::initializer_list<const char *> known, Fn &&fn) {
        if (!isMap(n)) {
            return fail(n, what + " must be a mapping of names to values");
        }
        for (yaml_node_pair_t *p = n->data.mapping.pairs.start; p < n->data.mapping.pairs.top; ++p) {
            yaml_node_t *key = node(p->key);
            yaml_node_t *value = node(p->value);
            if (!isScalar(key)) {
                return fail(key, "a key in " + what + " must be a name");
            }
            const std::string k = text(key);
            bool ok = known.size() == 0;
            for (const char *name : known) {
                ok = ok || k == name;
            }
            if (!ok) {
                std::string list;
                for (const char *name : known) {
                    list += (list.empty() ? "" : ", ") + std::string(name);
                }
                return fail(key, "unknown key '" + k + "' in " + what + " (known: " + list + ")");
            }
            if (!fn(k, key, value)) {
                return false;
            }
        }
        return true;
    }

    template <typename Fn>
    bool sequence(const yaml_node_t *n, const std::string &what, Fn &&fn) {
        if (!isSeq(n)) {
            return fail(n, what + " must be a list");
        }
        for (yaml_node_item_t *i = n->data.sequence.items.start; i < n->data.sequence.items.top; ++i) {
            if (!fn(node(*i))) {
                return false;
            }
        }
        return true;
    }

    static std::string fmt(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }

private:
    yaml_document_t *doc_;
    const std::string &file_;
    ReadError *err_;
};

bool readParams(Reader &r, const yaml_node_t *n, const std::string &what,
                std::vector<std::pair<std::string, std::string>> *out) {
    return r.mapping(n, what, {}, [&](const std::string &k, const yaml_node_t *, const yaml_node_t *v) {
        std::string value;
        if (!r.scalar(v, what + " '" + k + "'", &value)) {
            return false;
        }
        out->emplace_back(k, value);
        return true;
    });
}

bool readGateway(Reader &r, const yaml_node_t *n, Scenario *s) {
    return r.mapping(n, "'gateway'", {"eth1", "dsl", "network", "timer-unit"},
                     [&](const std::string &k, const yaml_node_t *, const yaml_node_t *v) {
        if (k == "timer-unit") {
            double seconds = 0;
            if (!r.number(v, "gateway timer-unit (seconds)", 0.01, 10, &seconds)) {
                return false;
            }
            s->timerUnitMillis = static_cast<uint64_t>(seconds * 1000 + 0.5);
            return true;
        }
        if (k == "eth1") {
            return r.boolean(v, "gateway eth1", &s->eth1Up);
        }
        if (k == "network") {
            return r.scalar(v, "gateway network", &s->network);
        }
        if (Reader::isScalar(v)) {
            return r.boolean(v, "gateway dsl", &s->dslUp);
        }
        return r.mapping(v, "gateway dsl", {"state", "mode"},
                         [&](const std::string &dk, const yaml_node_t *, const yaml_node_t *dv) {
            if (dk == "state") {
                return r.boolean(dv, "gateway dsl state", &s->dslUp);
            }
            if (!r.scalar(dv, "gateway dsl mode", &s->dslMode)) {
                return false;
            }
            return s->dslMode == "ATM" || s->dslMode == "PTM" ||
                   r.fail(dv, "gateway dsl mode must be ATM or PTM, not '" + s->dslMode + "'");
        });
    });
}

bool readAnswer(Reader &r, const yaml_node_t *n, Scenario *s) {
    Answer a;
    a.line = Reader::lineOf(n);
    bool haveUplink = false, haveProto = false, haveCircuit = false;
    std::string encap;
    const bool ok =
        r.mapping(n, "a line answer", {"uplink", "proto", "vlan", "circuit", "encap", "username", "password", "delay"},
                  [&](const std::string &k, const yaml_node_t *, const yaml_node_t *v) {
        std::string t;
        if (k == "delay") {
            return r.number(v, "delay", 0, 3600, &a.delay);
        }
        if (k == "vlan") {
            long long vlan = 0;
            if (!r.integer(v, "vlan", 1, 4094, &vlan)) {
                return false;
            }
            a.vlan = static_cast<int>(vlan);
            return true;
        }
        if (!r.scalar(v, k, &t)) {
            return false;
        }
        if (k == "uplink") {
            haveUplink = true;
            if (t == "ethernet") {
                a.uplink = Answer::Uplink::ethernet;
            } else if (t == "vdsl") {
                a.uplink = Answer::Uplink::vdsl;
            } else if (t == "adsl") {
                a.uplink = Answer::Uplink::adsl;
            } else {
                return r.fail(v, "uplink must be ethernet, vdsl or adsl, not '" + t + "'");
            }
        } else if (k == "proto") {
            haveProto = true;
            if (t != "dhcp" && t != "pppoe") {
                return r.fail(v, "proto must be dhcp or pppoe, not '" + t + "'");
            }
            a.proto = t;
        } else if (k == "circuit") {
            haveCircuit = true;
            const size_t slash = t.find('/');
            char *end1 = nullptr, *end2 = nullptr;
            const std::string vpi = t.substr(0, slash);
            const std::string vci = slash == std::string::npos ? "" : t.substr(slash + 1);
            const long p = std::strtol(vpi.c_str(), &end1, 10);
            const long c = std::strtol(vci.c_str(), &end2, 10);
            if (slash == std::string::npos || vpi.empty() || vci.empty() || *end1 != '\0' || *end2 != '\0' || p < 0 ||
                p > 255 || c < 0 || c > 65535) {
                return r.fail(v, "circuit must be VPI/VCI (0-255/0-65535), not '" + t + "'");
            }
            a.vpi = static_cast<int>(p);
            a.vci = static_cast<int>(c);
        } else if (k == "encap") {
            if (t != "vcmux" && t != "llc") {
                return r.fail(v, "encap must be vcmux or llc, not '" + t + "'");
            }
            a.vcmux = t == "vcmux";
            encap = t;
        } else if (k == "username") {
            a.username = t;
        } else {
            a.password = t;
        }
        return true;
        });
    if (!ok) {
        return false;
    }
    if (!haveUplink || !haveProto) {
        return r.fail(n, "a line answer needs 'uplink' and 'proto'");
    }
    if (a.uplink == Answer::Uplink::adsl && (!haveCircuit || encap.empty())) {
        return r.fail(n, "an adsl answer needs 'circuit' and 'encap'");
    }
    if (a.uplink != Answer::Uplink::adsl && (haveCircuit || !encap.empty())) {
        return r.fail(n, "only an adsl answer has 'circuit' and 'encap'");
    }
    if (a.delay == 0) {
        a.delay = a.proto == "dhcp" ? 2 : 3;
    }
    s->answers.push_back(a);
    return true;
}

constexpr const char *kEventNames = "boot, wait, settle, link, redetect, enable, delete, notify, modify, fault";

bool readEvent(Reader &r, const yaml_node_t *n, Scenario *s) {
    Event e;
    e.line = Reader::lineOf(n);
    std::string name;
    const yaml_node_t *arg = nullptr;
    if (Reader::isScalar(n)) {
        name = Reader::text(n);
    } else if (Reader::isMap(n) && n->data.mapping.pairs.top - n->data.mapping.pairs.start == 1) {
        const yaml_node_t *key = r.node(n->data.mapping.pairs.start->key);
        if (!r.scalar(key, "an event name", &name)) {
            return false;
        }
        arg = r.node(n->data.mapping.pairs.start->value);
    } else {
        return r.fail(n, std::string("an event is a name or one name with its argument (") + kEventNames + ")");
    }
    auto noArg = [&](Event::Kind kind) {
        if (arg != nullptr) {
            return r.fail(arg, "event '" + name + "' takes no argument");
        }
        e.kind = kind;
        return true;
    };
    auto needArg = [&]() { return arg != nullptr || r.fail(n, "event '" + name + "' needs an argument"); };
    bool ok = false;
    if (name == "boot") {
        ok = noArg(Event::Kind::boot);
    } else if (name == "redetect") {
        ok = noArg(Event::Kind::redetect);
    } else if (name == "wait") {
        e.kind = Event::Kind::wait;
        ok = needArg() && r.number(arg, "wait", 0, 86400, &e.seconds);
    } else if (name == "settle") {
        e.kind = Event::Kind::settle;
        ok = needArg() && r.number(arg, "settle", 0, 86400, &e.seconds);
    } else if (name == "enable") {
        e.kind = Event::Kind::enable;
        ok = needArg() && r.scalar(arg, "enable", &e.value);
    } else if (name == "delete") {
        e.kind = Event::Kind::remove;
        ok = needArg() && r.scalar(arg, "delete", &e.value);
        if (ok && e.value != "ATM" && e.value != "PTM" && e.value != "ETH") {
            ok = r.fail(arg, "delete names the mode of a connection: ATM, PTM or ETH, not '" + e.value + "'");
        }
    } else if (name == "link") {
        e.kind = Event::Kind::link;
        bool haveState = false;
        ok = needArg() && r.mapping(arg, "event 'link'", {"port", "state", "mode"},
                                    [&](const std::string &k, const yaml_node_t *, const yaml_node_t *v) {
            if (k == "state") {
                haveState = true;
                return r.boolean(v, "link state", &e.up);
            }
            std::string t;
            if (!r.scalar(v, "link " + k, &t)) {
                return false;
            }
            if (k == "port") {
                e.port = t;
                return t == "eth1" || t == "dsl" || r.fail(v, "link port must be eth1 or dsl, not '" + t + "'");
            }
            e.dslMode = t;
            return t == "ATM" || t == "PTM" || r.fail(v, "link mode must be ATM or PTM, not '" + t + "'");
        });
        if (ok && (e.port.empty() || !haveState)) {
            ok = r.fail(arg, "event 'link' needs 'port' and 'state'");
        } else if (ok && e.port == "dsl" && e.up && e.dslMode.empty()) {
            ok = r.fail(arg, "a dsl link that comes up needs its 'mode' (ATM or PTM)");
        } else if (ok && (e.port == "eth1" || !e.up) && !e.dslMode.empty()) {
            ok = r.fail(arg, "only a dsl link that comes up has a 'mode'");
        }
    } else if (name == "notify") {
        e.kind = Event::Kind::notify;
        bool haveId = false;
        ok = needArg() && r.mapping(arg, "event 'notify'", {"id", "params"},
                                    [&](const std::string &k, const yaml_node_t *, const yaml_node_t *v) {
            if (k == "id") {
                long long id = 0;
                haveId = true;
                if (!r.integer(v, "notify id", 0, 0xffffffffLL, &id)) {
                    return false;
                }
                e.notifyId = static_cast<uint32_t>(id);
                return true;
            }
            return readParams(r, v, "notify params", &e.params);
        });
        if (ok && !haveId) {
            ok = r.fail(arg, "event 'notify' needs an 'id'");
        }
    } else if (name == "modify") {
        // Parameters the host changes and names in a modify request: of the
        // AutoWan object (instance 0) or of a Diagnostics entry.
        e.kind = Event::Kind::modify;
        ok = needArg() && r.mapping(arg, "event 'modify'", {"instance", "params"},
                                    [&](const std::string &k, const yaml_node_t *, const yaml_node_t *v) {
            if (k == "instance") {
                long long instance = 0;
                if (!r.integer(v, "modify instance", 0, 10, &instance)) {
                    return false;
                }
                e.instance = static_cast<uint32_t>(instance);
                return true;
            }
            return readParams(r, v, "modify params", &e.params);
        });
    } else if (name == "fault") {
        e.kind = Event::Kind::fault;
        ok = needArg() && r.scalar(arg, "fault", &e.value);
        if (ok && std::find_if(std::begin(kFaultNames), std::end(kFaultNames),
                               [&](const char *f) { return e.value == f; }) == std::end(kFaultNames)) {
            std::string known;
            for (const char *f : kFaultNames) {
                known += (known.empty() ? "" : ", ") + std::string(f);
            }
            ok = r.fail(arg, "unknown fault '" + e.value + "' (known: " + known + ")");
        }
    } else {
        return r.fail(n, "unknown event '" + name + "' (known: " + kEventNames + ")");
    }
    // A settle ends the run once the expectations hold: nothing follows it.
    if (ok && !s->events.empty() && s->events.back().kind == Event::Kind::settle) {
        ok = r.fail(n, "no event follows 'settle': it ends the run once the expectations hold");
    }
    if (ok) {
        s->events.push_back(e);
    }
    return ok;
}

bool readWord(Reader &r, const yaml_node_t *n, uint32_t *out);

bool readExpect(Reader &r, const yaml_node_t *n, Scenario *s) {
    Expectations &x = s->expect;
    x.line = Reader::lineOf(n);
    return r.mapping(n, "'expect'", {"state", "connections", "probes", "written", "pauses", "devices"},
                     [&](const std::string &k, const yaml_node_t *, const yaml_node_t *v) {
        if (k == "pauses") {
            long long pauses = 0;
            if (!r.integer(v, "pauses", 0, 1000000, &pauses)) {
                return false;
            }
            x.pauses = static_cast<long>(pauses);
            return true;
        }
        if (k == "state") {
            uint32_t word = 0;
            if (!readWord(r, v, &word)) {
                return false;
            }
            x.state = word;
            return true;
        }
        if (k == "connections") {
            x.connections.emplace();
            if (Reader::isScalar(v) && Reader::text(v) == "none") {
                return true;
            }
            return r.sequence(v, "expect connections", [&](const yaml_node_t *item) {
                ExpectedConnection c;
                c.line = Reader::lineOf(item);
                const bool ok = r.mapping(item, "an expected connection",
                                          {"mode", "vlanid", "proto", "vpi", "vci", "encap", "username", "password",
                                           "defaultroute", "up"},
                                          [&](const std::string &ck, const yaml_node_t *, const yaml_node_t *cv) {
                    if (ck == "up") {
                        bool up = false;
                        if (!r.boolean(cv, "connection up", &up)) {
                            return false;
                        }
                        c.up = up;
                        return true;
                    }
                    std::string t;
                    if (!r.scalar(cv, "connection " + ck, &t)) {
                        return false;
                    }
                    c.fields[ck] = t;
                    return true;
                });
                if (ok) {
                    x.connections->push_back(c);
                }
                return ok;
            });
        }
        std::vector<std::string> names;
        if (!(Reader::isScalar(v) && Reader::text(v) == "none")) {
            const bool ok = r.sequence(v, "expect " + k, [&](const yaml_node_t *item) {
                std::string t;
                if (!r.scalar(item, "a section name", &t)) {
                    return false;
                }
                names.push_back(t);
                return true;
            });
            if (!ok) {
                return false;
            }
        }
        if (k == "probes") {
            x.probes = names;
        } else if (k == "devices") {
            x.devices = names;
        } else {
            x.written = names;
        }
        return true;
    });
}

bool readWord(Reader &r, const yaml_node_t *n, uint32_t *out) {
    std::string t;
    if (!r.scalar(n, "state", &t)) {
        return false;
    }
    if (!parseStateWord(t, out)) {
        return r.fail(n, "state must be a state word (decimal or 0x hexadecimal), not '" + t + "'");
    }
    return true;
}

bool readTop(Reader &r, const yaml_node_t *root, Scenario *s) {
    if (root == nullptr) {
        return r.fail(root, "the scenario is empty");
    }
    return r.mapping(root, "the scenario",
                     {"name", "summary", "gateway", "autowan", "diagnostics", "line", "events", "expect"},
                     [&](const std::string &k, const yaml_node_t *, const yaml_node_t *v) {
        if (k == "name") {
            return r.scalar(v, "name", &s->name);
        }
        if (k == "summary") {
            return r.scalar(v, "summary", &s->summary);
        }
        if (k == "gateway") {
            return readGateway(r, v, s);
        }
        if (k == "autowan") {
            return readParams(r, v, "'autowan'", &s->autowan);
        }
        if (k == "diagnostics") {
            return r.sequence(v, "'diagnostics'", [&](const yaml_node_t *item) {
                s->diagnostics.emplace_back();
                s->diagnosticsLines.push_back(Reader::lineOf(item));
                return readParams(r, item, "a Diagnostics entry", &s->diagnostics.back());
            });
        }
        if (k == "line") {
            if (Reader::isScalar(v) && Reader::text(v) == "silent") {
                return true;
            }
            return r.sequence(v, "'line'", [&](const yaml_node_t *item) { return readAnswer(r, item, s); });
        }
        if (k == "events") {
            return r.sequence(v, "'events'", [&](const yaml_node_t *item) { return readEvent(r, item, s); });
        }
        return readExpect(r, v, s);
    });
}

// The libyaml reader's problem as a message: "FILE:LINE: malformed YAML: ...".
std::string malformed(const yaml_parser_t &parser, const std::string &file) {
    std::string message = file + ":" + std::to_string(parser.problem_mark.line + 1) +
                          ": malformed YAML: " + (parser.problem != nullptr ? parser.problem : "unknown problem");
    if (parser.context != nullptr) {
        message += std::string(" (") + parser.context + ")";
    }
    return message;
}

// One pass over the events, before any document is built: a text nested
// deeper than the limit is refused at its first level too deep, so that its
// cost stays that of the levels up to the limit. False and the error when
// the text is too deep or malformed.
bool checkDepth(const std::string &text, const std::string &file, ReadError *err) {
    yaml_parser_t parser;
    if (yaml_parser_initialize(&parser) == 0) {
        err->message = file + ": cannot start the YAML reader";
        return false;
    }
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    size_t depth = 0;
    bool ok = true;
    for (bool done = false; ok && !done;) {
        yaml_event_t event;
        if (yaml_parser_parse(&parser, &event) == 0) {
            err->message = malformed(parser, file);
            ok = false;
            break;
        }
        switch (event.type) {
        case YAML_MAPPING_START_EVENT:
        case YAML_SEQUENCE_START_EVENT:
            if (++depth > kMaxScenarioDepth) {
                err->message = file + ":" + std::to_string(event.start_mark.line + 1) +
                               ": the scenario is nested deeper than the limit of " +
                               std::to_string(kMaxScenarioDepth) + " levels";
                ok = false;
            }
            break;
        case YAML_MAPPING_END_EVENT:
        case YAML_SEQUENCE_END_EVENT:
            --depth;
            break;
        case YAML_STREAM_END_EVENT:
            done = true;
            break;
        default:
            break;
        }
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    return ok;
}

}  // namespace

bool readScenario(const std::string &text, const std::string &file, Scenario *out, ReadError *err) {
    if (text.size() > kMaxScenarioBytes) {
        err->message = file + ": the scenario is " + std::to_string(text.size()) + " bytes, more than the limit of " +
                       std::to_string(kMaxScenarioBytes) + " bytes";
        return false;
    }
    if (!checkDepth(text, file, err)) {
        return false;
    }
    yaml_parser_t parser;
    if (yaml_parser_initialize(&parser) == 0) {
        err->message = file + ": cannot start the YAML reader";
        return false;
    }
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    yaml_document_t doc;
    if (yaml_parser_load(&parser, &doc) == 0) {
        err->message = malformed(parser, file);
        yaml_parser_delete(&parser);
        return false;
    }
    Scenario s;
    s.file = file;
    s.network = kDefaultNetwork;
    Reader r(&doc, file, err);
    bool ok = readTop(r, yaml_document_get_root_node(&doc), &s);
    if (ok && s.events.empty()) {
        ok = r.fail(yaml_document_get_root_node(&doc), "the scenario has no 'events'");
    }
    yaml_document_delete(&doc);
    yaml_parser_delete(&parser);
    if (ok) {
        if (s.name.empty()) {
            s.name = file;
        }
        *out = std::move(s);
    }
    return ok;
}

}  // namespace gwsim

// A gateway scenario: the gateway's links, the AutoWan data model, the
// network configuration, what the line behind each uplink answers, a script
// of events and the expectations that must hold at the end.
//
// Scenarios are YAML files (yaml_reader.h over libyaml; the schema is
// scenario.cpp); readScenario turns one into this record or says, with the
// file's line, what is wrong with it.
#ifndef GWSIM_SCENARIO_H
#define GWSIM_SCENARIO_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mode.h"

namespace gwsim {

// What the network behind one uplink offers. A DHCP server or a PPPoE
// access concentrator, untagged or on one VLAN; on the ADSL line on one ATM
// circuit with one encapsulation.
struct Answer {
    enum class Uplink { ethernet, vdsl, adsl };
    Uplink uplink = Uplink::ethernet;
    std::string proto;               // "dhcp" or "pppoe"
    std::optional<int> vlan;         // nothing: untagged
    int vpi = -1, vci = -1;          // adsl only
    bool vcmux = false;              // adsl only: VC-MUX, else LLC
    std::string username, password;  // pppoe only: the credentials it accepts
    double delay = 0;                // seconds from the reload until it is up
    int line = 0;                    // where the scenario says so
};

const char *uplinkName(Answer::Uplink uplink);

struct Event {
    enum class Kind { boot, wait, settle, link, redetect, enable, remove, notify, modify, fault };
    Kind kind = Kind::boot;
    double seconds = 0;                                       // wait, settle: at the most
    std::string port;                                         // link: "eth1" or "dsl"
    bool up = false;                                          // link
    Mode dslMode = Mode::none;                                // link dsl up: Mode::atm or Mode::ptm
    std::string value;                                        // enable: the Enable text; delete: the mode;
                                                              // fault: its name
    uint32_t notifyId = 0;                                    // notify
    uint32_t flags = 16;                                      // notify: the request's operation flags
    std::vector<std::pair<std::string, std::string>> params;  // notify, modify
    uint32_t instance = 0;                                    // modify: 0 the AutoWan object, else an entry
    int line = 0;
};

// The platform faults that a 'fault' event arms for the next request (the
// status files and the DSL mode stay as the fault leaves them, until a link
// event writes them again).
inline constexpr const char *kFaultNames[] = {
    "commit",         // the next UCI commit fails
    "calloc",         // the next help_calloc gives no memory
    "calloc-second",  // the one after it does
    "set-value",      // help_setValue fails
    "param-add",      // help_paramListOnly fails
    "add-object",     // help_addObjList fails
    "timer-list",     // help_createTimerList fails
    "polld",          // the polling daemon refuses its messages
    "get-object",     // fnGetObject fills nothing and fails
    "status-missing", // the three status files are gone
    "dsl-mode-flips", // the DSL line changes mode (ATM, PTM) unannounced
    "timer-entry",         // the next help_addTimerList refuses its entry
    "timer-entry-second",  // the one after it does
};

struct ExpectedConnection {
    std::map<std::string, std::string> fields;  // report parameter -> value
    std::optional<bool> up;
    int line = 0;
};

struct Expectations {
    std::optional<uint32_t> state;
    std::optional<std::vector<ExpectedConnection>> connections;
    // Probe sections that must be in the configuration at the end; an
    // empty list: no probe section at all.
    std::optional<std::vector<std::string>> probes;
    // Sections that the plug-in must have written at some time.
    std::vector<std::string> written;
    // How many pauses the plug-in took in the whole run.
    std::optional<long> pauses;
    // Macvlan devices of probes that must exist at the end (in the lab: in
    // the kernel); an empty list: none at all.
    std::optional<std::vector<std::string>> devices;
    // The PPPoE sessions the ISP's access concentrator holds at the end (in
    // the lab: its pppd processes; in the model: the PPPoE probes and
    // connections that are up).
    std::optional<long> ispSessions;
    int line = 0;
};

struct Scenario {
    std::string file;  // as given, or "(built-in)"
    std::string name;
    std::string summary;
    bool eth1Up = false;
    bool dslUp = false;
    Mode dslMode = Mode::ptm;  // Mode::atm or Mode::ptm
    // The length of the polling daemon's time unit, in milliseconds: the
    // detection timer's 120 units last 120 s unless a scenario (a lab one,
    // running on the wall clock) shortens the unit.
    uint64_t timerUnitMillis = 1000;
    std::string network;  // initial /etc/config/network text
    uint32_t logSetting = 0;
    // AutoWan parameters and Diagnostics entries (instance 1 and up), by name.
    std::vector<std::pair<std::string, std::string>> autowan;
    std::vector<std::vector<std::pair<std::string, std::string>>> diagnostics;
    std::vector<int> diagnosticsLines;
    std::vector<Answer> answers;
    std::vector<Event> events;
    Expectations expect;
};

struct ReadError {
    std::string message;  // "FILE:LINE: what"
};

// Limits far above any real scenario (a few kilobytes, five levels): a text
// over either is refused before any document is built, with a message that
// names the limit. So is a text with a YAML alias (*name), which would
// stand for a copy of what it names: a scenario holds no more than its text.
constexpr size_t kMaxScenarioBytes = 1024 * 1024;
constexpr size_t kMaxScenarioDepth = 64;
// A scenario within those limits could still play for hours (each
// re-detection is a request with its commits and reloads, some 80,000 fit
// in a megabyte): a run stops with an error naming this limit when it would
// deliver one request more than it (some 35 s of re-detections). A real
// scenario makes ten requests or so, a soak sequence a few dozen at most.
constexpr size_t kMaxRunRequests = 500;

// Reads a scenario from its text; file names it in messages. False and the
// error when the text is not a well-formed scenario.
bool readScenario(const std::string &text, const std::string &file, Scenario *out, ReadError *err);

// The text of the scenario file at path. False and the error ("cannot open
// the scenario PATH: ...", "PATH: the scenario is ...") when it cannot be
// read, is not a regular file (a FIFO, a device, a directory: refused at
// once, never opened to wait for a writer) or is larger than
// kMaxScenarioBytes (of which at most one byte more is read).
bool readScenarioFile(const std::string &path, std::string *text, ReadError *err);

// The default network configuration of the simulated gateway.
extern const char kDefaultNetwork[];
// The built-in scenario (the text of scenarios/default.yaml).
extern const char kBuiltinScenario[];

}  // namespace gwsim

#endif

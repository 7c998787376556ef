// The one fixture of every plug-in test: a temporary gateway root behind the
// plug-in's fixed paths, a host with its data-model store and call table, and
// one ordered transcript of everything the plug-in did to the platform.
//
// SetUp:
//   - ROOT, the test bed's fresh temporary directory (testbed.h), holding
//     etc/config/network (a copy of tests/fixtures/network.gateway),
//     sys/class/net/eth1/operstate ("down\n": the kernel file always
//     exists) and an empty tmp/;
//   - the plug-in's fixed paths point into ROOT (sysroot), the UCI helper
//     writes ROOT/etc/config;
//   - a Host installed, its store holding the AutoWan Enable "true",
//     DiagnosticsNumberOfEntries "1" and AutoWANState "0", and pxSlToCall
//     set to its table; log setting 0;
//   - unlibautowanLogLevel 5, unlibautowanLogType 1;
//   - commands, pauses, UCI changes, timer messages, notifications, object
//     fills, file opens and syslog messages recorded as Events; commands
//     are not run and pauses do not sleep;
//   - list accounting, fault injection and the polling daemon reset.
// TearDown checks expectBalancedLists() (unless allowUnbalancedLists() was
// called), frees what a test left behind, resets every stand-in and removes
// ROOT.
#ifndef AW_TEST_GATEWAY_FIXTURE_H
#define AW_TEST_GATEWAY_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "autowan/autowan.h"
#include "host.h"
#include "hostlist.h"
#include "polld.h"
#include "schema.h"
#include "testbed.h"
#include "uci_store.h"

namespace aw::test {

// A log line without its "libautowan{operation, line}:" head; the line as
// it is when it has none.
inline std::string messageOf(const std::string &line) {
    const size_t head = line.find("}:");
    return head == std::string::npos ? line : line.substr(head + 2);
}

// One thing the plug-in did to the platform.
struct Event {
    enum Kind {
        UciSet,      // text: "network.x.y=z" as staged; value: the helper's result
        UciDelete,   // text: "network.x"; value: result
        UciCommit,   // text: the configuration, "" for all; value: result
        Spawn,       // text: the command line; value: the flag
        IfUp,        // text: the interface; value: up (1) or down (0)
        MacRequest,  // text: the device; value: the call's result
        Sleep,       // text: ""; value: microseconds
        TimerMsg,    // text: "arm", "cancel" (first timer entry) or "none"; value: the daemon's result
        Notify,      // text: "name=value" of each parameter, joined by ";"; value: the id
        Syslog,      // text: the formatted message; value: the priority
        GetObject,   // text: the object name; value: the option
        FileOpen,    // text: the fixed path asked for; value: 1 opened, 0 not
    };
    Kind kind;
    std::string text;
    int32_t value;
    bool operator==(const Event &) const = default;
};
inline constexpr int kEventKinds = Event::FileOpen + 1;
const char *kindName(Event::Kind kind);
void PrintTo(const Event &event, std::ostream *os);

struct LogLine {
    int priority;
    std::string text;
    bool operator==(const LogLine &) const = default;
};
void PrintTo(const LogLine &line, std::ostream *os);

// The parameters of one Diagnostics entry; an unset field stays absent.
struct EntryValues {
    // Default initializers: a designated initializer may name only some.
    std::optional<std::string> Enable{}, Name{}, Label{}, Priority{}, Mode{}, Username{}, Password{}, ProbeList{};
};

enum class StatusFile { EthOperstate, DslStatus, DslMode };

using testbed::kDslModePath;
using testbed::kDslStatusPath;
using testbed::kEthOperstatePath;
using testbed::kNetworkPath;

using Params = std::vector<std::pair<std::string, std::string>>;
using ModifyParams = std::vector<std::pair<uint32_t, std::string>>;

class GatewayTest : public ::testing::Test {
protected:
    GatewayTest();
    ~GatewayTest() override;
    void SetUp() override;
    void TearDown() override;

    // ---- The gateway root ----
    const std::string &root() const { return bed_->dir(); }
    // ROOT followed by a fixed path ("/tmp/dsl_tc" -> ROOT/tmp/dsl_tc).
    std::string pathOf(std::string_view fixedPath) const { return bed_->pathOf(fixedPath); }
    // Writes exactly text; creates the directories on the way.
    void writeFile(std::string_view fixedPath, const std::string &text);
    void removeFile(std::string_view fixedPath);
    // Status files: the operstate gets a line feed as the kernel writes it;
    // the DSL files are written exactly as given.
    void setEthOperstate(const std::string &state);
    void setDslStatus(const std::string &text);
    void setDslMode(const std::string &text);
    void removeStatusFile(StatusFile file);

    // ---- The host ----
    hostlist::Host &host() { return host_; }
    hostlist::Store &store() { return host_.store(); }
    const hostlist::Store &store() const { return host_.store(); }
    // AutoWan object parameters by name ("Enable", "AutoWANState", ...).
    void setAutoWan(const std::string &param, const std::string &value);
    void eraseAutoWan(const std::string &param);
    // Replaces the entry's values with the given fields and raises
    // DiagnosticsNumberOfEntries to the instance when it is lower.
    void addEntry(uint32_t instance, const EntryValues &entry);
    void setState(uint32_t word);
    // The stored AutoWANState; a test failure (and 0) when it is absent or
    // not a number.
    uint32_t storedState() const;
    // A stored value by instance (0 AutoWan, 1.. an entry) and name.
    std::optional<std::string> storedValue(uint32_t instance, const std::string &param) const;
    // What fnGetLogSetting answers (threshold * 10 + targets, 0 none).
    void setLogSetting(uint32_t setting) { host_.setLogSetting(setting); }
    const std::vector<hostlist::NotifyCall> &notifications() const { return host_.notifications(); }

    // ---- Requests through sl_autowan_handler; each returns the status ----
    int32_t request(uint32_t opFlags, uint16_t logKey = 0);
    // SL_OP_NOTIFY with the id and a parameter list built from params.
    int32_t notify(uint32_t id, const Params &params);
    // SL_OP_MODIFY with an object list holding params on the AutoWan
    // object (instance 0); the store is not changed beforehand.
    int32_t modify(const ModifyParams &params);
    int32_t send(const hostlist::Request &request);
    // The reply of the last request: status and the result list's values.
    const hostlist::Reply &lastReply() const { return lastReply_; }

    // ---- The transcript ----
    const std::vector<Event> &events() const { return events_; }
    std::vector<Event> eventsOf(Event::Kind kind) const;
    std::vector<std::string> texts(Event::Kind kind) const;
    std::vector<std::string> uciSets() const { return texts(Event::UciSet); }
    std::vector<std::string> uciDeletes() const { return texts(Event::UciDelete); }
    // Sets, deletes and commits in order: "set TEXT", "delete TEXT",
    // "commit" (or "commit CONFIG").
    std::vector<std::string> uciTexts() const;
    std::vector<std::string> commands() const { return texts(Event::Spawn); }
    // Sets, deletes, commits, commands, interface bring-ups, MAC requests
    // and pauses in order: "set TEXT", "delete TEXT", "commit", "run
    // COMMAND", "up IFNAME" (or "down IFNAME"), "mac DEVICE", "sleep
    // MICROS".
    std::vector<std::string> transcript() const;
    std::vector<unsigned> sleeps() const;
    void clearEvents();
    // Recording of one kind on or off (all on after SetUp). Log lines are
    // kept by logLines() whatever the Syslog recording says.
    void record(Event::Kind kind, bool on);

    // Commands really run with /bin/sh (recorded all the same).
    void runCommands(bool on) { runCommands_ = on; }
    // What scapi_spawn answers for a command that is not run (0 unless
    // set).
    void setCommandAnswer(int32_t answer) { commandAnswer_ = answer; }
    // What a command does to the gateway root when it is not run (for
    // example a bridge removal taking the kernel's interface away); called
    // after it is recorded. Empty: nothing.
    void setCommandEffect(std::function<void(const std::string &)> fn) { commandEffect_ = std::move(fn); }
    // Pauses really sleep (recorded all the same).
    void realSleep(bool on) { realSleep_ = on; }
    // What passes on the gateway during a pause (for example the network
    // daemon taking a device off a bridge); called after the pause is
    // recorded. Empty: nothing.
    void setSleepEffect(std::function<void(unsigned)> fn) { sleepEffect_ = std::move(fn); }

    // ---- Logs and output ----
    const std::vector<LogLine> &logLines() const { return logLines_; }
    // Texts of the log lines of one priority, or of all with -1.
    std::vector<std::string> logTexts(int priority = -1) const;
    // Some log line contains fragment (and has that priority, unless -1).
    bool logged(std::string_view fragment, int priority = -1) const;
    // What fn printed on standard output.
    std::string stdoutOf(const std::function<void()> &fn);

    // ---- The network configuration ----
    // The committed file ROOT/etc/config/network ("" when missing).
    std::string configText() const;
    // The text the file had at SetUp.
    const std::string &initialConfigText() const { return initialConfig_; }
    // The committed file, read; a test failure when it does not read.
    ucistore::Store committedConfig() const;

    // ---- Faults ----
    void failCommits(int32_t count);
    void failCallocAt(size_t n) { hostlist::failCallocAt(n); }
    void polldRefuse(bool on) { hostlist::polldRefuse(on); }
    // scapi_getNextMacaddr fails (result -1).
    void failMacAddress(bool on) { failMac_ = on; }

    // ---- Timer ----
    const std::vector<hostlist::PolldMessage> &timerMessages() const { return hostlist::polldMessages(); }
    std::optional<uint32_t> armedTimeout() const { return hostlist::armedTimeout(); }

    // ---- Lists ----
    // Every list head given out was released exactly once, no bad release,
    // no misuse of the list library, no timer list left.
    void expectBalancedLists();
    // TearDown does not check the lists (for a test that leaves some on
    // purpose).
    void allowUnbalancedLists() { checkLists_ = false; }

private:
    void add(Event::Kind kind, std::string text, int32_t value);

    static void onSyslog(void *ctx, int priority, const char *message);
    static void onSleep(void *ctx, unsigned micros);
    static void onOpen(void *ctx, const char *path, const char *opened, int ok);
    static void onUci(void *ctx, int32_t kind, const char *text, int32_t result);
    static int32_t onSpawn(void *ctx, const char *commandLine, int32_t flag, int32_t *status);
    static void onIfUpdown(void *ctx, const char *ifname, int32_t up);
    static int32_t onMac(void *ctx, const char *device, int32_t flag, const char *mac);

    hostlist::Host host_;
    hostlist::Reply lastReply_;
    std::unique_ptr<testbed::GatewayRoot> bed_;
    std::string initialConfig_;
    std::vector<Event> events_;
    std::vector<LogLine> logLines_;
    bool recording_[kEventKinds];
    bool runCommands_ = false;
    int32_t commandAnswer_ = 0;
    std::function<void(const std::string &)> commandEffect_;
    bool realSleep_ = false;
    std::function<void(unsigned)> sleepEffect_;
    bool failMac_ = false;
    bool checkLists_ = true;
};

}  // namespace aw::test

#endif

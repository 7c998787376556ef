/*
 * Runs a plug-in test against a throwaway gateway and turns what the plug-in does into one ordered
 * list of events. SetUp builds the temporary root, resets the shared test state, installs the host
 * and points pxSlToCall at its table. A request goes through send() into sl_autowan_handler, and
 * the platform calls made on the way reach hooks that carry the fixture and append through add().
 * The query methods then filter events_ and logLines_. Switches such as failMac_ are read at the
 * moment of the call, so they must be set before the request.
 */
#include "support/gateway_fixture.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "autowan/platform.h"
#include "scapi_stub.h"
#include "ucihelper_stub.h"

#ifndef AW_TEST_FIXTURE_DIR
#error "AW_TEST_FIXTURE_DIR must name the tests/fixtures directory"
#endif

namespace aw::test {

namespace fs = std::filesystem;

namespace {

// Written to the plug-in's globals by both SetUp and TearDown, so a test that changes the log
// setup does not affect the next one.
constexpr uint16_t kInitialLogLevel = 5;
constexpr uint16_t kInitialLogType = 1;

// Indexed by Event::Kind, so the order must follow the enum. The assertion below catches a missing
// or extra name, but not two names swapped.
constexpr const char *kKindNames[] = {
    "UciSet", "UciDelete", "UciCommit", "Spawn",  "IfUp",      "MacRequest",
    "Sleep",  "TimerMsg",  "Notify",    "Syslog", "GetObject", "FileOpen",
};
static_assert(std::size(kKindNames) == kEventKinds);

// Looks at the first timer entry only; a message with several is named after that one. An action
// that is neither arm nor cancel keeps its number, so 7 reads "action 7".
std::string timerText(const hostlist::PolldMessage &m) {
    if (m.timers.empty()) {
        return "none";
    }
    switch (m.timers.front().unAction) {
    case AW_TIMER_ARM:
        return "arm";
    case AW_TIMER_CANCEL:
        return "cancel";
    default:
        return "action " + std::to_string(m.timers.front().unAction);
    }
}

}  // namespace

// The range check comes before the indexing, so a Kind cast from a stray integer prints "?" rather
// than reading past the table.
const char *kindName(Event::Kind kind) { return kind >= 0 && kind < kEventKinds ? kKindNames[kind] : "?"; }

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
// Event; otherwise a failed comparison loses this readable form.
void PrintTo(const Event &event, std::ostream *os) {
    *os << "{" << kindName(event.kind) << ", \"" << event.text << "\", " << event.value << "}";
}

void PrintTo(const LogLine &line, std::ostream *os) { *os << "{" << line.priority << ", \"" << line.text << "\"}"; }

// recording_ has no initializer in the class, so its switches would be indeterminate without this
// loop. GoogleTest builds a new fixture object for each test, so a record() call lasts for one
// test.
GatewayTest::GatewayTest() {
    for (bool &on : recording_) {
        on = true;
    }
}

GatewayTest::~GatewayTest() = default;

void GatewayTest::SetUp() {
    const testbed::Hooks hooks{this, onSpawn, onIfUpdown, onMac, onSleep, onSyslog, onOpen, onUci};
    std::string error;
    bed_ = testbed::GatewayRoot::create("autowan-test", hooks, &error);
    // A fatal failure here leaves SetUp and skips the test body, but GoogleTest still calls
    // TearDown, which therefore has to cope with a null bed_.
    ASSERT_NE(bed_, nullptr) << error;
    const fs::path fixture = fs::path(AW_TEST_FIXTURE_DIR) / "network.gateway";
    if (fs::exists(fixture)) {
        fs::copy_file(fixture, pathOf(kNetworkPath), fs::copy_options::overwrite_existing);
    } else {
        // Without the fixture file the configuration starts out empty but present.
        writeFile(kNetworkPath, "");
    }
    // Read back from the root after the copy, so it is the text the plug-in will find and a test
    // can compare configText() with it later.
    initialConfig_ = configText();
    setEthOperstate("down");

    // These counters and faults live outside the fixture object. Clearing them first makes the
    // check in TearDown count this test's lists alone.
    hostlist::resetAccounting();
    hostlist::resetFaultInjection();
    hostlist::resetPolld();
    hostlist::setPrintSink({});
    hostlist::setPolldObserver(
        [this](const hostlist::PolldMessage &m) { add(Event::TimerMsg, timerText(m), m.result); });

    host_.install();
    // Emptied before the three defaults go in, so no other parameter is present when the test
    // starts.
    host_.store().clear();
    setAutoWan("Enable", "true");
    setAutoWan("DiagnosticsNumberOfEntries", "1");
    setAutoWan("AutoWANState", "0");
    hostlist::HostHooks hostHooks;
    hostHooks.onNotify = [this](const hostlist::NotifyCall &call) {
        std::string text;
        // The separator is added only once text holds something: a=1 and b=2 give "a=1;b=2", and
        // no parameters give "".
        for (const auto &[name, value] : call.params) {
            text += (text.empty() ? "" : ";") + name + "=" + value;
        }
        add(Event::Notify, text, static_cast<int32_t>(call.id));
    };
    hostHooks.onGetObject = [this](const hostlist::GetObjectCall &call) {
        add(Event::GetObject, call.name, static_cast<int32_t>(call.option));
    };
    host_.setHooks(std::move(hostHooks));

    pxSlToCall = host_.table();
    unlibautowanLogLevel = kInitialLogLevel;
    unlibautowanLogType = kInitialLogType;
}

void GatewayTest::TearDown() {
    // Has to come first: the calls below release the lists still alive and zero the counters,
    // which would hide a leak.
    if (checkLists_) {
        expectBalancedLists();
    }
    hostlist::releaseLive();
    hostlist::resetPolld();
    hostlist::resetFaultInjection();
    hostlist::resetAccounting();
    hostlist::setPrintSink({});
    // The hooks capture this fixture, so they are dropped before the object goes away.
    host_.setHooks({});
    host_.uninstall();
    // host_ is a member and ends with the fixture, so the plug-in's global must not keep pointing
    // at its table.
    pxSlToCall = nullptr;
    unlibautowanLogLevel = kInitialLogLevel;
    unlibautowanLogType = kInitialLogType;
    // Every hook off, the root removed; the seam and the UCI helper stay
    // pointed at it, so a stray commit fails rather than write the
    // machine's own configuration.
    bed_.reset();
}

// ---- The gateway root ----------------------------------------------------

void GatewayTest::writeFile(std::string_view fixedPath, const std::string &text) {
    // A fatal assertion returns from this function only. The calling test goes on, although it is
    // already marked as failed.
    ASSERT_TRUE(bed_->write(fixedPath, text)) << "cannot write " << pathOf(fixedPath);
}

void GatewayTest::removeFile(std::string_view fixedPath) { bed_->remove(fixedPath); }

void GatewayTest::setEthOperstate(const std::string &state) { writeFile(kEthOperstatePath, state + "\n"); }
void GatewayTest::setDslStatus(const std::string &text) { writeFile(kDslStatusPath, text); }
void GatewayTest::setDslMode(const std::string &text) { writeFile(kDslModePath, text); }

void GatewayTest::removeStatusFile(StatusFile file) {
    switch (file) {
    case StatusFile::EthOperstate:
        removeFile(kEthOperstatePath);
        break;
    case StatusFile::DslStatus:
        removeFile(kDslStatusPath);
        break;
    case StatusFile::DslMode:
        removeFile(kDslModePath);
        break;
    }
}

// ---- The host ------------------------------------------------------------

void GatewayTest::setAutoWan(const std::string &param, const std::string &value) {
    ASSERT_TRUE(store().set(0, param, value)) << "no AutoWan parameter " << param;
}

void GatewayTest::eraseAutoWan(const std::string &param) {
    // The store erases by numeric id, so the name is first looked up in the schema; a misspelt
    // name fails the test instead of erasing nothing unnoticed.
    const hostlist::ParamDef *def = hostlist::paramByName(*hostlist::objectById(hostlist::kAutoWanObject), param);
    ASSERT_NE(def, nullptr) << "no AutoWan parameter " << param;
    store().erase(hostlist::kAutoWanObject, 0, def->id);
}

void GatewayTest::addEntry(uint32_t instance, const EntryValues &entry) {
    // Entries count from 1, because instance 0 addresses the AutoWan object.
    ASSERT_GE(instance, 1u);
    // Clearing the instance first keeps a field left unset here from surviving an earlier
    // addEntry() for the same instance.
    store().eraseInstance(hostlist::kDiagObject, instance);
    // Points at the caller's optionals instead of copying them, hence the double dereference
    // below: once for the pointer, once for the optional.
    const std::pair<uint32_t, const std::optional<std::string> *> fields[] = {
        {hostlist::kDiagEnable, &entry.Enable},     {hostlist::kDiagName, &entry.Name},
        {hostlist::kDiagLabel, &entry.Label},       {hostlist::kDiagPriority, &entry.Priority},
        {hostlist::kDiagMode, &entry.Mode},         {hostlist::kDiagUsername, &entry.Username},
        {hostlist::kDiagPassword, &entry.Password}, {hostlist::kDiagProbeList, &entry.ProbeList},
    };
    for (const auto &[param, value] : fields) {
        if (value->has_value()) {
            ASSERT_TRUE(store().set(hostlist::kDiagObject, instance, param, **value));
        }
    }
    const std::optional<std::string> count =
        store().get(hostlist::kAutoWanObject, 0, hostlist::kDiagnosticsNumberOfEntries);
    // The count is only ever raised: from 1, instance 3 makes it 3, and adding instance 2
    // afterwards leaves it at 3. An absent count is written too, and text that is not a number
    // reads as 0 and is replaced.
    if (!count || std::strtol(count->c_str(), nullptr, 10) < static_cast<long>(instance)) {
        setAutoWan("DiagnosticsNumberOfEntries", std::to_string(instance));
    }
}

// A word with the top bit set is stored as a negative number: 0x80000000 becomes "-2147483648".
// storedState() converts it back to the same word.
void GatewayTest::setState(uint32_t word) {
    // As the plug-in writes it: "%d".
    setAutoWan("AutoWANState", std::to_string(static_cast<int32_t>(word)));
}

uint32_t GatewayTest::storedState() const {
    const std::optional<std::string> text = store().get(hostlist::kAutoWanObject, 0, hostlist::kAutoWanState);
    if (!text) {
        ADD_FAILURE() << "AutoWANState is not stored";
        return 0;
    }
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for a bad number.
    errno = 0;
    const long long value = std::strtoll(text->c_str(), &end, 10);
    // Accepts the signed and the unsigned spelling of a 32-bit word: "-1" and "4294967295" both
    // return 0xFFFFFFFF. The empty text needs its own test, since strtoll then stops at the
    // terminating NUL just as it does after a good number.
    if (text->empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > UINT32_MAX) {
        ADD_FAILURE() << "AutoWANState \"" << *text << "\" is not a number";
        return 0;
    }
    return static_cast<uint32_t>(value);
}

std::optional<std::string> GatewayTest::storedValue(uint32_t instance, const std::string &param) const {
    return store().get(instance, param);
}

// ---- Requests ------------------------------------------------------------

int32_t GatewayTest::send(const hostlist::Request &request) {
    // request(), notify() and modify() all end here, so lastReply_ holds the reply of the latest
    // one and the next request overwrites it.
    lastReply_ = host_.send(sl_autowan_handler, request);
    return lastReply_.status;
}

int32_t GatewayTest::request(uint32_t opFlags, uint16_t logKey) {
    hostlist::Request r;
    r.opFlags = opFlags;
    r.logKey = logKey;
    return send(r);
}

int32_t GatewayTest::notify(uint32_t id, const Params &params) {
    hostlist::Request r;
    r.opFlags = SL_OP_NOTIFY;
    r.notifyId = id;
    r.paramList = hostlist::newParamList();
    for (const auto &[name, value] : params) {
        hostlist::addParam(r.paramList, name, value);
    }
    return send(r);
}

int32_t GatewayTest::modify(const ModifyParams &params) {
    hostlist::Request r;
    r.opFlags = SL_OP_MODIFY;
    r.objList = hostlist::newObjList();
    for (const auto &[param, value] : params) {
        // EXPECT, because GoogleTest's fatal assertions compile only in functions returning void.
        // A refused parameter fails the test, but the request is still sent.
        EXPECT_EQ(hostlist::addValue(r.objList, hostlist::kAutoWanObject, 0, param, value.c_str()), 0)
            << "parameter " << param;
    }
    return send(r);
}

// ---- The transcript --------------------------------------------------------

void GatewayTest::add(Event::Kind kind, std::string text, int32_t value) {
    // The switch is consulted when the event happens, so an event dropped here cannot be recovered
    // by turning recording on later.
    if (recording_[kind]) {
        events_.push_back(Event{kind, std::move(text), value});
    }
}

std::vector<Event> GatewayTest::eventsOf(Event::Kind kind) const {
    std::vector<Event> out;
    for (const Event &e : events_) {
        if (e.kind == kind) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<std::string> GatewayTest::texts(Event::Kind kind) const {
    std::vector<std::string> out;
    for (const Event &e : events_) {
        if (e.kind == kind) {
            out.push_back(e.text);
        }
    }
    return out;
}

// The helper's result is left out, so a failed commit reads like a successful one; eventsOf()
// gives the result in value.
std::vector<std::string> GatewayTest::uciTexts() const {
    std::vector<std::string> out;
    for (const Event &e : events_) {
        if (e.kind == Event::UciSet) {
            out.push_back("set " + e.text);
        } else if (e.kind == Event::UciDelete) {
            out.push_back("delete " + e.text);
        } else if (e.kind == Event::UciCommit) {
            out.push_back(e.text.empty() ? "commit" : "commit " + e.text);
        }
    }
    return out;
}

// Timer messages, notifications, syslog lines, object fills and file opens are dropped by the
// default case. The set, delete and commit texts have the same form as in uciTexts(), so a change
// of wording belongs in both.
std::vector<std::string> GatewayTest::transcript() const {
    std::vector<std::string> out;
    for (const Event &e : events_) {
        switch (e.kind) {
        case Event::UciSet:
            out.push_back("set " + e.text);
            break;
        case Event::UciDelete:
            out.push_back("delete " + e.text);
            break;
        case Event::UciCommit:
            out.push_back(e.text.empty() ? "commit" : "commit " + e.text);
            break;
        case Event::Spawn:
            out.push_back("run " + e.text);
            break;
        case Event::IfUp:
            out.push_back((e.value != 0 ? "up " : "down ") + e.text);
            break;
        case Event::MacRequest:
            out.push_back("mac " + e.text);
            break;
        case Event::Sleep:
            out.push_back("sleep " + std::to_string(e.value));
            break;
        default:
            break;
        }
    }
    return out;
}

std::vector<unsigned> GatewayTest::sleeps() const {
    std::vector<unsigned> out;
    for (const Event &e : events_) {
        if (e.kind == Event::Sleep) {
            // Undoes the cast made in onSleep(): a pause of 3000000000 is kept as -1294967296 and
            // comes back as 3000000000.
            out.push_back(static_cast<unsigned>(e.value));
        }
    }
    return out;
}

// Recording switches, lastReply_ and the host's own notification list are not touched, so
// notifications() can still show calls from before the clear.
void GatewayTest::clearEvents() {
    events_.clear();
    logLines_.clear();
}

void GatewayTest::record(Event::Kind kind, bool on) { recording_[kind] = on; }

// ---- Logs and output ---------------------------------------------------------

std::vector<std::string> GatewayTest::logTexts(int priority) const {
    std::vector<std::string> out;
    for (const LogLine &line : logLines_) {
        // Syslog priorities start at 0, which leaves a negative value free to mean any priority.
        if (priority < 0 || line.priority == priority) {
            out.push_back(line.text);
        }
    }
    return out;
}

bool GatewayTest::logged(std::string_view fragment, int priority) const {
    for (const LogLine &line : logLines_) {
        // Both conditions must hold for the same line; a match in one line and the priority in
        // another do not count.
        if ((priority < 0 || line.priority == priority) && line.text.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Redirects the descriptor rather than the stream, so direct writes to descriptor 1 and the output
// of child processes are caught along with printf.
std::string GatewayTest::stdoutOf(const std::function<void()> &fn) {
    // Text buffered before the call would otherwise be flushed into the capture and be taken for
    // output of fn.
    std::fflush(stdout);
    std::FILE *capture = std::tmpfile();
    if (capture == nullptr) {
        ADD_FAILURE() << "tmpfile: " << std::strerror(errno);
        // fn runs even when nothing can be captured, so the effects that later checks rely on
        // still take place.
        fn();
        return {};
    }
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(fileno(capture), STDOUT_FILENO) < 0) {
        ADD_FAILURE() << "dup: " << std::strerror(errno);
        if (saved >= 0) {
            close(saved);
        }
        std::fclose(capture);
        fn();
        return {};
    }
    fn();
    // Must happen before the descriptor is switched back, or the buffered end of the output would
    // go to the real standard output.
    std::fflush(stdout);
    (void)dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    // The duplicated descriptor shares its file offset with capture, which therefore stands at the
    // end of what was written; reading without the rewind would find nothing.
    std::rewind(capture);
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, capture)) > 0) {
        text.append(buf, got);
    }
    std::fclose(capture);
    return text;
}

// ---- The network configuration -----------------------------------------------

std::string GatewayTest::configText() const {
    std::string text;
    (void)bed_->read(kNetworkPath, &text);
    return text;
}

// Parses the file anew on each call, so a store taken before a request stays a valid picture to
// compare with one taken after it.
ucistore::Store GatewayTest::committedConfig() const {
    ucistore::Store store;
    const ucistore::ReadResult result = store.read(configText());
    EXPECT_TRUE(result.ok) << "network line " << result.line << ": " << result.message;
    return store;
}

// ---- Faults and lists --------------------------------------------------------

void GatewayTest::failCommits(int32_t count) { ucihelper_failCommits(count); }

// Uses non-fatal checks, so one leak does not hide the other findings.
void GatewayTest::expectBalancedLists() {
    EXPECT_EQ(hostlist::liveHeads(), 0u) << "list heads never released";
    EXPECT_EQ(hostlist::badReleases(), 0u) << "releases of something not a live list";
    EXPECT_EQ(hostlist::liveTimerLists(), 0u) << "timer lists never released";
    EXPECT_TRUE(hostlist::faults().empty()) << "list library misuse: " << ::testing::PrintToString(hostlist::faults());
}

// ---- Hooks ---------------------------------------------------------------

void GatewayTest::onSyslog(void *ctx, int priority, const char *message) {
    auto *self = static_cast<GatewayTest *>(ctx);
    // Kept before add() and outside its switch, which is why logged() works even with Syslog
    // recording off.
    self->logLines_.push_back(LogLine{priority, message});
    self->add(Event::Syslog, message, priority);
}

// The order is record, sleep, effect: the effect finds its pause already in the transcript, and
// its changes are in place when the plug-in resumes.
void GatewayTest::onSleep(void *ctx, unsigned micros) {
    auto *self = static_cast<GatewayTest *>(ctx);
    self->add(Event::Sleep, "", static_cast<int32_t>(micros));
    // Seconds and the rest are split because nanosleep refuses a nanosecond part of 1000000000 or
    // more: 1500000 micros become 1 s and 500000000 ns.
    if (self->realSleep_) {
        // nanosleep: usleep is the hook that brought us here.
        timespec ts{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
        // An interrupted nanosleep writes the remaining time into ts, so the retry sleeps the rest
        // and not the whole pause again.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    if (self->sleepEffect_) {
        self->sleepEffect_(micros);
    }
}

void GatewayTest::onOpen(void *ctx, const char *path, const char * /*opened*/, int ok) {
    // Any nonzero ok becomes 1, so a test can compare the event with an exact value.
    static_cast<GatewayTest *>(ctx)->add(Event::FileOpen, path, ok != 0 ? 1 : 0);
}

void GatewayTest::onUci(void *ctx, int32_t kind, const char *text, int32_t result) {
    auto *self = static_cast<GatewayTest *>(ctx);
    // The helper's kind number is the index here: 0 set, 1 delete, 2 commit. Other numbers are
    // ignored.
    static constexpr Event::Kind kKinds[] = {Event::UciSet, Event::UciDelete, Event::UciCommit};
    if (kind >= 0 && kind < static_cast<int32_t>(std::size(kKinds))) {
        // A null text is replaced because a std::string must not be built from a null pointer.
        self->add(kKinds[kind], text != nullptr ? text : "", result);
    }
}

// The command is recorded first, whichever way it is then answered.
int32_t GatewayTest::onSpawn(void *ctx, const char *commandLine, int32_t flag, int32_t *status) {
    auto *self = static_cast<GatewayTest *>(ctx);
    self->add(Event::Spawn, commandLine != nullptr ? commandLine : "", flag);
    // A real run supplies its own result and status, so commandEffect_ and commandAnswer_ play no
    // part in it.
    if (self->runCommands_) {
        return scapi_runCommand(commandLine, status);
    }
    if (self->commandEffect_) {
        self->commandEffect_(commandLine != nullptr ? commandLine : "");
    }
    if (status != nullptr) {
        *status = 0;
    }
    // The answer is the return value alone: with setCommandAnswer(-1) the caller gets -1, while
    // the status it passed is still 0.
    return self->commandAnswer_;
}

void GatewayTest::onIfUpdown(void *ctx, const char *ifname, int32_t up) {
    static_cast<GatewayTest *>(ctx)->add(Event::IfUp, ifname, up);
}

int32_t GatewayTest::onMac(void *ctx, const char *device, int32_t /*flag*/, const char * /*mac*/) {
    auto *self = static_cast<GatewayTest *>(ctx);
    // A refused request is recorded as well, with -1 as its value, so a test can tell a failed
    // request from one never made.
    const int32_t result = self->failMac_ ? -1 : 0;
    self->add(Event::MacRequest, device, result);
    return result;
}

}  // namespace aw::test

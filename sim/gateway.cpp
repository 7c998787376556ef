#include "gateway.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "host.h"
#include "hostlist.h"
#include "lab.h"
#include "network.h"
#include "polld.h"
#include "scapi_stub.h"
#include "schema.h"
#include "state_word.h"
#include "sysroot.h"
#include "uci_store.h"
#include "ucihelper_stub.h"

namespace gwsim {

namespace fs = std::filesystem;

namespace {

constexpr char kNetworkPath[] = "/etc/config/network";
constexpr char kEthOperstatePath[] = "/sys/class/net/eth1/operstate";
constexpr char kDslStatusPath[] = "/tmp/dsl_status";
constexpr char kDslModePath[] = "/tmp/dsl_tc";
constexpr char kBridgeToolPath[] = "/usr/sbin/br2684ctl";
constexpr char kMasked[] = "********";
// The names under which the DSL line shows itself in link notifications.
constexpr char kPtmDevice[] = "ptm0";
constexpr char kAtmIface[] = "atm0";

std::string readWhole(const std::string &path, bool *ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeWhole(const std::string &path, const std::string &text) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return out.good();
}

const char *levelWord(int priority) {
    switch (priority & LOG_PRIMASK) {
    case LOG_CRIT:
        return "CRITICAL";
    case LOG_ERR:
        return "ERROR";
    case LOG_DEBUG:
        return "DEBUG";
    default:
        return "LOG";
    }
}

uint64_t labClock() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

void labPause(uint64_t ms) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&ts, nullptr);  // a signal ends it early
}

std::string trimEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

// "network.awp_32_1.password=secret" -> "network.awp_32_1.password=********".
std::string maskUciText(const std::string &text) {
    const size_t eq = text.find('=');
    const std::string path = text.substr(0, eq);
    const size_t dot = path.rfind('.');
    if (eq != std::string::npos && dot != std::string::npos && path.substr(dot + 1) == "password") {
        return path + "=" + kMasked;
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> masked(std::vector<std::pair<std::string, std::string>> params) {
    for (auto &[name, value] : params) {
        if (name == "password" && !value.empty()) {
            value = kMasked;
        }
    }
    return params;
}

std::string paramText(const std::vector<std::pair<std::string, std::string>> &params) {
    std::string out;
    for (const auto &[name, value] : params) {
        out += (out.empty() ? "" : " ") + name + "=" + value;
    }
    return out;
}

std::string valueOf(const std::vector<std::pair<std::string, std::string>> &params, const std::string &name) {
    for (const auto &[n, v] : params) {
        if (n == name) {
            return v;
        }
    }
    return "";
}

std::vector<std::string> splitWords(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

std::string wordAfter(const std::vector<std::string> &words, const std::string &option) {
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == option) {
            return words[i + 1];
        }
    }
    return "";
}

enum class Up { down, pending, up };

struct ProbeState {
    Probe probe;
    Up state = Up::down;
    uint64_t at = 0;
    const Answer *answer = nullptr;
};

struct Connection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> params;  // the report, password included
    Path path;
    Up state = Up::down;
    uint64_t at = 0;
    const Answer *answer = nullptr;
};

class Gateway {
public:
    Gateway(const Options &options, const Plugin &plugin, const Scenario &scenario, Story &story)
        : opt_(options), plugin_(plugin), sc_(scenario), story_(story) {}
    ~Gateway() { tearDown(); }
    Gateway(const Gateway &) = delete;
    Gateway &operator=(const Gateway &) = delete;

    int run();

private:
    // ---- set-up ----
    bool setUp();
    void tearDown();
    bool fail(const std::string &message);
    std::string rooted(const char *fixedPath) const { return root_ + fixedPath; }
    void writeLinkFiles();

    // ---- requests ----
    void deliver(hostlist::Request request, const std::string &label, std::vector<Field> fields);
    void deliverNotify(uint32_t id, const std::vector<std::pair<std::string, std::string>> &params,
                       const std::string &why);
    std::optional<uint32_t> storedState() const;

    // ---- events and time ----
    bool play(const Event &event);
    void advanceTo(uint64_t target);
    void syncPolld();
    void labAdvance(uint64_t target);
    void labEvent(const LabEvent &event);

    // ---- the network ----
    void runCommand(const std::string &commandLine, int32_t *status, int32_t *result);
    void readSpool();
    void standInCommand(const std::string &line);
    void reload();
    void updateProbes(std::vector<Probe> built);
    void evaluate(ProbeState &p, bool announce);
    void evaluate(Connection &c, bool announce);
    void refreshAll();
    void createConnection(const std::vector<std::pair<std::string, std::string>> &params);
    std::string deviceOf(const Connection &c) const;

    // ---- what the plug-in did ----
    void commitDone(int32_t result);
    void flushTeardown();

    // ---- the end ----
    int checkExpectations();

    static int32_t onSpawn(void *ctx, const char *commandLine, int32_t flag, int32_t *status);
    static void onIfcUpdown(void *ctx, const char *ifname, int32_t up);
    static void onSleep(void *ctx, unsigned micros);
    static void onKernelFile(void *ctx, const char *path, const char *opened, int ok);
    static void onSyslog(void *ctx, int priority, const char *message);
    static void onUci(void *ctx, int32_t kind, const char *text, int32_t result);

    const Options &opt_;
    const Plugin &plugin_;
    const Scenario &sc_;
    Story &story_;

    hostlist::Host host_;
    std::string root_;
    std::string spool_;
    std::streamoff spoolOffset_ = 0;
    uint64_t now_ = 0;
    unsigned pauseRemainderMicros_ = 0;
    bool timerDue_ = false;
    std::string error_;

    Links links_;
    std::map<int, Bridge> bridges_;
    ucistore::Store config_;  // as last committed
    std::vector<ProbeState> probes_;
    std::vector<Connection> connections_;
    int nextConnection_ = 1;

    std::vector<std::string> staged_;  // UCI sets since the last commit
    size_t stagedDeletes_ = 0;
    std::set<std::string> written_;    // every section the plug-in wrote

    std::unique_ptr<Lab> lab_;  // the real network, with --lab
    uint64_t wallStart_ = 0;
    bool labError_ = false;

    // The blind ATM teardown: twenty bridge removals, each with a pause.
    struct Teardown {
        int commands = 0;
        int first = 0, last = 0;
        std::vector<std::string> removed;
        int pauses = 0;
        uint64_t pauseMicros = 0;
    } teardown_;
};

// ---- set-up ------------------------------------------------------------

bool Gateway::fail(const std::string &message) {
    if (error_.empty()) {
        error_ = message;
    }
    return false;
}

void Gateway::writeLinkFiles() {
    writeWhole(rooted(kEthOperstatePath), links_.eth1Up ? "up\n" : "down\n");
    writeWhole(rooted(kDslStatusPath), links_.dslUp ? "Up\n" : "Down\n");
    writeWhole(rooted(kDslModePath), links_.dslMode + "\n");
}

bool Gateway::setUp() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/gwsim-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        return fail("cannot create the gateway's root directory " + pattern + ": " + std::strerror(errno));
    }
    root_ = pattern;
    links_.eth1Up = sc_.eth1Up;
    links_.dslUp = sc_.dslUp;
    links_.dslMode = sc_.dslMode;
    writeLinkFiles();
    if (!writeWhole(rooted(kNetworkPath), sc_.network)) {
        return fail("cannot write the network configuration under " + root_);
    }
    const ucistore::ReadResult read = config_.read(sc_.network);
    if (!read) {
        return fail(sc_.file + ": gateway network, line " + std::to_string(read.line) + ": " + read.message);
    }
    spool_ = root_ + "/stand-in.spool";
    writeWhole(spool_, "");

    // The stand-in commands come first on the PATH of every command the
    // plug-in runs, and report to the spool.
    const char *path = std::getenv("PATH");
    setenv("PATH", (opt_.toolsDir + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("GWSIM_SPOOL", spool_.c_str(), 1);

    if (opt_.lab) {
        std::string why;
        lab_ = Lab::open(sc_, root_, story_, &why);
        if (!lab_) {
            labError_ = true;
            return fail("the lab cannot run: " + why);
        }
        // The plug-in reads eth1's state from the kernel of the lab's
        // gateway namespace; time is the wall clock from here on.
        sysroot_setKernelLinks(1);
        sysroot_setOpenHook(onKernelFile, this);
        wallStart_ = labClock();
    }

    sysroot_setRoot(root_.c_str());
    sysroot_setSyslogHook(onSyslog, this);
    sysroot_setSleepHook(onSleep, this);
    ucihelper_reset();
    ucihelper_setConfigDir((root_ + "/etc/config").c_str());
    ucihelper_setObserver(onUci, this);
    scapi_reset();
    static const ScapiHooks kHooks = {onSpawn, onIfcUpdown, nullptr};
    scapi_setHooks(&kHooks, this);

    hostlist::resetAccounting();
    hostlist::resetFaultInjection();
    hostlist::resetPolld();
    hostlist::setPrintSink([this](const std::string &line) {
        if (opt_.verbose) {
            story_.say(2, "printed", "plug-in printed: " + trimEnd(line));
        } else {
            story_.trace("printed", {str("text", trimEnd(line))});
        }
    });
    hostlist::setPolldObserver([this](const hostlist::PolldMessage &m) {
        flushTeardown();
        for (const TimerEntry &t : m.timers) {
            const bool arm = t.unAction == AW_TIMER_ARM;
            const uint64_t unit = sc_.timerUnitMillis;
            const std::string span = unit == 1000 ? " s" : " units of " + secondsText(unit) + " s (" +
                                                               secondsText(t.unTimeout * unit) + " s)";
            std::string text = arm ? "timer armed for " + std::to_string(t.unTimeout) + span + ", expires at " +
                                         secondsText((hostlist::polldClock() + t.unTimeout) * unit)
                                   : "timer cancelled";
            if (m.result != 0) {
                text += " (the polling daemon refused the message)";
            }
            story_.say(1, "timer", text,
                       {str("action", arm ? "arm" : "cancel"), num("timeout", t.unTimeout), num("result", m.result)});
        }
    });

    host_.install();
    hostlist::Store &store = host_.store();
    store.clear();
    store.set(0, "Enable", "true");
    store.set(0, "AutoWANState", "0");
    store.set(0, "DiagnosticsNumberOfEntries", std::to_string(sc_.diagnostics.size()));
    for (const auto &[name, value] : sc_.autowan) {
        if (!store.set(0, name, value)) {
            return fail(sc_.file + ": 'autowan' has no parameter '" + name + "'");
        }
    }
    for (size_t i = 0; i < sc_.diagnostics.size(); ++i) {
        for (const auto &[name, value] : sc_.diagnostics[i]) {
            if (!store.set(static_cast<uint32_t>(i + 1), name, value)) {
                return fail(sc_.file + ":" + std::to_string(sc_.diagnosticsLines[i]) +
                            ": a Diagnostics entry has no parameter '" + name + "'");
            }
        }
    }
    // threshold × 10 + targets; target 1: the system log, which the seam
    // hands to the story.
    host_.setLogSetting(opt_.logLevel * 10 + 1);
    hostlist::HostHooks hooks;
    hooks.onNotify = [this](const hostlist::NotifyCall &call) {
        flushTeardown();
        if (call.id == AW_NOTIFY_WAN_REPORT) {
            createConnection(call.params);
        } else {
            story_.say(1, "notify_out", "plug-in sent notification " + std::to_string(call.id) + ": " +
                                            paramText(masked(call.params)));
        }
    };
    host_.setHooks(std::move(hooks));
    story_.setClock(&now_);
    return true;
}

void Gateway::tearDown() {
    lab_.reset();
    sysroot_setKernelLinks(0);
    sysroot_setOpenHook(nullptr, nullptr);
    story_.setClock(nullptr);
    scapi_reset();
    ucihelper_reset();
    hostlist::setPrintSink({});
    hostlist::setPolldObserver({});
    host_.setHooks({});
    host_.uninstall();
    sysroot_setSyslogHook(nullptr, nullptr);
    sysroot_setSleepHook(nullptr, nullptr);
    // The seam stays pointed at the removed root: a stray commit or read
    // fails rather than touch the machine's own files.
    if (!root_.empty()) {
        if (opt_.keepRoot) {
            std::fprintf(stderr, "gwsim: the gateway's root directory stays at %s\n", root_.c_str());
        } else {
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
        root_.clear();
    }
}

// ---- requests -----------------------------------------------------------

std::optional<uint32_t> Gateway::storedState() const {
    const std::optional<std::string> text = host_.store().get(hostlist::kAutoWanObject, 0, hostlist::kAutoWanState);
    uint32_t word = 0;
    if (!text || !parseStateWord(*text, &word)) {
        return std::nullopt;
    }
    return word;
}

void Gateway::deliver(hostlist::Request request, const std::string &label, std::vector<Field> fields) {
    flushTeardown();
    fields.push_back(num("opFlags", request.opFlags));
    story_.say(0, "request", "-> " + label, std::move(fields));
    const hostlist::Reply reply = host_.send(plugin_.handler, request);
    flushTeardown();
    std::string text = "<- status " + std::to_string(reply.status);
    if (reply.replacedObjList) {
        text += ", result list applied";
    }
    const std::optional<uint32_t> word = storedState();
    if (word) {
        text += "; AutoWANState " + describeStateWord(*word);
    } else {
        text += "; AutoWANState unreadable: '" +
                host_.store().get(hostlist::kAutoWanObject, 0, hostlist::kAutoWanState).value_or("(absent)") + "'";
    }
    story_.say(0, "reply", text,
               {num("status", reply.status), num("state", word ? static_cast<long long>(*word) : -1),
                flag("result", reply.replacedObjList)});
}

void Gateway::deliverNotify(uint32_t id, const std::vector<std::pair<std::string, std::string>> &params,
                            const std::string &why) {
    hostlist::Request request;
    request.opFlags = SL_OP_NOTIFY;
    request.notifyId = id;
    request.paramList = hostlist::newParamList();
    for (const auto &[name, value] : params) {
        hostlist::addParam(request.paramList, name, value);
    }
    deliver(request, "notification " + std::to_string(id) + " (" + why + "): " + paramText(params),
            {num("notifyId", id), pairs("params", params)});
}

// ---- events and time -----------------------------------------------------

void Gateway::syncPolld() {
    const uint64_t units = now_ / sc_.timerUnitMillis;
    if (units > hostlist::polldClock() && hostlist::polldAdvance(units - hostlist::polldClock())) {
        timerDue_ = true;
    }
}

void Gateway::advanceTo(uint64_t target) {
    if (lab_) {
        labAdvance(target);
        return;
    }
    for (;;) {
        if (timerDue_) {
            timerDue_ = false;
            story_.say(0, "timer_expired", "the detection timer expired");
            hostlist::Request request;
            request.opFlags = SL_OP_TIMER;
            deliver(request, "timer request", {});
            continue;
        }
        std::optional<uint64_t> next;
        ProbeState *probe = nullptr;
        Connection *conn = nullptr;
        for (ProbeState &p : probes_) {
            if (p.state == Up::pending && p.at <= target && (!next || p.at < *next)) {
                next = p.at;
                probe = &p;
            }
        }
        for (Connection &c : connections_) {
            if (c.state == Up::pending && c.at <= target && (!next || c.at < *next)) {
                next = c.at;
                probe = nullptr;
                conn = &c;
            }
        }
        if (const std::optional<uint64_t> expiry = hostlist::armedExpiry()) {
            if (*expiry * sc_.timerUnitMillis <= target && (!next || *expiry * sc_.timerUnitMillis < *next)) {
                next = *expiry * sc_.timerUnitMillis;
                probe = nullptr;
                conn = nullptr;
            }
        }
        if (!next) {
            now_ = std::max(now_, target);
            syncPolld();
            if (timerDue_) {
                continue;
            }
            return;
        }
        now_ = std::max(now_, *next);
        syncPolld();
        if (probe != nullptr) {
            probe->state = Up::up;
            const Probe pr = probe->probe;
            story_.say(0, "probe_up", "network: probe " + pr.iface + " is up on " + pr.device + " (" +
                                          describePath(pr.path) + ")",
                       {str("iface", pr.iface), str("device", pr.device)});
            deliverNotify(pr.path.proto == "dhcp" ? AW_NOTIFY_CONN_UP : AW_NOTIFY_CONN_UP_ALT,
                          {{"connname", pr.iface}, {"device", pr.device}}, "connection up");
        } else if (conn != nullptr) {
            conn->state = Up::up;
            const std::string name = conn->name;
            const std::string device = deviceOf(*conn);
            const bool dhcp = conn->path.proto == "dhcp";
            story_.say(0, "connection_up", "network: WAN connection " + name + " is up on " + device,
                       {str("name", name), str("device", device)});
            deliverNotify(dhcp ? AW_NOTIFY_CONN_UP : AW_NOTIFY_CONN_UP_ALT, {{"connname", name}, {"device", device}},
                          "connection up");
        }
    }
}

// The lab's time is the wall clock: the lab is polled for leases, offers
// and carrier changes, and the detection timer expires in real time.
void Gateway::labAdvance(uint64_t target) {
    for (;;) {
        if (const int sig = Lab::interrupted()) {
            labError_ = true;
            fail("interrupted by signal " + std::to_string(sig) + "; the lab is taken down");
            return;
        }
        now_ = std::max(now_, labClock() - wallStart_);
        syncPolld();
        if (timerDue_) {
            timerDue_ = false;
            story_.say(0, "timer_expired", "the detection timer expired");
            hostlist::Request request;
            request.opFlags = SL_OP_TIMER;
            deliver(request, "timer request", {});
            continue;
        }
        for (const LabEvent &e : lab_->poll()) {
            labEvent(e);
        }
        if (now_ >= target) {
            return;
        }
        labPause(std::min<uint64_t>(50, target - now_));
    }
}

void Gateway::labEvent(const LabEvent &e) {
    const bool dhcp = e.proto == "dhcp";
    switch (e.kind) {
    case LabEvent::Kind::carrier:
        links_.eth1Up = e.up;
        story_.say(0, "event", std::string("kernel: eth1 ") + (e.up ? "has its carrier again" : "lost its carrier"),
                   {str("port", "eth1"), flag("up", e.up)});
        if (e.up) {
            deliverNotify(AW_NOTIFY_LINK_DSL_ETH, {{"device", "eth1"}}, "link up");
        }
        return;
    case LabEvent::Kind::probeUp:
        story_.say(0, "probe_up", "network: probe " + e.name + " is up on " + e.device + ": " + e.detail,
                   {str("iface", e.name), str("device", e.device), str("detail", e.detail)});
        deliverNotify(dhcp ? AW_NOTIFY_CONN_UP : AW_NOTIFY_CONN_UP_ALT, {{"connname", e.name}, {"device", e.device}},
                      "connection up");
        return;
    case LabEvent::Kind::connectionUp:
    case LabEvent::Kind::connectionDown:
        for (Connection &c : connections_) {
            if (c.name != e.name) {
                continue;
            }
            const bool up = e.kind == LabEvent::Kind::connectionUp;
            c.state = up ? Up::up : Up::down;
            const std::string device = deviceOf(c);
            story_.say(0, up ? "connection_up" : "connection_down",
                       "network: WAN connection " + c.name + (up ? " is up on " : " is down on ") + device + ": " +
                           e.detail,
                       {str("name", c.name), str("device", device), str("detail", e.detail)});
            if (up) {
                deliverNotify(dhcp ? AW_NOTIFY_CONN_UP : AW_NOTIFY_CONN_UP_ALT,
                              {{"connname", c.name}, {"device", device}}, "connection up");
            }
            return;
        }
        return;
    }
}

bool Gateway::play(const Event &e) {
    switch (e.kind) {
    case Event::Kind::boot:
        story_.say(0, "event", std::string("boot: eth1 ") + (links_.eth1Up ? "up" : "down") + ", DSL " +
                                   (links_.dslUp ? "up (" + links_.dslMode + ")" : "down"));
        {
            hostlist::Request request;
            request.opFlags = SL_OP_INIT;
            deliver(request, "init request", {});
        }
        return true;
    case Event::Kind::wait: {
        const uint64_t ms = static_cast<uint64_t>(e.seconds * 1000 + 0.5);
        story_.say(0, "event", "wait " + secondsText(ms) + " s", {num("millis", static_cast<long long>(ms))});
        advanceTo(now_ + ms);
        return true;
    }
    case Event::Kind::link: {
        const bool eth = e.port == "eth1";
        if (lab_) {
            if (!eth) {
                return fail(sc_.file + ":" + std::to_string(e.line) + ": the lab has no DSL line");
            }
            // The carrier follows in the kernel; the host sees it change.
            story_.say(0, "event", std::string("the ISP takes its end of the cable ") + (e.up ? "up" : "down"),
                       {str("port", e.port), flag("up", e.up)});
            lab_->setIspLink(e.up);
            return true;
        }
        if (eth) {
            links_.eth1Up = e.up;
        } else {
            links_.dslUp = e.up;
            if (e.up) {
                links_.dslMode = e.dslMode;
            }
        }
        writeLinkFiles();
        story_.say(0, "event",
                   std::string(eth ? "Ethernet eth1 " : "DSL line ") + (e.up ? "up" : "down") +
                       (e.up && !eth ? " in " + e.dslMode + " mode" : "") +
                       (e.up ? "" : (eth ? " (cable unplugged)" : "")),
                   {str("port", e.port), flag("up", e.up)});
        refreshAll();
        if (e.up && eth) {
            deliverNotify(AW_NOTIFY_LINK_DSL_ETH, {{"device", "eth1"}}, "link up");
        } else if (e.up && e.dslMode == "PTM") {
            deliverNotify(AW_NOTIFY_LINK_DSL_ETH, {{"device", kPtmDevice}}, "link up");
        } else if (e.up) {
            deliverNotify(AW_NOTIFY_LINK_ATM, {{"iface", kAtmIface}}, "link up");
        }
        return true;
    }
    case Event::Kind::redetect: {
        story_.say(0, "event", "the user asks for a re-detection (Redetect)");
        hostlist::Request request;
        request.opFlags = SL_OP_MODIFY;
        request.objList = hostlist::newObjList();
        hostlist::addValue(request.objList, hostlist::kAutoWanObject, 0, hostlist::kRedetect, "1");
        deliver(request, "modify request: Redetect", {});
        return true;
    }
    case Event::Kind::enable: {
        story_.say(0, "event", "the user sets the service Enable to '" + e.value + "'");
        host_.store().set(0, "Enable", e.value);
        hostlist::Request request;
        request.opFlags = SL_OP_MODIFY;
        request.objList = hostlist::newObjList();
        hostlist::addValue(request.objList, hostlist::kAutoWanObject, 0, hostlist::kAutoWanEnable, e.value.c_str());
        deliver(request, "modify request: Enable " + e.value, {});
        return true;
    }
    case Event::Kind::remove: {
        const auto it = std::find_if(connections_.begin(), connections_.end(),
                                     [&](const Connection &c) { return valueOf(c.params, "mode") == e.value; });
        if (it == connections_.end()) {
            return fail(sc_.file + ":" + std::to_string(e.line) + ": delete " + e.value +
                        ": the host holds no WAN connection of that mode");
        }
        story_.say(0, "event", "the user deletes WAN connection " + it->name + " (" + e.value + ")",
                   {str("name", it->name)});
        if (lab_) {
            lab_->stopConnection(it->name);
        }
        connections_.erase(it);
        deliverNotify(AW_NOTIFY_WAN_DELETED, {{"enable", "false"}, {"mode", e.value}}, "WAN connection deleted");
        return true;
    }
    case Event::Kind::notify:
        story_.say(0, "event", "the scenario raises notification " + std::to_string(e.notifyId));
        deliverNotify(e.notifyId, e.params, "from the scenario");
        return true;
    }
    return fail(sc_.file + ":" + std::to_string(e.line) + ": unknown event");
}

// ---- the network -----------------------------------------------------------

void Gateway::runCommand(const std::string &commandLine, int32_t *status, int32_t *result) {
    std::string line = commandLine;
    const bool removal = line.rfind("br2684ctl -k ", 0) == 0;
    if (!removal) {
        flushTeardown();
        story_.say(1, "command", "run: " + line, {str("command", line)});
    }
    // On the gateway the bridge tool is called by its absolute path. That
    // path is the machine's own (or does not exist) here: the command goes to
    // the stand-in found first on PATH instead.
    if (line.rfind(kBridgeToolPath, 0) == 0) {
        line = "br2684ctl" + line.substr(sizeof kBridgeToolPath - 1);
    }
    int32_t st = -1;
    *result = scapi_runCommand(line.c_str(), &st);
    if (status != nullptr) {
        *status = st;
    }
    if (*result != 0 || st != 0) {
        flushTeardown();
        story_.say(2, "command_failed", "the command failed (result " + std::to_string(*result) + ", exit status " +
                                            std::to_string(st) + ")");
    }
    if (removal) {
        const int n = std::atoi(line.c_str() + 13);
        if (teardown_.commands++ == 0) {
            teardown_.first = n;
        }
        teardown_.last = n;
    }
    readSpool();
}

void Gateway::readSpool() {
    std::ifstream in(spool_, std::ios::binary);
    in.seekg(spoolOffset_);
    std::string line;
    while (std::getline(in, line)) {
        spoolOffset_ += static_cast<std::streamoff>(line.size() + 1);
        standInCommand(line);
    }
}

void Gateway::standInCommand(const std::string &line) {
    const std::vector<std::string> w = splitWords(line);
    if (w.size() == 4 && w[0] == "ubus" && w[1] == "call" && w[2] == "network" && w[3] == "reload") {
        reload();
        return;
    }
    if (!w.empty() && w[0] == "br2684ctl") {
        const std::string kill = wordAfter(w, "-k");
        if (!kill.empty()) {
            const int n = std::atoi(kill.c_str());
            if (bridges_.erase(n) != 0) {
                // The probes over it are judged again once the teardown
                // has been told (flushTeardown).
                teardown_.removed.push_back("nas" + std::to_string(n));
            }
            return;
        }
        const std::string number = wordAfter(w, "-c");
        const std::string encap = wordAfter(w, "-e");
        const std::string circuit = wordAfter(w, "-a");
        const size_t dot = circuit.find('.');
        if (!number.empty() && (encap == "0" || encap == "1") && dot != std::string::npos) {
            Bridge b;
            b.vpi = std::atoi(circuit.substr(0, dot).c_str());
            b.vci = std::atoi(circuit.substr(dot + 1).c_str());
            b.vcmux = encap == "1";
            const int n = std::atoi(number.c_str());
            bridges_[n] = b;
            story_.say(2, "bridge", "br2684ctl: ATM bridge nas" + number + " created on " + circuit + " (" +
                                        (b.vcmux ? "VC-MUX" : "LLC") + ")",
                       {num("number", n), num("vpi", b.vpi), num("vci", b.vci), flag("vcmux", b.vcmux)});
            return;
        }
    }
    story_.say(2, "stand_in", "stand-in received a command it does not know: " + line);
}

void Gateway::reload() {
    bool ok = false;
    const std::string text = readWhole(rooted(kNetworkPath), &ok);
    ucistore::Store config;
    const ucistore::ReadResult read = config.read(text);
    if (!ok || !read) {
        story_.say(2, "reload", "network: reload failed: the configuration cannot be read" +
                                    (ok ? " (line " + std::to_string(read.line) + ": " + read.message + ")" : ""));
        return;
    }
    if (lab_) {
        story_.say(2, "reload", "network: reload, the committed probes go to the kernel");
        lab_->apply(config);
        return;
    }
    std::vector<Probe> built = probesOf(config, bridges_);
    story_.say(2, "reload", "network: reload, " + std::to_string(built.size()) + " probe interface(s) configured",
               {num("probes", static_cast<long long>(built.size()))});
    updateProbes(std::move(built));
}

void Gateway::updateProbes(std::vector<Probe> built) {
    for (auto it = probes_.begin(); it != probes_.end();) {
        const bool kept = std::any_of(built.begin(), built.end(), [&](const Probe &p) { return p.iface == it->probe.iface; });
        if (kept) {
            ++it;
            continue;
        }
        story_.say(2, "probe_gone", "network: probe " + it->probe.iface + " removed" +
                                        (it->state == Up::up ? " (it was up)" :
                                         it->state == Up::pending ? " before it came up" : ""),
                   {str("iface", it->probe.iface)});
        it = probes_.erase(it);
    }
    for (Probe &p : built) {
        auto it = std::find_if(probes_.begin(), probes_.end(),
                               [&](const ProbeState &s) { return s.probe.iface == p.iface; });
        const bool same = it != probes_.end() && it->probe.device == p.device && it->probe.lower == p.lower &&
                          it->probe.path.proto == p.path.proto && it->probe.path.username == p.path.username &&
                          it->probe.path.password == p.path.password && it->probe.fault == p.fault;
        if (same) {
            it->probe = p;
            evaluate(*it, false);
            continue;
        }
        if (it != probes_.end()) {
            probes_.erase(it);
        }
        ProbeState s;
        s.probe = p;
        probes_.push_back(s);
        evaluate(probes_.back(), true);
    }
}

void Gateway::evaluate(ProbeState &p, bool announce) {
    const std::string head = "network: probe " + p.probe.iface + " (" + describePath(p.probe.path) + ", device " +
                             p.probe.device + ")";
    Verdict v;
    if (!p.probe.fault.empty()) {
        v.why = p.probe.fault;
    } else {
        v = judge(p.probe.path, links_, sc_.answers);
    }
    if (v.answer != nullptr) {
        if (p.state == Up::down) {
            p.state = Up::pending;
            p.at = now_ + static_cast<uint64_t>(v.answer->delay * 1000 + 0.5);
            p.answer = v.answer;
            story_.say(2, "probe", head + ": the line answers, up at " + secondsText(p.at),
                       {str("iface", p.probe.iface), num("at", static_cast<long long>(p.at))});
        }
        return;
    }
    if (p.state != Up::down || announce) {
        story_.say(2, "probe", head + (p.state == Up::up ? " goes down: " : p.state == Up::pending ? " will not come up: " : " stays down: ") + v.why,
                   {str("iface", p.probe.iface), str("why", v.why)});
    }
    p.state = Up::down;
    p.answer = nullptr;
}

void Gateway::evaluate(Connection &c, bool announce) {
    const Verdict v = judge(c.path, links_, sc_.answers);
    if (v.answer != nullptr) {
        if (c.state == Up::down) {
            c.state = Up::pending;
            c.at = now_ + static_cast<uint64_t>(v.answer->delay * 1000 + 0.5);
            story_.say(2, "connection", "network: WAN connection " + c.name + " (" + describePath(c.path) +
                                            "): the line answers, up at " + secondsText(c.at));
        }
        return;
    }
    if (c.state != Up::down || announce) {
        story_.say(2, "connection", "network: WAN connection " + c.name + (c.state == Up::up ? " goes down: " : " stays down: ") + v.why);
    }
    c.state = Up::down;
}

void Gateway::refreshAll() {
    if (lab_) {
        return;  // the kernel decides
    }
    for (ProbeState &p : probes_) {
        if (const std::optional<int> n = p.probe.path.phys.rfind("nas", 0) == 0
                                             ? std::optional<int>(std::atoi(p.probe.path.phys.c_str() + 3))
                                             : std::nullopt) {
            const auto it = bridges_.find(*n);
            p.probe.path.bridge = it != bridges_.end() ? std::optional<Bridge>(it->second) : std::nullopt;
        }
        evaluate(p, false);
    }
    for (Connection &c : connections_) {
        evaluate(c, false);
    }
}

std::string Gateway::deviceOf(const Connection &c) const {
    std::string device = c.path.phys;
    if (c.path.vlan) {
        device += "." + std::to_string(*c.path.vlan);
    }
    return c.path.proto == "pppoe" ? "pppoe-" + c.name : device;
}

void Gateway::createConnection(const std::vector<std::pair<std::string, std::string>> &params) {
    story_.say(1, "report", "report (notification 87): " + paramText(masked(params)),
               {pairs("params", masked(params))});
    Connection c;
    c.name = "awn" + std::to_string(nextConnection_++);
    c.params = params;
    const std::string mode = valueOf(params, "mode");
    c.path.proto = valueOf(params, "proto") == "PPPoE" ? "pppoe" : "dhcp";
    c.path.username = valueOf(params, "username");
    c.path.password = valueOf(params, "password");
    const std::string vlan = valueOf(params, "vlanid");
    if (!vlan.empty()) {
        c.path.vlan = std::atoi(vlan.c_str());
    }
    if (mode == "ETH") {
        c.path.phys = "eth1";
    } else if (mode == "PTM") {
        c.path.phys = kPtmDevice;
    } else if (mode == "ATM") {
        // The host's own bridge for the lasting connection.
        c.path.phys = "nas0";
        Bridge b;
        b.vpi = std::atoi(valueOf(params, "vpi").c_str());
        b.vci = std::atoi(valueOf(params, "vci").c_str());
        // As the plug-in reads an encapsulation: "vc" and "mux" in any case.
        std::string encap = valueOf(params, "encap");
        std::transform(encap.begin(), encap.end(), encap.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        b.vcmux = encap.find("vc") != std::string::npos && encap.find("mux") != std::string::npos;
        b.up = true;
        c.path.bridge = b;
    } else {
        c.path.phys = "(mode " + mode + ")";
    }
    // The host keeps one auto-detected connection per mode: a new report
    // for a mode (after a re-detection) replaces the connection it holds.
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (valueOf(it->params, "mode") == mode) {
            story_.say(1, "connection", "host: the new report replaces WAN connection " + it->name + " (" + mode + ")");
            if (lab_) {
                lab_->stopConnection(it->name);
            }
            connections_.erase(it);
            break;
        }
    }
    const bool route = valueOf(params, "defaultroute") == "1";
    std::string text = "host: created WAN connection " + c.name + ": " + mode + " " + valueOf(params, "proto") +
                       (vlan.empty() ? " untagged" : " VLAN " + vlan);
    if (mode == "ATM") {
        text += " on " + valueOf(params, "vpi") + "/" + valueOf(params, "vci") + " " + valueOf(params, "encap");
    }
    if (!c.path.username.empty()) {
        text += ", user " + c.path.username + ", password " + kMasked;
    }
    text += route ? ", default route" : ", no default route";
    story_.say(1, "connection", text, {str("name", c.name), pairs("params", masked(params))});
    if (route) {
        for (Connection &other : connections_) {
            for (auto &[name, value] : other.params) {
                if (name == "defaultroute" && value == "1") {
                    value = "0";
                    story_.say(1, "connection", "host: the default route moves from " + other.name + " to " + c.name);
                }
            }
        }
    }
    connections_.push_back(c);
    if (lab_) {
        lab_->startConnection(c.name, c.path.proto, c.path.vlan.has_value() || mode != "ETH");
        return;
    }
    evaluate(connections_.back(), true);
}

// ---- what the plug-in did ---------------------------------------------------

void Gateway::flushTeardown() {
    Teardown t = std::move(teardown_);
    teardown_ = Teardown{};
    if (t.commands > 0) {
        std::string text = "run: br2684ctl -k " + std::to_string(t.first);
        if (t.commands > 1) {
            text += " ... -k " + std::to_string(t.last) + " (" + std::to_string(t.commands) + " bridge removals)";
        }
        text += t.removed.empty() ? ", no bridge to remove" : ", removed";
        for (const std::string &b : t.removed) {
            text += " " + b;
        }
        story_.say(1, "command", text, {num("commands", t.commands), strings("removed", t.removed)});
    }
    if (!t.removed.empty()) {
        refreshAll();
    }
    if (t.pauses > 0) {
        story_.say(1, "pause",
                   "the plug-in paused " + std::to_string(t.pauses) + " times, " + secondsText(t.pauseMicros / 1000) +
                       " s in all (" + (opt_.realPauses || lab_ ? "real pauses" : "simulated, no wall time spent") + ")",
                   {num("pauses", t.pauses), num("micros", static_cast<long long>(t.pauseMicros)),
                    flag("real", opt_.realPauses)});
    }
}

void Gateway::commitDone(int32_t result) {
    flushTeardown();
    if (result != 0) {
        story_.say(1, "commit", "UCI commit failed (result " + std::to_string(result) + ")", {num("result", result)});
        return;
    }
    bool ok = false;
    ucistore::Store after;
    const std::string text = readWhole(rooted(kNetworkPath), &ok);
    if (!ok || !after.read(text)) {
        story_.say(1, "commit", "UCI commit done, but the configuration cannot be read back");
        return;
    }
    // The sections the staged sets touched, in the order they were first set.
    std::vector<std::string> order;
    for (const std::string &s : staged_) {
        const std::string path = s.substr(0, s.find('='));
        const size_t first = path.find('.');
        const size_t second = path.find('.', first + 1);
        const std::string section = path.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        if (std::find(order.begin(), order.end(), section) == order.end()) {
            order.push_back(section);
        }
    }
    std::vector<std::string> wrote;
    for (const std::string &section : order) {
        std::string line = section + " (" + after.type(section).value_or("not written") + ")";
        for (const ucistore::OptionInfo &o : after.options(section)) {
            line += " " + o.name + "=" + (o.name == "password" ? std::string(kMasked) : o.values.front());
        }
        wrote.push_back(section);
        story_.say(1, "section_written", "wrote " + line, {str("section", section)});
    }
    std::vector<std::string> removed;
    for (const ucistore::SectionInfo &s : config_.sections()) {
        if (!s.name.empty() && !after.hasSection(s.name)) {
            removed.push_back(s.name);
        }
    }
    if (!removed.empty() || stagedDeletes_ > 0) {
        std::string line = removed.empty() ? "deleted nothing" : "deleted";
        for (const std::string &r : removed) {
            line += " " + r;
        }
        line += " (" + std::to_string(stagedDeletes_) + " deletions by name)";
        story_.say(1, "sections_deleted", line,
                   {strings("sections", removed), num("deletions", static_cast<long long>(stagedDeletes_))});
    }
    story_.trace("commit", {strings("written", wrote), strings("deleted", removed)});
    config_ = std::move(after);
    staged_.clear();
    stagedDeletes_ = 0;
}

// ---- the C callbacks ------------------------------------------------------

int32_t Gateway::onSpawn(void *ctx, const char *commandLine, int32_t, int32_t *status) {
    int32_t result = -1;
    static_cast<Gateway *>(ctx)->runCommand(commandLine != nullptr ? commandLine : "", status, &result);
    return result;
}

void Gateway::onIfcUpdown(void *ctx, const char *ifname, int32_t up) {
    Gateway &g = *static_cast<Gateway *>(ctx);
    const std::string name = ifname != nullptr ? ifname : "";
    g.flushTeardown();
    std::string text = "interface " + name + (up != 0 ? " brought up" : " taken down");
    if (name.rfind("nas", 0) == 0) {
        const auto it = g.bridges_.find(std::atoi(name.c_str() + 3));
        if (it != g.bridges_.end()) {
            it->second.up = up != 0;
        } else {
            text += ", but no such bridge exists";
        }
    }
    g.story_.say(2, "ifc", text, {str("ifname", name), flag("up", up != 0)});
}

void Gateway::onSleep(void *ctx, unsigned micros) {
    Gateway &g = *static_cast<Gateway *>(ctx);
    g.teardown_.pauses++;
    g.teardown_.pauseMicros += micros;
    if (g.opt_.realPauses || g.lab_) {  // the lab's clock is the wall clock
        struct timespec ts;
        ts.tv_sec = micros / 1000000;
        ts.tv_nsec = static_cast<long>(micros % 1000000) * 1000;
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    const unsigned total = g.pauseRemainderMicros_ + micros;
    g.now_ += total / 1000;
    g.pauseRemainderMicros_ = total % 1000;
}

// In the lab: the plug-in's reads of the kernel's own status files.
void Gateway::onKernelFile(void *ctx, const char *path, const char *opened, int ok) {
    Gateway &g = *static_cast<Gateway *>(ctx);
    const std::string p = path != nullptr ? path : "";
    if (p.rfind("/sys/", 0) != 0 || opened == nullptr || p != opened) {
        return;
    }
    // Read past the seam (its open would call this hook again).
    char buf[64] = {};
    const long fd = syscall(SYS_openat, AT_FDCWD, p.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::read(static_cast<int>(fd), buf, sizeof buf - 1) : -1;
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
    }
    const bool read = ok != 0 && n >= 0;
    const std::string text = read ? trimEnd(std::string(buf, static_cast<size_t>(n))) : "";
    g.story_.say(1, "kernel_file", "plug-in read " + p + " from the kernel: " + (read ? "'" + text + "'" : "cannot open it"),
                 {str("path", p), str("text", text)});
}

void Gateway::onSyslog(void *ctx, int priority, const char *message) {
    Gateway &g = *static_cast<Gateway *>(ctx);
    g.flushTeardown();
    const std::string text = trimEnd(message != nullptr ? message : "");
    g.story_.say(1, "log", std::string("plug-in log ") + levelWord(priority) + ": " + text,
                 {num("level", priority & LOG_PRIMASK)});
}

void Gateway::onUci(void *ctx, int32_t kind, const char *text, int32_t result) {
    Gateway &g = *static_cast<Gateway *>(ctx);
    const std::string t = text != nullptr ? text : "";
    if (kind == UCIHELPER_KIND_SET) {
        g.staged_.push_back(t);
        const std::string path = t.substr(0, t.find('='));
        const size_t first = path.find('.');
        const size_t second = path.find('.', first + 1);
        if (first != std::string::npos) {
            g.written_.insert(path.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
        }
        if (g.opt_.verbose) {
            g.story_.say(2, "uci_set", "uci set " + maskUciText(t) + (result != 0 ? " (refused)" : ""));
        } else {
            g.story_.trace("uci_set", {str("text", maskUciText(t)), num("result", result)});
        }
    } else if (kind == UCIHELPER_KIND_DELETE) {
        g.stagedDeletes_++;
        if (g.opt_.verbose) {
            g.story_.say(2, "uci_delete", "uci delete " + t);
        }
    } else if (kind == UCIHELPER_KIND_COMMIT) {
        g.commitDone(result);
    }
}

// ---- the end ----------------------------------------------------------------

int Gateway::checkExpectations() {
    const Expectations &x = sc_.expect;
    std::vector<std::string> failures;
    const std::string where = sc_.file + ":" + std::to_string(x.line) + ": ";
    if (x.state) {
        const std::optional<uint32_t> word = storedState();
        if (!word || *word != *x.state) {
            failures.push_back("expected state word " + describeStateWord(*x.state) + ", but it is " +
                               (word ? describeStateWord(*word) : std::string("unreadable")));
        }
    }
    for (const std::string &name : x.written) {
        if (written_.count(name) == 0) {
            failures.push_back("expected section " + name + " to be written, but the plug-in never wrote it");
        }
    }
    if (x.probes) {
        std::vector<std::string> left;
        for (const ucistore::SectionInfo &s : config_.sections()) {
            if (isProbeSection(s.name)) {
                left.push_back(s.name);
            }
        }
        for (const std::string &name : *x.probes) {
            if (written_.count(name) == 0) {
                failures.push_back("expected probe " + name + " in the configuration, but the plug-in never wrote it");
            } else if (std::find(left.begin(), left.end(), name) == left.end()) {
                failures.push_back("expected probe " + name + " in the configuration, but it was removed");
            }
        }
        for (const std::string &name : left) {
            if (std::find(x.probes->begin(), x.probes->end(), name) == x.probes->end()) {
                failures.push_back("probe " + name + " is left in the configuration" +
                                   (x.probes->empty() ? " (expected no probe)" : ""));
            }
        }
    }
    if (x.connections) {
        if (x.connections->size() != connections_.size()) {
            failures.push_back("expected " + std::to_string(x.connections->size()) + " WAN connection(s), but the host holds " +
                               std::to_string(connections_.size()));
        } else {
            for (size_t i = 0; i < connections_.size(); ++i) {
                const ExpectedConnection &want = (*x.connections)[i];
                const Connection &have = connections_[i];
                for (const auto &[name, value] : want.fields) {
                    const std::string got = valueOf(have.params, name);
                    if (got != value) {
                        const bool secret = name == "password";
                        failures.push_back(sc_.file + ":" + std::to_string(want.line) + ": connection " + have.name +
                                           ": expected " + name + " '" + (secret ? kMasked : value) + "', but it is '" +
                                           (secret ? kMasked : got) + "'");
                    }
                }
                if (want.up && *want.up != (have.state == Up::up)) {
                    failures.push_back(sc_.file + ":" + std::to_string(want.line) + ": connection " + have.name +
                                       (*want.up ? " is expected up, but it is not" : " is expected down, but it is up"));
                }
            }
        }
    }
    if (x.devices) {
        std::vector<std::string> have;
        if (lab_) {
            have = lab_->probeDevices();
        } else {
            for (const ProbeState &p : probes_) {
                have.push_back(p.probe.device);
            }
        }
        for (const std::string &name : have) {
            if (std::find(x.devices->begin(), x.devices->end(), name) == x.devices->end()) {
                failures.push_back("probe device " + name + " is left" + (lab_ ? " in the kernel" : "") +
                                   (x.devices->empty() ? " (expected none)" : ""));
            }
        }
        for (const std::string &name : *x.devices) {
            if (std::find(have.begin(), have.end(), name) == have.end()) {
                failures.push_back("expected probe device " + name + ", but there is none");
            }
        }
    }
    for (const std::string &f : hostlist::faults()) {
        failures.push_back("host: the plug-in misused the host's lists: " + f);
    }
    if (hostlist::liveHeads() != 0) {
        failures.push_back("host: " + std::to_string(hostlist::liveHeads()) + " list head(s) never released");
    }
    for (const Connection &c : connections_) {
        story_.say(0, "summary", "host WAN connection " + c.name + ": " + paramText(masked(c.params)) +
                                     (c.state == Up::up ? " [up]" : " [down]"));
    }
    for (const std::string &f : failures) {
        const std::string text = "expectation failed: " + (f.rfind(sc_.file, 0) == 0 ? f : where + f);
        story_.say(0, "expectation_failed", text);
        std::fprintf(stderr, "gwsim: %s\n", text.c_str());
    }
    if (!failures.empty()) {
        return kExitExpectationFailed;
    }
    story_.say(0, "passed", "scenario '" + sc_.name + "' passed");
    return kExitPassed;
}

int Gateway::run() {
    story_.say(0, "scenario", "scenario '" + sc_.name + "' (" + sc_.file + ")" +
                                  (sc_.summary.empty() ? "" : ": " + sc_.summary),
               {str("name", sc_.name), str("file", sc_.file)});
    story_.say(0, "plugin", "loaded " + opt_.pluginPath + ": service " + plugin_.id->name + ", " +
                                std::to_string(plugin_.supported.size()) + " objects, " +
                                std::to_string(plugin_.notify.size()) + " notifications");
    if (!setUp()) {
        std::fprintf(stderr, "gwsim: %s\n", error_.c_str());
        return labError_ ? kExitLabError : kExitScenarioError;
    }
    for (const Event &e : sc_.events) {
        if (!play(e) || !error_.empty()) {
            break;
        }
    }
    flushTeardown();
    if (!error_.empty()) {
        story_.say(0, "error", error_);
        std::fprintf(stderr, "gwsim: %s\n", error_.c_str());
        return labError_ ? kExitLabError : kExitScenarioError;
    }
    return checkExpectations();
}

}  // namespace

int playScenario(const Options &options, const Plugin &plugin, const Scenario &scenario, Story &story) {
    // The gateway is large (the stores and the host's call table), and the
    // C callbacks hold its address: it lives on the heap, in one place.
    auto gateway = std::make_unique<Gateway>(options, plugin, scenario, story);
    return gateway->run();
}

}  // namespace gwsim

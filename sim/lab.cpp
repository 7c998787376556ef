#include "lab.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "network.h"

namespace gwsim {

namespace {

// The ISP's side of the cable and its addresses; only ever inside the
// lab's own namespaces.
constexpr char kIspEnd[] = "isp0";
constexpr char kUplink[] = "eth1";
constexpr char kIspAddress[] = "10.77.0.1/24";
// ATM sockets and br2684ctl live in the initial network namespace.
constexpr char kInitNet[] = "--net=/proc/1/ns/net";
constexpr char kRealBridgeTool[] = AW_PATH_BRIDGE_TOOL;
// The VDSL line: the gateway's ptm0, the ISP's isp1.
constexpr char kPtm[] = "ptm0";
constexpr char kIspDsl[] = "isp1";
// A client that got nothing asks again after this long.
constexpr uint64_t kRetryMillis = 1000;

volatile sig_atomic_t gSignal = 0;
struct sigaction gOldActions[3];
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int sig) { gSignal = sig; }

void catchSignals() {
    gSignal = 0;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a pause of the lab ends at once.
    for (size_t i = 0; i < 3; ++i) {
        sigaction(kSignals[i], &sa, &gOldActions[i]);
    }
}

void restoreSignals() {
    for (size_t i = 0; i < 3; ++i) {
        sigaction(kSignals[i], &gOldActions[i], nullptr);
    }
}

void pauseMillis(unsigned ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&ts, nullptr);
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text after marker up to the first character in stops, or "".
std::string after(const std::string &text, const std::string &marker, const char *stops) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) {
        return "";
    }
    const size_t from = at + marker.size();
    const size_t end = text.find_first_of(stops, from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    const size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

std::string joined(const std::vector<std::string> &argv) {
    std::string out;
    for (const std::string &a : argv) {
        out += (out.empty() ? "" : " ") + a;
    }
    return out;
}

// Waits up to ms for the child to end; true when it ended (reaped).
bool reap(pid_t pid, unsigned ms, int *status) {
    for (unsigned waited = 0;; waited += 10) {
        const pid_t got = waitpid(pid, status, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD)) {
            return true;
        }
        if (waited >= ms) {
            return false;
        }
        pauseMillis(10);
    }
}

void endChild(pid_t pid) {
    int status = 0;
    kill(pid, SIGTERM);
    if (!reap(pid, 2000, &status)) {
        kill(pid, SIGKILL);
        reap(pid, 2000, &status);
    }
}

// The pid in a lab namespace's name, "awlab-PID-isp" or "awlab-PID-gw";
// "" for any other name.
std::string runOf(const std::string &ns) {
    if (ns.rfind("awlab-", 0) != 0) {
        return "";
    }
    const size_t dash = ns.find('-', 6);
    if (dash == std::string::npos) {
        return "";
    }
    const std::string pid = ns.substr(6, dash - 6);
    const std::string role = ns.substr(dash);
    const bool digits = !pid.empty() && pid.size() <= 9 && pid.find_first_not_of("0123456789") == std::string::npos;
    return digits && (role == "-isp" || role == "-gw") ? pid : "";
}

// In the child before exec: it dies with the lab (SIGTERM, so that a
// server can end what it started), and does not run at all when the lab
// died between the fork and this call.
void dieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
        _exit(127);
    }
}

// A process's exit status as an exit code: 128 + N for signal N.
int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// In the child of Lab::start: the parent-death signal alone does not hold
// a server (dnsmasq drops capabilities, which clears it; pppoe-server's
// sessions are its own children). So this process, the guard, makes a PID
// namespace whose first process waits for the command: when gwsim dies, the
// guard dies, its namespace's first process gets SIGKILL, and the kernel
// ends everything in that namespace. The guard passes the command's exit
// status on. Without PID namespaces the command runs as it is.
[[noreturn]] void guardAndExec(char **args) {
    prctl(PR_SET_NAME, "awlab-guard");
    // Not gwsim's handlers: the lab's SIGTERM ends the guard at once.
    for (int sig : kSignals) {
        signal(sig, SIG_DFL);
    }
    int alive[2];
    if (pipe2(alive, O_CLOEXEC) == 0 && unshare(CLONE_NEWPID) == 0) {
        const pid_t init = fork();
        if (init == 0) {
            // Its parent is outside the namespace (getppid() gives 0): the
            // guard's end of the pipe shows whether the guard still lives.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(alive[1]);
            struct pollfd p = {alive[0], POLLIN, 0};
            if (poll(&p, 1, 0) != 0) {
                _exit(127);
            }
            const pid_t command = fork();
            if (command == 0) {
                execvp(args[0], args);
                _exit(127);
            }
            for (;;) {
                int status = 0;
                const pid_t ended = wait(&status);
                if (ended == command) {
                    _exit(exitCode(status));
                }
                if (ended < 0 && errno != EINTR) {
                    _exit(127);
                }
            }
        }
        int status = 0;
        while (init > 0 && waitpid(init, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(init > 0 ? exitCode(status) : 127);
    }
    execvp(args[0], args);
    _exit(127);
}

std::string macOf(const ucistore::Store &config, const std::string &device) {
    for (const ucistore::SectionInfo &s : config.sections()) {
        if (s.type == "device" && !s.name.empty() && config.option(s.name, "type") == "macvlan" &&
            config.option(s.name, "name") == device) {
            return config.option(s.name, "macaddr").value_or("");
        }
    }
    return "";
}

}  // namespace

bool isKernelName(const std::string &name) {
    if (name.empty() || name.size() > 15 || name[0] == '-') {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return name != "." && name != "..";
}

bool isMacAddress(const std::string &text) {
    if (text.size() != 17) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (i % 3 == 2 ? c != ':' : !hex) {
            return false;
        }
    }
    return true;
}

int Lab::interrupted() { return gSignal; }

uint64_t Lab::wallMillis() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

// ---- commands ------------------------------------------------------------

int Lab::run(const std::vector<std::string> &argv, std::string *output) {
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        dieWithParent(parent);
        setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, 0);
        }
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (output != nullptr) {
        *output = text;
    }
    if (got != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

// Starts one of the ISP's servers, its output in the run's directory, and
// keeps its pid for the teardown; -1 with the error when it does not start.
pid_t Lab::startServer(const char *name, const std::vector<std::string> &argv, std::string *error) {
    const pid_t pid = start(argv, dir_ + "/" + name + ".out");
    if (pid < 0) {
        *error = std::string("the lab cannot start ") + name;
        return -1;
    }
    servers_.emplace_back(name, pid);
    return pid;
}

pid_t Lab::start(const std::vector<std::string> &argv, const std::string &outputFile) {
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        dieWithParent(parent);
        // A process group of its own: a terminal's interrupt reaches gwsim
        // alone, which then takes everything down in order.
        setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, 0);
        }
        dup2(out, 1);
        dup2(out, 2);
        guardAndExec(args.data());
    }
    close(out);
    return pid;
}

// ---- building and taking down ---------------------------------------------

// The namespaces awlab-PID-* of runs whose gwsim is gone (killed with
// SIGKILL, say): the processes still in them are killed, then the
// namespaces are deleted, and with them their devices.
void Lab::removeStale() {
    DIR *dir = opendir("/run/netns");
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent *e = readdir(dir)) {
        names.emplace_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &ns : names) {
        const std::string pidText = runOf(ns);
        if (pidText.empty()) {
            continue;
        }
        // The run is alive while its gwsim --lab is (also under valgrind).
        std::string cmdline = readFile("/proc/" + pidText + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find("gwsim") != std::string::npos && cmdline.find("--lab") != std::string::npos) {
            continue;
        }
        std::string out;
        std::vector<std::string> killed;
        if (run({"ip", "netns", "pids", ns}, &out) == 0) {
            std::istringstream in(out);
            for (std::string pid; in >> pid;) {
                const std::string comm = lastLine(readFile("/proc/" + pid + "/comm"));
                if (kill(static_cast<pid_t>(std::stol(pid)), SIGKILL) == 0) {
                    killed.push_back(comm + " (pid " + pid + ")");
                }
            }
        }
        const bool gone = run({"ip", "netns", "del", ns}, &out) == 0;
        std::string text = "lab: an earlier run (gwsim pid " + pidText + ") no longer exists: its namespace " + ns +
                           (gone ? " is removed, with its devices" : " cannot be removed: " + lastLine(out));
        if (!killed.empty()) {
            text += "; killed in it: ";
            for (size_t i = 0; i < killed.size(); ++i) {
                text += (i == 0 ? "" : ", ") + killed[i];
            }
        }
        story_.say(0, "lab", text, {str("stale", ns), flag("removed", gone)});
    }
}

std::unique_ptr<Lab> Lab::open(const Scenario &scenario, const std::string &workDir, Story &story, std::string *error) {
    catchSignals();
    std::unique_ptr<Lab> lab(new Lab(story, workDir));
    if (!lab->build(scenario, error)) {
        lab.reset();
        return nullptr;
    }
    return lab;
}

Lab::~Lab() {
    tearDown();
    restoreSignals();
}

bool Lab::build(const Scenario &sc, std::string *error) {
    if (geteuid() != 0) {
        *error = "the lab needs root (network namespaces, devices, servers)";
        return false;
    }
    bool vdsl = sc.dslUp && sc.dslMode == "PTM";
    bool adsl = sc.dslUp && sc.dslMode == "ATM";
    for (const Answer &a : sc.answers) {
        if (a.uplink == Answer::Uplink::adsl && access("/proc/net/atm", F_OK) != 0) {
            *error = sc.file + ":" + std::to_string(a.line) + ": the lab has no ADSL line: this kernel has no ATM";
            return false;
        }
        vdsl = vdsl || a.uplink == Answer::Uplink::vdsl;
        adsl = adsl || a.uplink == Answer::Uplink::adsl;
    }
    removeStale();
    run_ = "awlab-" + std::to_string(getpid());
    ispNs_ = run_ + "-isp";
    gwNs_ = run_ + "-gw";
    std::string out;
    auto step = [&](const std::vector<std::string> &argv, bool *made) {
        if (run(argv, &out) != 0) {
            *error = "the lab cannot be built: '" + joined(argv) + "' failed: " + lastLine(out);
            return false;
        }
        if (made != nullptr) {
            *made = true;
        }
        return true;
    };
    if (!step({"ip", "netns", "add", ispNs_}, &ispMade_) || !step({"ip", "netns", "add", gwNs_}, &gwMade_) ||
        !step({"ip", "link", "add", kIspEnd, "netns", ispNs_, "type", "veth", "peer", "name", kUplink, "netns", gwNs_},
              &vethMade_) ||
        !step({"ip", "-n", ispNs_, "link", "set", "lo", "up"}, nullptr) ||
        !step({"ip", "-n", gwNs_, "link", "set", "lo", "up"}, nullptr) ||
        !step({"ip", "-n", ispNs_, "addr", "add", kIspAddress, "dev", kIspEnd}, nullptr) ||
        !step({"ip", "-n", ispNs_, "link", "set", kIspEnd, sc.eth1Up ? "up" : "down"}, nullptr) ||
        !step({"ip", "-n", gwNs_, "link", "set", kUplink, "up"}, nullptr)) {
        return false;
    }
    story_.say(0, "lab",
               "lab: network namespaces " + ispNs_ + " (ISP) and " + gwNs_ + " (gateway), cable " + kIspEnd + " <-> " +
                   kUplink + ", ISP at " + kIspAddress + ", ISP end " + (sc.eth1Up ? "up" : "down"),
               {str("isp", ispNs_), str("gateway", gwNs_)});
    if (vdsl) {
        // The VDSL line as a second cable: the gateway's ptm0, the ISP's isp1.
        if (!step({"ip", "link", "add", kIspDsl, "netns", ispNs_, "type", "veth", "peer", "name", kPtm, "netns", gwNs_},
                  nullptr) ||
            !step({"ip", "-n", ispNs_, "link", "set", kIspDsl, "up"}, nullptr) ||
            !step({"ip", "-n", gwNs_, "link", "set", kPtm, "up"}, nullptr)) {
            return false;
        }
        story_.say(0, "lab", std::string("lab: the VDSL line is a second cable, ") + kIspDsl + " <-> " + kPtm);
    }
    // What this kernel has: 802.1Q (a VLAN device can be made), PPP
    // (/dev/ppp, with pppd to run on it).
    vlanOk_ = run({"ip", "-n", ispNs_, "link", "add", "link", kIspEnd, "name", "awlab-vlan", "type", "vlan", "id",
                   "4094"}) == 0 &&
              run({"ip", "-n", ispNs_, "link", "del", "awlab-vlan"}) == 0;
    pppOk_ = access("/dev/ppp", F_OK) == 0 && run({"pppd", "--version"}) == 0;
    story_.say(1, "lab",
               std::string("lab: this kernel has ") + (vlanOk_ ? "802.1Q" : "no 802.1Q") + " and " +
                   (pppOk_ ? "PPP: PPPoE probes get real sessions (pppd with pppoe.so), the ISP's pppd checks the "
                             "credentials (CHAP)"
                           : "no PPP: a PPPoE probe counts as up when discovery gets an offer, and the "
                             "credentials are not checked"),
               {flag("vlan", vlanOk_), flag("ppp", pppOk_)});
    if (!enterGateway(error) || (adsl && !startAtm(error)) || !startServers(sc, error)) {
        return false;
    }
    // The carrier takes a moment to show on a fresh veth pair, and the
    // operational state (what the plug-in reads) follows it later still
    // (the kernel's link watch, up to a second under emulation).
    const auto settled = [&] {
        return readCarrier() == sc.eth1Up && (lastLine(readFile("/sys/class/net/eth1/operstate")) == "up") == sc.eth1Up;
    };
    // Settled means the same answer for a fifth of a second, so that a
    // state that flaps right after the servers start is waited out.
    for (int i = 0, steady = 0; i < 500 && steady < 20; ++i) {
        steady = settled() ? steady + 1 : 0;
        pauseMillis(10);
    }
    carrier_ = readCarrier();
    story_.say(1, "lab",
               std::string("lab: this process runs in ") + gwNs_ + " with its own sysfs: eth1 " +
                   (carrier_ ? "has carrier" : "has no carrier") + ", operational state " +
                   lastLine(readFile("/sys/class/net/eth1/operstate")));
    if (gSignal != 0) {
        *error = "interrupted by signal " + std::to_string(gSignal) + " while the lab was built";
        return false;
    }
    return true;
}

// The ISP's device for an answer (isp0, isp1 or a VLAN on one of them)
// with its subnet 10.77.K.0/24; made when it is new.
Lab::IspDevice *Lab::ispDevice(const Answer &a, std::string *error) {
    const bool dsl = a.uplink == Answer::Uplink::vdsl;
    const bool atm = a.uplink == Answer::Uplink::adsl;
    std::string name = dsl ? kIspDsl : kIspEnd;
    if (a.vlan) {
        name += "." + std::to_string(*a.vlan);
    }
    if (atm) {
        // One ISP bridge per circuit and encapsulation: nas200 and up.
        const std::string circuit = std::to_string(a.vpi) + "." + std::to_string(a.vci);
        for (IspDevice &d : isp_) {
            if (d.circuit == circuit && d.vcmux == a.vcmux) {
                return &d;
            }
        }
        const int n = 200 + static_cast<int>(std::count_if(isp_.begin(), isp_.end(),
                                                           [](const IspDevice &d) { return !d.circuit.empty(); }));
        name = kBridgeStem + std::to_string(n);
        if (!makeBridge(n, ispItf_, a.vpi, a.vci, a.vcmux, ispNs_, error)) {
            return nullptr;
        }
    }
    for (IspDevice &d : isp_) {
        if (d.name == name) {
            return &d;
        }
    }
    // 10.77.0 for eth1 untagged, 10.77.V for VLAN V, else the next free one.
    int k = a.vlan ? *a.vlan : (atm ? 200 : dsl ? 250 : 0);
    auto used = [&](int n) {
        return std::any_of(isp_.begin(), isp_.end(), [&](const IspDevice &d) { return d.subnet == n; });
    };
    if (k > 250) {
        k = 1;
    }
    while (used(k)) {
        k = k % 250 + 1;
    }
    const std::string net = "10.77." + std::to_string(k);
    if (name != kIspEnd) {
        std::string out;
        std::vector<std::vector<std::string>> steps;
        if (a.vlan) {
            steps.push_back({"ip", "-n", ispNs_, "link", "add", "link", dsl ? kIspDsl : kIspEnd, "name", name, "type",
                             "vlan", "id", std::to_string(*a.vlan)});
        }
        steps.push_back({"ip", "-n", ispNs_, "addr", "add", net + ".1/24", "dev", name});
        steps.push_back({"ip", "-n", ispNs_, "link", "set", name, "up"});
        for (const auto &argv : steps) {
            if (run(argv, &out) != 0) {
                *error = "the lab cannot build the ISP's " + name + ": '" + joined(argv) + "' failed: " + lastLine(out);
                return nullptr;
            }
        }
        story_.say(1, "lab",
                   "lab: ISP device " + name + (a.vlan ? " (802.1Q VLAN " + std::to_string(*a.vlan) + ")" : "") +
                       " at " + net + ".1/24",
                   {str("device", name)});
    }
    IspDevice made{name, k, false, false, "", false};
    if (atm) {
        made.circuit = std::to_string(a.vpi) + "." + std::to_string(a.vci);
        made.vcmux = a.vcmux;
    }
    isp_.push_back(made);
    return &isp_.back();
}

bool Lab::startServers(const Scenario &sc, std::string *error) {
    std::string secrets;
    for (const Answer &a : sc.answers) {
        if (a.vlan && !vlanOk_) {
            if (!vlanSaid_) {
                story_.say(1, "lab",
                           "lab: this kernel has no 802.1Q support: no answer on a VLAN, and VLAN probes "
                           "stay down");
                vlanSaid_ = true;
            }
            continue;
        }
        IspDevice *d = ispDevice(a, error);
        if (d == nullptr) {
            return false;
        }
        (a.proto == "dhcp" ? d->dhcp : d->pppoe) = true;
        if (a.proto == "pppoe" && pppOk_) {
            const auto plain = [](const std::string &t) {
                return t.find_first_of("\"\\\n\r\t ") == std::string::npos && !t.empty();
            };
            if (plain(a.username) && plain(a.password)) {
                secrets += "\"" + a.username + "\" * \"" + a.password + "\" *\n";
            } else {
                story_.say(1, "lab",
                           "lab: the answer of line " + std::to_string(a.line) +
                               " has credentials that the lab does not write to a secrets file (blanks, quotes): "
                               "it accepts nobody");
            }
        }
    }
    if (pppOk_ && !writePppConfig(secrets, error)) {
        return false;
    }
    std::vector<std::string> dhcp = {"ip",
                                     "netns",
                                     "exec",
                                     ispNs_,
                                     "dnsmasq",
                                     "--keep-in-foreground",
                                     "--port=0",
                                     "--conf-file=/dev/null",
                                     "--user=root",
                                     "--bind-interfaces",
                                     "--dhcp-authoritative",
                                     "--no-ping",
                                     "--log-dhcp",
                                     "--dhcp-leasefile=" + dir_ + "/dnsmasq.leases",
                                     "--pid-file=" + dir_ + "/dnsmasq.pid",
                                     "--log-facility=" + dir_ + "/dnsmasq.log"};
    std::string dhcpOn;
    for (const IspDevice &d : isp_) {
        if (d.dhcp) {
            const std::string net = "10.77." + std::to_string(d.subnet);
            dhcp.push_back("--interface=" + d.name);
            dhcp.push_back("--dhcp-range=" + net + ".100," + net + ".199,255.255.255.0,10m");
            dhcpOn += (dhcpOn.empty() ? "" : ", ") + d.name + " (" + net + ".100 to " + net + ".199)";
        }
    }
    if (!dhcpOn.empty()) {
        dhcpServer_ = true;
        const pid_t pid = startServer("dnsmasq", dhcp, error);
        if (pid < 0) {
            return false;
        }
        story_.say(1, "lab", "lab: DHCP server dnsmasq (pid " + std::to_string(pid) + ") on " + dhcpOn,
                   {num("pid", pid)});
    }
    for (const IspDevice &d : isp_) {
        if (!d.pppoe) {
            continue;
        }
        pppoeServer_ = true;
        const std::string net = "10.78." + std::to_string(d.subnet);
        const std::vector<std::string> argv = {"ip", "netns",     "exec", ispNs_,       "pppoe-server", "-F",
                                               "-I", d.name,      "-C",   run_ + "-ac", "-L",           net + ".1",
                                               "-R", net + ".10", "-N",   "4"};
        const pid_t pid = startServer(("pppoe-server-" + d.name).c_str(), argv, error);
        if (pid < 0) {
            return false;
        }
        story_.say(1, "lab",
                   "lab: PPPoE access concentrator pppoe-server (pid " + std::to_string(pid) + ") on " + d.name +
                       ", named " + run_ + "-ac" +
                       (pppOk_ ? ", sessions " + net + ".1 to " + net + ".10 and up, its pppd requires CHAP"
                               : "; this kernel has no PPP: a PPPoE probe counts as up when discovery gets an "
                                 "offer, and the credentials are not checked"),
                   {num("pid", pid)});
    }
    if (!servers_.empty()) {
        pauseMillis(300);
    }
    for (auto &[name, pid] : servers_) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            const std::string file = dir_ + "/" + name + ".out";
            *error = "the lab's " + name + " ended at once: " + lastLine(readFile(file));
            pid = -1;
            return false;
        }
    }
    return true;
}

// The ADSL line over atmtcp: two virtual ATM interfaces joined over TCP.
bool Lab::startAtmtcp(std::string *error) {
    const auto itfOf = [&](const char *name) {
        const std::string file = dir_ + "/" + name + ".out";
        for (int i = 0; i < 300 && gSignal == 0; ++i) {
            const std::string itf = after(readFile(file), "virtual interface ", "\n");
            if (!itf.empty()) {
                return std::atoi(itf.c_str());
            }
            pauseMillis(10);
        }
        return -1;
    };
    // A TCP port of the run's own: a closed run's port may still linger.
    const std::string port = std::to_string(20000 + getpid() % 20000);
    if (startServer("atmtcp-listen", {"nsenter", kInitNet, "atmtcp", "virtual", "listen", port}, error) < 0) {
        return false;
    }
    gwItf_ = itfOf("atmtcp-listen");
    if (gwItf_ < 0 ||
        startServer("atmtcp-connect", {"nsenter", kInitNet, "atmtcp", "virtual", "connect", "127.0.0.1", port}, error) <
            0) {
        *error = "the lab's atmtcp gives no virtual ATM interface";
        return false;
    }
    ispItf_ = itfOf("atmtcp-connect");
    if (ispItf_ < 0) {
        *error = "the lab's second atmtcp gives no virtual ATM interface: " +
                 lastLine(readFile(dir_ + "/atmtcp-connect.out"));
        return false;
    }
    if (gwItf_ != 0) {
        *error = "the gateway's ATM interface is " + std::to_string(gwItf_) +
                 ", not 0 (the plug-in's bridges use 0): another ATM device is here";
        return false;
    }
    story_.say(0, "lab",
               "lab: the ADSL line: virtual ATM interfaces " + std::to_string(gwItf_) + " (gateway) and " +
                   std::to_string(ispItf_) +
                   " (ISP) joined by atmtcp over TCP, in the initial network namespace where ATM sockets live",
               {num("gateway_itf", gwItf_), num("isp_itf", ispItf_)});
    return true;
}

// The ADSL line: two virtual ATM interfaces joined by atmtcp over TCP, the
// first the gateway's, the second the ISP's. ATM sockets exist only in the
// initial network namespace: atmtcp and every br2684ctl run there, and the
// bridges' nasN devices are moved into the run's namespaces.
//
// Debian's kernels since 6.1.149 refuse every answer atmtcp writes to the
// kernel ("write to kernel: Invalid argument": the control circuit's
// pre_send turns away each message marked as a command, the kind that
// completes a circuit's open or close), so no circuit over atmtcp ever
// becomes ready there. scripts/lab-vm.sh therefore builds a lasting line of
// its own before the lab starts (two USB ATM modems, xusbatm, whose cells a
// user-space program relays; docs/lab.md) and names it in
// AUTOWAN_LAB_ATM_LINE: the gateway's interface 0, the ISP's the other.
bool Lab::startAtm(std::string *error) {
    const char *line = std::getenv("AUTOWAN_LAB_ATM_LINE");
    if (line != nullptr && *line != '\0') {
        gwItf_ = 0;
        ispItf_ = 1;
        story_.say(0, "lab",
                   std::string("lab: the ADSL line: ATM interfaces 0 (gateway) and 1 (ISP) of the machine: ") + line,
                   {num("gateway_itf", gwItf_), num("isp_itf", ispItf_)});
    } else if (!startAtmtcp(error)) {
        return false;
    }
    story_.say(0, "lab",
               "lab: br2684ctl: the stand-in in sim/bin stands in front of Debian's br2684ctl, which has no -k N: "
               "for -k N it ends the bridge of nasN, every other call goes to Debian's tool (in the initial "
               "namespace), and the new nasN is moved into " +
                   gwNs_ + " with a MAC address and up");
    setenv("GWSIM_LAB_GW", gwNs_.c_str(), 1);
    setenv("GWSIM_LAB_DIR", dir_.c_str(), 1);
    atm_ = true;
    return true;
}

// An RFC 2684 bridge nasN on itf.vpi.vci, moved into ns, with a MAC address
// (a bridge has none until one is set, and cannot go up before) and up.
bool Lab::makeBridge(int n, int itf, int vpi, int vci, bool vcmux, const std::string &ns, std::string *error) {
    const std::string nas = kBridgeStem + std::to_string(n);
    const std::string circuit = std::to_string(itf) + "." + std::to_string(vpi) + "." + std::to_string(vci);
    const pid_t pid = startServer(("br2684ctl-" + nas).c_str(),
                                  {"nsenter", kInitNet, kRealBridgeTool, "-p", "1", "-c", std::to_string(n), "-e",
                                   vcmux ? "1" : "0", "-a", circuit},
                                  error);
    if (pid < 0) {
        return false;
    }
    std::string out;
    bool there = false;
    for (int i = 0; i < 300 && !there && gSignal == 0; ++i) {
        there = run({"nsenter", kInitNet, "ip", "link", "show", nas}) == 0;
        if (!there) {
            pauseMillis(10);
        }
    }
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:aa:00:00:%02x:%02x", (n >> 8) & 0xff, n & 0xff);
    if (!there || run({"nsenter", kInitNet, "ip", "link", "set", nas, "netns", ns}, &out) != 0 ||
        run({"ip", "-n", ns, "link", "set", nas, "address", mac}, &out) != 0 ||
        run({"ip", "-n", ns, "link", "set", nas, "up"}, &out) != 0) {
        *error = "the lab cannot make the bridge " + nas + " on " + circuit + ": " +
                 (there ? lastLine(out) : lastLine(readFile(dir_ + "/br2684ctl-" + nas + ".out")));
        return false;
    }
    story_.say(1, "lab",
               "kernel: RFC 2684 bridge " + nas + " on ATM " + circuit + " (" + (vcmux ? "VC-MUX" : "LLC") +
                   "), br2684ctl pid " + std::to_string(pid) + ", in " + ns + " as " + mac,
               {str("device", nas), num("pid", pid)});
    return true;
}

// The PPP configuration of this run, mounted over /etc/ppp in the lab's
// own mount namespace (so for the ISP's pppd and the gateway's alike, and
// nothing of the machine's is read or changed): no options for every pppd,
// the access concentrator's pppd requires CHAP, and the secrets are the
// answers' credentials.
bool Lab::writePppConfig(const std::string &secrets, std::string *error) {
    const std::string ppp = dir_ + "/ppp";
    mkdir(ppp.c_str(), 0700);
    const std::pair<const char *, std::string> files[] = {
        {"options", ""},
        {"pppoe-server-options", "auth\nrequire-chap\nlcp-echo-interval 0\nnoccp\nnodefaultroute\n"},
        {"chap-secrets", secrets},
        {"pap-secrets", secrets},
    };
    for (const auto &[name, text] : files) {
        std::ofstream out(ppp + "/" + name, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            *error = "the lab cannot write " + ppp + "/" + name;
            return false;
        }
    }
    if (mount(ppp.c_str(), "/etc/ppp", nullptr, MS_BIND, nullptr) != 0) {
        *error = std::string("the lab cannot mount its PPP configuration on /etc/ppp: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool Lab::enterGateway(std::string *error) {
    origMnt_ = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    origNet_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int gw = ::open(("/run/netns/" + gwNs_).c_str(), O_RDONLY | O_CLOEXEC);
    if (origMnt_ < 0 || origNet_ < 0 || gw < 0) {
        *error = std::string("the lab cannot open the namespaces: ") + std::strerror(errno);
        if (gw >= 0) {
            close(gw);
        }
        return false;
    }
    // As "ip netns exec" does: a mount namespace of our own in which the
    // gateway's sysfs stands at /sys.
    if (unshare(CLONE_NEWNS) != 0) {
        *error = std::string("the lab cannot make a mount namespace: ") + std::strerror(errno);
        close(gw);
        return false;
    }
    entered_ = true;
    const bool ok = mount("none", "/", "none", MS_SLAVE | MS_REC, nullptr) == 0 && setns(gw, CLONE_NEWNET) == 0;
    close(gw);
    if (!ok) {
        *error = std::string("the lab cannot enter the gateway's namespace: ") + std::strerror(errno);
        return false;
    }
    umount2("/sys", MNT_DETACH);
    if (mount(gwNs_.c_str(), "/sys", "sysfs", 0, nullptr) != 0) {
        *error = std::string("the lab cannot mount the gateway's sysfs: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void Lab::tearDown() {
    std::vector<std::string> gone;
    if (atm_) {
        // The plug-in's bridges that it did not remove (br2684ctl -k):
        // their br2684ctl, started by the stand-in, holds the pid file.
        if (DIR *d = opendir(dir_.c_str())) {
            while (const dirent *e = readdir(d)) {
                const std::string name = e->d_name;
                if (name.rfind("br2684ctl-nas", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".pid") {
                    const long pid = std::atol(readFile(dir_ + "/" + name).c_str());
                    if (pid > 1 && kill(static_cast<pid_t>(pid), SIGTERM) == 0) {
                        gone.push_back(name.substr(10, name.size() - 14) + " (br2684ctl pid " + std::to_string(pid) +
                                       ")");
                    }
                }
            }
            closedir(d);
        }
        unsetenv("GWSIM_LAB_GW");
        unsetenv("GWSIM_LAB_DIR");
    }
    for (Client &c : clients_) {
        stopClient(c);
    }
    clients_.clear();
    if (entered_) {
        for (auto &[iface, d] : probes_) {
            if (d.inKernel && run({"ip", "link", "del", "dev", d.device}) == 0) {
                gone.push_back(d.device);
            }
        }
        if (setns(origNet_, CLONE_NEWNET) != 0 || setns(origMnt_, CLONE_NEWNS) != 0) {
            story_.say(0, "lab", std::string("lab: cannot leave the gateway's namespace: ") + std::strerror(errno));
        }
        entered_ = false;
    }
    probes_.clear();
    for (auto &[name, pid] : servers_) {
        if (pid > 0) {
            endChild(pid);
            gone.push_back(name + " (pid " + std::to_string(pid) + ")");
        }
    }
    servers_.clear();
    if (vethMade_ && run({"ip", "-n", ispNs_, "link", "del", kIspEnd}) == 0) {
        gone.push_back(std::string(kIspEnd) + " <-> " + kUplink);
    }
    vethMade_ = false;
    for (auto [made, ns] : {std::pair<bool *, std::string *>{&gwMade_, &gwNs_}, {&ispMade_, &ispNs_}}) {
        if (*made) {
            std::string out;
            if (run({"ip", "netns", "del", *ns}, &out) == 0) {
                gone.push_back(*ns);
            } else {
                story_.say(0, "lab", "lab: cannot delete the namespace " + *ns + ": " + lastLine(out));
            }
            *made = false;
        }
    }
    for (int *fd : {&origMnt_, &origNet_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    if (!gone.empty()) {
        std::string text;
        for (const std::string &g : gone) {
            text += (text.empty() ? "" : ", ") + g;
        }
        story_.say(0, "lab", "lab: taken down: " + text, {strings("gone", gone)});
    }
}

// ---- clients -------------------------------------------------------------

void Lab::startClient(Client &c) {
    std::vector<std::string> argv;
    if (c.proto == "dhcp") {
        argv = {"udhcpc", "-f", "-q", "-i", c.device, "-s", "/bin/true",       "-t",
                "3",      "-T", "1",  "-A", "1",      "-x", "hostname:" + run_};
    } else if (pppOk_) {
        // A real session: pppd's PPPoE plug-in on the device, with the
        // section's credentials; it stays while the session is up.
        argv = {"pppd",
                "plugin",
                "pppoe.so",
                "nic-" + c.device,
                "user",
                c.username,
                "password",
                c.password,
                "noauth",
                "nodetach",
                "maxfail",
                "1",
                "noipdefault",
                "nodefaultroute",
                "lcp-echo-interval",
                "0",
                "noccp",
                "logfd",
                "2"};
        if (!c.ifname.empty()) {
            argv.insert(argv.end(), {"ifname", c.ifname});
        }
    } else {
        argv = {"pppoe-discovery", "-I", c.device, "-t", "1", "-a", "1"};
    }
    // Named by a number: the owner's name comes from the committed file.
    c.output = dir_ + "/client-" + std::to_string(++clientRuns_) + ".out";
    c.pid = start(argv, c.output);
    c.up = false;
    std::vector<std::string> shown = argv;
    for (size_t i = 0; i + 1 < shown.size(); ++i) {
        if (shown[i] == "password") {
            shown[i + 1] = "********";
        }
    }
    story_.trace("lab_client", {str("owner", c.owner), str("command", joined(shown)), num("pid", c.pid)});
}

const char *Lab::clientName(const Client &c) const {
    return c.proto == "dhcp" ? "udhcpc" : pppOk_ ? "pppd" : "pppoe-discovery";
}

// A lasting connection's lease on its device: the address goes on it, and
// the kernel's word on the device is the story's.
std::string Lab::configure(const std::string &device, const std::string &address) {
    std::string out;
    run({"ip", "addr", "add", address + "/24", "dev", device}, &out);
    return configuredOn(device, address);
}

std::string Lab::configuredOn(const std::string &device, const std::string &address) {
    std::string out;
    // "inet 10.77.100.121/24 brd ..." or, on a PPP link, "inet 10.78.100.11 peer 10.78.100.1/32".
    if (run({"ip", "-o", "-4", "addr", "show", "dev", device}, &out) == 0 &&
        (out.find("inet " + address + "/") != std::string::npos ||
         out.find("inet " + address + " peer ") != std::string::npos)) {
        return ", configured on " + device + " (inet " + after(out, "inet ", "\\\n") + ")";
    }
    return ", but " + address + " is not on " + device;
}

void Lab::stopClient(Client &c) {
    if (c.pid > 0) {
        endChild(c.pid);
        c.pid = -1;
    }
}

std::vector<LabEvent> Lab::poll() {
    std::vector<LabEvent> events;
    const uint64_t now = wallMillis();
    const bool carrier = readCarrier();
    if (carrier != carrier_) {
        carrier_ = carrier;
        LabEvent e;
        e.kind = LabEvent::Kind::carrier;
        e.device = kUplink;
        e.up = carrier;
        events.push_back(e);
        for (Client &c : clients_) {
            if (!c.connection || (c.device != kUplink && c.device.rfind(std::string(kUplink) + ".", 0) != 0)) {
                continue;
            }
            if (!carrier) {
                stopClient(c);
                if (c.up) {
                    LabEvent d;
                    d.kind = LabEvent::Kind::connectionDown;
                    d.name = c.owner;
                    d.device = c.device;
                    d.proto = c.proto;
                    d.detail = "eth1 lost its carrier";
                    events.push_back(d);
                }
                c.up = false;
                c.parked = true;
            } else if (c.parked) {
                c.parked = false;
                startClient(c);
            }
        }
    }
    for (Client &c : clients_) {
        if (c.pid > 0 && c.proto == "pppoe" && pppOk_) {
            pollSession(c, now, &events);
            continue;
        }
        if (c.pid > 0) {
            int status = 0;
            if (waitpid(c.pid, &status, WNOHANG) != c.pid) {
                continue;
            }
            c.pid = -1;
            const std::string text = readFile(c.output);
            const bool exited0 = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            LabEvent e;
            e.kind = c.connection ? LabEvent::Kind::connectionUp : LabEvent::Kind::probeUp;
            e.name = c.owner;
            e.device = c.device;
            e.proto = c.proto;
            if (c.proto == "dhcp") {
                const std::string address = after(text, "lease of ", " \n");
                const std::string server = after(text, " obtained from ", ", \n");
                if (exited0 && !address.empty()) {
                    e.detail = "lease of " + address + " from the DHCP server " + server;
                    const std::string mac = leasedTo(address);
                    if (!mac.empty()) {
                        e.detail += ", leased to " + mac;
                    }
                    if (c.connection) {
                        e.detail += configure(c.device, address);
                    }
                }
            } else {
                const std::string ac = after(text, "Access-Concentrator: ", "\n");
                if (exited0 && !ac.empty()) {
                    e.detail = "offer (PADO) from the access concentrator " + ac;
                }
            }
            if (!e.detail.empty()) {
                c.up = true;
                events.push_back(e);
            } else {
                c.restartAt = now + kRetryMillis;
            }
        } else if (!c.up && !c.parked && now >= c.restartAt) {
            startClient(c);
        }
    }
    return events;
}

// A pppd client: up once IPCP has the addresses (not on the offer alone);
// when it ends, the session is gone, and a refusal is said once.
void Lab::pollSession(Client &c, uint64_t now, std::vector<LabEvent> *events) {
    int status = 0;
    const bool ended = waitpid(c.pid, &status, WNOHANG) == c.pid;
    const std::string text = readFile(c.output);
    LabEvent e;
    e.name = c.owner;
    e.device = c.device;
    e.proto = c.proto;
    if (!c.up && text.find("local  IP address ") != std::string::npos) {
        const std::string local = after(text, "local  IP address ", "\n");
        const std::string ifname = after(text, "Using interface ", "\n");
        e.kind = c.connection ? LabEvent::Kind::connectionUp : LabEvent::Kind::probeUp;
        e.detail = "PPPoE session " + after(text, "PPP session is ", "\n") + " with " +
                   after(text, "Connected to ", "\n") + ", user " + c.username + " accepted (" +
                   (text.find("CHAP authentication succeeded") != std::string::npos ? "CHAP" : "PAP") + "), local " +
                   local + " remote " + after(text, "remote IP address ", "\n") + " on " + ifname;
        if (c.connection) {
            e.detail += configuredOn(ifname, local);
        }
        c.up = true;
        events->push_back(e);
    }
    if (!ended) {
        return;
    }
    c.pid = -1;
    c.restartAt = now + kRetryMillis;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (c.up) {
        c.up = false;
        if (c.connection) {
            e.kind = LabEvent::Kind::connectionDown;
            e.detail = "pppd ended (exit status " + std::to_string(code) + ")";
            events->push_back(e);
        }
    } else if (!c.said) {
        c.said = true;
        const bool refused = code == 19 || text.find("authentication failed") != std::string::npos;
        story_.say(2, "lab_session",
                   "kernel: pppd on " + c.device + ": " +
                       (refused ? "authentication refused by the access concentrator (user " + c.username + ")"
                                : "no session (exit status " + std::to_string(code) + "): " + lastLine(text)) +
                       "; it asks again, the probe stays down",
                   {str("device", c.device), flag("refused", refused)});
    }
}

// The MAC address that dnsmasq's lease file holds for an address.
std::string Lab::leasedTo(const std::string &address) const {
    std::istringstream in(readFile(dir_ + "/dnsmasq.leases"));
    for (std::string line; std::getline(in, line);) {
        // "EXPIRY MAC ADDRESS HOSTNAME CLIENT-ID"
        std::istringstream words(line);
        std::string expiry, mac, ip;
        if (words >> expiry >> mac >> ip && ip == address) {
            return mac;
        }
    }
    return "";
}

bool Lab::readCarrier() {
    const int fd = ::open("/sys/class/net/eth1/carrier", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    close(fd);
    return n == 1 && c == '1';
}

// ---- the network reload ------------------------------------------------------

void Lab::removeProbe(const std::string &iface) {
    const auto it = probes_.find(iface);
    if (it == probes_.end()) {
        return;
    }
    for (auto c = clients_.begin(); c != clients_.end(); ++c) {
        if (!c->connection && c->owner == iface) {
            stopClient(*c);
            clients_.erase(c);
            break;
        }
    }
    if (it->second.inKernel) {
        std::string out;
        if (run({"ip", "link", "del", "dev", it->second.device}, &out) == 0) {
            story_.say(2, "lab_device", "kernel: macvlan " + it->second.device + " deleted",
                       {str("device", it->second.device), flag("up", false)});
        } else {
            story_.say(2, "lab_device",
                       "kernel: macvlan " + it->second.device + " cannot be deleted: " + lastLine(out));
        }
    }
    probes_.erase(it);
}

void Lab::apply(const ucistore::Store &config) {
    const std::vector<Probe> built = probesOf(config, {});
    std::map<std::string, ProbeDevice> want;
    for (const Probe &p : built) {
        want[p.iface] = ProbeDevice{p.device, p.lower, macOf(config, p.device), p.path.proto, false};
    }
    std::vector<std::string> stale;
    for (const auto &[iface, d] : probes_) {
        const auto w = want.find(iface);
        if (w == want.end() || w->second.device != d.device || w->second.lower != d.lower || w->second.mac != d.mac ||
            w->second.proto != d.proto) {
            stale.push_back(iface);
        }
    }
    for (const std::string &iface : stale) {
        removeProbe(iface);
    }
    for (const Probe &p : built) {
        if (probes_.count(p.iface) != 0) {
            continue;
        }
        ProbeDevice &d = probes_[p.iface] = want[p.iface];
        const std::string head = "kernel: probe " + p.iface + " (" + describePath(p.path) + ")";
        std::string why;
        if (!p.fault.empty()) {
            why = p.fault;
        } else if (!isKernelName(d.device) || !isKernelName(d.lower)) {
            why = "'" + d.device + "' on '" + d.lower + "' is not a device name the lab gives to the kernel";
        } else if (!d.mac.empty() && !isMacAddress(d.mac)) {
            why = "'" + d.mac + "' is not a MAC address";
        } else if (p.path.vlan && !vlanOk_) {
            if (!vlanSaid_) {
                story_.say(1, "lab", "lab: this kernel has no 802.1Q support: VLAN probes stay down");
                vlanSaid_ = true;
            }
            why = "no VLAN interface " + d.lower + " in this kernel";
        } else {
            why = lowerDevice(p.path.phys, p.path.vlan, d.lower);
        }
        if (!why.empty()) {
            story_.say(2, "lab_device", head + " stays down: " + why, {str("iface", p.iface), str("why", why)});
            continue;
        }
        std::vector<std::string> argv = {"ip", "link", "add", d.device, "link", d.lower};
        if (!d.mac.empty()) {
            argv.insert(argv.end(), {"address", d.mac});
        }
        argv.insert(argv.end(), {"type", "macvlan"});
        std::string out;
        if (run(argv, &out) != 0) {
            story_.say(2, "lab_device", head + ": the kernel refuses the device: " + lastLine(out),
                       {str("iface", p.iface)});
            continue;
        }
        d.inKernel = true;
        const std::string kernelMac = lastLine(readFile("/sys/class/net/" + d.device + "/address"));
        if (!d.mac.empty() && kernelMac != d.mac) {
            story_.say(2, "lab_device",
                       head + ": the kernel gave " + d.device + " the MAC address " + kernelMac + ", not " + d.mac);
        }
        if (run({"ip", "link", "set", "dev", d.device, "up"}, &out) != 0) {
            story_.say(2, "lab_device", head + ": " + d.device + " does not come up: " + lastLine(out));
        }
        // A client's first question is lost while the new device is not yet
        // operational.
        for (int i = 0; i < 100 && lastLine(readFile("/sys/class/net/" + d.device + "/operstate")) != "up"; ++i) {
            pauseMillis(10);
        }
        Client c;
        c.owner = p.iface;
        c.device = d.device;
        c.proto = d.proto;
        c.username = p.path.username;
        c.password = p.path.password;
        startClient(c);
        story_.say(2, "lab_device",
                   "kernel: macvlan " + d.device + " on " + d.lower + (d.mac.empty() ? "" : " (" + d.mac + ")") +
                       " created, " + clientName(c) + " (pid " + std::to_string(c.pid) + ") asks for " + p.iface,
                   {str("device", d.device), str("mac", d.mac), flag("up", true), num("pid", c.pid)});
        clients_.push_back(c);
    }
}

// The device a probe or connection sits on: phys itself, or its VLAN
// device (phys.V), made once and kept until the lab is taken down. "" when
// it is there, else why not.
std::string Lab::lowerDevice(const std::string &phys, std::optional<int> vlan, const std::string &lower) {
    if (!isKernelName(phys) || !isKernelName(lower)) {
        return "'" + lower + "' is not a device name the lab gives to the kernel";
    }
    if (access(("/sys/class/net/" + phys).c_str(), F_OK) != 0) {
        return "the lab has no " + phys;
    }
    if (!vlan || access(("/sys/class/net/" + lower).c_str(), F_OK) == 0) {
        return "";
    }
    std::string out;
    if (run({"ip", "link", "add", "link", phys, "name", lower, "type", "vlan", "id", std::to_string(*vlan)}, &out) !=
            0 ||
        run({"ip", "link", "set", "dev", lower, "up"}, &out) != 0) {
        return "the kernel refuses the VLAN device " + lower + ": " + lastLine(out);
    }
    for (int i = 0; i < 100 && lastLine(readFile("/sys/class/net/" + lower + "/operstate")) != "up"; ++i) {
        pauseMillis(10);
    }
    story_.say(2, "lab_device",
               "kernel: VLAN device " + lower + " (802.1Q, VLAN " + std::to_string(*vlan) + " on " + phys + ") created",
               {str("device", lower), num("vlan", *vlan)});
    return "";
}

void Lab::startConnection(const std::string &name, const Path &path) {
    std::string device = path.phys;
    if (path.vlan) {
        device += "." + std::to_string(*path.vlan);
    }
    std::string why;
    if (path.bridge) {
        // The host's own bridge for the connection, on the report's circuit.
        std::string error;
        if (!atm_) {
            why = "the lab has no ATM line";
        } else if (access(("/sys/class/net/" + device).c_str(), F_OK) != 0 && device.rfind(kBridgeStem, 0) == 0 &&
                   !makeBridge(std::atoi(device.c_str() + kBridgeStemLength), gwItf_, path.bridge->vpi,
                               path.bridge->vci, path.bridge->vcmux, gwNs_, &error)) {
            why = error;
        }
    } else if (path.vlan && !vlanOk_) {
        why = "it is on a VLAN and this kernel has no 802.1Q";
    } else {
        why = lowerDevice(path.phys, path.vlan, device);
    }
    if (!why.empty()) {
        story_.say(2, "lab", "network: WAN connection " + name + " stays down: " + why);
        return;
    }
    Client c;
    c.owner = name;
    c.connection = true;
    c.device = device;
    c.proto = path.proto;
    c.username = path.username;
    c.password = path.password;
    // The session's device, named as the host names it.
    c.ifname = "pppoe-" + name;
    if (!isKernelName(c.ifname)) {
        c.ifname.clear();
    }
    if (!carrier_ && path.phys == kUplink) {
        c.parked = true;
        story_.say(2, "lab", "network: WAN connection " + name + " waits for eth1's carrier");
    } else {
        startClient(c);
        story_.say(2, "lab",
                   "network: WAN connection " + name + " runs " + clientName(c) + " (pid " + std::to_string(c.pid) +
                       ") on " + device,
                   {str("name", name), num("pid", c.pid)});
    }
    clients_.push_back(c);
}

void Lab::stopConnection(const std::string &name) {
    for (auto c = clients_.begin(); c != clients_.end(); ++c) {
        if (c->connection && c->owner == name) {
            stopClient(*c);
            clients_.erase(c);
            return;
        }
    }
}

void Lab::setIspLink(bool up) {
    std::string out;
    if (run({"ip", "-n", ispNs_, "link", "set", kIspEnd, up ? "up" : "down"}, &out) != 0) {
        story_.say(1, "lab", "lab: the ISP end does not go " + std::string(up ? "up" : "down") + ": " + lastLine(out));
    }
}

std::vector<std::string> Lab::probeDevices() {
    std::string out;
    std::vector<std::string> names;
    if (run({"ip", "-o", "link", "show", "type", "macvlan"}, &out) != 0) {
        return names;
    }
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // "3: awd_x_32_0@eth1: <BROADCAST,...".
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            continue;
        }
        const size_t end = line.find_first_of("@:", colon + 2);
        names.push_back(line.substr(colon + 2, end == std::string::npos ? std::string::npos : end - colon - 2));
    }
    return names;
}

}  // namespace gwsim

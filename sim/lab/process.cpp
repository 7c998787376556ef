#include "lab/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lab/limits.h"
#include "lab/output.h"

namespace gwsim::lab {

namespace {

volatile sig_atomic_t gSignal = 0;
struct sigaction gOldActions[3];
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int sig) { gSignal = sig; }

// Waits up to ms for the child to end; true when it ended (reaped).
bool reap(pid_t pid, unsigned ms, int *status) {
    for (unsigned waited = 0;; waited += kLookMillis) {
        const pid_t got = waitpid(pid, status, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD)) {
            return true;
        }
        if (waited >= ms) {
            return false;
        }
        pauseMillis(kLookMillis);
    }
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

// The guard's and its namespace's first process's SIGTERM (also SIGINT and
// SIGHUP) goes on to the process below, so that the command ends as it does
// when a network daemon stops it (pppd ends its session at the peer).
volatile sig_atomic_t gBelow = 0;  // the process below, once forked
volatile sig_atomic_t gAsked = 0;  // a SIGTERM came

void passOn(int) {
    gAsked = 1;
    if (gBelow > 0) {
        kill(static_cast<pid_t>(gBelow), SIGTERM);
    }
}

void passSignalsOn() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = passOn;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) {
        sigaction(sig, &sa, nullptr);
    }
}

// Forks the process below; one that was asked to end before the fork is
// asked at once.
pid_t forkBelow() {
    const pid_t pid = fork();
    if (pid > 0) {
        gBelow = pid;
        if (gAsked != 0) {
            kill(pid, SIGTERM);
        }
    }
    return pid;
}

// In the child of startCommand: the parent-death signal alone does not hold
// a server (dnsmasq drops capabilities, which clears it; pppoe-server's
// sessions are its own children). So this process, the guard, makes a PID
// namespace whose first process waits for the command: when gwsim dies, the
// guard dies, its namespace's first process gets SIGKILL, and the kernel
// ends everything in that namespace. A SIGTERM (the lab's stop, or gwsim's
// death) goes on to the command, which gets kEndMillis to end on its own
// before the guard ends and the namespace with it. The guard passes the
// command's exit status on. Without PID namespaces the command runs as it
// is.
[[noreturn]] void guardAndExec(char **args) {
    prctl(PR_SET_NAME, "awlab-guard");
    // Not gwsim's handlers.
    for (int sig : kSignals) {
        signal(sig, SIG_DFL);
    }
    int alive[2];
    if (pipe2(alive, O_CLOEXEC) == 0 && unshare(CLONE_NEWPID) == 0) {
        gBelow = 0;
        gAsked = 0;
        passSignalsOn();
        const pid_t init = forkBelow();
        if (init == 0) {
            // Its parent is outside the namespace (getppid() gives 0): the
            // guard's end of the pipe shows whether the guard still lives.
            // As the namespace's first process it gets only the signals it
            // has a handler for, which pass on to the command.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            passSignalsOn();
            close(alive[1]);
            struct pollfd p = {alive[0], POLLIN, 0};
            if (poll(&p, 1, 0) != 0) {
                _exit(127);
            }
            const pid_t command = forkBelow();
            if (command == 0) {
                for (int sig : kSignals) {
                    signal(sig, SIG_DFL);
                }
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
        for (unsigned waited = 0; init > 0;) {
            const pid_t got = waitpid(init, &status, gAsked != 0 ? WNOHANG : 0);
            if (got == init) {
                _exit(exitCode(status));
            }
            if (got < 0 && errno != EINTR) {
                break;
            }
            if (gAsked != 0) {
                if (waited >= kEndMillis) {
                    break;  // the namespace ends with the guard
                }
                pauseMillis(kLookMillis);
                waited += kLookMillis;
            }
        }
        _exit(init > 0 ? 128 + SIGTERM : 127);
    }
    execvp(args[0], args);
    _exit(127);
}

std::vector<char *> argvOf(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    return args;
}

// The child's standard input is /dev/null, its output goes to out.
void redirect(int out) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        dup2(null, 0);
    }
    dup2(out, 1);
    dup2(out, 2);
}

}  // namespace

void catchSignals() {
    gSignal = 0;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < 3; ++i) {
        sigaction(kSignals[i], &sa, &gOldActions[i]);
    }
}

void restoreSignals() {
    for (size_t i = 0; i < 3; ++i) {
        sigaction(kSignals[i], &gOldActions[i], nullptr);
    }
}

int caughtSignal() { return gSignal; }

void pauseMillis(unsigned ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&ts, nullptr);
}

uint64_t wallMillis() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

std::string readFile(const std::string &path) {
    // The system calls themselves: the seam's fopen and open would hand a
    // fixed path (eth1's operstate) the test bed's copy.
    std::string text;
    const long fd = syscall(SYS_openat, AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return text;
    }
    char buf[4096];
    for (;;) {
        const long n = syscall(SYS_read, fd, buf, sizeof buf);
        if (n <= 0 || text.size() + static_cast<size_t>(n) > kReadLimit) {
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    syscall(SYS_close, fd);
    return text;
}

uint64_t processStartTime(pid_t pid) {
    return pid > 0 ? startTimeOf(readFile("/proc/" + std::to_string(pid) + "/stat")) : 0;
}

std::vector<Field> pidFields(pid_t pid) {
    return {num("pid", pid), num("started", static_cast<long long>(processStartTime(pid)))};
}

int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

int runCommand(const std::vector<std::string> &argv, std::string *output) {
    std::vector<char *> args = argvOf(argv);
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
        redirect(fds[1]);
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

pid_t startCommand(const std::vector<std::string> &argv, const std::string &outputFile) {
    std::vector<char *> args = argvOf(argv);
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
        redirect(out);
        guardAndExec(args.data());
    }
    close(out);
    return pid;
}

void endChild(pid_t pid) {
    int status = 0;
    kill(pid, SIGTERM);
    if (!reap(pid, kEndMillis, &status)) {
        kill(pid, SIGKILL);
        reap(pid, kEndMillis, &status);
    }
}

pid_t Servers::start(const std::string &name, const std::vector<std::string> &argv, std::string *error) {
    const pid_t pid = startCommand(argv, outputOf(name));
    if (pid < 0) {
        *error = "the lab cannot start " + name;
        return -1;
    }
    servers_.emplace_back(name, pid);
    return pid;
}

bool Servers::checkStarted(std::string *error) {
    if (!servers_.empty()) {
        pauseMillis(kServerStartMillis);
    }
    for (auto &[name, pid] : servers_) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *error = "the lab's " + name + " ended at once: " + lastLine(readFile(outputOf(name)));
            pid = -1;
            return false;
        }
    }
    return true;
}

void Servers::endAll(std::vector<std::string> *gone) {
    for (auto &[name, pid] : servers_) {
        if (pid > 0) {
            endChild(pid);
            gone->push_back(name + " (pid " + std::to_string(pid) + ")");
        }
    }
    servers_.clear();
}

}  // namespace gwsim::lab

#include "lab/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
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

// In the child of startCommand: the parent-death signal alone does not hold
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
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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

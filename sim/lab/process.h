// Process supervision of the lab: the signals that take a lab down, the
// commands it runs to their end, the servers and clients it starts in the
// background (each with a parent-death signal and under a guard whose PID
// namespace the kernel ends with gwsim), and their reaping.
#ifndef GWSIM_LAB_PROCESS_H
#define GWSIM_LAB_PROCESS_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "story.h"

namespace gwsim::lab {

// SIGINT, SIGTERM and SIGHUP, caught while a lab is open: the signal that
// came, or 0. No SA_RESTART: a pause of the lab ends at once.
void catchSignals();
void restoreSignals();
int caughtSignal();

void pauseMillis(unsigned ms);
// The monotonic clock in milliseconds.
uint64_t wallMillis();
// The whole file (up to kReadLimit bytes), "" when it cannot be read. Every
// read of the lab goes through here, past the C library seam: the lab
// looks at the real system (the kernel's sysfs and procfs, its tools'
// output), never at the test bed the seam points the plug-in to.
inline constexpr size_t kReadLimit = 16u << 20;
std::string readFile(const std::string &path);

// A live process's start time (field 22 of /proc/PID/stat); 0 when it is gone.
uint64_t processStartTime(pid_t pid);
// The trace's fields of a process the lab started: "pid" and "started" (its
// start time), so that a check after the run knows the process from
// another that got the same pid later.
std::vector<Field> pidFields(pid_t pid);

// Runs a command to its end (argument vector, never a shell); its exit
// status (-1: it did not run) and what it printed.
int runCommand(const std::vector<std::string> &argv, std::string *output = nullptr);
// Starts a command in the background under its guard, its output into a
// file; the guard's pid, or -1.
pid_t startCommand(const std::vector<std::string> &argv, const std::string &outputFile);
// SIGTERM, then SIGKILL after kEndMillis; reaped.
void endChild(pid_t pid);
// A wait status as an exit code: 128 + N for signal N.
int exitCode(int status);

// The ISP's servers and the line's lasting helpers (atmtcp, br2684ctl),
// which run until the lab is taken down; their output in the run's folder.
class Servers {
public:
    explicit Servers(std::string dir) : dir_(std::move(dir)) {}
    // -1 with the error when it does not start.
    pid_t start(const std::string &name, const std::vector<std::string> &argv, std::string *error);
    // After kServerStartMillis: false and the error when one ended at once.
    bool checkStarted(std::string *error);
    // Ends every server, in the order they started; each in gone.
    void endAll(std::vector<std::string> *gone);
    std::string outputOf(const std::string &name) const { return dir_ + "/" + name + ".out"; }

private:
    std::string dir_;
    std::vector<std::pair<std::string, pid_t>> servers_;
};

}  // namespace gwsim::lab

#endif

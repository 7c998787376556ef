// eth1 as the kernel of the gateway's namespace shows it: its carrier, its
// operational state (what the plug-in reads) and its flags, read past the
// C library seam (readFile, lab/process.h), never from the test bed's copy.
//
// The operational state follows the carrier later, by the kernel's link
// watch (up to a second after an earlier change, more under emulation), so
// a link counts as up only with both: carrier and operational state "up".
// The lab's settle waits for that, and its polls turn a change of either
// into the host's events.
//
// The kernel's link log: `ip -ts monitor link` in each of the run's
// namespaces, from their making to their removal, merged in time with the
// lab's own looks into one file, so that a run that went wrong shows what
// the kernel said and when.
#ifndef GWSIM_LAB_LINK_H
#define GWSIM_LAB_LINK_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gwsim::lab {

struct LinkLook {
    bool present = false;   // the device is there
    bool carrier = false;   // carrier reads 1
    std::string operstate;  // "up", "down", "lowerlayerdown", "unknown", ...; "" when absent
    unsigned flags = 0;     // IFF_* from its flags file
    // What the plug-in reads as up.
    bool up() const { return carrier && operstate == "up"; }
    // "carrier 1, operstate up, flags 0x1003"; "absent" when it is not there.
    std::string text() const;
};

// The device under /sys/class/net of this process's network namespace.
LinkLook lookAt(const std::string &device);

// Whether a look is the state wanted: up, or no carrier and not up.
bool linkIs(const LinkLook &look, bool wantUp);

// A look function, so that the settle can be tried on a fake kernel.
using Looker = LinkLook (*)(const std::string &device);

struct Settled {
    bool settled = false;
    LinkLook last;
    unsigned waitedMillis = 0;
};
// Looks every lookMillis until the device has been in the wanted state for
// steadyMillis, limitMillis at most; stops early when stop() says so.
Settled settleLink(const std::string &device, bool wantUp, unsigned steadyMillis, unsigned limitMillis,
                   unsigned lookMillis, Looker look = lookAt, bool (*stop)() = nullptr);

// What changed between two looks, as the host's network daemon tells it:
// the carrier (the lab's clients follow it) and the link (up: carrier and
// operational state up; the host sends its link notification when it comes
// up, also when only the operational state moved).
class LinkWatch {
public:
    void start(const LinkLook &first) { last_ = first; }
    struct Change {
        bool carrier = false;  // the carrier changed
        bool link = false;     // up() changed
    };
    Change update(const LinkLook &now);
    const LinkLook &last() const { return last_; }

private:
    LinkLook last_;
};

// The kernel's link log of a run: a monitor per namespace, the lab's notes,
// all written together, ordered by time, to a file when the run ends.
class LinkLog {
public:
    LinkLog() = default;
    LinkLog(const LinkLog &) = delete;
    LinkLog &operator=(const LinkLog &) = delete;
    ~LinkLog() { finish(); }

    // Where the merged log goes ("": nowhere: nothing is started) and the
    // folder for the monitors' own output.
    void open(std::string file, std::string dir) {
        file_ = std::move(file);
        dir_ = std::move(dir);
    }
    bool on() const { return !file_.empty(); }
    // Starts `ip -n NS -ts monitor link` for the namespace (already made).
    void watch(const std::string &ns);
    // A line of the lab's, stamped with the time now.
    void note(const std::string &text);
    // Ends the monitors and writes the file; once.
    void finish();

    // One monitor's output as (time, text) lines: "[TIME] TEXT" lines, a
    // device's second line ("    link/ether ...") joined to its first.
    static std::vector<std::pair<std::string, std::string>> monitorLines(const std::string &output);

private:
    std::string file_;
    std::string dir_;
    std::vector<std::pair<std::string, pid_t>> monitors_;  // namespace, pid
    std::vector<std::pair<std::string, std::string>> notes_;  // time, text
};

// The wall clock as `ip -ts` prints it: "2027-01-03T20:52:18.623456".
std::string monitorTime();

}  // namespace gwsim::lab

#endif

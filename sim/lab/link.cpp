/*
 * Reads a network device's state from sysfs, waits for it to hold steady, and reports what changed
 * between two looks. A look counts as up only when carrier and operational state agree, and both
 * the waiting and the change tracking rest on that. The link log runs apart from this: open must
 * name a file before watch or note has any effect, monitors write to files of their own, and
 * finish stops them and merges their events with the notes by time.
 */
#include "lab/link.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "lab/limits.h"
#include "lab/output.h"
#include "lab/process.h"

namespace gwsim::lab {

std::string LinkLook::text() const {
    if (!present) {
        return "absent";
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", flags);
    return std::string("carrier ") + (carrier ? "1" : "0") + ", operstate " + operstate + ", flags " + hex;
}

LinkLook lookAt(const std::string &device) {
    const std::string dir = kSysNet + device + "/";
    LinkLook look;
    // A non-empty operstate is the test for presence; without one the carrier and flags keep their
    // defaults.
    look.operstate = lastLine(readFile(dir + "operstate"));
    look.present = !look.operstate.empty();
    if (!look.present) {
        return look;
    }
    // carrier cannot be read while the device is down (EINVAL): no carrier.
    look.carrier = lastLine(readFile(dir + "carrier")) == "1";
    // The file holds hexadecimal text, and strtoul in base 16 accepts its 0x prefix; unreadable
    // text gives 0.
    look.flags = static_cast<unsigned>(std::strtoul(lastLine(readFile(dir + "flags")).c_str(), nullptr, 16));
    return look;
}

// A half-changed link, carrier 1 but operstate still "down", matches neither wanted state. An
// absent device matches wantUp false.
bool linkIs(const LinkLook &look, bool wantUp) {
    return look.carrier == wantUp && (look.operstate == "up") == wantUp;
}

Settled settleLink(const std::string &device, bool wantUp, unsigned steadyMillis, unsigned limitMillis,
                   unsigned lookMillis, Looker look, bool (*stop)()) {
    Settled s;
    unsigned steady = 0;
    for (;;) {
        s.last = look(device);
        // One look in the wrong state starts the count again. The first good look already counts
        // lookMillis, so with 200 steady and 10 between looks, 20 good looks in a row settle it
        // after 190 ms of pauses.
        steady = linkIs(s.last, wantUp) ? steady + lookMillis : 0;
        if (steady >= steadyMillis) {
            s.settled = true;
            return s;
        }
        if (s.waitedMillis >= limitMillis || (stop != nullptr && stop())) {
            return s;
        }
        pauseMillis(lookMillis);
        // Counts only the pauses asked for, not the time the looks take, so the real wait can
        // exceed limitMillis.
        s.waitedMillis += lookMillis;
    }
}

// With carrier 1 throughout, operstate going from "down" to "up" sets link but not carrier. Each
// call replaces the look that the next one is compared with.
LinkWatch::Change LinkWatch::update(const LinkLook &now) {
    Change c;
    c.carrier = now.carrier != last_.carrier;
    c.link = now.up() != last_.up();
    last_ = now;
    return c;
}

std::string monitorTime() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    localtime_r(&tv.tv_sec, &tm);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    // Padded to six digits, so 1234 microseconds give ".001234"; finish compares times as text and
    // needs the equal width.
    std::snprintf(text + n, sizeof text - n, ".%06ld", static_cast<long>(tv.tv_usec));
    return text;
}

void LinkLog::watch(const std::string &ns) {
    if (!on()) {
        return;
    }
    const pid_t pid = startCommand({"ip", "-n", ns, "-ts", "monitor", "link"}, dir_ + "/links-" + ns + ".out");
    if (pid > 0) {
        monitors_.emplace_back(ns, pid);
        // The monitor listens once it runs; what the lab makes right after
        // must not be missed.
        pauseMillis(50);
    } else {
        note("cannot start ip monitor link in " + ns);
    }
}

void LinkLog::note(const std::string &text) {
    if (on()) {
        notes_.emplace_back(monitorTime(), text);
    }
}

std::vector<std::pair<std::string, std::string>> LinkLog::monitorLines(const std::string &output) {
    std::vector<std::pair<std::string, std::string>> lines;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) {
            end = output.size();
        }
        const std::string line = output.substr(at, end - at);
        at = end + 1;
        if (line.size() > 2 && line[0] == '[') {
            const size_t close = line.find(']');
            if (close != std::string::npos) {
                const size_t text = line.find_first_not_of(' ', close + 1);
                lines.emplace_back(line.substr(1, close - 1), text == std::string::npos ? "" : line.substr(text));
                continue;
            }
        }
        const size_t text = line.find_first_not_of(' ');
        if (text == std::string::npos) {
            continue;
        }
        // Text before any timestamp gets an empty time, which sorts ahead of all stamped lines.
        if (lines.empty()) {
            lines.emplace_back("", line.substr(text));
        } else {
            lines.back().second += " | " + line.substr(text);
        }
    }
    return lines;
}

void LinkLog::finish() {
    if (!on()) {
        return;
    }
    // Every event is out once the monitor has seen it; a moment for the
    // last ones (the cable's removal) to be written.
    if (!monitors_.empty()) {
        pauseMillis(100);
    }
    struct Line {
        std::string time;
        std::string who;
        std::string text;
    };
    std::vector<Line> all;
    for (const auto &[ns, pid] : monitors_) {
        // The monitor is ended before its output is read, and the output is removed only after
        // that.
        endChild(pid);
        const std::string out = dir_ + "/links-" + ns + ".out";
        for (auto &[time, text] : monitorLines(readFile(out))) {
            all.push_back({time, ns, text});
        }
        std::remove(out.c_str());
    }
    // Notes are added after the monitors' events, so at an equal time the kernel's line comes
    // first.
    for (auto &[time, text] : notes_) {
        all.push_back({time, "lab", text});
    }
    // The timestamps have one width, so their text sorts by time; a stable
    // sort keeps each source's own order.
    std::stable_sort(all.begin(), all.end(), [](const Line &a, const Line &b) { return a.time < b.time; });
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out << "# the kernel's link events of the run's namespaces (ip -ts monitor link) and the lab's looks at eth1\n";
    for (const Line &l : all) {
        out << "[" << l.time << "] " << l.who << ": " << l.text << "\n";
    }
    monitors_.clear();
    notes_.clear();
    // An empty name turns the log off, so the destructor's call to finish does not write the file
    // again.
    file_.clear();
}

}  // namespace gwsim::lab

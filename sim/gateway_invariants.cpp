// What must hold after every request, whatever came before it: the
// simulated host checks it as it plays any scenario, and the soak (soak.h)
// plays generated ones to find a sequence that breaks it. docs/testing.md
// lists each rule with the rule of the system it comes from; the names
// given to broken() are the ones used there.
#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "gateway_impl.h"
#include "uci_tokenizer.h"
#include "hostlist.h"
#include "polld.h"
#include "schema.h"
#include "state_word.h"
#include "ucihelper_stub.h"

namespace gwsim {

namespace {

constexpr uint32_t kKnownModes = modeBit(Mode::atm) | modeBit(Mode::ptm) | modeBit(Mode::eth);
// A stop that removes the ATM bridges pauses after each removal of a
// bridge that existed, 20 of 125 ms, and may wait a few seconds more for
// the network daemon to let the bridges go: 6 s in all.
constexpr uint64_t kAtmStopBoundMicros = 6000000;

uint8_t linkByte(uint32_t w) { return static_cast<uint8_t>(w); }
uint8_t startedByte(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
uint8_t providedByte(uint32_t w) { return static_cast<uint8_t>(w >> 16); }
uint8_t routeByte(uint32_t w) { return static_cast<uint8_t>(w >> 24); }

std::vector<std::string> splitUnderscores(const std::string &name) {
    std::vector<std::string> out;
    std::string piece;
    for (const char c : name + "_") {
        if (c == '_') {
            if (!piece.empty()) {
                out.push_back(piece);
            }
            piece.clear();
        } else {
            piece += c;
        }
    }
    return out;
}

// The mode number of a probe section ("awd_32_5" -> 32).
uint32_t sectionMode(const std::string &section) {
    const std::vector<std::string> t = splitUnderscores(section);
    return t.size() >= 3 ? static_cast<uint32_t>(std::strtoul(t[1].c_str(), nullptr, 10)) : 0;
}

// The plug-in's decimal reading: -1 for a failure and for the two
// saturated values.
long strtol10(const std::string &text) {
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v >= INT32_MAX || v <= INT32_MIN) {
        return -1;
    }
    return static_cast<long>(v);
}

// The network file without the sections that the plug-in writes: every
// block from a section's "config" line to the next one whose name is a
// probe name, its lines read as the UCI reader reads them (words parted by
// any blanks, so an indented "config" starts a section too; quotes;
// lines joined by a backslash); the line ends at the end of the file do
// not count.
std::string foreignText(const std::string &text) {
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.emplace_back(text.data() + at, end - at);
        at = end;
    }
    std::string out, joined;
    ucistore::Tokens tokens;
    bool skipping = false;
    for (size_t index = 0; index < lines.size(); ++index) {
        std::string_view raw;
        size_t faultAt = index;
        // A malformed line is read as words all the same: the store refuses
        // such a file, and the invariant is about what changed.
        (void)ucistore::splitLogicalLine(lines, index, joined, tokens, raw, faultAt);
        if (raw.empty()) {
            raw = lines[index];
        }
        if (!tokens.words.empty() && tokens.words[0] == "config") {
            skipping = tokens.words.size() >= 3 && isProbeSection(std::string(tokens.words[2]));
        }
        if (!skipping) {
            out += raw;
        }
    }
    // The blank lines that part the last section from the ones appended
    // after it are the writer's, not the section's.
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

int openDescriptors() {
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) {
        return -1;
    }
    int n = 0;
    while (readdir(d) != nullptr) {
        ++n;
    }
    closedir(d);
    return n;
}

bool isNumber(const std::string &s, long lo, long hi) {
    if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const long v = std::strtol(s.c_str(), nullptr, 10);
    return v >= lo && v <= hi && std::to_string(v) == s;
}

// The commands the plug-in may run, and nothing else: the network reload,
// a bridge removal, a bridge creation with checked numbers.
bool fixedCommand(const std::string &line) {
    if (line == "ubus call network reload") {
        return true;
    }
    constexpr char kRemove[] = "br2684ctl -k ";
    if (line.rfind(kRemove, 0) == 0) {
        return isNumber(line.substr(sizeof kRemove - 1), 100, 119);
    }
    // /usr/sbin/br2684ctl -p 1 -c N -e E -q 1 -a VPI.VCI -s 65536
    std::vector<std::string> w;
    std::string cur;
    for (const char c : line + " ") {
        if (c == ' ') {
            w.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (w.size() != 13 || w[0] != "/usr/sbin/br2684ctl" || w[1] != "-p" || w[2] != "1" || w[3] != "-c" ||
        !isNumber(w[4], 100, 119) || w[5] != "-e" || (w[6] != "0" && w[6] != "1") || w[7] != "-q" || w[8] != "1" ||
        w[9] != "-a" || w[11] != "-s" || w[12] != "65536") {
        return false;
    }
    const size_t dot = w[10].find('.');
    return dot != std::string::npos && isNumber(w[10].substr(0, dot), 0, 255) &&
           isNumber(w[10].substr(dot + 1), 0, 65535);
}

}  // namespace

long Gateway::servingPriority(uint32_t mode) const {
    const hostlist::Store &store = host_.store();
    const auto value = [&](uint32_t instance, uint32_t param) {
        return store.get(hostlist::kDiagObject, instance, param).value_or("");
    };
    const auto lower = [](std::string t) {
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return t;
    };
    const std::optional<std::string> count =
        store.get(hostlist::kAutoWanObject, 0, hostlist::kDiagnosticsNumberOfEntries);
    long n = count ? strtol10(*count) : -1;
    n = n >= 1 && n <= 10 ? n : 3;
    for (uint32_t i = 1; i <= static_cast<uint32_t>(n); ++i) {
        const std::string enable = lower(value(i, hostlist::kDiagEnable));
        const bool on = enable.find("true") != std::string::npos ||
                        (enable.find("false") == std::string::npos && strtol10(enable) == 1);
        const std::string m = lower(value(i, hostlist::kDiagMode));
        uint32_t bit = 0;
        for (const Mode wan : kWanModes) {
            if (bit == 0 && m.find(lower(modeName(wan))) != std::string::npos) {
                bit = modeBit(wan);
            }
        }
        if (on && bit == mode) {
            const std::optional<std::string> priority = store.get(hostlist::kDiagObject, i, hostlist::kDiagPriority);
            if (!priority) {
                return 0;
            }
            const long p = strtol10(*priority);
            return p >= 1 && p <= 6 ? p : 6;
        }
    }
    return 0;
}

void Gateway::broken(const std::string &rule, const std::string &what) {
    if (!invariantFailures_.empty()) {
        return;
    }
    std::string text = "invariant '" + rule + "' broken by request " + std::to_string(watch_.requests) + " (" +
                       watch_.label + "): " + what;
    invariantFailures_.push_back(text);
    story_.say(0, "invariant_broken", text, {str("rule", rule)});
    if (opt_.brokenInvariant != nullptr) {
        *opt_.brokenInvariant = rule + ": " + what;
    }
}

void Gateway::watchStart() {
    std::string text;
    watch_.foreign = bed_->read(testbed::kNetworkPath, &text) ? foreignText(text) : std::string();
    const std::optional<uint32_t> word = storedState();
    watch_.reportedModes = word ? providedByte(*word) : 0;
}

void Gateway::watchBefore(const hostlist::Request &request, const std::string &label) {
    watch_.requests++;
    watch_.label = label;
    watch_.opFlags = request.opFlags;
    watch_.notifyId = request.notifyId;
    watch_.wordBefore = storedState();
    watch_.timerArmed = hostlist::armedExpiry().has_value();
    watch_.pauses = 0;
    watch_.pauseMicros = 0;
    watch_.atmStops = 0;
    watch_.reports.clear();
    watch_.fds = openDescriptors();
    watch_.faults = hostlist::faults().size();
    watch_.badReleases = hostlist::badReleases();
    watch_.redetect = false;
    watch_.device.clear();
    if (request.paramList != nullptr) {
        // The device as the plug-in reads a connection-up notification: the
        // last node whose name begins with "device" in any case, its value
        // in a text of 63 characters.
        constexpr std::string_view kDevice = "device";
        constexpr size_t kDeviceText = 63;
        for (const auto &[name, value] : hostlist::paramsOf(request.paramList)) {
            if (name.size() >= kDevice.size() && strncasecmp(name.c_str(), kDevice.data(), kDevice.size()) == 0) {
                watch_.device = value.substr(0, kDeviceText);
            }
        }
    }
    if (request.objList != nullptr) {
        for (const hostlist::Value &v : hostlist::valuesOf(request.objList)) {
            if (v.objectId == hostlist::kAutoWanObject && v.paramId == hostlist::kRedetect) {
                watch_.redetect = true;
            }
        }
    }
    watch_.committedDevices.clear();
    for (const ucistore::SectionInfo &s : config_.sections()) {
        for (const ucistore::OptionInfo &o : config_.options(s.name)) {
            if (o.name == "name" && !o.values.empty()) {
                watch_.committedDevices.insert(o.values.front());
            }
        }
    }
}

void Gateway::watchCommand(const std::string &line) {
    if (!fixedCommand(line)) {
        broken("fixed commands", "the plug-in ran '" + line + "'");
    }
    if (line == "br2684ctl -k 100") {
        watch_.atmStops++;
    }
}

void Gateway::watchPause(unsigned micros) {
    watch_.pauses++;
    watch_.pauseMicros += micros;
}

void Gateway::watchTimer(const hostlist::PolldMessage &m) {
    if (m.result != 0) {
        return;
    }
    for (const TimerEntry &t : m.timers) {
        if (t.unAction == AW_TIMER_ARM) {
            if (watch_.timerArmed && !watch_.faultArmed) {
                broken("timer armed once", "the detection timer was armed again while it was armed");
            }
            watch_.timerArmed = true;
        } else {
            watch_.timerArmed = false;
        }
    }
}

void Gateway::watchUciSet(const std::string &section) {
    // Only a re-detection probes a mode that is provided.
    if (isProbeSection(section) && watch_.wordBefore && !watch_.redetect &&
        (providedByte(*watch_.wordBefore) & sectionMode(section)) != 0) {
        broken("provided modes not probed", "section " + section + " written while its mode is provided");
    }
}

void Gateway::watchUciDelete(const std::string &text) {
    // network.SECTION: a section deleted by name.
    const size_t dot = text.find('.');
    if (dot == std::string::npos || text.find('.', dot + 1) != std::string::npos) {
        return;
    }
    const std::string section = text.substr(dot + 1);
    if (isProbeSection(section)) {
        watch_.stopModes.insert(sectionMode(section));
    }
}

void Gateway::watchCommit(int32_t result) {
    std::set<uint32_t> modes = std::move(watch_.stopModes);
    watch_.stopModes.clear();
    if (result != 0 || modes.empty()) {
        return;
    }
    for (const ucistore::SectionInfo &s : config_.sections()) {
        if (isProbeSection(s.name) && modes.count(sectionMode(s.name)) != 0) {
            broken("a committed stop leaves nothing", "a stop of mode " + std::to_string(sectionMode(s.name)) +
                                                          " committed, and section " + s.name + " is left");
        }
    }
}

void Gateway::watchReport(const Params &params) { watch_.reports.push_back(params); }

void Gateway::disarmFaults() {
    if (!watch_.faultArmed) {
        return;
    }
    watch_.faultArmed = false;
    hostlist::resetFaultInjection();
    hostlist::polldRefuse(false);
    host_.failGetObject(false);
    ucihelper_failCommits(0);
}

void Gateway::armFault(const std::string &name) {
    watch_.faultArmed = true;
    if (name == "commit") {
        ucihelper_failCommits(1);
    } else if (name == "calloc") {
        hostlist::failCallocAt(1);
    } else if (name == "calloc-second") {
        hostlist::failCallocAt(2);
    } else if (name == "set-value") {
        hostlist::failSetValue(true);
    } else if (name == "param-add") {
        hostlist::failParamAdd(true);
    } else if (name == "add-object") {
        hostlist::failAddObject(true);
    } else if (name == "timer-list") {
        hostlist::failCreateTimerList(true);
    } else if (name == "timer-entry") {
        hostlist::failAddTimerListAt(1);
    } else if (name == "timer-entry-second") {
        hostlist::failAddTimerListAt(2);
    } else if (name == "polld") {
        hostlist::polldRefuse(true);
    } else if (name == "get-object") {
        host_.failGetObject(true);
    } else if (name == "status-missing") {
        bed_->remove(testbed::kEthOperstatePath);
        bed_->remove(testbed::kDslStatusPath);
        bed_->remove(testbed::kDslModePath);
    } else if (name == "dsl-mode-flips") {
        links_.dslMode = links_.dslMode == Mode::atm ? Mode::ptm : Mode::atm;
        writeLinkFiles();
        refreshAll();
    }
}

void Gateway::watchAfter(const hostlist::Reply &reply) {
    // ---- nothing leaks ----
    if (hostlist::liveHeads() != 0) {
        broken("no list leaks",
               std::to_string(hostlist::liveHeads()) + " list head(s) live after the host released its own");
    }
    if (hostlist::liveTimerLists() != 0) {
        broken("no list leaks", std::to_string(hostlist::liveTimerLists()) + " timer list(s) never released");
    }
    if (hostlist::badReleases() != watch_.badReleases) {
        broken("lists released by their owner", "a list was released that was not a live list of that kind");
    }
    const std::vector<std::string> &faults = hostlist::faults();
    if (faults.size() > watch_.faults) {
        broken("lists released by their owner", faults[watch_.faults]);
    }
    // (The lab's servers and clients keep descriptors of the process from
    // one request to the next: there the rule is not checked.)
    if (const int fds = openDescriptors(); !lab_ && fds != watch_.fds) {
        broken("no descriptor leaks",
               std::to_string(fds) + " descriptors open after the request, " + std::to_string(watch_.fds) + " before");
    }

    // ---- the network file outside the plug-in's sections ----
    std::string text;
    if (bed_->read(testbed::kNetworkPath, &text)) {
        if (foreignText(text) != watch_.foreign) {
            broken("foreign sections untouched", "the network file outside the probe sections changed");
        }
    } else {
        broken("foreign sections untouched", "the network file is gone");
    }

    // ---- no request waits longer than its bound ----
    if (watch_.atmStops == 0 && watch_.pauses != 0) {
        broken("pauses bounded",
               std::to_string(watch_.pauses) + " pause(s) in a request that removed no ATM bridge");
    } else if (watch_.pauseMicros > watch_.atmStops * kAtmStopBoundMicros) {
        broken("pauses bounded", std::to_string(watch_.pauseMicros / 1000) + " ms of pauses for " +
                                     std::to_string(watch_.atmStops) + " ATM stop(s)");
    }

    // ---- the reports ----
    const std::optional<uint32_t> before = watch_.wordBefore;
    uint32_t reported = 0;
    for (const Params &r : watch_.reports) {
        const uint32_t mode = modeBit(modeOfName(valueOf(r, "mode"))) & kKnownModes;
        reported |= mode;
        if (before && (providedByte(*before) & mode) != 0) {
            broken("reported once while provided", "mode " + valueOf(r, "mode") + " reported again while provided");
        }
        if (watch_.opFlags != SL_OP_NOTIFY ||
            (watch_.notifyId != AW_NOTIFY_CONN_UP && watch_.notifyId != AW_NOTIFY_CONN_UP_ALT) ||
            watch_.committedDevices.count(watch_.device) == 0) {
            broken("a report names a committed probe",
                   "a report for device '" + watch_.device + "', which the committed network file does not name");
            continue;
        }
        // awd_100_32_0: kind, VLAN or x, mode, index.
        const std::vector<std::string> t = splitUnderscores(watch_.device);
        if (t.size() >= 4) {
            const std::string proto = t[0] == "awp" ? "PPPoE" : "DHCP";
            const std::string vlan = t[1] == "x" ? "" : t[1];
            if (valueOf(r, "proto") != proto || valueOf(r, "vlanid") != vlan ||
                std::to_string(mode) != t[2]) {
                broken("a report names a committed probe",
                       "the report (" + paramText(masked(r)) + ") is not that of device " + watch_.device);
            }
        }
    }
    watch_.reportedModes |= reported;

    // ---- the state word ----
    const std::optional<uint32_t> after = storedState();
    if (before && !after) {
        broken("state word readable", "the state word was readable before the request and is not after it");
    }
    if (!after) {
        return;
    }
    const uint32_t w = *after;
    const std::string now = describeStateWord(w);
    if ((startedByte(w) & ~linkByte(w)) != 0) {
        broken("started within link", "a mode is started that was not found up: " + now);
    }
    if (((linkByte(w) | startedByte(w) | providedByte(w)) & ~kKnownModes) != 0) {
        broken("known modes only", "a bit that names no uplink is set: " + now);
    }
    if ((providedByte(w) & ~watch_.reportedModes) != 0) {
        broken("provided means reported", "a mode is provided that was never reported: " + now);
    }
    if (providedByte(w) == 0 && routeByte(w) != 0) {
        broken("route priority of a provided entry", "a route priority with nothing provided: " + now);
    }
    if (before) {
        const uint32_t b = *before;
        const uint32_t lowChanged = (b ^ w) & 0xffffu;
        const uint32_t highChanged = (b ^ w) & 0xffff0000u;
        const bool init = (watch_.opFlags & SL_OP_INIT) != 0;
        const bool modify = !init && (watch_.opFlags & SL_OP_MODIFY) != 0;
        const bool notify = !init && !modify && (watch_.opFlags & SL_OP_NOTIFY) != 0;
        const bool link = notify && (watch_.notifyId == AW_NOTIFY_LINK_DSL_ETH || watch_.notifyId == AW_NOTIFY_LINK_ATM);
        const bool deletion = notify && watch_.notifyId == AW_NOTIFY_WAN_DELETED;
        std::string what;
        if (modify && watch_.redetect) {
            if (w != b && (highChanged != (b & 0xffff0000u) || linkByte(w) != startedByte(w))) {
                what = "a re-detection leaves link and started alike and nothing provided";
            }
        } else if (init || link) {
            if (highChanged != 0) {
                what = "only the link and started bytes change";
            }
        } else if (reported != 0) {
            if (lowChanged != 0 || (providedByte(w) & ~providedByte(b)) != (reported & ~providedByte(b)) ||
                (providedByte(b) & ~providedByte(w)) != 0) {
                what = "a report adds its mode to the provided byte and touches no other";
            }
        } else if (deletion) {
            if (lowChanged != 0 || (providedByte(w) & ~providedByte(b)) != 0) {
                what = "a deletion only clears provided modes and sets the route priority";
            }
        } else if (w != b) {
            what = "this request does not write the state word";
        }
        if (!what.empty()) {
            broken("state word by its writers", what + ": " + describeStateWord(b) + " became " + now);
        }
        // After a deletion that wrote the word: the best priority that the
        // modes still provided offer, each by the entry that serves it (the
        // first enabled one of its mode; a priority outside 1 to 6 is 6, an
        // absent one or no serving entry offers none); 0 when none is
        // offered.
        if (deletion && reply.replacedObjList) {
            long best = 0;
            for (const Mode wan : kWanModes) {
                const uint32_t bit = modeBit(wan);
                const long p = (providedByte(w) & bit) != 0 ? servingPriority(bit) : 0;
                if (p != 0 && (best == 0 || p < best)) {
                    best = p;
                }
            }
            if (routeByte(w) != best) {
                broken("route priority of a provided entry",
                       "after the deletion the route priority is " + std::to_string(routeByte(w)) +
                           ", the best of the entries still provided " + std::to_string(best));
            }
        }
    }
}

}  // namespace gwsim

/*
 * Judges each request by comparing a snapshot taken at its delivery with the state found at its
 * outcome. The hooks called in between either check an event at once or gather it (pauses, ATM
 * stops, reports) for the closing checks. runStarts() has to come first, because the foreign text
 * and the set of reported modes are baselines for the whole run, while requestDelivered() resets
 * what belongs to one request. A broken rule is handed to the findings and the checks carry on, so
 * one request can break several rules.
 */
#include "gateway/invariants.h"

#include <strings.h>

#include "autowan/autowan.h"
#include "gateway/data_model.h"
#include "gateway/invariant_readings.h"
#include "gateway/params.h"
#include "pieces.h"
#include "hostlist.h"
#include "network.h"
#include "schema.h"
#include "state_word.h"

namespace gwsim::gw {

namespace {

// A stop that removes the ATM bridges pauses after each removal of a
// bridge that existed, 20 of 125 ms, and may wait a few seconds more for
// the network daemon to let the bridges go: 6 s in all.
constexpr uint64_t kAtmStopBoundMicros = 6000000;

}  // namespace

void Invariants::runStarts() {
    std::string text;
    // An unreadable network file counts as empty foreign text.
    foreign_ = root_.read(testbed::kNetworkPath, &text) ? foreignText(text) : std::string();
    const std::optional<uint32_t> word = storedState(store_);
    // Modes already provided at the start count as reported. Otherwise checkStateWord() would hold
    // them against the plug-in, as their reports were made before this run.
    reportedModes_ = word ? providedByte(*word) : 0;
}

void Invariants::requestDelivered(const hostlist::Request &request, const std::vector<std::string> &faults) {
    faultArmed_ = !faults.empty();
    opFlags_ = request.opFlags;
    notifyId_ = request.notifyId;
    wordBefore_ = storedState(store_);
    // Asked of the host anew at each delivery, so a change of the timer between two requests is
    // not missed by the check in timerMessage().
    timerArmed_ = hostlist::armedExpiry().has_value();
    pauses_ = 0;
    pauseMicros_ = 0;
    atmStops_ = 0;
    reports_.clear();
    fds_ = openDescriptors();
    // The length of the fault list now is also the index of the first fault this request may add;
    // checkLeaks() uses it that way.
    faults_ = hostlist::faults().size();
    badReleases_ = hostlist::badReleases();
    redetect_ = false;
    device_.clear();
    if (request.paramList != nullptr) {
        // The device as the plug-in reads a connection-up notification: the
        // last node whose name begins with "device" in any case, its value
        // in a text of 63 characters.
        constexpr std::string_view kDevice = "device";
        constexpr size_t kDeviceText = 63;
        for (const auto &[name, value] : hostlist::paramsOf(request.paramList)) {
            if (name.size() >= kDevice.size() && strncasecmp(name.c_str(), kDevice.data(), kDevice.size()) == 0) {
                device_ = value.substr(0, kDeviceText);
            }
        }
    }
    if (request.objList != nullptr) {
        for (const hostlist::Value &v : hostlist::valuesOf(request.objList)) {
            // The presence of the parameter is enough; its value is not looked at.
            if (v.objectId == hostlist::kAutoWanObject && v.paramId == hostlist::kRedetect) {
                redetect_ = true;
            }
        }
    }
    // Taken before the request runs, so a report is judged by what was committed earlier and not
    // by a commit the same request makes.
    committedDevices_.clear();
    for (const ucistore::SectionInfo &s : committed_.sections()) {
        for (const ucistore::OptionInfo &o : committed_.options(s.name)) {
            if (o.name == "name" && !o.values.empty()) {
                committedDevices_.insert(o.values.front());
            }
        }
    }
}

void Invariants::commandRun(const std::string &line) {
    if (!fixedCommand(line)) {
        broken("fixed commands", "the plug-in ran '" + line + "'");
    }
    // The removal of bridge 100 stands for one whole ATM stop, so a stop that goes through many
    // bridges is counted once and gets one time allowance in checkPauses().
    if (line == "br2684ctl -k 100") {
        atmStops_++;
    }
}

void Invariants::paused(unsigned micros) {
    pauses_++;
    pauseMicros_ += micros;
}

void Invariants::timerMessage(const hostlist::PolldMessage &m) {
    // A message with a non-zero result leaves the timer as it was, so it must not change the
    // tracked state.
    if (m.result != 0) {
        return;
    }
    // Entries are followed in their order: a message that first disarms and then arms breaks
    // nothing, while two arms in a row do, unless a fault is armed for the request.
    for (const TimerEntry &t : m.timers) {
        if (t.unAction == AW_TIMER_ARM) {
            if (timerArmed_ && !faultArmed_) {
                broken("timer armed once", "the detection timer was armed again while it was armed");
            }
            timerArmed_ = true;
        } else {
            timerArmed_ = false;
        }
    }
}

void Invariants::uciSet(const std::string &section) {
    // Only a re-detection probes a mode that is provided.
    if (isProbeSection(section) && wordBefore_ && !redetect_ &&
        (providedByte(*wordBefore_) & sectionMode(section)) != 0) {
        broken("provided modes not probed", "section " + section + " written while its mode is provided");
    }
}

void Invariants::uciDeleted(const std::string &text) {
    // network.SECTION: a section deleted by name.
    const size_t dot = text.find('.');
    // Exactly one dot is wanted: "network.awd_32_5" is a section, while "network.awd_32_5.name"
    // has a second dot and does not count as a stop.
    if (dot == std::string::npos || text.find('.', dot + 1) != std::string::npos) {
        return;
    }
    const std::string section = text.substr(dot + 1);
    if (isProbeSection(section)) {
        stopModes_.insert(sectionMode(section));
    }
}

void Invariants::committed(int32_t result) {
    // The set is emptied before the result is looked at, so a failed commit also forgets its
    // deletions. Deletions that no commit has followed stay in the set across requests. The
    // explicit clear is needed because a moved-from set has no specified content.
    std::set<uint32_t> modes = std::move(stopModes_);
    stopModes_.clear();
    if (result != 0 || modes.empty()) {
        return;
    }
    // The committed store must already hold the new configuration when this hook is called, or the
    // sections just deleted would still be found.
    for (const ucistore::SectionInfo &s : committed_.sections()) {
        if (isProbeSection(s.name) && modes.count(sectionMode(s.name)) != 0) {
            broken("a committed stop leaves nothing", "a stop of mode " + std::to_string(sectionMode(s.name)) +
                                                          " committed, and section " + s.name + " is left");
        }
    }
}

void Invariants::notificationSent(const hostlist::NotifyCall &call) {
    if (call.id == AW_NOTIFY_WAN_REPORT) {
        reports_.push_back(call.params);
    }
}

void Invariants::outcome(const hostlist::Reply &reply) {
    checkLeaks();
    checkForeign();
    checkPauses();
    // The order matters: the reports of this request must join reportedModes_ before the state
    // word is checked, or a mode reported and provided by the same request would count as never
    // reported.
    const uint32_t reported = checkReports();
    reportedModes_ |= reported;
    checkStateWord(reply, reported);
}

// A notification by the order in which the plug-in dispatches the flags.
bool Invariants::isNotify() const {
    // An init or modify flag takes precedence, so a request that carries one beside the notify
    // flag is not a notification here.
    return (opFlags_ & (SL_OP_INIT | SL_OP_MODIFY)) == 0 && (opFlags_ & SL_OP_NOTIFY) != 0;
}

bool Invariants::isDeletion() const { return isNotify() && notifyId_ == AW_NOTIFY_WAN_DELETED; }

// Nothing leaks.
void Invariants::checkLeaks() {
    if (hostlist::liveHeads() != 0) {
        broken("no list leaks",
               std::to_string(hostlist::liveHeads()) + " list head(s) live after the host released its own");
    }
    if (hostlist::liveTimerLists() != 0) {
        broken("no list leaks", std::to_string(hostlist::liveTimerLists()) + " timer list(s) never released");
    }
    // Compared with the count at delivery, so a bad release is charged to the request that made it
    // and not to those after it.
    if (hostlist::badReleases() != badReleases_) {
        broken("lists released by their owner", "a list was released that was not a live list of that kind");
    }
    const std::vector<std::string> &faults = hostlist::faults();
    if (faults.size() > faults_) {
        broken("lists released by their owner", faults[faults_]);
    }
    // (The lab's servers and clients keep descriptors of the process from
    // one request to the next: there the rule is not checked.)
    if (const int fds = openDescriptors(); !lab_ && fds != fds_) {
        broken("no descriptor leaks",
               std::to_string(fds) + " descriptors open after the request, " + std::to_string(fds_) + " before");
    }
}

// The network file outside the plug-in's sections.
void Invariants::checkForeign() {
    std::string text;
    if (root_.read(testbed::kNetworkPath, &text)) {
        // The baseline is that of the run's start and is never moved forward, so a change that
        // stays in the file is found again after each later request.
        if (foreignText(text) != foreign_) {
            broken("foreign sections untouched", "the network file outside the probe sections changed");
        }
    } else {
        broken("foreign sections untouched", "the network file is gone");
    }
}

// No request waits longer than its bound.
void Invariants::checkPauses() {
    // Without an ATM stop no pause at all is allowed. Otherwise the allowance grows with the
    // stops: two of them may take 12 s together.
    if (atmStops_ == 0 && pauses_ != 0) {
        broken("pauses bounded", std::to_string(pauses_) + " pause(s) in a request that removed no ATM bridge");
    } else if (pauseMicros_ > atmStops_ * kAtmStopBoundMicros) {
        broken("pauses bounded",
               std::to_string(pauseMicros_ / 1000) + " ms of pauses for " + std::to_string(atmStops_) + " ATM stop(s)");
    }
}

uint32_t Invariants::checkReports() {
    uint32_t reported = 0;
    for (const Params &r : reports_) {
        // The mask drops a mode outside the known three, which then adds nothing to the reported
        // set.
        const uint32_t mode = modeBit(modeOfName(valueOf(r, "mode"))) & kKnownModes;
        reported |= mode;
        if (wordBefore_ && (providedByte(*wordBefore_) & mode) != 0) {
            broken("reported once while provided", "mode " + valueOf(r, "mode") + " reported again while provided");
        }
        // The flags must equal the notify flag exactly, which is stricter than isNotify(). A
        // report that fails here skips the comparison with the device name, but its mode has
        // already been added.
        if (opFlags_ != SL_OP_NOTIFY || (notifyId_ != AW_NOTIFY_CONN_UP && notifyId_ != AW_NOTIFY_CONN_UP_ALT) ||
            committedDevices_.count(device_) == 0) {
            broken("a report names a committed probe",
                   "a report for device '" + device_ + "', which the committed network file does not name");
            continue;
        }
        // awd_100_32_0: kind, VLAN or x, mode, index.
        const std::vector<std::string> t = pieces(device_, '_');
        if (t.size() >= 4) {
            // For awd_100_32_0 the report must say DHCP, VLAN 100 and mode 32; for awp_x_32_0 it
            // must say PPPoE and an empty VLAN.
            const std::string proto = t[0] == "awp" ? "PPPoE" : "DHCP";
            const std::string vlan = t[1] == "x" ? "" : t[1];
            if (valueOf(r, "proto") != proto || valueOf(r, "vlanid") != vlan || std::to_string(mode) != t[2]) {
                broken("a report names a committed probe",
                       "the report (" + paramText(masked(r)) + ") is not that of device " + device_);
            }
        }
    }
    return reported;
}

void Invariants::checkStateWord(const hostlist::Reply &reply, uint32_t reported) {
    const std::optional<uint32_t> after = storedState(store_);
    // Only the loss of a readable word is a breach; a word that was absent before and after ends
    // the check below without a finding.
    if (wordBefore_ && !after) {
        broken("state word readable", "the state word was readable before the request and is not after it");
    }
    if (!after) {
        return;
    }
    const uint32_t w = *after;
    const std::string now = describeStateWord(w);
    // The started bits must be a subset of the link bits: link 0x20 with started 0x30 leaves 0x10,
    // a breach.
    if ((startedByte(w) & ~linkByte(w)) != 0) {
        broken("started within link", "a mode is started that was not found up: " + now);
    }
    // The route byte is left out because it holds a priority, not mode bits.
    if (((linkByte(w) | startedByte(w) | providedByte(w)) & ~kKnownModes) != 0) {
        broken("known modes only", "a bit that names no uplink is set: " + now);
    }
    if ((providedByte(w) & ~reportedModes_) != 0) {
        broken("provided means reported", "a mode is provided that was never reported: " + now);
    }
    if (providedByte(w) == 0 && routeByte(w) != 0) {
        broken("route priority of a provided entry", "a route priority with nothing provided: " + now);
    }
    // The rules on changes need a word to compare with; the ones above need only the new word.
    if (!wordBefore_) {
        return;
    }
    checkWriters(*wordBefore_, w, reported);
    if (isDeletion() && reply.replacedObjList) {
        checkRoutePriority(w);
    }
}

// Each byte of the word changes only by the requests that write it.
void Invariants::checkWriters(uint32_t b, uint32_t w, uint32_t reported) {
    // The low half holds the link and started bytes, the high half the provided and route bytes.
    // XOR leaves a one at each bit that differs.
    const uint32_t lowChanged = (b ^ w) & 0xffffu;
    const uint32_t highChanged = (b ^ w) & 0xffff0000u;
    const bool init = (opFlags_ & SL_OP_INIT) != 0;
    const bool modify = !init && (opFlags_ & SL_OP_MODIFY) != 0;
    const bool link = isNotify() && (notifyId_ == AW_NOTIFY_LINK_DSL_ETH || notifyId_ == AW_NOTIFY_LINK_ATM);
    const bool deletion = isDeletion();
    std::string what;
    // The branches are tried in order and one rule applies per request, so a modify without
    // re-detection falls through to the later ones.
    if (modify && redetect_) {
        // The changed high bits equal the old high bits exactly when the new high half is zero:
        // 0x01200000 becoming 0 changes 0x01200000. An unchanged word passes too.
        if (w != b && (highChanged != (b & 0xffff0000u) || linkByte(w) != startedByte(w))) {
            what = "a re-detection leaves link and started alike and nothing provided";
        }
    } else if (init || link) {
        if (highChanged != 0) {
            what = "only the link and started bytes change";
        }
    } else if (reported != 0) {
        // The bits gained must be the reported ones not yet provided, and none may be lost:
        // provided 0x10 with 0x20 reported has to become 0x30.
        if (lowChanged != 0 || (providedByte(w) & ~providedByte(b)) != (reported & ~providedByte(b)) ||
            (providedByte(b) & ~providedByte(w)) != 0) {
            what = "a report adds its mode to the provided byte and touches no other";
        }
    } else if (deletion) {
        // The route byte may change here; checkRoutePriority() judges its value.
        if (lowChanged != 0 || (providedByte(w) & ~providedByte(b)) != 0) {
            what = "a deletion only clears provided modes and sets the route priority";
        }
    } else if (w != b) {
        what = "this request does not write the state word";
    }
    if (!what.empty()) {
        broken("state word by its writers", what + ": " + describeStateWord(b) + " became " + describeStateWord(w));
    }
}

// After a deletion that wrote the word: the best priority that the modes
// still provided offer, each by the entry that serves it (the first enabled
// one of its mode; a priority outside 1 to 6 is 6, an absent one or no
// serving entry offers none); 0 when none is offered.
void Invariants::checkRoutePriority(uint32_t w) {
    long best = 0;
    for (const Mode wan : kWanModes) {
        const uint32_t bit = modeBit(wan);
        const long p = (providedByte(w) & bit) != 0 ? servingPriority(store_, bit) : 0;
        // The lowest number is the best priority. As 0 means that nothing is offered, it is kept
        // out of the comparison on both sides: offers of 4, 0 and 2 give 2.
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

}  // namespace gwsim::gw

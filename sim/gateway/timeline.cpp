/*
 * Moves the run's clock forward and brings about what falls due on the way. On the simulated
 * clock, advanceTo repeats one step: deliver an expired timer, stop if settled, otherwise jump to
 * the earliest pending probe, connection or timer expiry. A delivered request can change what is
 * pending, so the choice is made afresh on every turn. With a lab, labAdvance follows the wall
 * clock instead, and labEvent turns what the lab reports into state, story text and notifications.
 * Both loops stop once the shared run error is set.
 */
#include "gateway/timeline.h"

#include <algorithm>

#include "autowan/autowan.h"
#include "polld.h"

namespace gwsim::gw {

bool Timeline::deliverDueTimer() {
    // Both loops call again straight after a true, so the due timer has to be taken here, not
    // merely asked about as in settled(); otherwise one expiry would be delivered over and over.
    if (!clock_.takeTimerDue()) {
        return false;
    }
    story_.say(0, "timer_expired", "the detection timer expired");
    hostlist::Request request;
    request.opFlags = SL_OP_TIMER;
    requests_.deliver(request, "timer request", {});
    return true;
}

bool Timeline::settled() {
    if (clock_.timerDue() || hostlist::armedExpiry()) {
        return false;
    }
    // In the lab the kernel and the servers bring things up, not the model.
    if (!lab_) {
        const auto pending = [](const auto &item) { return item.state == Up::pending; };
        if (std::any_of(probes_.all().begin(), probes_.all().end(), pending) ||
            std::any_of(connections_.all().begin(), connections_.all().end(), pending)) {
            return false;
        }
    }
    // Expectations are judged last, once nothing is pending: a failing one keeps time running,
    // since a later timer or event may still fulfil it.
    if (!expectations_.failures().empty()) {
        return false;
    }
    story_.say(0, "settled", "settled: no timer armed, nothing on its way up, every expectation holds");
    return true;
}

void Timeline::advanceTo(uint64_t target, bool settle) {
    if (lab_) {
        labAdvance(target, settle);
        return;
    }
    while (!error_.any()) {
        if (deliverDueTimer()) {
            continue;
        }
        // Asked before anything is picked, so a run that has already settled returns without
        // moving the clock. One that never settles still ends at the target.
        if (settle && settled()) {
            return;
        }
        std::optional<uint64_t> next;
        ProbeState *probe = nullptr;
        Connection *conn = nullptr;
        for (ProbeState &p : probes_.all()) {
            // The strict comparison settles ties: the first probe in the list wins, a probe goes
            // before a connection, and either goes before a timer expiry of the same time.
            // Something due exactly at the target still happens.
            if (p.state == Up::pending && p.at <= target && (!next || p.at < *next)) {
                next = p.at;
                probe = &p;
            }
        }
        for (Connection &c : connections_.all()) {
            if (c.state == Up::pending && c.at <= target && (!next || c.at < *next)) {
                next = c.at;
                // At most one of probe and conn may stay set, because the code after the move acts
                // on whichever is not null.
                probe = nullptr;
                conn = &c;
            }
        }
        if (const std::optional<uint64_t> expiry = hostlist::armedExpiry()) {
            // The expiry counts timer units while the clock counts milliseconds: with a unit of
            // 1000, an expiry of 30 is compared as 30000.
            if (*expiry * clock_.unit() <= target && (!next || *expiry * clock_.unit() < *next)) {
                next = *expiry * clock_.unit();
                probe = nullptr;
                conn = nullptr;
            }
        }
        if (!next) {
            clock_.moveTo(target);
            // If reaching the target leaves a timer due, another turn delivers its request before
            // time stops.
            if (clock_.timerDue()) {
                continue;
            }
            return;
        }
        // When the timer was the earliest, both pointers are null and only the clock moves;
        // deliverDueTimer sends the request on the next turn.
        clock_.moveTo(*next);
        if (probe != nullptr) {
            // Marked up before the notification goes out, so that neither this loop nor code run
            // by the notification finds it still pending.
            probe->state = Up::up;
            // A copy, so the texts below do not depend on the list element staying in place while
            // the host is notified.
            const Probe pr = probe->probe;
            story_.say(0, "probe_up",
                       "network: probe " + pr.iface + " is up on " + pr.device + " (" + describePath(pr.path) + ")",
                       {str("iface", pr.iface), str("device", pr.device)});
            requests_.notify(pr.path.proto == "dhcp" ? AW_NOTIFY_CONN_UP : AW_NOTIFY_CONN_UP_ALT,
                             {{"connname", pr.iface}, {"device", pr.device}}, "connection up");
        } else if (conn != nullptr) {
            conn->state = Up::up;
            const std::string name = conn->name;
            const std::string device = Connections::deviceOf(*conn);
            const bool dhcp = conn->path.proto == "dhcp";
            story_.say(0, "connection_up", "network: WAN connection " + name + " is up on " + device,
                       {str("name", name), str("device", device)});
            requests_.notify(dhcp ? AW_NOTIFY_CONN_UP : AW_NOTIFY_CONN_UP_ALT, {{"connname", name}, {"device", device}},
                             "connection up");
        }
    }
}

// The lab's time is the wall clock: the lab is polled for leases, offers
// and carrier changes, and the detection timer expires in real time.
void Timeline::labAdvance(uint64_t target, bool settle) {
    // The expectations ask the kernel (its devices): a settling run asks at
    // most every half second, not at every poll.
    constexpr uint64_t kSettleEveryMillis = 500;
    // Starting at the present time makes the first turn check at once; a check at 1000 ms puts the
    // next one at 1500 ms or later.
    uint64_t nextSettle = clock_.now();
    while (!error_.any()) {
        if (const int sig = Lab::interrupted()) {
            error_.fail("interrupted by signal " + std::to_string(sig) + "; the lab is taken down", true);
            return;
        }
        clock_.moveTo(clock_.wallNow());
        if (deliverDueTimer()) {
            continue;
        }
        for (const LabEvent &e : lab_->poll()) {
            labEvent(e);
        }
        // Tested after the timer and the poll, so even a wait of zero length takes in what the lab
        // has to report.
        if (clock_.now() >= target) {
            return;
        }
        if (settle && clock_.now() >= nextSettle) {
            if (settled()) {
                return;
            }
            nextSettle = clock_.now() + kSettleEveryMillis;
        }
        // Sleeps 50 ms, or less near the target: with 20 ms left it waits 20. The subtraction
        // cannot wrap, since a clock at or past the target has returned above.
        Clock::waitWall(std::min<uint64_t>(50, target - clock_.now()));
    }
}

void Timeline::labEvent(const LabEvent &e) {
    const bool dhcp = e.proto == "dhcp";
    switch (e.kind) {
    case LabEvent::Kind::link: {
        // As the network daemon tells the host: the carrier, and the link
        // up (carrier and operational state up, what the plug-in reads),
        // also when the operational state alone moved.
        line_.eth1InKernel(e.up);
        std::string text = "kernel: eth1 ";
        if (e.carrierChanged) {
            text += e.carrier ? "has its carrier again" : "lost its carrier";
        }
        // A carrier that returns ahead of the link reads "has its carrier again, not up yet"; when
        // both change together it reads "has its carrier again, is up".
        if (e.linkChanged) {
            text += std::string(e.carrierChanged ? ", " : "") + (e.up ? "is up" : "is no longer up");
        } else if (e.carrier) {
            text += ", not up yet";
        }
        story_.say(0, "event", text + " (" + e.detail + ")",
                   {str("port", "eth1"), flag("up", e.up), flag("carrier", e.carrier)});
        // Only a link that has just come up is notified. A loss, or a carrier change alone,
        // reaches the line's state and the story but sends no request.
        if (e.linkChanged && e.up) {
            requests_.notify(AW_NOTIFY_LINK_DSL_ETH, {{"device", "eth1"}}, "link up");
        }
        return;
    }
    case LabEvent::Kind::probeUp:
        story_.say(0, "probe_up", "network: probe " + e.name + " is up on " + e.device + ": " + e.detail,
                   {str("iface", e.name), str("device", e.device), str("detail", e.detail)});
        requests_.notify(dhcp ? AW_NOTIFY_CONN_UP : AW_NOTIFY_CONN_UP_ALT, {{"connname", e.name}, {"device", e.device}},
                         "connection up");
        return;
    case LabEvent::Kind::connectionUp:
    case LabEvent::Kind::connectionDown:
        // The lab names connections by text, so the entry is looked up here; a name the list does
        // not hold is passed over without a story line or notification.
        for (Connection &c : connections_.all()) {
            if (c.name != e.name) {
                continue;
            }
            const bool up = e.kind == LabEvent::Kind::connectionUp;
            c.state = up ? Up::up : Up::down;
            const std::string device = Connections::deviceOf(c);
            story_.say(0, up ? "connection_up" : "connection_down",
                       "network: WAN connection " + c.name + (up ? " is up on " : " is down on ") + device + ": " +
                           e.detail,
                       {str("name", c.name), str("device", device), str("detail", e.detail)});
            if (up) {
                requests_.notify(dhcp ? AW_NOTIFY_CONN_UP : AW_NOTIFY_CONN_UP_ALT,
                                 {{"connname", c.name}, {"device", device}}, "connection up");
            }
            return;
        }
        return;
    }
}

}  // namespace gwsim::gw

// The scenario's events and the gateway's time: the simulated clock that
// brings probes and connections up and expires the detection timer, or,
// with the lab, the wall clock and what the lab reports.
#include "gateway_impl.h"

#include <algorithm>

#include "autowan/platform.h"
#include "hostlist.h"
#include "polld.h"
#include "schema.h"

namespace gwsim {

// ---- events and time -----------------------------------------------------

// The timer request, once the polling daemon's clock has passed the armed
// expiry: true when it was delivered.
bool Gateway::deliverDueTimer() {
    if (!clock_.takeTimerDue()) {
        return false;
    }
    story_.say(0, "timer_expired", "the detection timer expired");
    hostlist::Request request;
    request.opFlags = SL_OP_TIMER;
    requests_->deliver(request, "timer request", {});
    return true;
}

bool Gateway::settled() {
    if (clock_.timerDue() || hostlist::armedExpiry()) {
        return false;
    }
    // In the lab the kernel and the servers bring things up, not the model.
    if (!lab_) {
        const auto pending = [](const auto &item) { return item.state == gw::Up::pending; };
        if (std::any_of(probes_->all().begin(), probes_->all().end(), pending) ||
            std::any_of(connections_->all().begin(), connections_->all().end(), pending)) {
            return false;
        }
    }
    if (!expectations_->failures().empty()) {
        return false;
    }
    story_.say(0, "settled", "settled: no timer armed, nothing on its way up, every expectation holds");
    return true;
}

void Gateway::advanceTo(uint64_t target, bool settle) {
    if (lab_) {
        labAdvance(target, settle);
        return;
    }
    while (!error_.any()) {
        if (deliverDueTimer()) {
            continue;
        }
        if (settle && settled()) {
            return;
        }
        std::optional<uint64_t> next;
        gw::ProbeState *probe = nullptr;
        gw::Connection *conn = nullptr;
        for (gw::ProbeState &p : probes_->all()) {
            if (p.state == gw::Up::pending && p.at <= target && (!next || p.at < *next)) {
                next = p.at;
                probe = &p;
            }
        }
        for (gw::Connection &c : connections_->all()) {
            if (c.state == gw::Up::pending && c.at <= target && (!next || c.at < *next)) {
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
            clock_.moveTo(target);
            if (clock_.timerDue()) {
                continue;
            }
            return;
        }
        clock_.moveTo(*next);
        if (probe != nullptr) {
            probe->state = gw::Up::up;
            const Probe pr = probe->probe;
            story_.say(0, "probe_up",
                       "network: probe " + pr.iface + " is up on " + pr.device + " (" + describePath(pr.path) + ")",
                       {str("iface", pr.iface), str("device", pr.device)});
            requests_->notify(pr.path.proto == "dhcp" ? AW_NOTIFY_CONN_UP : AW_NOTIFY_CONN_UP_ALT,
                              {{"connname", pr.iface}, {"device", pr.device}}, "connection up");
        } else if (conn != nullptr) {
            conn->state = gw::Up::up;
            const std::string name = conn->name;
            const std::string device = gw::Connections::deviceOf(*conn);
            const bool dhcp = conn->path.proto == "dhcp";
            story_.say(0, "connection_up", "network: WAN connection " + name + " is up on " + device,
                       {str("name", name), str("device", device)});
            requests_->notify(dhcp ? AW_NOTIFY_CONN_UP : AW_NOTIFY_CONN_UP_ALT,
                              {{"connname", name}, {"device", device}}, "connection up");
        }
    }
}

// The lab's time is the wall clock: the lab is polled for leases, offers
// and carrier changes, and the detection timer expires in real time.
void Gateway::labAdvance(uint64_t target, bool settle) {
    // The expectations ask the kernel (its devices): a settling run asks at
    // most every half second, not at every poll.
    constexpr uint64_t kSettleEveryMillis = 500;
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
        if (clock_.now() >= target) {
            return;
        }
        if (settle && clock_.now() >= nextSettle) {
            if (settled()) {
                return;
            }
            nextSettle = clock_.now() + kSettleEveryMillis;
        }
        gw::Clock::waitWall(std::min<uint64_t>(50, target - clock_.now()));
    }
}

void Gateway::labEvent(const LabEvent &e) {
    const bool dhcp = e.proto == "dhcp";
    switch (e.kind) {
    case LabEvent::Kind::link: {
        // As the network daemon tells the host: the carrier, and the link
        // up (carrier and operational state up, what the plug-in reads),
        // also when the operational state alone moved.
        line_->eth1InKernel(e.up);
        std::string text = "kernel: eth1 ";
        if (e.carrierChanged) {
            text += e.carrier ? "has its carrier again" : "lost its carrier";
        }
        if (e.linkChanged) {
            text += std::string(e.carrierChanged ? ", " : "") + (e.up ? "is up" : "is no longer up");
        } else if (e.carrier) {
            text += ", not up yet";
        }
        story_.say(0, "event", text + " (" + e.detail + ")",
                   {str("port", "eth1"), flag("up", e.up), flag("carrier", e.carrier)});
        if (e.linkChanged && e.up) {
            requests_->notify(AW_NOTIFY_LINK_DSL_ETH, {{"device", "eth1"}}, "link up");
        }
        return;
    }
    case LabEvent::Kind::probeUp:
        story_.say(0, "probe_up", "network: probe " + e.name + " is up on " + e.device + ": " + e.detail,
                   {str("iface", e.name), str("device", e.device), str("detail", e.detail)});
        requests_->notify(dhcp ? AW_NOTIFY_CONN_UP : AW_NOTIFY_CONN_UP_ALT,
                          {{"connname", e.name}, {"device", e.device}}, "connection up");
        return;
    case LabEvent::Kind::connectionUp:
    case LabEvent::Kind::connectionDown:
        for (gw::Connection &c : connections_->all()) {
            if (c.name != e.name) {
                continue;
            }
            const bool up = e.kind == LabEvent::Kind::connectionUp;
            c.state = up ? gw::Up::up : gw::Up::down;
            const std::string device = gw::Connections::deviceOf(c);
            story_.say(0, up ? "connection_up" : "connection_down",
                       "network: WAN connection " + c.name + (up ? " is up on " : " is down on ") + device + ": " +
                           e.detail,
                       {str("name", c.name), str("device", device), str("detail", e.detail)});
            if (up) {
                requests_->notify(dhcp ? AW_NOTIFY_CONN_UP : AW_NOTIFY_CONN_UP_ALT,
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
        story_.say(0, "event",
                   std::string("boot: eth1 ") + (line_->links().eth1Up ? "up" : "down") + ", DSL " +
                       (line_->links().dslUp ? "up (" + std::string(modeName(line_->links().dslMode)) + ")" : "down"));
        {
            hostlist::Request request;
            request.opFlags = SL_OP_INIT;
            requests_->deliver(request, "init request", {});
        }
        return true;
    case Event::Kind::wait: {
        const uint64_t ms = static_cast<uint64_t>(e.seconds * 1000 + 0.5);
        story_.say(0, "event", "wait " + secondsText(ms) + " s", {num("millis", static_cast<long long>(ms))});
        advanceTo(clock_.now() + ms);
        return true;
    }
    case Event::Kind::settle: {
        const uint64_t ms = static_cast<uint64_t>(e.seconds * 1000 + 0.5);
        story_.say(0, "event", "settle: at most " + secondsText(ms) + " s",
                   {num("millis", static_cast<long long>(ms))});
        advanceTo(clock_.now() + ms, true);
        return true;
    }
    case Event::Kind::link: {
        const bool eth = e.port == "eth1";
        if (lab_) {
            if (!eth) {
                return error_.fail(sc_.file + ":" + std::to_string(e.line) + ": the lab has no DSL line");
            }
            // The carrier follows in the kernel; the host sees it change.
            story_.say(0, "event", std::string("the ISP takes its end of the cable ") + (e.up ? "up" : "down"),
                       {str("port", e.port), flag("up", e.up)});
            lab_->setIspLink(e.up);
            return true;
        }
        Links links = line_->links();
        if (eth) {
            links.eth1Up = e.up;
        } else {
            links.dslUp = e.up;
            if (e.up) {
                links.dslMode = e.dslMode;
            }
        }
        line_->set(links);
        story_.say(0, "event",
                   std::string(eth ? "Ethernet eth1 " : "DSL line ") + (e.up ? "up" : "down") +
                       (e.up && !eth ? " in " + std::string(modeName(e.dslMode)) + " mode" : "") +
                       (e.up ? "" : (eth ? " (cable unplugged)" : "")),
                   {str("port", e.port), flag("up", e.up)});
        refreshAll();
        if (e.up && eth) {
            requests_->notify(AW_NOTIFY_LINK_DSL_ETH, {{"device", "eth1"}}, "link up");
        } else if (e.up && e.dslMode == Mode::ptm) {
            requests_->notify(AW_NOTIFY_LINK_DSL_ETH, {{"device", kPtmDevice}}, "link up");
        } else if (e.up) {
            requests_->notify(AW_NOTIFY_LINK_ATM, {{"iface", kAtmIface}}, "link up");
        }
        return true;
    }
    case Event::Kind::redetect: {
        story_.say(0, "event", "the user asks for a re-detection (Redetect)");
        hostlist::Request request;
        request.opFlags = SL_OP_MODIFY;
        request.objList = hostlist::newObjList();
        hostlist::addValue(request.objList, hostlist::kAutoWanObject, 0, hostlist::kRedetect, "1");
        requests_->deliver(request, "modify request: Redetect", {});
        return true;
    }
    case Event::Kind::enable: {
        story_.say(0, "event", "the user sets the service Enable to '" + e.value + "'");
        host_.store().set(0, "Enable", e.value);
        hostlist::Request request;
        request.opFlags = SL_OP_MODIFY;
        request.objList = hostlist::newObjList();
        hostlist::addValue(request.objList, hostlist::kAutoWanObject, 0, hostlist::kAutoWanEnable, e.value.c_str());
        requests_->deliver(request, "modify request: Enable " + e.value, {});
        return true;
    }
    case Event::Kind::remove: {
        const auto it = std::find_if(connections_->all().begin(), connections_->all().end(),
                                     [&](const gw::Connection &c) { return valueOf(c.params, "mode") == e.value; });
        if (it == connections_->all().end()) {
            return error_.fail(sc_.file + ":" + std::to_string(e.line) + ": delete " + e.value +
                               ": the host holds no WAN connection of that mode");
        }
        story_.say(0, "event", "the user deletes WAN connection " + it->name + " (" + e.value + ")",
                   {str("name", it->name)});
        if (lab_) {
            lab_->stopConnection(it->name);
        }
        connections_->all().erase(it);
        requests_->notify(AW_NOTIFY_WAN_DELETED, {{"enable", "false"}, {"mode", e.value}}, "WAN connection deleted");
        return true;
    }
    case Event::Kind::notify:
        story_.say(0, "event", "the scenario raises notification " + std::to_string(e.notifyId));
        requests_->notify(e.notifyId, e.params, "from the scenario", e.flags);
        return true;
    case Event::Kind::modify: {
        // The host changes its store and names the changes in the request.
        const hostlist::ObjectDef *object =
            hostlist::objectById(e.instance == 0 ? hostlist::kAutoWanObject : hostlist::kDiagObject);
        hostlist::Request request;
        request.opFlags = SL_OP_MODIFY;
        request.objList = hostlist::newObjList();
        for (const auto &[name, value] : e.params) {
            const hostlist::ParamDef *param = hostlist::paramByName(*object, name);
            if (param == nullptr || !host_.store().set(e.instance, name, value)) {
                (void)help_delObj(request.objList, 4, 3);
                return error_.fail(sc_.file + ":" + std::to_string(e.line) + ": modify: no parameter '" + name +
                                   "' on instance " + std::to_string(e.instance));
            }
            hostlist::addValue(request.objList, object->id, e.instance, param->id, value.c_str());
        }
        const std::string what = paramText(e.params);
        story_.say(0, "event",
                   "the user changes " +
                       (e.instance == 0 ? std::string("the AutoWan object")
                                        : "Diagnostics entry " + std::to_string(e.instance)) +
                       ": " + what);
        requests_->deliver(request, "modify request: " + what, {});
        return true;
    }
    case Event::Kind::fault:
        story_.say(0, "event", "platform fault for the next request: " + e.value, {str("fault", e.value)});
        faults_->arm(e.value);
        return true;
    }
    return error_.fail(sc_.file + ":" + std::to_string(e.line) + ": unknown event");
}

}  // namespace gwsim

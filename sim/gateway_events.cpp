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

// Plays one event to its end before returning: the host's own state changes first, then the
// request or notification goes out. Only the paths through error_.fail report that the event could
// not be played.
bool Gateway::play(const Event &e) {
    switch (e.kind) {
    case Event::Kind::boot:
        story_.say(0, "event",
                   std::string("boot: eth1 ") + (line_->links().eth1Up ? "up" : "down") + ", DSL " +
                       (line_->links().dslUp ? "up (" + std::string(modeName(line_->links().dslMode)) + ")" : "down"));
        {
            // The init request carries no parameter or object list, only its flag.
            hostlist::Request request;
            request.opFlags = SL_OP_INIT;
            requests_->deliver(request, "init request", {});
        }
        return true;
    case Event::Kind::wait: {
        // Adding a half rounds to the nearest millisecond, as the cast alone would cut off: 2.0006
        // s gives 2001, not 2000. The seconds must not be negative, because the result is
        // unsigned.
        const uint64_t ms = static_cast<uint64_t>(e.seconds * 1000 + 0.5);
        story_.say(0, "event", "wait " + secondsText(ms) + " s", {num("millis", static_cast<long long>(ms))});
        timeline_->advanceTo(clock_.now() + ms);
        return true;
    }
    case Event::Kind::settle: {
        const uint64_t ms = static_cast<uint64_t>(e.seconds * 1000 + 0.5);
        story_.say(0, "event", "settle: at most " + secondsText(ms) + " s",
                   {num("millis", static_cast<long long>(ms))});
        // The time is an upper bound. Reaching it unsettled does not fail the event, which returns
        // true either way.
        timeline_->advanceTo(clock_.now() + ms, true);
        return true;
    }
    case Event::Kind::link: {
        // Any port other than eth1 is treated as the DSL line.
        const bool eth = e.port == "eth1";
        if (lab_) {
            if (!eth) {
                return error_.fail(sc_.file + ":" + std::to_string(e.line) + ": the lab has no DSL line");
            }
            // The carrier follows in the kernel; the host sees it change.
            story_.say(0, "event", std::string("the ISP takes its end of the cable ") + (e.up ? "up" : "down"),
                       {str("port", e.port), flag("up", e.up)});
            // Neither the line's state nor the plug-in is touched here. Both follow when the
            // timeline next polls the lab and receives the link event, that is, during a later
            // wait or settle.
            lab_->setIspLink(e.up);
            return true;
        }
        // Changes a copy, so the other uplink keeps its state when the whole set is written back.
        Links links = line_->links();
        if (eth) {
            links.eth1Up = e.up;
        } else {
            links.dslUp = e.up;
            // A line going down keeps its last mode; only coming up sets a new one.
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
        // The line is set and the probes and connections are judged again before the notification,
        // so the plug-in meets the new state when it handles the link-up.
        refreshAll();
        // Ethernet and PTM share one notification and differ by device, while ATM has its own and
        // names an interface. A link going down matches no branch, so the plug-in is not told of
        // it.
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
        // Redetect travels only in the request; unlike Enable below, it is not written to the
        // host's store.
        hostlist::addValue(request.objList, hostlist::kAutoWanObject, 0, hostlist::kRedetect, "1");
        requests_->deliver(request, "modify request: Redetect", {});
        return true;
    }
    case Event::Kind::enable: {
        story_.say(0, "event", "the user sets the service Enable to '" + e.value + "'");
        // Stored before the request is delivered, so the store and the request already agree when
        // the plug-in handles the change.
        host_.store().set(0, "Enable", e.value);
        hostlist::Request request;
        request.opFlags = SL_OP_MODIFY;
        request.objList = hostlist::newObjList();
        hostlist::addValue(request.objList, hostlist::kAutoWanObject, 0, hostlist::kAutoWanEnable, e.value.c_str());
        requests_->deliver(request, "modify request: Enable " + e.value, {});
        return true;
    }
    case Event::Kind::remove: {
        // Takes the first connection whose mode parameter equals the event's text exactly,
        // including case.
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
        // Erasing invalidates the iterator, so the story line and the lab's stop, which need the
        // name, come first. The notification follows, when the host no longer holds the
        // connection, and takes its mode from the event.
        connections_->all().erase(it);
        requests_->notify(AW_NOTIFY_WAN_DELETED, {{"enable", "false"}, {"mode", e.value}}, "WAN connection deleted");
        return true;
    }
    case Event::Kind::notify:
        story_.say(0, "event", "the scenario raises notification " + std::to_string(e.notifyId));
        // Id, parameters and flags go out as the scenario gives them, with no change to the line
        // or the connections to match.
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
            // The name is looked up first, so the store is not asked to set a parameter the object
            // does not define. Instance 0 means the AutoWan object, any other a Diagnostics entry.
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
        // All the parameters travel in one request, so the plug-in sees them as a single change.
        requests_->deliver(request, "modify request: " + what, {});
        return true;
    }
    case Event::Kind::fault:
        story_.say(0, "event", "platform fault for the next request: " + e.value, {str("fault", e.value)});
        // Arming delivers nothing by itself; a later event has to make the request that meets the
        // fault.
        faults_->arm(e.value);
        return true;
    }
    // Every case above returns, so only a kind without a case gets here.
    return error_.fail(sc_.file + ":" + std::to_string(e.line) + ": unknown event");
}

}  // namespace gwsim

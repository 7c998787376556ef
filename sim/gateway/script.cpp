/*
 * Carries out a scenario's events one at a time. play tells the event in the story, then moves the
 * timeline, arms a fault, or changes the host's state and sends the matching request through
 * Requests. Where an event changes the store, the connections or the line, that comes before the
 * request, so the plug-in meets the new state while handling it. A false result goes with an error
 * recorded through fail; deliver returns nothing, so reaching its limit does not show in play's
 * result.
 */
#include "gateway/script.h"

#include <algorithm>

#include "autowan/platform.h"
#include "hostlist.h"
#include "schema.h"

namespace gwsim::gw {

bool Script::play(const Event &e) {
    switch (e.kind) {
    case Event::Kind::boot:
        p_.story.say(0, "event",
                     std::string("boot: eth1 ") + (p_.line.links().eth1Up ? "up" : "down") + ", DSL " +
                         (p_.line.links().dslUp ? "up (" + std::string(modeName(p_.line.links().dslMode)) + ")"
                                                : "down"));
        {
            hostlist::Request request;
            request.opFlags = SL_OP_INIT;
            p_.requests.deliver(request, "init request", {});
        }
        return true;
    case Event::Kind::wait: {
        // Adding 0.5 before the cast rounds to the nearest millisecond: 2.0006 s is 2000.6, plus
        // 0.5 is 2001.1, cut to 2001.
        const uint64_t ms = static_cast<uint64_t>(e.seconds * 1000 + 0.5);
        p_.story.say(0, "event", "wait " + secondsText(ms) + " s", {num("millis", static_cast<long long>(ms))});
        p_.timeline.advanceTo(p_.clock.now() + ms);
        return true;
    }
    case Event::Kind::settle: {
        const uint64_t ms = static_cast<uint64_t>(e.seconds * 1000 + 0.5);
        p_.story.say(0, "event", "settle: at most " + secondsText(ms) + " s",
                     {num("millis", static_cast<long long>(ms))});
        // The time is worked out as for a wait; the extra argument is what makes it a settle, and
        // the time is told as an upper bound.
        p_.timeline.advanceTo(p_.clock.now() + ms, true);
        return true;
    }
    case Event::Kind::link:
        return link(e);
    case Event::Kind::redetect: {
        p_.story.say(0, "event", "the user asks for a re-detection (Redetect)");
        hostlist::Request request;
        request.opFlags = SL_OP_MODIFY;
        request.objList = hostlist::newObjList();
        hostlist::addValue(request.objList, hostlist::kAutoWanObject, 0, hostlist::kRedetect, "1");
        p_.requests.deliver(request, "modify request: Redetect", {});
        return true;
    }
    case Event::Kind::enable: {
        p_.story.say(0, "event", "the user sets the service Enable to '" + e.value + "'");
        // The store takes the value before the request goes out, so whoever reads the store during
        // delivery, as ModelCheck does, finds the new Enable.
        p_.host.store().set(0, "Enable", e.value);
        hostlist::Request request;
        request.opFlags = SL_OP_MODIFY;
        request.objList = hostlist::newObjList();
        hostlist::addValue(request.objList, hostlist::kAutoWanObject, 0, hostlist::kAutoWanEnable, e.value.c_str());
        p_.requests.deliver(request, "modify request: Enable " + e.value, {});
        return true;
    }
    case Event::Kind::remove: {
        // The first connection with this mode is taken. One without a mode parameter compares as
        // "".
        const auto it = std::find_if(p_.connections.all().begin(), p_.connections.all().end(),
                                     [&](const Connection &c) { return valueOf(c.params, "mode") == e.value; });
        if (it == p_.connections.all().end()) {
            return p_.error.fail(sc_.file + ":" + std::to_string(e.line) + ": delete " + e.value +
                                 ": the host holds no WAN connection of that mode");
        }
        p_.story.say(0, "event", "the user deletes WAN connection " + it->name + " (" + e.value + ")",
                     {str("name", it->name)});
        // The name is needed here and in the story line above, so both come before the erase,
        // which invalidates the iterator.
        if (p_.lab) {
            p_.lab->stopConnection(it->name);
        }
        p_.connections.all().erase(it);
        // Sent after the erase: by the time the plug-in hears of the deletion, the host's list no
        // longer holds the connection.
        p_.requests.notify(AW_NOTIFY_WAN_DELETED, {{"enable", "false"}, {"mode", e.value}}, "WAN connection deleted");
        return true;
    }
    case Event::Kind::notify:
        p_.story.say(0, "event", "the scenario raises notification " + std::to_string(e.notifyId));
        p_.requests.notify(e.notifyId, e.params, "from the scenario", e.flags);
        return true;
    case Event::Kind::modify:
        return modify(e);
    case Event::Kind::fault:
        p_.story.say(0, "event", "platform fault for the next request: " + e.value, {str("fault", e.value)});
        // The fault outlasts this event. It stays armed until deliver disarms the faults, after
        // the plug-in has returned from the next request.
        p_.faults.arm(e.value);
        return true;
    }
    // Reached only by a kind that no case above handles, since each case returns.
    return p_.error.fail(sc_.file + ":" + std::to_string(e.line) + ": unknown event");
}

// A cable or the DSL line goes up or down (in the lab: the ISP's end of
// the cable).
bool Script::link(const Event &e) {
    // Any port other than eth1 is treated as the DSL line.
    const bool eth = e.port == "eth1";
    if (p_.lab) {
        if (!eth) {
            return p_.error.fail(sc_.file + ":" + std::to_string(e.line) + ": the lab has no DSL line");
        }
        // The carrier follows in the kernel; the host sees it change.
        p_.story.say(0, "event", std::string("the ISP takes its end of the cable ") + (e.up ? "up" : "down"),
                     {str("port", e.port), flag("up", e.up)});
        p_.lab->setIspLink(e.up);
        return true;
    }
    // Starts from the present links, so the uplink this event doesn't name keeps its state.
    Links links = p_.line.links();
    if (eth) {
        links.eth1Up = e.up;
    } else {
        links.dslUp = e.up;
        // The mode changes only when the line comes up. A DSL line that goes down keeps its last
        // mode, and set writes that mode to the file again.
        if (e.up) {
            links.dslMode = e.dslMode;
        }
    }
    p_.line.set(links);
    p_.story.say(0, "event",
                 std::string(eth ? "Ethernet eth1 " : "DSL line ") + (e.up ? "up" : "down") +
                     (e.up && !eth ? " in " + std::string(modeName(e.dslMode)) + " mode" : "") +
                     (e.up ? "" : (eth ? " (cable unplugged)" : "")),
                 {str("port", e.port), flag("up", e.up)});
    // Runs once the status files hold the new state and before any notification, so the plug-in is
    // notified with both steps done.
    p_.lineChanged();
    // Only a link that comes up is notified here; one that goes down changes the files and nothing
    // is sent. Ethernet and PTM share one notification and differ in the device named, while the
    // other DSL mode has its own, which names an iface.
    if (e.up && eth) {
        p_.requests.notify(AW_NOTIFY_LINK_DSL_ETH, {{"device", "eth1"}}, "link up");
    } else if (e.up && e.dslMode == Mode::ptm) {
        p_.requests.notify(AW_NOTIFY_LINK_DSL_ETH, {{"device", kPtmDevice}}, "link up");
    } else if (e.up) {
        p_.requests.notify(AW_NOTIFY_LINK_ATM, {{"iface", kAtmIface}}, "link up");
    }
    return true;
}

// The host changes its store and names the changes in the request.
bool Script::modify(const Event &e) {
    // Instance 0 means the AutoWan object; any other number is an entry of the Diagnostics object.
    const hostlist::ObjectDef *object =
        hostlist::objectById(e.instance == 0 ? hostlist::kAutoWanObject : hostlist::kDiagObject);
    hostlist::Request request;
    request.opFlags = SL_OP_MODIFY;
    request.objList = hostlist::newObjList();
    for (const auto &[name, value] : e.params) {
        const hostlist::ParamDef *param = hostlist::paramByName(*object, name);
        // The name is looked up first, so an unknown one never gets to the store. Either failure
        // ends the event before deliver, which is why the list is dealt with here.
        if (param == nullptr || !p_.host.store().set(e.instance, name, value)) {
            (void)help_delObj(request.objList, 4, 3);
            return p_.error.fail(sc_.file + ":" + std::to_string(e.line) + ": modify: no parameter '" + name +
                                 "' on instance " + std::to_string(e.instance));
        }
        // The store is set by name, but the request names the same change by object and parameter
        // id, so both must come from the same definition.
        hostlist::addValue(request.objList, object->id, e.instance, param->id, value.c_str());
    }
    const std::string what = paramText(e.params);
    p_.story.say(0, "event",
                 "the user changes " +
                     (e.instance == 0 ? std::string("the AutoWan object")
                                      : "Diagnostics entry " + std::to_string(e.instance)) +
                     ": " + what);
    p_.requests.deliver(request, "modify request: " + what, {});
    return true;
}

}  // namespace gwsim::gw

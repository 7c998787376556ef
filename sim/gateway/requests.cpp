/*
 * Takes each request through one fixed order: limit, story, observers, plug-in, end of faults,
 * outcome, reply. notify only builds a parameter list and a label and then goes the same way. The
 * flush callback runs on both sides of the plug-in's call, which keeps the story in order.
 */
#include "gateway/requests.h"

#include "gateway/data_model.h"
#include "hostlist.h"
#include "scenario.h"
#include "schema.h"
#include "state_word.h"

namespace gwsim::gw {

void Requests::deliver(hostlist::Request request, const std::string &label, std::vector<Field> fields) {
    // Checked before anything is told or counted, so a refused request leaves no story line and
    // reaches no observer.
    if (count_ >= kMaxRunRequests) {
        error_.fail(scenarioFile_ + ": the run would deliver more than " + std::to_string(kMaxRunRequests) +
                    " requests to the plug-in, the limit of a scenario's run; it stops before the " + label);
        return;
    }
    flush_();
    fields.push_back(num("opFlags", request.opFlags));
    story_.say(0, "request", "-> " + label, std::move(fields));
    // The number and label are set before the observers hear of the request, so a rule broken from
    // here on is reported under this request.
    findings_.request(++count_, label);
    observers_.tell(&Observer::requestDelivered, request, faults_.armed());
    const hostlist::Reply reply = host_.send(plugin_.handler, request);
    // What the plug-in did during the call is told now, between the "->" and "<-" lines, and while
    // the faults are still armed.
    flush_();
    faults_.disarm();
    observers_.tell(&Observer::outcome, reply);
    if (delivered_ != nullptr) {
        ++*delivered_;
    }
    std::string text = "<- status " + std::to_string(reply.status);
    if (reply.replacedObjList) {
        text += ", result list applied";
    }
    const std::optional<uint32_t> word = storedState(host_.store());
    if (word) {
        text += "; AutoWANState " + describeStateWord(*word);
    } else {
        text += "; AutoWANState unreadable: '" +
                host_.store().get(hostlist::kAutoWanObject, 0, hostlist::kAutoWanState).value_or("(absent)") + "'";
    }
    // A state word that can't be read is given as -1 in the fields, while the text quotes the
    // stored value.
    story_.say(0, "reply", text,
               {num("status", reply.status), num("state", word ? static_cast<long long>(*word) : -1),
                flag("result", reply.replacedObjList)});
}

void Requests::notify(uint32_t id, const Params &params, const std::string &why, uint32_t flags) {
    hostlist::Request request;
    request.opFlags = flags;
    request.notifyId = id;
    request.paramList = hostlist::newParamList();
    for (const auto &[name, value] : params) {
        hostlist::addParam(request.paramList, name, value);
    }
    // Masking affects only the label and the story's fields; the request built above carries the
    // real values.
    deliver(request, "notification " + std::to_string(id) + " (" + why + "): " + paramText(masked(params)),
            {num("notifyId", id), pairs("params", masked(params))});
}

}  // namespace gwsim::gw

/*
 * Feeds the oracle with both ends of a request. Before the plug-in runs, requestDelivered copies
 * the data model, status files and bridges into a World and the request into an Ask; timer
 * messages and WAN reports follow while it is handled. At the end, outcome hands over the state
 * and network file that were left, and any difference goes to the Findings.
 */
#include "gateway/model_check.h"

#include <filesystem>
#include <map>
#include <optional>

#include "hostlist.h"
#include "network.h"
#include "schema.h"

namespace gwsim::gw {

namespace {

std::optional<std::string> firstLine(const testbed::GatewayRoot &root, const char *path) {
    std::string text;
    if (!root.read(path, &text)) {
        return std::nullopt;
    }
    // The line end is kept: "up\nx" gives "up\n". An empty file gives "", and only a failed read
    // gives nullopt.
    const size_t lf = text.find('\n');
    return lf == std::string::npos ? text : text.substr(0, lf + 1);
}

}  // namespace

void ModelCheck::requestDelivered(const hostlist::Request &request, const std::vector<std::string> &faults) {
    rules::World w;
    w.enable = store_.get(hostlist::kAutoWanObject, 0, hostlist::kAutoWanEnable);
    w.entryCount = store_.get(hostlist::kAutoWanObject, 0, hostlist::kDiagnosticsNumberOfEntries);
    w.state = store_.get(hostlist::kAutoWanObject, 0, hostlist::kAutoWanState);
    // An entry is pushed for each instance, even with no values found, so instance i is at
    // entries[i - 1]. A parameter the store lacks is absent from the map, which keeps it apart
    // from an empty one.
    for (uint32_t i = 1; i <= 10; ++i) {
        std::map<std::string, std::string> entry;
        for (const hostlist::ParamDef &p : hostlist::kDiagParams) {
            if (const std::optional<std::string> v = store_.get(hostlist::kDiagObject, i, p.id)) {
                entry[p.name] = *v;
            }
        }
        w.entries.push_back(std::move(entry));
    }
    (void)root_.read(testbed::kNetworkPath, &w.network);
    w.ethOperstate = firstLine(root_, testbed::kEthOperstatePath);
    w.dslStatus = firstLine(root_, testbed::kDslStatusPath);
    w.dslMode = firstLine(root_, testbed::kDslModePath);
    // With an error_code a directory that can't be opened yields an empty loop instead of an
    // exception, and the World then has no bridges.
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(root_.pathOf("/sys/class/net"), ec)) {
        const std::string name = e.path().filename().string();
        // The size test drops a name that is the stem alone, as no number follows it.
        if (name.rfind(kBridgeStem, 0) == 0 && name.size() > kBridgeStemLength) {
            w.bridges.push_back(std::atoi(name.c_str() + kBridgeStemLength));
        }
    }
    w.faults = faults;
    rules::Ask ask;
    ask.flags = request.opFlags;
    ask.notifyId = request.notifyId;
    if (request.paramList != nullptr) {
        ask.params = hostlist::paramsOf(request.paramList);
    }
    if (request.objList != nullptr) {
        for (const hostlist::Value &v : hostlist::valuesOf(request.objList)) {
            ask.values.push_back({v.objectId, v.instance, v.paramId, v.value});
        }
    }
    oracle_.request(w, ask);
}

void ModelCheck::timerMessage(const hostlist::PolldMessage &message) {
    // One message may carry several timers; each goes to the oracle separately, in message order,
    // as armed or not.
    for (const TimerEntry &t : message.timers) {
        oracle_.timer(t.unAction == AW_TIMER_ARM, t.unTimeout);
    }
}

void ModelCheck::notificationSent(const hostlist::NotifyCall &call) {
    if (call.id == AW_NOTIFY_WAN_REPORT) {
        oracle_.report(call.params);
    }
}

void ModelCheck::outcome(const hostlist::Reply &) {
    std::string network;
    (void)root_.read(testbed::kNetworkPath, &network);
    if (const std::optional<rules::Difference> d =
            oracle_.outcome(store_.get(hostlist::kAutoWanObject, 0, hostlist::kAutoWanState), network)) {
        findings_.broken(d->rule, d->what);
    }
    // Asked after the oracle's outcome, so that it speaks of the request just compared.
    if (oracle_.judged() && judged_ != nullptr) {
        ++*judged_;
    }
}

}  // namespace gwsim::gw

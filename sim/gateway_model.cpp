// The simulated host's side of the model's comparison (model/oracle.h):
// what the plug-in reads before a request, taken from the host's store and
// the gateway's root, and what the request left, handed to the oracle. A
// difference breaks the rule the oracle names, as any invariant does.
#include <filesystem>

#include "gateway_impl.h"
#include "hostlist.h"
#include "schema.h"

namespace gwsim {

namespace {

// Keeps the newline, so "up\nx" gives "up\n"; text without a newline comes back whole. An
// unreadable file gives nullopt, which stays distinct from an empty one.
std::optional<std::string> firstLine(const testbed::GatewayRoot &bed, const char *path) {
    std::string text;
    if (!bed.read(path, &text)) {
        return std::nullopt;
    }
    const size_t lf = text.find('\n');
    return lf == std::string::npos ? text : text.substr(0, lf + 1);
}

}  // namespace

bool Gateway::modelled() const { return !lab_; }

// Takes its snapshot before the request can change the store or the root; modelAfter() then judges
// the outcome against it.
void Gateway::modelBefore(const hostlist::Request &request) {
    if (!modelled()) {
        return;
    }
    const hostlist::Store &store = host_.store();
    rules::World w;
    w.enable = store.get(hostlist::kAutoWanObject, 0, hostlist::kAutoWanEnable);
    w.entryCount = store.get(hostlist::kAutoWanObject, 0, hostlist::kDiagnosticsNumberOfEntries);
    w.state = store.get(hostlist::kAutoWanObject, 0, hostlist::kAutoWanState);
    // An instance with no stored parameters still adds an empty map, so entries[i - 1] is always
    // instance i.
    for (uint32_t i = 1; i <= 10; ++i) {
        std::map<std::string, std::string> entry;
        for (const hostlist::ParamDef &p : hostlist::kDiagParams) {
            // A parameter the store does not return is left out of the map rather than entered as
            // an empty string.
            if (const std::optional<std::string> v = store.get(hostlist::kDiagObject, i, p.id)) {
                entry[p.name] = *v;
            }
        }
        w.entries.push_back(std::move(entry));
    }
    (void)bed_->read(testbed::kNetworkPath, &w.network);
    w.ethOperstate = firstLine(*bed_, testbed::kEthOperstatePath);
    w.dslStatus = firstLine(*bed_, testbed::kDslStatusPath);
    w.dslMode = firstLine(*bed_, testbed::kDslModePath);
    // With the error code, a directory that cannot be opened yields no iterations instead of an
    // exception, and the bridge list stays empty.
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(bed_->pathOf("/sys/class/net"), ec)) {
        const std::string name = e.path().filename().string();
        // The name must be longer than the stem: atoi on the bare stem's empty rest would give 0
        // and report a bridge 0.
        if (name.rfind(kBridgeStem, 0) == 0 && name.size() > kBridgeStemLength) {
            w.bridges.push_back(std::atoi(name.c_str() + kBridgeStemLength));
        }
    }
    w.faults = armedFaults_;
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

void Gateway::modelAfter() {
    // Cleared ahead of the early return, so faults armed for one request do not carry over to the
    // next in the lab either.
    armedFaults_.clear();
    if (!modelled()) {
        return;
    }
    std::string network;
    (void)bed_->read(testbed::kNetworkPath, &network);
    if (const std::optional<rules::Difference> d =
            oracle_.outcome(host_.store().get(hostlist::kAutoWanObject, 0, hostlist::kAutoWanState), network)) {
        broken(d->rule, d->what);
    }
    // Only requests the oracle judged are counted, and a null counter turns counting off.
    if (oracle_.judged() && opt_.requestsModelled != nullptr) {
        ++*opt_.requestsModelled;
    }
}

}  // namespace gwsim

// The simulated gateway's host, inside: the Gateway that plays one scenario,
// in parts by what they do (one file each):
//   gateway.cpp              the run, the requests, what the plug-in tells
//                            the host (its log, its UCI changes)
//   gateway_root.cpp         set-up and tear-down: the gateway root (the
//                            test bed), the data model, the hooks, the lab
//   gateway_spool.cpp        the plug-in's commands, the stand-ins' spool,
//                            the network daemon's probes, pauses and the
//                            blind ATM teardown
//   gateway/observer.h       what the host tells the judges of the run:
//                            gateway/invariants.h (what must hold after
//                            every request), gateway/model_check.h (the
//                            comparison with the model of the rules)
//   gateway/expectations.h   the scenario's expectations
//   gateway/line.h           the uplinks' status files
//   gateway/faults.h         the platform faults armed for a request
//   gateway/clock.h          the simulated clock, or the lab's wall clock
//   gateway/commands.h       the plug-in's commands run, the stand-ins' spool
//   gateway/bridges.h        the ATM bridges the stand-in br2684ctl makes
//   gateway/configuration.h  the plug-in's UCI changes, its commits told
//   gateway/connections.h    the lasting WAN connections of notification 87
//   gateway/probes.h         the network daemon stand-in's probes
//   gateway/requests.h       the road of a request to the plug-in and back
//   gateway/script.h         the scenario's events as the host lives them
//   gateway/timeline.h       time running: what falls due, the lab polled
//   gateway/teardown.h       the blind ATM teardown and the pauses, told
#ifndef GWSIM_GATEWAY_IMPL_H
#define GWSIM_GATEWAY_IMPL_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gateway.h"
#include "gateway/bridges.h"
#include "gateway/clock.h"
#include "gateway/commands.h"
#include "gateway/configuration.h"
#include "gateway/connections.h"
#include "gateway/expectations.h"
#include "gateway/faults.h"
#include "gateway/invariants.h"
#include "gateway/line.h"
#include "gateway/model_check.h"
#include "gateway/observer.h"
#include "gateway/params.h"
#include "gateway/probes.h"
#include "gateway/requests.h"
#include "gateway/run_error.h"
#include "gateway/script.h"
#include "gateway/teardown.h"
#include "gateway/timeline.h"
#include "host.h"
#include "lab.h"
#include "network.h"
#include "polld.h"
#include "story.h"
#include "testbed.h"
#include "uci_store.h"

namespace gwsim {

class Gateway {
public:
    Gateway(const Options &options, const Plugin &plugin, const Scenario &scenario, Story &story)
        : opt_(options),
          plugin_(plugin),
          sc_(scenario),
          story_(story),
          clock_(scenario.timerUnitMillis),
          bridges_(story),
          teardown_(story),
          findings_(story, options.brokenInvariant) {}
    ~Gateway() { tearDown(); }
    Gateway(const Gateway &) = delete;
    Gateway &operator=(const Gateway &) = delete;

    int run();

private:
    // ---- set-up ----
    bool setUp();
    void tearDown();

    // ---- the commands, the spool and the probes ----
    void runCommand(const std::string &commandLine, int32_t *status, int32_t *result);
    void standInCommand(const std::string &line);
    void reload();
    void refreshAll();
    void flushTeardown();

    // ---- what the plug-in did to its configuration ----
    void commitDone(int32_t result);

    // ---- the end ----

    static int32_t onSpawn(void *ctx, const char *commandLine, int32_t flag, int32_t *status);
    static void onIfcUpdown(void *ctx, const char *ifname, int32_t up);
    static void onSleep(void *ctx, unsigned micros);
    static void onKernelFile(void *ctx, const char *path, const char *opened, int ok);
    static void onSyslog(void *ctx, int priority, const char *message);
    static void onUci(void *ctx, int32_t kind, const char *text, int32_t result);

    const Options &opt_;
    const Plugin &plugin_;
    const Scenario &sc_;
    Story &story_;

    hostlist::Host host_;
    std::unique_ptr<testbed::GatewayRoot> bed_;  // the gateway root
    std::unique_ptr<gw::Commands> commands_;
    gw::Clock clock_;
    gw::RunError error_;

    std::unique_ptr<gw::Line> line_;
    gw::Bridges bridges_;
    std::unique_ptr<gw::Configuration> configuration_;
    std::unique_ptr<gw::Probes> probes_;
    std::unique_ptr<gw::Connections> connections_;

    std::unique_ptr<Lab> lab_;  // the real network, with --lab

    gw::Teardown teardown_;

    gw::Findings findings_;
    std::unique_ptr<gw::Faults> faults_;
    std::unique_ptr<gw::Invariants> invariants_;
    std::unique_ptr<gw::ModelCheck> model_;  // not in the lab
    gw::Observers observers_;
    std::unique_ptr<gw::Requests> requests_;
    std::unique_ptr<gw::Timeline> timeline_;
    std::unique_ptr<gw::Script> script_;
    std::unique_ptr<gw::ExpectationCheck> expectations_;
};

}  // namespace gwsim

#endif

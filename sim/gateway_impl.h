// The simulated gateway's host, inside: the Gateway puts together the
// parts that play one scenario, one job each (sim/gateway/), and joins
// them: it builds them on the root (gateway_root.cpp), runs the scenario
// and hands the plug-in's log and UCI calls on (gateway.cpp), and its
// commands, interface and pause calls (gateway_system.cpp).
//
//   gateway/script       the scenario's events as the host lives them
//   gateway/timeline     time running: what falls due, the lab polled
//   gateway/clock        the simulated clock, or the lab's wall clock
//   gateway/requests     the road of a request to the plug-in and back
//   gateway/data_model   the data model filled, the state word read back
//   gateway/observer     the events the judges of a run are told, and
//                        their findings: gateway/invariants (what must
//                        hold after every request, with its readings in
//                        gateway/invariant_readings) and
//                        gateway/model_check (the model's comparison)
//   gateway/faults       the platform faults armed for a request
//   gateway/configuration the plug-in's UCI changes, its commits told
//   gateway/commands     the plug-in's commands run, the stand-ins' spool
//   gateway/bridges      the ATM bridges the stand-in br2684ctl makes
//   gateway/probes       the network daemon stand-in's probes
//   gateway/connections  the lasting WAN connections of notification 87
//   gateway/line         the uplinks' state and status files
//   gateway/teardown     the blind ATM teardown and the pauses, told
//   gateway/kernel_reads the lab's kernel files the plug-in read, told
//   gateway/expectations the scenario's expectations
//   gateway/params, run_error  the texts shown; the run's error
#ifndef GWSIM_GATEWAY_IMPL_H
#define GWSIM_GATEWAY_IMPL_H

#include <cstdint>
#include <memory>
#include <string>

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
#include "story.h"
#include "testbed.h"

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
    bool setUp();
    void tearDown();

    void runCommand(const std::string &commandLine, int32_t *status, int32_t *result);
    // What a stand-in received (its spool line) acted on.
    void standInCommand(const std::string &line);
    void reload();
    // The probes and the connections judged again after the line or the
    // bridges changed.
    void refreshAll();
    // What the plug-in did since the story last told it, told.
    void flushTeardown();
    void commitDone(int32_t result);

    // The hooks of the seam (testbed::Hooks), ctx the gateway.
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
    gw::Clock clock_;
    gw::RunError error_;
    gw::Bridges bridges_;
    gw::Teardown teardown_;
    gw::Findings findings_;
    gw::Observers observers_;

    // Built by setUp, in this order, on the root.
    std::unique_ptr<testbed::GatewayRoot> bed_;  // the gateway root
    std::unique_ptr<gw::Line> line_;
    std::unique_ptr<gw::Configuration> configuration_;
    std::unique_ptr<gw::Commands> commands_;
    std::unique_ptr<gw::Probes> probes_;
    std::unique_ptr<Lab> lab_;  // the real network, with --lab
    std::unique_ptr<gw::Connections> connections_;
    std::unique_ptr<gw::Faults> faults_;
    std::unique_ptr<gw::Invariants> invariants_;
    std::unique_ptr<gw::ModelCheck> model_;  // not in the lab
    std::unique_ptr<gw::Requests> requests_;
    std::unique_ptr<gw::ExpectationCheck> expectations_;
    std::unique_ptr<gw::Timeline> timeline_;
    std::unique_ptr<gw::Script> script_;
};

}  // namespace gwsim

#endif

// Set-up and tear-down of the simulated gateway: its root directory (the
// test bed, which points the plug-in's fixed paths into it and installs the
// host's hooks), the parts built on it, the data model, the polling
// daemon's and the host's hooks, and the lab.
#include "gateway_impl.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "gateway/data_model.h"
#include "gateway/kernel_reads.h"
#include "hostlist.h"
#include "polld.h"
#include "schema.h"

namespace gwsim {

bool Gateway::setUp() {
    testbed::Hooks rootHooks{this, onSpawn, onIfcUpdown, nullptr, onSleep, onSyslog, nullptr, onUci};
    if (opt_.lab) {
        // What the plug-in read from the kernel goes into the story.
        rootHooks.open = onKernelFile;
    }
    std::string error;
    bed_ = testbed::GatewayRoot::create("gwsim", rootHooks, &error);
    if (!bed_) {
        return error_.fail(error);
    }
    bed_->keep(opt_.keepRoot);
    line_ = std::make_unique<gw::Line>(*bed_);
    line_->set({sc_.eth1Up, sc_.dslUp, sc_.dslMode});
    if (!bed_->write(testbed::kNetworkPath, sc_.network)) {
        return error_.fail("cannot write the network configuration under " + bed_->dir());
    }
    configuration_ = std::make_unique<gw::Configuration>(story_, *bed_);
    const ucistore::ReadResult read = configuration_->start(sc_.network);
    if (!read) {
        return error_.fail(sc_.file + ": gateway network, line " + std::to_string(read.line) + ": " + read.message);
    }
    commands_ = std::make_unique<gw::Commands>(*bed_, opt_.toolsDir, opt_.inProcessCommands);
    probes_ = std::make_unique<gw::Probes>(story_, *bed_, line_->links(), sc_.answers, clock_);

    if (opt_.lab) {
        std::string why;
        lab_ = Lab::open(sc_, bed_->dir(), opt_.labLinks, story_, &why);
        if (!lab_) {
            return error_.fail("the lab cannot run: " + why, true);
        }
        // The plug-in reads eth1's state from the kernel of the lab's
        // gateway namespace; time is the wall clock from here on.
        bed_->useKernelLinks(true);
        clock_.startWall();
    }
    connections_ = std::make_unique<gw::Connections>(story_, line_->links(), sc_.answers, clock_, lab_.get());

    // Each play starts from nothing: what an earlier play left live (a
    // leaked list of a faulty plug-in) is freed, not counted against this one.
    (void)hostlist::releaseLive();
    hostlist::resetAccounting();
    hostlist::resetFaultInjection();
    hostlist::resetPolld();
    hostlist::setPrintSink([this](const std::string &line) {
        if (opt_.verbose) {
            story_.say(2, "printed", "plug-in printed: " + trimEnd(line));
        } else {
            story_.trace("printed", {str("text", trimEnd(line))});
        }
    });
    hostlist::setPolldObserver([this](const hostlist::PolldMessage &m) {
        flushTeardown();
        observers_.tell(&gw::Observer::timerMessage, m);
        for (const TimerEntry &t : m.timers) {
            const bool arm = t.unAction == AW_TIMER_ARM;
            const uint64_t unit = sc_.timerUnitMillis;
            const std::string span =
                unit == 1000 ? " s"
                             : " units of " + secondsText(unit) + " s (" + secondsText(t.unTimeout * unit) + " s)";
            std::string text = arm ? "timer armed for " + std::to_string(t.unTimeout) + span + ", expires at " +
                                         secondsText((hostlist::polldClock() + t.unTimeout) * unit)
                                   : "timer cancelled";
            if (m.result != 0) {
                text += " (the polling daemon refused the message)";
            }
            story_.say(1, "timer", text,
                       {str("action", arm ? "arm" : "cancel"), num("timeout", t.unTimeout), num("result", m.result)});
        }
    });

    host_.install();
    if (std::string why; !gw::fillDataModel(sc_, &host_.store(), &why)) {
        return error_.fail(why);
    }
    // threshold × 10 + targets; target 1: the system log, which the seam
    // hands to the story.
    host_.setLogSetting(opt_.logLevel * 10 + 1);
    hostlist::HostHooks hooks;
    hooks.onNotify = [this](const hostlist::NotifyCall &call) {
        flushTeardown();
        observers_.tell(&gw::Observer::notificationSent, call);
        if (call.id == AW_NOTIFY_WAN_REPORT) {
            connections_->create(call.params);
        } else {
            story_.say(1, "notify_out",
                       "plug-in sent notification " + std::to_string(call.id) + ": " + paramText(masked(call.params)),
                       {num("notifyId", call.id), pairs("params", masked(call.params))});
        }
    };
    host_.setHooks(std::move(hooks));
    story_.setClock(clock_.source());

    faults_ = std::make_unique<gw::Faults>(host_, *bed_, [this] {
        line_->flipDslMode();
        refreshAll();
    });
    invariants_ =
        std::make_unique<gw::Invariants>(host_.store(), *bed_, configuration_->committed(), lab_ != nullptr, findings_);
    observers_.add(*invariants_);
    if (!lab_) {
        model_ = std::make_unique<gw::ModelCheck>(host_.store(), *bed_, findings_, opt_.requestsModelled);
        observers_.add(*model_);
    }
    requests_ = std::make_unique<gw::Requests>(
        host_, plugin_, story_, *faults_, findings_, observers_, error_, [this] { flushTeardown(); },
        opt_.requestsDelivered, sc_.file);
    expectations_ = std::make_unique<gw::ExpectationCheck>(sc_, host_.store(), *configuration_, *probes_, *connections_,
                                                           lab_.get(), findings_);
    timeline_ = std::make_unique<gw::Timeline>(story_, clock_, *probes_, *connections_, *line_, *requests_,
                                               *expectations_, lab_.get(), error_);
    script_ = std::make_unique<gw::Script>(sc_, gw::Script::Parts{story_, host_, *line_, *connections_, *faults_,
                                                                  *requests_, *timeline_, clock_, lab_.get(), error_,
                                                                  [this] { refreshAll(); }});
    return true;
}

void Gateway::tearDown() {
    lab_.reset();
    story_.setClock(nullptr);
    hostlist::setPrintSink({});
    hostlist::setPolldObserver({});
    host_.setHooks({});
    host_.uninstall();
    // Every hook off; the seam stays pointed at the removed root: a stray
    // commit or read fails rather than touch the machine's own files.
    if (bed_) {
        if (opt_.keepRoot) {
            std::fprintf(stderr, "gwsim: the gateway's root directory stays at %s\n", bed_->dir().c_str());
        }
        bed_.reset();
    }
}

// In the lab: the plug-in's reads of the kernel's own status files.
void Gateway::onKernelFile(void *ctx, const char *path, const char *opened, int ok) {
    Gateway &g = *static_cast<Gateway *>(ctx);
    gw::tellKernelRead(g.story_, g.lab_.get(), path, opened, ok);
}

}  // namespace gwsim

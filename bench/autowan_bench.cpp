// Benchmarks of the two heavy operations on a gateway: provisioning ten
// entries of twenty sub-probes each into a configuration of a few hundred
// lines (every sub-probe committed on its own, through the UCI stand-in's
// atomic file write), and the blind teardown of every mode (800 deletions
// and one commit) with its pauses and commands taken out; and the timer's
// stop of every mode on a gateway without ATM bridges, with its real pauses.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include "autowan/autowan.h"
#include "host.h"
#include "hostlist.h"
#include "sysroot.h"
#include "testbed.h"
#include "ucihelper_stub.h"

namespace {

constexpr int kEntries = 10;
constexpr int kSubProbes = 20;

// A gateway configuration of a few hundred lines: the usual LAN and WAN
// sections and a firewall-style tail of many small sections.
std::string gatewayConfig() {
    std::ostringstream out;
    out << "# gateway network configuration\n"
           "config interface 'loopback'\n\toption device 'lo'\n\toption proto 'static'\n"
           "\toption ipaddr '127.0.0.1'\n\toption netmask '255.0.0.0'\n\n"
           "config device\n\toption name 'br-lan'\n\toption type 'bridge'\n"
           "\tlist ports 'lan1'\n\tlist ports 'lan2'\n\tlist ports 'lan3'\n\tlist ports 'lan4'\n\n"
           "config interface 'lan'\n\toption device 'br-lan'\n\toption proto 'static'\n"
           "\toption ipaddr '192.168.1.1'\n\toption netmask '255.255.255.0'\n\n"
           "config interface 'wan'\n\toption device 'eth1'\n\toption proto 'dhcp'\n\n";
    for (int i = 0; i < 60; ++i) {
        out << "config route 'r" << i << "'\n\toption interface 'lan'\n\toption target '10." << i
            << ".0.0/16'\n\toption gateway '192.168.1." << (i + 2) << "'\n\n";
    }
    return out.str();
}

// One gateway root (the test bed: commands not run, pauses not taken, log
// messages dropped), one host for the whole run.
class Gateway {
public:
    Gateway() {
        std::string error;
        bed_ = testbed::GatewayRoot::create("autowan-bench", testbed::Hooks{}, &error);
        if (bed_ == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        config_ = gatewayConfig();
        restoreConfig();
        host_.install();
        pxSlToCall = host_.table();
        unlibautowanLogType = 0;
    }
    ~Gateway() {
        host_.uninstall();
        pxSlToCall = nullptr;
        hostlist::releaseLive();
    }
    Gateway(const Gateway &) = delete;
    Gateway &operator=(const Gateway &) = delete;

    void restoreConfig() { (void)bed_->write(testbed::kNetworkPath, config_); }
    // Sections in the committed file now.
    size_t sections() const {
        std::string text;
        (void)bed_->read(testbed::kNetworkPath, &text);
        std::istringstream in(text);
        std::string line;
        size_t n = 0;
        while (std::getline(in, line)) {
            n += line.rfind("config ", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    void resetUci() { bed_->resetUci(); }
    size_t configLines() const {
        size_t n = 0;
        for (char c : config_) {
            n += c == '\n' ? 1 : 0;
        }
        return n;
    }

private:
    std::unique_ptr<testbed::GatewayRoot> bed_;
    std::string config_;
    hostlist::Host host_;
};

// Entry k: its own base interface and twenty sub-probes, each on its own
// VLAN, DHCP and PPPoE in turn (twenty items fit the 255 characters of a
// sub-probe list only so).
DiagEntry entryOf(int k) {
    DiagEntry e{};
    e.Enable = 1;
    e.Mode = MODE_ETH;
    e.Priority = 1;
    std::snprintf(e.Name, sizeof e.Name, "eth%d", k + 1);
    std::snprintf(e.Username, sizeof e.Username, "user%d", k);
    std::snprintf(e.Password, sizeof e.Password, "secret%d", k);
    size_t used = 0;
    for (int i = 0; i < kSubProbes; ++i) {
        used += static_cast<size_t>(std::snprintf(e.ProbeList + used, sizeof e.ProbeList - used, "%s%s:%d",
                                                  i == 0 ? "" : ",", i % 2 == 0 ? "dhcp" : "pppoe", 100 + i));
    }
    return e;
}

void provisionAll(const DiagEntry (&entries)[kEntries]) {
    for (const DiagEntry &e : entries) {
        autoWAN_startAutoDetect(&e);
    }
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ProvisionTenEntries(benchmark::State &state) {
    Gateway gw;
    DiagEntry entries[kEntries];
    for (int k = 0; k < kEntries; ++k) {
        entries[k] = entryOf(k);
    }
    const bool failCommits = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        gw.restoreConfig();
        gw.resetUci();
        if (failCommits) {
            ucihelper_failCommits(kEntries * kSubProbes);
        }
        state.ResumeTiming();
        provisionAll(entries);
    }
    state.counters["subprobes"] = kEntries * kSubProbes;
    state.counters["config_lines"] = static_cast<double>(gw.configLines());
    // What the last run left: the base sections and, with real commits, the
    // probe sections (names repeat across entries of one mode).
    state.counters["sections_after"] = static_cast<double>(gw.sections());
    state.counters["peak_rss_kb"] = static_cast<double>(peakRssKb());
    state.SetItemsProcessed(state.iterations() * kEntries * kSubProbes);
    state.SetLabel(failCommits ? "every commit fails" : "real commits");
}
BENCHMARK(BM_ProvisionTenEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TeardownAllModes(benchmark::State &state) {
    Gateway gw;
    DiagEntry entries[kEntries];
    for (int k = 0; k < kEntries; ++k) {
        entries[k] = entryOf(k);
    }
    const bool withProbes = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        gw.restoreConfig();
        gw.resetUci();
        if (withProbes) {
            provisionAll(entries);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(autoWAN_stopAutoDetectOn(MODE_ALL));
    }
    state.counters["deletes"] = 800;
    state.counters["peak_rss_kb"] = static_cast<double>(peakRssKb());
    state.SetLabel(withProbes ? "after provisioning" : "nothing provisioned");
}
BENCHMARK(BM_TeardownAllModes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Counts the plug-in's pauses and lets each take its real time.
void realSleep(void *ctx, unsigned micros) {
    ++*static_cast<long *>(ctx);
    timespec ts{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// What the timer's expiry costs the host daemon on an Ethernet-only gateway:
// no ATM bridge exists, every pause is real. Wall-clock time, since a pause
// spends none of the CPU's.
void BM_TimerStopWithoutBridges(benchmark::State &state) {
    Gateway gw;
    long pauses = 0;
    sysroot_setSleepHook(realSleep, &pauses);
    for (auto _ : state) {
        state.PauseTiming();
        gw.restoreConfig();
        gw.resetUci();
        state.ResumeTiming();
        benchmark::DoNotOptimize(autoWAN_stopAutoDetectOn(MODE_ALL));
    }
    state.counters["pauses_per_stop"] = static_cast<double>(pauses) / static_cast<double>(state.iterations());
    state.SetLabel("MODE_ALL, no bridges, real pauses");
}
BENCHMARK(BM_TimerStopWithoutBridges)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

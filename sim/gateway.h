// The simulated gateway: the host daemon with its data model, call table and
// polling daemon; the network daemon stand-in behind the plug-in's commands;
// the line; a simulated clock. It plays one scenario against the loaded
// plug-in, one request at a time, and tells the story.
//
// Everything the plug-in reads and writes on disk lives in a temporary root
// directory that the gateway creates and removes: the C library seam
// (libawsysroot) points the plug-in's fixed paths into it, and the UCI
// helper stand-in commits there.
#ifndef GWSIM_GATEWAY_H
#define GWSIM_GATEWAY_H

#include <cstdint>
#include <memory>
#include <string>

#include "plugin.h"
#include "scenario.h"
#include "story.h"

namespace gwsim {

struct Options {
    std::string pluginPath;
    std::string toolsDir;   // where the stand-in commands live
    unsigned logLevel = 3;  // the plug-in's log threshold: 0 silent, 2, 3, 7
    bool verbose = false;   // every UCI change and printed list
    bool realPauses = false;
    bool keepRoot = false;
    bool lab = false;  // a real network in namespaces of its own (lab.h)
    std::string labLinks;  // with lab: the file of the kernel's link log (lab/link.h), or ""
    // The soak (soak.h): the stand-in commands are acted on inside the
    // process instead of by the shell, and the run hands back the first
    // broken invariant (empty when every one held) and how many requests
    // it delivered.
    bool inProcessCommands = false;
    std::string *brokenInvariant = nullptr;
    size_t *requestsDelivered = nullptr;
    size_t *requestsModelled = nullptr;  // of them, those the model's comparison judged
};

// Exit codes of a run.
inline constexpr int kExitPassed = 0;
inline constexpr int kExitExpectationFailed = 1;
inline constexpr int kExitScenarioError = 2;
inline constexpr int kExitPluginError = 3;
inline constexpr int kExitLabError = 4;  // the lab cannot run, or was interrupted

// Plays the scenario; one of the exit codes above.
int playScenario(const Options &options, const Plugin &plugin, const Scenario &scenario, Story &story);

}  // namespace gwsim

#endif

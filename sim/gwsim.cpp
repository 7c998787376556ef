// gwsim, the gateway simulator: loads the AutoWan service library as the
// host daemon does and plays a scenario against it.
//
//   gwsim [options] [SCENARIO.yaml]   play a scenario (the built-in one when
//                                     none is named)
//   gwsim decode WORD                 the four bytes of a state word
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateway.h"
#include "picture.h"
#include "plugin.h"
#include "scenario.h"
#include "soak.h"
#include "story.h"
#include "state_word.h"
#include "story.h"

#ifndef GWSIM_DEFAULT_PLUGIN
// A string literal, because kUsage pastes it between its neighbouring literals. A build may define
// its own value; a relative one is resolved by besideExecutable.
#define GWSIM_DEFAULT_PLUGIN "libautowan.so"
#endif
#ifndef GWSIM_TOOLS_DIR
// With this fallback a program at /opt/x/gwsim gets "/opt/x/." as its tools directory.
#define GWSIM_TOOLS_DIR "."
#endif

namespace {

constexpr char kUsage[] =
    "usage: gwsim [options] [SCENARIO.yaml]\n"
    "       gwsim decode WORD\n"
    "       gwsim --soak N [--seed S] [--soak-dir DIR]\n"
    "\n"
    "Plays a scenario against the AutoWan plug-in, loaded as the host daemon\n"
    "loads it; without SCENARIO the built-in one (boot with eth1 up, DHCP on\n"
    "VLAN 100). Exit status: 0 passed, 1 an expectation failed, 2 a bad\n"
    "scenario or command line, 3 the plug-in did not load, 4 the lab\n"
    "could not run or was interrupted.\n"
    "\n"
    "options:\n"
    "  --plugin PATH      the plug-in to load (default " GWSIM_DEFAULT_PLUGIN
    ")\n"
    "  --log-level LEVEL  the plug-in's own log lines shown in the story:\n"
    "                     none, critical, error (default) or debug, or 0-9\n"
    "  --trace FILE       also write the story as JSON lines to FILE\n"
    "  --picture FILE     also draw the run as one HTML page (inline SVG, no\n"
    "                     script, readable offline) into FILE\n"
    "  --verbose          show every UCI set and delete and the printed lists\n"
    "  --real-pauses      let the plug-in's pauses (125 ms after removing each\n"
    "                     ATM bridge that exists) take real time; by default\n"
    "                     they only move the simulated clock\n"
    "  --quiet            no story on the terminal (errors still shown)\n"
    "  --keep-root        keep the gateway's temporary root directory\n"
    "  --lab              play against a real network: namespaces of the run's\n"
    "                     own, dnsmasq and pppoe-server as the ISP, macvlan\n"
    "                     probes with udhcpc and pppoe-discovery, the wall\n"
    "                     clock (root only; exit status 4 when it cannot run\n"
    "                     or is interrupted)\n"
    "  --lab-links FILE   with --lab: the kernel's link events of the run's\n"
    "                     namespaces and the lab's looks at eth1, into FILE\n"
    "  --tools DIR        where the stand-in ubus and br2684ctl live\n"
    "  --soak N           play N generated sequences (soak.h) and check what\n"
    "                     must hold after every request; a sequence that\n"
    "                     breaks it is shrunk and written as a scenario into\n"
    "                     DIR (--soak-dir, default .); exit status 1 then\n"
    "  --seed S           the first sequence's seed (default 1)\n"
    "  --help             this text\n"
    "\n"
    "decode WORD: WORD in decimal (as the data model stores it) or 0x hex.\n";

// Tries the names first, then a single digit. On false, *out keeps its earlier value.
bool parseLevel(const std::string &text, unsigned *out) {
    const struct {
        const char *name;
        unsigned level;
    } kLevels[] = {{"none", 0}, {"critical", 2}, {"error", 3}, {"debug", 7}};
    for (const auto &l : kLevels) {
        if (text == l.name) {
            *out = l.level;
            return true;
        }
    }
    // The length check comes first, so text[0] is never read from an empty string and "10" is
    // refused. "7" gives 7, the same level as "debug".
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        *out = static_cast<unsigned>(text[0] - '0');
        return true;
    }
    return false;
}

// A relative default (the installed gwsim's) lies beside the executable, so
// that an installed or unpacked tree finds its own plug-in and tools
// wherever it was put.
std::string besideExecutable(const char *path) {
    // An absolute path needs no lookup and comes back unchanged.
    if (path[0] == '/') {
        return path;
    }
    char exe[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    // On failure the path stays relative, which leaves it to the working directory or the loader's
    // search.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        return path;
    }
    std::string dir(exe, static_cast<size_t>(n));
    // The +1 keeps the slash: /opt/x/gwsim and libautowan.so give /opt/x/libautowan.so.
    return dir.substr(0, dir.rfind('/') + 1) + path;
}

// Returns the exit status as well as printing, so that a caller in main can report and leave in
// one statement.
int usageError(const std::string &message) {
    std::fprintf(stderr, "gwsim: %s\n(gwsim --help lists the options)\n", message.c_str());
    return gwsim::kExitScenarioError;
}

}  // namespace

// Runs in a fixed order: decode, the option loop, checks across options, a soak run if asked for,
// then the scenario. The scenario is read before the plug-in is loaded, so when both are bad the
// exit status is the scenario's.
int main(int argc, char **argv) {
    gwsim::Options options;
    // Only the defaults are placed beside the executable. A path given with --plugin or --tools
    // replaces them later exactly as typed.
    options.pluginPath = besideExecutable(GWSIM_DEFAULT_PLUGIN);
    options.toolsDir = besideExecutable(GWSIM_TOOLS_DIR);
    std::string tracePath;
    std::string picturePath;
    std::string scenarioPath;
    bool quiet = false;
    unsigned long long soak = 0, seed = 1;
    std::string soakDir = ".";

    // Recognised only as the first argument; after an option, "decode" would be taken as a
    // scenario path.
    if (argc >= 2 && std::strcmp(argv[1], "decode") == 0) {
        if (argc != 3) {
            return usageError("decode takes one state word");
        }
        uint32_t word = 0;
        if (!gwsim::parseStateWord(argv[2], &word)) {
            return usageError(std::string("not a state word: '") + argv[2] + "' (decimal or 0x hexadecimal)");
        }
        std::fputs(gwsim::decodeStateWord(word).c_str(), stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value. It moves the loop's own i, captured by
        // reference, so the value is not parsed again as an option. A value may start with a dash:
        // "--trace --quiet" writes to a file named --quiet. At the end of the line it returns
        // false and leaves *out alone.
        auto value = [&](std::string *out) {
            if (i + 1 >= argc) {
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string v;
        // Acts as soon as it is reached: a bad option before it still ends in a usage error, one
        // after it is never looked at.
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--plugin") {
            if (!value(&options.pluginPath)) {
                return usageError("--plugin needs a path");
            }
        } else if (a == "--tools") {
            if (!value(&options.toolsDir)) {
                return usageError("--tools needs a directory");
            }
        } else if (a == "--trace") {
            if (!value(&tracePath)) {
                return usageError("--trace needs a file");
            }
        } else if (a == "--picture") {
            if (!value(&picturePath)) {
                return usageError("--picture needs a file");
            }
        } else if (a == "--log-level") {
            if (!value(&v) || !parseLevel(v, &options.logLevel)) {
                return usageError("--log-level takes none, critical, error, debug or a digit");
            }
        } else if (a == "--verbose" || a == "-v") {
            options.verbose = true;
        } else if (a == "--real-pauses") {
            options.realPauses = true;
        } else if (a == "--quiet" || a == "-q") {
            quiet = true;
        } else if (a == "--lab") {
            options.lab = true;
        } else if (a == "--lab-links") {
            // An empty name is refused because the check after the loop reads an empty labLinks as
            // "not given".
            if (!value(&options.labLinks) || options.labLinks.empty()) {
                return usageError("--lab-links needs a file");
            }
        } else if (a == "--soak" || a == "--seed") {
            char *end = nullptr;
            // The order of the tests matters. An empty value would pass as 0, since strtoull then
            // stops at the terminator, and a leading minus would wrap to a huge unsigned number.
            // The comma expression first stores the number in soak or seed, then tests that the
            // whole text was used: "12x" leaves end at the x and is refused.
            if (!value(&v) || v.empty() || v[0] == '-' ||
                ((a == "--soak" ? soak : seed) = std::strtoull(v.c_str(), &end, 10), *end != '\0')) {
                return usageError(a + " needs a number");
            }
        } else if (a == "--soak-dir") {
            if (!value(&soakDir)) {
                return usageError("--soak-dir needs a directory");
            }
        } else if (a == "--keep-root") {
            options.keepRoot = true;
        } else if (!a.empty() && a[0] == '-') {
            // A lone "-" ends here too, so it cannot stand for standard input.
            return usageError("unknown option " + a);
        } else if (!scenarioPath.empty()) {
            return usageError("one scenario at a time (" + scenarioPath + " and " + a + ")");
        } else {
            scenarioPath = a;
        }
    }

    // Checked after the loop so that --lab and --lab-links may come in either order.
    if (!options.labLinks.empty() && !options.lab) {
        return usageError("--lab-links needs --lab");
    }
    // Zero means no soak run, so "--soak 0" goes on to play a scenario. Otherwise the sequences
    // are generated and no scenario file is read.
    if (soak > 0) {
        gwsim::Plugin plugin;
        std::string error;
        if (!gwsim::loadPlugin(options.pluginPath, &plugin, &error)) {
            std::fprintf(stderr, "gwsim: %s\n", gwsim::terminalText(error).c_str());
            return gwsim::kExitPluginError;
        }
        return gwsim::runSoak(options, plugin, soak, seed, soakDir, stdout);
    }

    gwsim::Scenario scenario;
    gwsim::ReadError readError;
    // The built-in text stands unless a path was given; readScenarioFile then replaces it, and
    // both sources go through the same readScenario call.
    std::string text = gwsim::kBuiltinScenario;
    std::string name = "built-in";
    if (!scenarioPath.empty()) {
        name = scenarioPath;
        if (!gwsim::readScenarioFile(scenarioPath, &text, &readError)) {
            std::fprintf(stderr, "gwsim: %s\n", gwsim::terminalText(readError.message).c_str());
            return gwsim::kExitScenarioError;
        }
    }
    if (!gwsim::readScenario(text, name, &scenario, &readError)) {
        std::fprintf(stderr, "gwsim: %s\n", gwsim::terminalText(readError.message).c_str());
        return gwsim::kExitScenarioError;
    }

    gwsim::Plugin plugin;
    std::string error;
    if (!gwsim::loadPlugin(options.pluginPath, &plugin, &error)) {
        std::fprintf(stderr, "gwsim: %s\n", gwsim::terminalText(error).c_str());
        return gwsim::kExitPluginError;
    }
    // Stays the status when the trace or the picture cannot be opened, since only playScenario
    // sets another.
    int rc = gwsim::kExitScenarioError;
    {
        // The inner block ends the lives of story and picture before stdout is flushed below. With
        // --quiet the story gets no stream, while the errors printed here still go to stderr.
        gwsim::Story story(quiet ? nullptr : stdout);
        gwsim::Picture picture(options.lab);
        std::FILE *pictureFile = nullptr;
        if (!picturePath.empty()) {
            // Registered before the run starts, so the page has its first records too. The
            // listener holds picture by reference, so picture must outlive the telling.
            story.listen([&picture](const gwsim::Record &r) { picture.add(r); });
        }
        // Both output files are opened before playing, so a bad path is reported without a run. If
        // the trace fails, the picture is not opened.
        if (!tracePath.empty() && !story.openTrace(tracePath, &error)) {
            std::fprintf(stderr, "gwsim: %s\n", gwsim::terminalText(error).c_str());
        } else if (!picturePath.empty() && (pictureFile = gwsim::openPicture(picturePath, &error)) == nullptr) {
            std::fprintf(stderr, "gwsim: %s\n", gwsim::terminalText(error).c_str());
        } else {
            // The page is drawn only afterwards because picture.page needs the run's result.
            rc = gwsim::playScenario(options, plugin, scenario, story);
            // A page that cannot be written fails a run that passed; a run
            // that failed keeps its own status.
            if (pictureFile != nullptr && !gwsim::writePicture(pictureFile, picture.page(rc), &error)) {
                std::fprintf(stderr, "gwsim: %s\n", gwsim::terminalText(error).c_str());
                rc = rc == gwsim::kExitPassed ? gwsim::kExitScenarioError : rc;
            }
        }
    }
    std::fflush(stdout);
    // The plug-in stays loaded: its exported data may still be referenced by
    // the stand-ins' leftovers until exit.
    return rc;
}

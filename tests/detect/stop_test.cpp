// Detection stop: the blind teardown of a set of modes, its bridge removals
// and pauses, and the timer request that runs it for every mode.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "detect_support.h"
#include "scapi_stub.h"
#include "support/config_checks.h"

namespace aw::test {
namespace {

// A pause of the wait for a bridge to be let go.
constexpr unsigned kReleaseMicros = 50000;

// A gateway whose kernel shows ATM bridges as ROOT/sys/class/net/nasN.
class StopTest : public DetectTest {
protected:
    std::string bridgePath(int n) const { return pathOf("/sys/class/net/nas" + std::to_string(n)); }
    void addBridge(int n) { std::filesystem::create_directories(bridgePath(n)); }
    // A device on bridge n, as the kernel lists a macvlan on it: the link
    // upper_DEVICE in the bridge's directory.
    std::string upperPath(int n, const std::string &device) const { return bridgePath(n) + "/upper_" + device; }
    void addUpper(int n, const std::string &device) {
        addBridge(n);
        std::filesystem::create_symlink("../" + device, upperPath(n, device));
    }
    void removeUpper(int n, const std::string &device) {
        std::error_code ec;
        std::filesystem::remove(upperPath(n, device), ec);
    }
    // The network daemon takes the device off bridge n at the given pause
    // of the wait, counted from now.
    void letGoAtPause(int n, const std::string &device, int pause) {
        waitPauses_ = 0;
        setSleepEffect([this, n, device, pause](unsigned micros) {
            if (micros == kReleaseMicros && ++waitPauses_ == pause) {
                removeUpper(n, device);
            }
        });
    }
    // A bridge removal takes the bridge away, as the kernel does.
    void removalsRemoveBridges() {
        setCommandEffect([this](const std::string &cmd) {
            constexpr char kKill[] = "br2684ctl -k ";
            if (cmd.rfind(kKill, 0) == 0) {
                std::error_code ec;
                std::filesystem::remove(bridgePath(std::atoi(cmd.c_str() + sizeof kKill - 1)), ec);
            }
        });
    }
    // The bridge commands and pauses in order: "-k N" and "sleep MICROS".
    std::vector<std::string> bridgeTail() const {
        std::vector<std::string> out;
        for (const Event &e : events()) {
            if (e.kind == Event::Spawn && e.text.rfind("br2684ctl -k ", 0) == 0) {
                out.push_back(e.text.substr(10));
            } else if (e.kind == Event::Sleep) {
                out.push_back("sleep " + std::to_string(e.value));
            }
        }
        return out;
    }

private:
    int waitPauses_ = 0;
};

TEST_F(StopTest, DeleteSequences) {
    static const struct {
        const char *what;
        uint32_t modes;
        int32_t result = 0;
        bool bridges = false;
    } kCases[] = {
        {.what = "PTM", .modes = MODE_PTM},
        {.what = "DSL group", .modes = 15, .bridges = true},
        {.what = "all", .modes = MODE_ALL, .bridges = true},
        {.what = "PTM and ETH", .modes = MODE_PTM | MODE_ETH},
        {.what = "ATM and a high bit", .modes = 0x100 | MODE_ATM, .bridges = true},
        {.what = "none", .modes = 0, .result = -1},
        {.what = "only bit 8", .modes = 0x100, .result = -1},
        {.what = "only high bits", .modes = 0xFFFFFF00, .result = -1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        clearEvents();

        EXPECT_EQ(autoWAN_stopAutoDetectOn(c.modes), c.result);
        std::vector<std::string> uci = teardownDeletes(c.modes);
        uci.push_back("commit");
        EXPECT_TRUE(sameLines(uci, uciTexts(), "the deletes of these modes in golden/teardown_all.uci"));
        EXPECT_EQ(commands(), c.bridges ? atmStopCommands() : std::vector<std::string>{kReload});
        // No bridge exists: no pause.
        EXPECT_TRUE(sleeps().empty());
        EXPECT_TRUE(logLines().empty());
    }
}

// The same sequences, spelled out where the order matters most.
TEST_F(StopTest, PassOrderSpelledOut) {
    EXPECT_EQ(autoWAN_stopAutoDetectOn(MODE_PTM), 0);
    std::vector<std::string> texts = uciTexts();
    ASSERT_EQ(texts.size(), 101u);
    EXPECT_EQ(texts[0], "delete network.awd_8_0");
    EXPECT_EQ(texts[1], "delete network.awp_8_0");
    EXPECT_EQ(texts[2], "delete network.awd_8_1");
    EXPECT_EQ(texts[39], "delete network.awp_8_19");
    EXPECT_EQ(texts[40], "delete network.amvd_8_0");
    EXPECT_EQ(texts[41], "delete network.amvp_8_0");
    EXPECT_EQ(texts[79], "delete network.amvp_8_19");
    EXPECT_EQ(texts[80], "delete network.av_8_0");
    EXPECT_EQ(texts[99], "delete network.av_8_19");
    EXPECT_EQ(texts[100], "commit");

    // Within each pass every name of 8 comes before those of 32.
    clearEvents();
    EXPECT_EQ(autoWAN_stopAutoDetectOn(MODE_ETH | MODE_PTM), 0);
    texts = uciTexts();
    ASSERT_EQ(texts.size(), 201u);
    EXPECT_EQ(texts[39], "delete network.awp_8_19");
    EXPECT_EQ(texts[40], "delete network.awd_32_0");
    EXPECT_EQ(texts[79], "delete network.awp_32_19");
    EXPECT_EQ(texts[80], "delete network.amvd_8_0");
    EXPECT_EQ(texts[120], "delete network.amvd_32_0");
    EXPECT_EQ(texts[160], "delete network.av_8_0");
    EXPECT_EQ(texts[180], "delete network.av_32_0");
    EXPECT_EQ(texts[199], "delete network.av_32_19");
}

// Every bridge command runs, in order, after the deletes, the commit and the
// reload (the network daemon stops the probes on the bridges before they
// go); a pause follows exactly the removals of bridges that existed just
// before their command.
TEST_F(StopTest, BridgeRemovalsArePacedOnlyForExistingBridges) {
    static const struct {
        const char *what;
        std::vector<int> bridges;
    } kCases[] = {
        {"no bridge", {}},
        {"the first", {100}},
        {"two apart", {101, 107}},
        {"the last", {119}},
        {"all twenty",
         {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119}},
    };
    removalsRemoveBridges();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        for (const int n : c.bridges) {
            addBridge(n);
        }
        clearEvents();

        EXPECT_EQ(autoWAN_stopAutoDetectOn(15), 0);
        std::vector<std::string> expected;
        for (int n = 100; n < 120; ++n) {
            expected.push_back("-k " + std::to_string(n));
            if (std::find(c.bridges.begin(), c.bridges.end(), n) != c.bridges.end()) {
                expected.push_back("sleep 125000");
            }
        }
        EXPECT_EQ(bridgeTail(), expected);
        // The removals took every bridge away.
        for (const int n : c.bridges) {
            EXPECT_FALSE(std::filesystem::exists(bridgePath(n))) << n;
        }

        std::vector<std::string> tail;
        bool deletesDone = false;
        for (const Event &e : events()) {
            if (e.kind == Event::UciDelete) {
                EXPECT_FALSE(deletesDone) << "delete after the commit: " << e.text;
                continue;
            }
            if (e.kind == Event::Spawn || e.kind == Event::UciCommit) {
                deletesDone = true;
                tail.push_back(std::string(kindName(e.kind)) + " " + e.text);
            }
        }
        std::vector<std::string> order{"UciCommit "};
        for (const std::string &cmd : atmStopCommands()) {
            order.push_back("Spawn " + cmd);
        }
        EXPECT_EQ(tail, order);
        for (const Event &e : eventsOf(Event::Spawn)) {
            EXPECT_EQ(e.value, 1) << e.text;
        }
        EXPECT_TRUE(logLines().empty());
    }
}

// Existence is looked at just before each command: a bridge that an earlier
// removal took away, or that is gone by the time its command runs, gives no
// pause; a bridge that shows up during the teardown gives one.
TEST_F(StopTest, BridgeLookedAtJustBeforeItsCommand) {
    addBridge(102);
    addBridge(104);
    setCommandEffect([this](const std::string &cmd) {
        std::error_code ec;
        if (cmd == "br2684ctl -k 100") {
            std::filesystem::remove(bridgePath(102), ec);  // gone before -k 102
            addBridge(110);                                // appears before -k 110
        } else if (cmd == "br2684ctl -k 104") {
            std::filesystem::remove(bridgePath(104), ec);  // its own removal
        }
    });
    EXPECT_EQ(autoWAN_stopAutoDetectOn(MODE_ATM), 0);
    std::vector<std::string> expected;
    for (int n = 100; n < 120; ++n) {
        expected.push_back("-k " + std::to_string(n));
        if (n == 104 || n == 110) {
            expected.push_back("sleep 125000");
        }
    }
    EXPECT_EQ(bridgeTail(), expected);
}

// Only a number after nas counts as a bridge; a file of that name counts
// as the kernel's entry as well (it exists).
TEST_F(StopTest, OtherInterfacesGiveNoPause) {
    std::filesystem::create_directories(pathOf("/sys/class/net/nas0"));
    std::filesystem::create_directories(pathOf("/sys/class/net/nas1000"));
    std::filesystem::create_directories(pathOf("/sys/class/net/eth1"));
    writeFile("/sys/class/net/nas113", "");
    EXPECT_EQ(autoWAN_stopAutoDetectOn(MODE_ALL), 0);
    std::vector<std::string> expected;
    for (int n = 100; n < 120; ++n) {
        expected.push_back("-k " + std::to_string(n));
        if (n == 113) {
            expected.push_back("sleep 125000");
        }
    }
    EXPECT_EQ(bridgeTail(), expected);
}

// ---- The wait for the network daemon to let the bridges go -------------

// After the reload, a bridge that still carries a device waits, 50 ms a
// pause, until the device is gone, before its removal; 60 pauses at most
// over the whole stop. Here a device goes at a moment counted in those
// pauses since the reload, or with the reload itself.
TEST_F(StopTest, RemovalWaitsUntilTheBridgeCarriesNoDevice) {
    constexpr int kNever = -1;
    struct Device {
        int bridge;
        int goesAfter;  // pauses since the reload; 0: with the reload; kNever
    };
    static const struct {
        const char *what;
        std::vector<Device> devices;
        std::map<int, int> waits;  // bridge: pauses of 50 ms just before its removal
    } kCases[] = {
        {"gone with the reload", {{100, 0}, {101, 0}}, {}},
        {"one device, three pauses", {{100, 3}}, {{100, 3}}},
        {"two devices on one bridge, the later counts", {{104, 1}, {104, 4}}, {{104, 4}}},
        {"two bridges let go at once", {{100, 4}, {103, 4}}, {{100, 4}}},
        {"the second bridge later", {{100, 2}, {103, 5}}, {{100, 2}, {103, 3}}},
        {"never let go: sixty pauses, then on", {{100, kNever}, {101, kNever}}, {{100, 60}}},
        {"the sixty shared by the whole stop", {{100, 40}, {102, kNever}, {119, kNever}}, {{100, 40}, {102, 20}}},
        {"let go at the last but one pause", {{119, 59}}, {{119, 59}}},
        {"let go one pause too late", {{119, 61}}, {{119, 60}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<Device, std::string>> live;
        for (const Device &d : c.devices) {
            const std::string name = "awp_x_1_" + std::to_string(live.size());
            addUpper(d.bridge, name);
            live.emplace_back(d, name);
        }
        int pauses = 0;
        bool reloaded = false;
        // The network daemon: what it takes down with the reload, and what
        // goes later, at its own pace.
        const auto letGo = [this, &live](int at) {
            for (const auto &[d, name] : live) {
                if (d.goesAfter == at) {
                    removeUpper(d.bridge, name);
                }
            }
        };
        setCommandEffect([this, &letGo, &reloaded](const std::string &cmd) {
            if (cmd == kReload) {
                reloaded = true;
                letGo(0);
            } else if (cmd.rfind("br2684ctl -k ", 0) == 0) {
                std::error_code ec;
                std::filesystem::remove_all(bridgePath(std::atoi(cmd.c_str() + 13)), ec);
            }
        });
        setSleepEffect([&](unsigned micros) {
            EXPECT_TRUE(reloaded) << "a pause before the reload";
            if (micros == kReleaseMicros) {
                letGo(++pauses);
            }
        });
        clearEvents();

        EXPECT_EQ(autoWAN_stopAutoDetectOn(MODE_ATM), 0);
        std::vector<std::string> expected;
        for (int n = 100; n < 120; ++n) {
            const auto wait = c.waits.find(n);
            for (int i = 0; wait != c.waits.end() && i < wait->second; ++i) {
                expected.push_back("sleep 50000");
            }
            expected.push_back("-k " + std::to_string(n));
            if (std::any_of(c.devices.begin(), c.devices.end(), [n](const Device &d) { return d.bridge == n; })) {
                expected.push_back("sleep 125000");
            }
        }
        EXPECT_EQ(bridgeTail(), expected);
        EXPECT_EQ(commands(), atmStopCommands());
        EXPECT_TRUE(logLines().empty());
        setCommandEffect({});
        setSleepEffect({});
    }
}

// Only an entry named upper_ followed by a name is a device on the bridge;
// the kernel's other entries (attributes, the lower device, statistics)
// hold nothing up, and a bridge with many entries is read to its end.
TEST_F(StopTest, OnlyUpperEntriesHoldTheRemovalUp) {
    addBridge(100);
    for (const char *entry : {"operstate", "lower_atm0", "xupper_awp_x_1_0", "upper", "statistics"}) {
        writeFile("/sys/class/net/nas100/" + std::string(entry), "");
    }
    // Enough entries of long names to fill several blocks of the read.
    for (int i = 0; i < 150; ++i) {
        writeFile("/sys/class/net/nas105/attribute_with_a_rather_long_name_number_" + std::to_string(i), "");
    }
    addUpper(105, "awd_x_1_5");
    letGoAtPause(105, "awd_x_1_5", 2);
    EXPECT_EQ(autoWAN_stopAutoDetectOn(MODE_ATM), 0);
    std::vector<std::string> expected;
    for (int n = 100; n < 120; ++n) {
        if (n == 105) {
            expected.insert(expected.end(), {"sleep 50000", "sleep 50000"});
        }
        expected.push_back("-k " + std::to_string(n));
        if (n == 100 || n == 105) {
            expected.push_back("sleep 125000");
        }
    }
    EXPECT_EQ(bridgeTail(), expected);
}

// A whole stop of ATM, where bridge 100 carries the PPPoE probe's device
// until two pauses after the reload and bridge 101 the DHCP probe's device
// until the reload, spelled out in golden/teardown_atm.transcript.
TEST_F(StopTest, AtmStopTranscript) {
    addUpper(100, "awp_x_1_0");
    addUpper(101, "awd_x_1_1");
    addBridge(102);
    setCommandEffect([this](const std::string &cmd) {
        if (cmd == kReload) {
            removeUpper(101, "awd_x_1_1");
        }
    });
    letGoAtPause(100, "awp_x_1_0", 2);
    EXPECT_EQ(autoWAN_stopAutoDetectOn(MODE_ATM), 0);
    EXPECT_TRUE(matchesGolden("teardown_atm.transcript", transcript()));
}

// The system API's answer to a command is not looked at (docs/compat.md):
// an ATM detection start and its teardown run the same whether every
// command is answered 0 or -1, the bridge's creation and bring-up, the
// reloads and the twenty removals included.
TEST_F(StopTest, CommandAnswersAreNotLookedAt) {
    addStandardEntries();
    std::vector<std::string> answeredZero;
    for (const int32_t answer : {0, -1}) {
        SCOPED_TRACE(answer);
        writeFile(kNetworkPath, initialConfigText());
        clearEvents();
        setCommandAnswer(answer);
        EXPECT_EQ(autoWAN_startAutoDetectOn(MODE_ATM, 0), 0);
        EXPECT_EQ(autoWAN_stopAutoDetectOn(MODE_ATM), 0);
        setCommandAnswer(0);
        if (answer == 0) {
            answeredZero = transcript();
            EXPECT_GE(std::count(answeredZero.begin(), answeredZero.end(), "up nas100"), 1);
        } else {
            EXPECT_EQ(transcript(), answeredZero);
        }
    }
}

// A failed commit reloads nothing, so nothing lets the bridges go: the
// twenty removals run without the wait, paced as ever for the bridges that
// exist.
TEST_F(StopTest, FailedCommit) {
    static const struct {
        uint32_t modes;
        bool bridges;
    } kCases[] = {{MODE_PTM, false}, {MODE_ATM | MODE_PTM, true}, {0, false}};
    addUpper(100, "awp_x_1_0");
    addUpper(107, "awd_x_1_7");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.modes);
        clearEvents();
        failCommits(1);

        EXPECT_EQ(autoWAN_stopAutoDetectOn(c.modes), -1);
        std::vector<std::string> uci = teardownDeletes(c.modes);
        uci.push_back("commit");
        EXPECT_TRUE(sameLines(uci, uciTexts(), "the deletes of these modes in golden/teardown_all.uci"));
        EXPECT_EQ(messages(kError), std::vector<std::string>{"UCI Commit failed\n"});
        // No reload, no wait.
        EXPECT_EQ(commands(), c.bridges ? bridgeRemovals() : std::vector<std::string>{});
        const std::vector<unsigned> pacing = {125000, 125000};
        EXPECT_EQ(sleeps(), c.bridges ? pacing : std::vector<unsigned>{});
        // The removals still come after the commit.
        const std::vector<std::string> lines = transcript();
        const auto commit = std::find(lines.begin(), lines.end(), "commit");
        const auto firstRemoval = std::find(lines.begin(), lines.end(), "run br2684ctl -k 100");
        EXPECT_EQ(firstRemoval - commit, c.bridges ? 1 : lines.end() - commit);
    }
}

// The timer request answers 0 whatever the stop gave, and leaves the state
// word alone. Its stop is the stop of every mode: the reload before the
// bridge removals, and the wait for a bridge that carries a device (here
// the PPPoE probe's, let go two pauses after the reload), unless the commit
// failed.
TEST_F(StopTest, TimerRequestStopsEveryMode) {
    setState(0x00202020);
    for (const bool commitFails : {false, true}) {
        SCOPED_TRACE(commitFails ? "commit fails" : "commit succeeds");
        addUpper(100, "awp_x_1_0");
        letGoAtPause(100, "awp_x_1_0", 2);
        clearEvents();
        failCommits(commitFails ? 1 : 0);

        EXPECT_EQ(request(SL_OP_TIMER), 0);
        EXPECT_FALSE(lastReply().replacedObjList);
        EXPECT_EQ(storedState(), 0x00202020u);
        EXPECT_TRUE(matchesGolden(kTeardownAll, uciTexts()));
        EXPECT_EQ(logged("UCI Commit failed\n", kError), commitFails);
        EXPECT_EQ(commands(), commitFails ? bridgeRemovals() : atmStopCommands());
        const std::vector<unsigned> waited = {50000, 50000, 125000};
        EXPECT_EQ(sleeps(), commitFails ? std::vector<unsigned>{125000} : waited);
        removeUpper(100, "awp_x_1_0");
        setSleepEffect({});
    }

    SlMsg msg;
    std::memset(&msg, 0, sizeof msg);
    msg.status = 99;
    failCommits(1);
    EXPECT_EQ(sl_autoWAN_timerAction(&msg), -1);
    EXPECT_EQ(msg.status, 0);
}

// The pauses are the plug-in's own: with twenty bridges, twenty real ones
// of 125 ms.
TEST_F(StopTest, RealPausesOfAnAtmStop) {
    for (int n = 100; n < 120; ++n) {
        addBridge(n);
    }
    realSleep(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(autoWAN_stopAutoDetectOn(MODE_ATM), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(2500));
    EXPECT_EQ(sleeps(), std::vector<unsigned>(20, 125000));
}

// ---- Commands run for real ------------------------------------------------------

// Stand-in `ubus` and `br2684ctl` programs first on PATH, each appending its
// name and arguments to one log file.
class RealCommandsTest : public StopTest {
protected:
    void SetUp() override {
        StopTest::SetUp();
        bin_ = root() + "/bin";
        log_ = root() + "/commands.log";
        std::filesystem::create_directories(bin_);
        for (const char *program : {"ubus", "br2684ctl"}) {
            const std::string path = bin_ + "/" + program;
            std::ofstream script(path);
            script << "#!/bin/sh\nprintf '%s\\n' \"" << program << " $*\" >> '" << log_ << "'\n";
            script.close();
            ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        }
        const char *path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        hadPath_ = path != nullptr;
        ASSERT_EQ(setenv("PATH", (bin_ + ":" + savedPath_).c_str(), 1), 0);
        runCommands(true);
    }
    void TearDown() override {
        if (hadPath_) {
            setenv("PATH", savedPath_.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
        StopTest::TearDown();
    }
    std::vector<std::string> ranCommands() const {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    void clearLog() { std::filesystem::remove(log_); }

    // The bridge create command names /usr/sbin/br2684ctl, which the test
    // machine lacks; this hook, for the create only, drops the directory so
    // that the stand-in on PATH runs in its place.
    static int32_t spawnFromPath(void *, const char *commandLine, int32_t, int32_t *status) {
        constexpr char kPrefix[] = "/usr/sbin/";
        const char *cmd = commandLine;
        if (std::strncmp(cmd, kPrefix, sizeof kPrefix - 1) == 0) {
            cmd += sizeof kPrefix - 1;
        }
        return scapi_runCommand(cmd, status);
    }

    std::string bin_, log_, savedPath_;
    bool hadPath_ = false;
};

TEST_F(RealCommandsTest, TeardownReloadAndBridgeCreateRunThroughTheShell) {
    EXPECT_EQ(autoWAN_stopAutoDetectOn(MODE_ATM), 0);
    EXPECT_EQ(ranCommands(), atmStopCommands());

    clearLog();
    static const ScapiHooks kFromPath = {spawnFromPath, nullptr, nullptr};
    scapi_setHooks(&kFromPath, nullptr);
    addEntry(1, {.Enable = "true", .Name = "nas0", .Mode = "ATM", .ProbeList = "pppoe:0/35/vcmux"});
    EXPECT_EQ(autoWAN_startAutoDetectOn(MODE_ATM, 0), 0);
    EXPECT_EQ(ranCommands(), (std::vector<std::string>{"br2684ctl -p 1 -c 100 -e 1 -q 1 -a 0.35 -s 65536", kReload}));
    EXPECT_EQ(scapi_interfaceState("nas100"), 1);
    const ucistore::Store config = committedConfig();
    EXPECT_EQ(config.option("amvp_1_0", "ifname"), std::optional<std::string>("nas100"));
    EXPECT_EQ(config.option("awp_1_0", "ifname"), std::optional<std::string>("awp_x_1_0"));
}

}  // namespace
}  // namespace aw::test

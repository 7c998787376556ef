// The UCI helper stand-in: staging, committing, refusing and its test hooks.
// Every test works on a copy of the gateway fixture in its own directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "autowan/platform.h"
#include "uci_store.h"
#include "uci_test_support.h"
#include "ucihelper_fixture.h"
#include "ucihelper_stub.h"

namespace {

using ucistore::SectionInfo;
using ucistore::Store;
using ucitest::describe;
using ucitest::expectUntouchedBlocks;
using ucitest::parsed;
using ucitest::readText;

// Adds readers to the base fixture that go back to the disk on each call, so a test can compare
// the file before and after a commit without holding a stale copy. The base class gives each test
// a fresh directory and a reset helper, so tests do not depend on each other's order.
class UciHelper : public ucitest::HelperTest {
protected:
    std::string networkText() const { return readText(network()); }
    Store networkStore() const { return parsed(networkText()); }

    // Files in the directory other than the configuration files themselves.
    std::vector<std::string> leftovers() const {
        // Only the two configuration names these tests write are skipped, so a temporary file or
        // an unexpected configuration shows up here. The order is that of listDir; a test that
        // compares several names sorts them first.
        std::vector<std::string> out;
        for (const std::string &name : ucitest::listDir(dir_.path())) {
            if (name != "network" && name != "dhcp")
                out.push_back(name);
        }
        return out;
    }
};

TEST_F(UciHelper, StagedChangesReachTheFileOnlyOnCommit) {
    // The inode tells a replaced file from one left alone. A commit that writes puts a new file in
    // place by rename, so equal text with a different inode would still reveal a rewrite.
    const ino_t inode = ucitest::inodeOf(network());
    ASSERT_EQ(libucihelper_UCISet("network.wantrial=interface"), 0);
    ASSERT_EQ(libucihelper_UCISet("network.wantrial.device=eth1"), 0);
    ASSERT_EQ(libucihelper_UCISet("network.wantrial.proto=dhcp"), 0);
    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=none"), 0);
    ASSERT_EQ(libucihelper_UCIDelete("network.wan6"), 0);
    // Each accepted call counts as one change, even when several concern the same section: four
    // sets and one delete give 5.
    EXPECT_EQ(ucihelper_stagedCount(), 5);
    EXPECT_EQ(networkText(), fixture_);
    EXPECT_EQ(ucitest::inodeOf(network()), inode);

    ASSERT_EQ(libucihelper_UCICommit("network"), 0);
    EXPECT_EQ(ucihelper_stagedCount(), 0);
    EXPECT_TRUE(leftovers().empty());

    const std::string text = networkText();
    const Store store = parsed(text);
    // Order is part of the check: wan6 is gone, the sections around it keep their places, and the
    // new section comes last. The anonymous device section appears with an empty name.
    EXPECT_EQ(store.sections(), (std::vector<SectionInfo>{{"interface", "loopback"},
                                                          {"globals", "globals"},
                                                          {"device", ""},
                                                          {"device", "lan1_dev"},
                                                          {"interface", "lan"},
                                                          {"device", "wan_dev"},
                                                          {"interface", "wan"},
                                                          {"interface", "wantrial"}}));
    EXPECT_EQ(describe(store, "wantrial"), "device=eth1 proto=dhcp");
    // describe() joins options as name=value in file order and writes a list as [a|b]. Only proto
    // differs from the fixture, and it keeps its position between device and hostname.
    EXPECT_EQ(describe(store, "wan"),
              "device=eth1 proto=none hostname=gw-livingroom peerdns=0 "
              "dns=[9.9.9.9|149.112.112.112]");

    // A second read of what was written gives the same sections and options.
    const Store again = parsed(store.render());
    // Rendering a parsed store must give back the same text, otherwise each commit would alter
    // parts of the file that no change asked for.
    EXPECT_EQ(store.render(), text);
    EXPECT_EQ(again.sections(), store.sections());
    for (const SectionInfo &section : store.sections()) {
        // An anonymous section cannot be looked up by an empty name, so the loop skips it and the
        // check after it uses the positional form @device[0].
        if (!section.name.empty()) {
            EXPECT_EQ(again.options(section.name), store.options(section.name));
        }
    }
    EXPECT_EQ(describe(again, "@device[0]"), describe(store, "@device[0]"));

    // Nothing staged: the next commit leaves the file alone.
    const ino_t written = ucitest::inodeOf(network());
    EXPECT_EQ(libucihelper_UCICommit("network"), 0);
    EXPECT_EQ(libucihelper_UCICommit(nullptr), 0);
    // A null name commits whatever is staged for any configuration. With no changes staged, both
    // forms succeed and the inode shows that neither rewrote the file.
    EXPECT_EQ(ucitest::inodeOf(network()), written);
}

TEST_F(UciHelper, UntouchedSectionsStayByteForByte) {
    // The three kinds of edit are mixed here: one option replaced, a whole list deleted and a new
    // section added. The neighbours of each must come through with their spacing, quoting and
    // comments intact.
    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
    ASSERT_EQ(libucihelper_UCIDelete("network.wan.dns"), 0);
    ASSERT_EQ(libucihelper_UCISet("network.wantrial=interface"), 0);
    ASSERT_EQ(libucihelper_UCISet("network.wantrial.device=eth1"), 0);
    ASSERT_EQ(libucihelper_UCICommit("network"), 0);
    const std::string text = networkText();

    expectUntouchedBlocks(fixture_, text);
    // Everything before the changed section is the fixture's own text.
    const size_t wan = fixture_.find("config interface 'wan'\n");
    // wan is the offset where the first changed section starts. Were the heading not found, it
    // would be npos and the whole texts would be compared, which fails because the commit changed
    // the file.
    EXPECT_EQ(text.substr(0, wan), fixture_.substr(0, wan));
    // The closing comment must stay last although a section was added, so the new section goes in
    // before it and not at the very end of the file.
    EXPECT_TRUE(text.ends_with("\n# end of network\n"));
}

TEST_F(UciHelper, StagedChangesApplyInOrder) {
    static const struct {
        // Unused slots are null and end the replay loop early. A case that fills all four needs no
        // terminator, since the loop also ends with the array.
        const char *ops[4];  // "+text" sets, "-text" deletes
        const char *section;
        const char *type;      // nullptr: the section must be gone
        // A missing section is described as "-", while a section that exists without options gives
        // an empty string, so the two outcomes cannot be confused.
        const char *expected;  // describe() of the section
    } kCases[] = {
        {{"+network.trial=interface", "+network.trial.proto=dhcp"}, "trial", "interface", "proto=dhcp"},
        {{"+network.trial.proto=dhcp", "+network.trial=interface"}, "trial", "interface", ""},
        {{"+network.trial=interface", "+network.trial.proto=dhcp", "-network.trial"}, "trial", nullptr, "-"},
        {{"-network.wan", "+network.wan.proto=pppoe"}, "wan", nullptr, "-"},
        {{"-network.wan", "+network.wan=interface", "+network.wan.proto=pppoe"}, "wan", "interface", "proto=pppoe"},
        {{"+network.wan=alias"},
         "wan",
         "alias",
         "device=eth1 proto=dhcp hostname=gw-livingroom peerdns=0 dns=[9.9.9.9|149.112.112.112]"},
        {{"+network.wan.proto=static", "+network.wan.proto=pppoe"},
         "wan",
         "interface",
         "device=eth1 proto=pppoe hostname=gw-livingroom peerdns=0 dns=[9.9.9.9|149.112.112.112]"},
        {{"+network.wan.dns=1.1.1.1"},
         "wan",
         "interface",
         "device=eth1 proto=dhcp hostname=gw-livingroom peerdns=0 dns=1.1.1.1"},
        {{"-network.wan.dns", "-network.wan.hostname", "-network.wan.nosuch"},
         "wan",
         "interface",
         "device=eth1 proto=dhcp peerdns=0"},
        {{"+network.wan.hostname=", "+network.wan.mtu=1492"},
         "wan",
         "interface",
         "device=eth1 proto=dhcp hostname= peerdns=0 dns=[9.9.9.9|149.112.112.112] mtu=1492"},
        {{"+network.wan.note=a=b=c"},
         "wan",
         "interface",
         "device=eth1 proto=dhcp hostname=gw-livingroom peerdns=0 dns=[9.9.9.9|149.112.112.112] "
         "note=a=b=c"},
    };
    // Order decides the result. Setting trial.proto before trial=interface loses the option,
    // because no section exists when it is applied, and leaves an empty section; the other order
    // gives proto=dhcp. Likewise, deleting wan and then setting wan.proto does not bring the
    // section back, but wan=interface in between does.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.ops[0]);
        // Each case starts from the fixture again, since the commit of the case before has changed
        // the file. That commit also emptied the staging list.
        ucitest::writeText(network(), fixture_);
        for (const char *op : c.ops) {
            if (op == nullptr)
                break;
            // The first character picks the call and op + 1 passes the rest, so "-network.wan"
            // becomes a delete of "network.wan".
            const int32_t result = op[0] == '+' ? libucihelper_UCISet(op + 1) : libucihelper_UCIDelete(op + 1);
            ASSERT_EQ(result, 0) << op;
        }
        ASSERT_EQ(libucihelper_UCICommit("network"), 0);
        const Store store = networkStore();
        // A null type has to become nullopt explicitly, because building a std::string from a null
        // pointer is undefined.
        EXPECT_EQ(store.type(c.section), c.type ? std::optional<std::string>(c.type) : std::nullopt);
        EXPECT_EQ(describe(store, c.section), c.expected);
    }
}

TEST_F(UciHelper, ChangesThatChangeNothingLeaveTheFileAlone) {
    static const char *const kSets[] = {
        "network.trial.proto=dhcp",  // no such section: dropped
        "network.wan=interface",     // already so
        "network.wan.proto=dhcp",    // already so
    };
    const ino_t inode = ucitest::inodeOf(network());
    // Staging checks only the form of the text, so a set for the absent section trial returns 0.
    // Whether it has an effect is settled at commit.
    for (const char *text : kSets)
        ASSERT_EQ(libucihelper_UCISet(text), 0) << text;
    // Deleting a section or option that does not exist is accepted too, which lets a caller clean
    // up without first asking what is there.
    ASSERT_EQ(libucihelper_UCIDelete("network.nosuch"), 0);
    ASSERT_EQ(libucihelper_UCIDelete("network.wan.nosuch"), 0);
    ASSERT_EQ(libucihelper_UCICommit("network"), 0);
    EXPECT_EQ(ucihelper_stagedCount(), 0);
    EXPECT_EQ(networkText(), fixture_);
    // Comparing text alone would miss a rewrite with identical content; the inode shows that the
    // commit saw no difference and did not write.
    EXPECT_EQ(ucitest::inodeOf(network()), inode);
}

TEST_F(UciHelper, CommitWritesOnlyTheNamedConfiguration) {
    // The file must exist, even if empty, because a commit with changes for a missing file fails.
    ucitest::writeText(dir_.file("dhcp"), "");
    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
    ASSERT_EQ(libucihelper_UCISet("dhcp.lan=dhcp"), 0);
    ASSERT_EQ(libucihelper_UCISet("dhcp.lan.interface=lan"), 0);

    ASSERT_EQ(libucihelper_UCICommit("dhcp"), 0);
    EXPECT_EQ(networkText(), fixture_);
    // The count spans configurations: three changes were staged, the two for dhcp were used up,
    // and the one for network waits for its own commit.
    EXPECT_EQ(ucihelper_stagedCount(), 1);
    EXPECT_EQ(readText(dir_.file("dhcp")), "config dhcp 'lan'\n\toption interface 'lan'\n");

    // With no changes for it, a configuration need not have a file: the commit succeeds and must
    // not create one.
    ASSERT_EQ(libucihelper_UCICommit("firewall"), 0);  // nothing staged for it
    EXPECT_EQ(access(dir_.file("firewall").c_str(), F_OK), -1);
    EXPECT_EQ(networkText(), fixture_);

    ASSERT_EQ(libucihelper_UCISet("dhcp.lan.start=100"), 0);
    ASSERT_EQ(libucihelper_UCICommit(nullptr), 0);
    EXPECT_EQ(ucihelper_stagedCount(), 0);
    EXPECT_EQ(networkStore().option("wan", "proto"), "pppoe");
    // start is added to the section written by the first dhcp commit, so this commit must read the
    // file as it now stands and not the empty one the test began with.
    EXPECT_EQ(describe(parsed(readText(dir_.file("dhcp"))), "lan"), "interface=lan start=100");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UciHelper, MissingFileFailsTheCommitAndCreatesNothing) {
    ASSERT_EQ(unlink(network().c_str()), 0);
    // Even a change that creates a section does not create the file. A missing configuration is an
    // error, and the directory stays empty with no temporary file either.
    ASSERT_EQ(libucihelper_UCISet("network.wan=interface"), 0);
    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=dhcp"), 0);
    EXPECT_NE(libucihelper_UCICommit("network"), 0);
    // A failed commit drops its changes just as a successful one does, so a caller that wants to
    // retry has to stage them again.
    EXPECT_EQ(ucihelper_stagedCount(), 0);
    EXPECT_TRUE(ucitest::listDir(dir_.path()).empty());
}

TEST_F(UciHelper, CommitKeepsTheFileMode) {
    static const mode_t kModes[] = {0600, 0640, 0644, 0664};
    for (const mode_t mode : kModes) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(network().c_str(), mode), 0);
        // The mode is written in decimal, for example 0600 as "384", so each round brings a new
        // value. A repeated value would count as no change, the file would not be replaced and the
        // mode check would prove little.
        ASSERT_EQ(libucihelper_UCISet(("network.wan.mode=" + std::to_string(mode)).c_str()), 0);
        ASSERT_EQ(libucihelper_UCICommit("network"), 0);
        struct stat st {};
        ASSERT_EQ(stat(network().c_str(), &st), 0);
        // The mask removes the file type bits from st_mode. The replacement starts as an
        // owner-only temporary file, so modes such as 0644 hold only if they are carried over from
        // the old file.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

TEST_F(UciHelper, InterruptedCommitLeavesThePreviousFile) {
    const ino_t inode = ucitest::inodeOf(network());
    // The argument is a count of commits to stop after the temporary file is written and before it
    // is renamed into place; 1 affects just the next one.
    ucihelper_interruptBeforeRename(1);
    ASSERT_EQ(libucihelper_UCISet("network.wantrial=interface"), 0);
    ASSERT_EQ(libucihelper_UCISet("network.wantrial.proto=dhcp"), 0);
    EXPECT_NE(libucihelper_UCICommit("network"), 0);

    EXPECT_EQ(networkText(), fixture_);
    EXPECT_EQ(ucitest::inodeOf(network()), inode);
    EXPECT_EQ(ucihelper_stagedCount(), 0);
    // The temporary file is left behind, complete, as a crash would leave it,
    // and readable by its owner only.
    const std::vector<std::string> left = leftovers();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".network.ucistore-")) << left[0];
    struct stat st {};
    ASSERT_EQ(stat(dir_.file(left[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const Store temp = parsed(readText(dir_.file(left[0])));
    // The temporary file already holds the complete new configuration, the added section as well
    // as the old ones. Only the rename is outstanding, so a reader of the real file never meets a
    // half-written text.
    EXPECT_EQ(describe(temp, "wantrial"), "proto=dhcp");
    EXPECT_EQ(describe(temp, "wan"), describe(parsed(fixture_), "wan"));

    // The hook is spent: the next commit goes through, and removes what the
    // interrupted one left.
    ASSERT_EQ(libucihelper_UCISet("network.wantrial=interface"), 0);
    // A different value from the interrupted round, static instead of dhcp, so the final check
    // cannot be met by the earlier temporary file being taken over.
    ASSERT_EQ(libucihelper_UCISet("network.wantrial.proto=static"), 0);
    ASSERT_EQ(libucihelper_UCICommit("network"), 0);
    EXPECT_EQ(ucihelper_stagedCount(), 0);
    EXPECT_EQ(describe(networkStore(), "wantrial"), "proto=static");
    EXPECT_TRUE(leftovers().empty());
}

// The cleanup removes what an interrupted commit of this file left, and
// nothing else: not another configuration's temporary files, not a name one
// character off.
TEST_F(UciHelper, CleanupRemovesOnlyThisFilesTemporaryFiles) {
    // Each name misses the pattern in one respect. The last two end in five and seven characters
    // after the dash, where the one to be removed has six.
    static const char *const kKept[] = {
        // other configurations: of the same length, starting the same, shorter
        ".routing.ucistore-a1B2c3",
        ".network6.ucistore-a1B2c3",
        ".networ.ucistore-a1B2c3",
        // one character off: the leading dot, the mark, the random part
        "xnetwork.ucistore-a1B2c3",
        "network.ucistore-a1B2c3",
        ".network_ucistore-a1B2c3",
        ".network.ucistorx-a1B2c3",
        ".network.ucistore-a1B2c",
        ".network.ucistore-a1B2c3d",
    };
    // The shape that is removed: a dot, the configuration name, ".ucistore-" and six characters.
    const std::string stale = ".network.ucistore-a1B2c3";
    ucitest::writeText(dir_.file(stale), "stale");
    for (const char *name : kKept)
        ucitest::writeText(dir_.file(name), name);
    // The cleanup runs as part of a commit, so a real change is staged to set it off.
    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
    ASSERT_EQ(libucihelper_UCICommit("network"), 0);

    std::vector<std::string> left = leftovers();
    // Directory order is not fixed, so both lists are sorted before they are compared. The stale
    // name must be absent and the ten kept names present.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected(std::begin(kKept), std::end(kKept));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

TEST_F(UciHelper, InterruptedCommitOfEveryConfigurationStopsAtTheFirstFile) {
    ucitest::writeText(dir_.file("dhcp"), "");
    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
    ASSERT_EQ(libucihelper_UCISet("dhcp.lan=dhcp"), 0);
    // The hook is good for one file. If the commit went on to the next configuration after the
    // interruption, the hook would be spent and that file would be written, so both files are
    // checked for being unchanged.
    ucihelper_interruptBeforeRename(1);
    EXPECT_NE(libucihelper_UCICommit(nullptr), 0);
    EXPECT_EQ(networkText(), fixture_);
    EXPECT_EQ(readText(dir_.file("dhcp")), "");
    // The changes for the configuration that was not reached are dropped as well, which is why
    // both are staged again before the second commit.
    EXPECT_EQ(ucihelper_stagedCount(), 0);
    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
    ASSERT_EQ(libucihelper_UCISet("dhcp.lan=dhcp"), 0);
    ASSERT_EQ(libucihelper_UCICommit(nullptr), 0);
    EXPECT_EQ(networkStore().option("wan", "proto"), "pppoe");
    EXPECT_EQ(readText(dir_.file("dhcp")), "config dhcp 'lan'\n");
}

TEST_F(UciHelper, FailedCommitsKeepTheFileAndForgetTheChanges) {
    enum class Cause { hook, unreadableFile, brokenFile, missingDir };
    static const struct {
        const char *what;
        Cause cause;
    } kCases[] = {
        {"failure hook", Cause::hook},
        {"file is a directory", Cause::unreadableFile},
        {"syntax error in the file", Cause::brokenFile},
        {"directory missing", Cause::missingDir},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        // Clears hooks and staged changes from the round before, so each cause acts alone.
        ucihelper_reset();
        // The directory lasts for one round only, so the helper is pointed at the new one before
        // any change is staged.
        ucitest::TempDir dir;
        const std::string path = dir.file("network");
        std::string before = fixture_;
        switch (c.cause) {
        case Cause::hook:
            // Two, because the round makes two commits that must fail. The later ones then pass
            // without the hook being cleared.
            ucihelper_failCommits(2);
            break;
        case Cause::unreadableFile:
            before.clear();
            break;
        case Cause::brokenFile:
            // The quote is never closed. The commit has to refuse the whole file and not save the
            // part it could parse, which would lose the rest.
            before = fixture_ + "config interface 'broken\n";
            break;
        case Cause::missingDir:
            break;
        }
        // For the missing directory the network file still lies in the outer directory, while the
        // helper looks in a subdirectory that does not exist. The file outside must then stay as
        // it is.
        const std::string configDir = c.cause == Cause::missingDir ? dir.file("nosuch") : dir.path();
        if (c.cause == Cause::unreadableFile) {
            // A directory in the file's place cannot be read as a file, whatever rights the test
            // runs with, unlike a file whose permissions were removed.
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        } else {
            ucitest::writeText(path, before);
        }
        ucihelper_setConfigDir(configDir.c_str());
        ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
        ASSERT_EQ(libucihelper_UCIDelete("network.lan"), 0);
        ASSERT_EQ(libucihelper_UCISet("network.trial=interface"), 0);

        EXPECT_NE(libucihelper_UCICommit("network"), 0);
        EXPECT_EQ(ucihelper_stagedCount(), 0);
        // A new change is needed here, since the first failure emptied the list and a commit with
        // no changes staged would succeed.
        ASSERT_EQ(libucihelper_UCISet("network.wan.proto=static"), 0);
        EXPECT_NE(libucihelper_UCICommit(nullptr), 0);
        EXPECT_EQ(ucihelper_stagedCount(), 0);
        if (c.cause != Cause::unreadableFile) {
            EXPECT_EQ(readText(path), before);
        }
        std::vector<std::string> names = ucitest::listDir(dir.path());
        // The one name left shows that no temporary file remains and that the missing directory
        // was not created.
        EXPECT_EQ(names, std::vector<std::string>{"network"});

        // With the cause gone, nothing of the failed commit comes back; the same
        // changes staged again are written.
        switch (c.cause) {
        case Cause::hook:
            break;
        case Cause::unreadableFile:
            // rmdir works only on an empty directory, so it also confirms that the failed commits
            // put no files inside.
            ASSERT_EQ(rmdir(path.c_str()), 0);
            ucitest::writeText(path, fixture_);
            break;
        case Cause::brokenFile:
            ucitest::writeText(path, fixture_);
            break;
        case Cause::missingDir:
            ASSERT_EQ(mkdir(configDir.c_str(), 0755), 0);
            ucitest::writeText(configDir + "/network", fixture_);
            break;
        }
        const std::string unchanged = readText(configDir + "/network");
        // If an earlier change had survived, such as the delete of lan, one of these commits would
        // now write it and the text would differ.
        ASSERT_EQ(libucihelper_UCICommit("network"), 0);
        ASSERT_EQ(libucihelper_UCICommit(nullptr), 0);
        EXPECT_EQ(readText(configDir + "/network"), unchanged);
        ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
        ASSERT_EQ(libucihelper_UCIDelete("network.lan"), 0);
        ASSERT_EQ(libucihelper_UCISet("network.trial=interface"), 0);
        ASSERT_EQ(libucihelper_UCICommit("network"), 0);
        EXPECT_EQ(ucihelper_stagedCount(), 0);
        const Store store = parsed(readText(configDir + "/network"));
        EXPECT_FALSE(store.hasSection("lan"));
        EXPECT_EQ(store.type("trial"), "interface");
        EXPECT_EQ(store.option("wan", "proto"), "pppoe");
    }
}

// A daemon whose every commit fails (a full disk) keeps no more staged than
// one commit's changes, however many commits it makes.
TEST_F(UciHelper, FailingCommitsKeepNothingStaged) {
    // With no space the write fails on its own, without the failure hook, so the ordinary error
    // path has to do the clearing.
    ucihelper_setDiskSpace(0);
    for (int round = 0; round < 500; ++round) {
        // The names repeat after seven rounds, so round 8 uses trial1 again and the changes cover
        // both new and repeated sections.
        const std::string section = "network.trial" + std::to_string(round % 7);
        ASSERT_EQ(libucihelper_UCISet((section + "=interface").c_str()), 0);
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(libucihelper_UCISet((section + ".opt" + std::to_string(i) + "=x").c_str()), 0);
        }
        // One section and twenty options make 21. If a failed commit kept its changes, the second
        // round would already count 42.
        ASSERT_EQ(ucihelper_stagedCount(), 21);
        ASSERT_NE(libucihelper_UCICommit(nullptr), 0);
        ASSERT_EQ(ucihelper_stagedCount(), 0) << round;
    }
    EXPECT_EQ(networkText(), fixture_);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UciHelper, RefusedTextsStageNothing) {
    // The accepted forms are config.section=type, config.section.option=value and, for deletes,
    // the same paths without a value. Names and types are strict, so "a=b" is refused as a type
    // although an option value may contain "=". Line breaks and other control characters are
    // refused in values, since they could start a new line in the file.
    static const struct {
        bool set;  // false: delete
        const char *text;
    } kCases[] = {
        {true, nullptr},
        {true, ""},
        {true, "="},
        {true, "network"},
        {true, "network.wan"},
        {true, "network.wan.proto"},
        {true, "network=interface"},
        {true, "=interface"},
        {true, ".wan=interface"},
        {true, "network.=interface"},
        {true, "network.wan.=x"},
        {true, "network..proto=x"},
        {true, "network.wan.proto.extra=x"},
        {true, "net-work.wan=interface"},
        {true, "net work.wan.proto=x"},
        {true, "network.w-an=interface"},
        {true, "network.wan .proto=x"},
        {true, "network.wan.pro-to=x"},
        {true, "network.wan.proto\n=x"},
        {true, "network.@interface[0].proto=x"},
        {true, "network.w\xc3\xa4n.proto=x"},
        {true, "network.wan=inter face"},
        {true, "network.wan="},
        {true, "network.wan=interface\n"},
        {true, "network.wan=interface'"},
        {true, "network.wan=type;reboot"},
        {true, "network.wan=a=b"},
        {true, "network.wan.proto=a\nb"},
        {true, "network.wan.proto=dhcp\n"},
        {true, "network.wan.proto=\nconfig interface 'evil'"},
        {true, "network.wan.proto=a\rb"},
        {true, "network.wan.proto=\x01"},
        {true, "network.wan.proto=x\x1f"},
        {true, "network.wan.proto=\x1b[0m"},
        {true, "network.wan.proto=a\vb"},
        {true, "network.wan.proto=a\fb"},
        {false, nullptr},
        {false, ""},
        {false, "network"},
        {false, "network."},
        {false, ".wan"},
        {false, "network..wan"},
        {false, "network.wan."},
        {false, "network.wan.proto.extra"},
        {false, "network.wan=interface"},
        {false, "network.wan.dns=9.9.9.9"},
        {false, "network.*"},
        {false, "network.wan\n"},
        {false, "network.@interface[0]"},
        {false, "network.wan proto"},
    };
    const ino_t inode = ucitest::inodeOf(network());
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        const int32_t result = c.set ? libucihelper_UCISet(c.text) : libucihelper_UCIDelete(c.text);
        EXPECT_NE(result, 0);
        // Checked after each text, so a refused one that still staged something is reported under
        // its own trace.
        EXPECT_EQ(ucihelper_stagedCount(), 0);
    }
    EXPECT_EQ(libucihelper_UCICommit(nullptr), 0);
    EXPECT_EQ(libucihelper_UCICommit("network"), 0);
    // The name is checked even with no changes staged, unlike a well-formed name without changes,
    // which succeeds. A name with a path in it could otherwise point outside the configuration
    // directory.
    EXPECT_NE(libucihelper_UCICommit("net-work"), 0);
    EXPECT_NE(libucihelper_UCICommit(""), 0);
    EXPECT_NE(libucihelper_UCICommit("../network"), 0);
    EXPECT_EQ(networkText(), fixture_);
    EXPECT_EQ(ucitest::inodeOf(network()), inode);
}

TEST_F(UciHelper, HostileValuesStayData) {
    const Store original = parsed(fixture_);
    // Counting newlines catches a value that breaks out of its quotes and adds lines, even if the
    // parser were to accept the result.
    const size_t lines = static_cast<size_t>(std::count(fixture_.begin(), fixture_.end(), '\n'));
    for (const std::string &value : ucitest::hostileValues()) {
        SCOPED_TRACE(value);
        ucitest::writeText(network(), fixture_);
        // The value goes through both ways of writing: replacing an option that exists and adding
        // one that does not.
        const int32_t replaced = libucihelper_UCISet(("network.wan.hostname=" + value).c_str());
        const int32_t added = libucihelper_UCISet(("network.lan.note=" + value).c_str());
        // A value that cannot stay on one line must be refused by both calls. With nothing staged
        // there is no commit to check, so the loop moves on.
        if (!ucitest::isLineSafe(value)) {
            EXPECT_NE(replaced, 0);
            EXPECT_NE(added, 0);
            EXPECT_EQ(ucihelper_stagedCount(), 0);
            continue;
        }
        ASSERT_EQ(replaced, 0);
        ASSERT_EQ(added, 0);
        ASSERT_EQ(libucihelper_UCICommit("network"), 0);

        const std::string text = networkText();
        // One line more (the new option), no line, option or section else.
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), lines + 1);
        const Store store = parsed(text);
        EXPECT_EQ(store.sections(), original.sections());
        EXPECT_EQ(store.option("wan", "hostname"), value);
        EXPECT_EQ(store.option("lan", "note"), value);
        // The expected options are built from the fixture, with just hostname replaced and note
        // added at the end. Comparing whole lists also covers the order and values of the
        // neighbouring options.
        std::vector<ucistore::OptionInfo> expectWan = original.options("wan");
        std::vector<ucistore::OptionInfo> expectLan = original.options("lan");
        for (ucistore::OptionInfo &info : expectWan) {
            if (info.name == "hostname")
                info.values = {value};
        }
        expectLan.push_back({"note", false, {value}});
        EXPECT_EQ(store.options("wan"), expectWan);
        EXPECT_EQ(store.options("lan"), expectLan);
        // The remaining six sections, which neither call names, must parse exactly as before.
        for (const char *other : {"loopback", "globals", "@device[0]", "lan1_dev", "wan_dev", "wan6"}) {
            EXPECT_EQ(store.options(other), original.options(other)) << other;
        }
    }
}

// One observed call in a form that can be compared. The text is copied into a string, so the
// record does not rely on the pointer staying valid after the observer returns.
struct Call {
    int32_t kind;
    std::string text;
    // Kept as a yes or no because the tests rely only on zero for success, not on a particular
    // error number.
    bool ok;         // result 0
    int32_t staged;  // ucihelper_stagedCount() from inside the observer
    bool operator==(const Call &) const = default;
};

// ctx must be the vector given to ucihelper_setObserver, and it has to live as long as the
// observer is set. A null text would be stored as "(null)", which keeps it apart from the empty
// text the test expects for null arguments.
void record(void *ctx, int32_t kind, const char *text, int32_t result) {
    static_cast<std::vector<Call> *>(ctx)->push_back(
        Call{kind, text != nullptr ? text : "(null)", result == 0, ucihelper_stagedCount()});
}

TEST_F(UciHelper, ObserverSeesEveryCallAndItsResult) {
    std::vector<Call> calls;
    ucihelper_setObserver(record, &calls);
    EXPECT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
    EXPECT_NE(libucihelper_UCISet("network.wan.proto=a\nb"), 0);
    EXPECT_NE(libucihelper_UCISet(nullptr), 0);
    EXPECT_EQ(libucihelper_UCIDelete("network.wan6"), 0);
    EXPECT_NE(libucihelper_UCIDelete("network"), 0);
    ucihelper_failCommits(1);
    EXPECT_NE(libucihelper_UCICommit(nullptr), 0);
    EXPECT_EQ(libucihelper_UCICommit("network"), 0);
    EXPECT_EQ(libucihelper_UCICommit(nullptr), 0);

    // The counts show that the observer runs after the call has taken effect: the first set
    // already reports 1 and the failed commit reports 0. Refused calls are reported too and leave
    // the count where it was.
    const std::vector<Call> expected = {
        {UCIHELPER_KIND_SET, "network.wan.proto=pppoe", true, 1},
        {UCIHELPER_KIND_SET, "network.wan.proto=a\nb", false, 1},
        {UCIHELPER_KIND_SET, "", false, 1},
        {UCIHELPER_KIND_DELETE, "network.wan6", true, 2},
        {UCIHELPER_KIND_DELETE, "network", false, 2},
        {UCIHELPER_KIND_COMMIT, "", false, 0},
        {UCIHELPER_KIND_COMMIT, "network", true, 0},
        {UCIHELPER_KIND_COMMIT, "", true, 0},
    };
    EXPECT_EQ(calls, expected);

    // Removes the observer while calls still exists. The set that follows must then add no entry.
    ucihelper_setObserver(nullptr, nullptr);
    EXPECT_EQ(libucihelper_UCISet("network.wan.proto=dhcp"), 0);
    EXPECT_EQ(calls.size(), expected.size());
}

TEST_F(UciHelper, ResetDropsChangesAndHooksButNotTheDirectory) {
    std::vector<Call> calls;
    ucihelper_setObserver(record, &calls);
    // Both hooks are set to five, more than the commits that follow, so a hook that survived the
    // reset would make the later commit with a change fail.
    ucihelper_failCommits(5);
    ucihelper_interruptBeforeRename(5);
    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=pppoe"), 0);
    ASSERT_EQ(calls.size(), 1u);

    ucihelper_reset();
    EXPECT_EQ(ucihelper_stagedCount(), 0);
    // The directory has to survive, or the commits below would work on the default path and not on
    // the test's copy.
    EXPECT_EQ(std::string(ucihelper_configDir()), dir_.path());
    EXPECT_EQ(libucihelper_UCICommit("network"), 0);
    // The pppoe change staged before the reset is gone, so this commit has nothing to write.
    EXPECT_EQ(networkText(), fixture_);

    ASSERT_EQ(libucihelper_UCISet("network.wan.proto=static"), 0);
    EXPECT_EQ(libucihelper_UCICommit("network"), 0);
    EXPECT_EQ(networkStore().option("wan", "proto"), "static");
    EXPECT_TRUE(leftovers().empty());
    // Still the one call from before the reset: the later set and commits went unrecorded because
    // the reset also removed the observer.
    EXPECT_EQ(calls.size(), 1u);
}

// Null and the empty string both select the default. The empty one comes after a custom path, so
// its row shows that the default is restored and the earlier path not kept. No changes are staged
// here, as the default is the system's own directory.
TEST_F(UciHelper, ConfigDirectory) {
    static const struct {
        const char *set;
        const char *expected;
    } kCases[] = {
        {nullptr, "/etc/config"},
        {"/tmp/somewhere", "/tmp/somewhere"},
        {"", "/etc/config"},
    };
    for (const auto &c : kCases) {
        ucihelper_setConfigDir(c.set);
        EXPECT_STREQ(ucihelper_configDir(), c.expected);
    }
}

}  // namespace

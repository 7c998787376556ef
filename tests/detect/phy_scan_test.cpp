// The link scan: three status files, first line only, into mode bits.
#include <optional>
#include <string>

#include "detect_support.h"

namespace aw::test {
namespace {

using PhyScanTest = DetectTest;

// nullopt: the file does not exist. Texts are written exactly as given.
struct ScanCase {
    const char *what;
    // An empty string stands for a file that exists without text. The scan reads it as "not up"
    // and logs nothing, unlike a missing operstate file.
    std::optional<std::string> eth, dslStatus, dslMode;
    uint32_t modes;
    bool modeFileOpened;  // the transfer-mode file was asked for
};

TEST_F(PhyScanTest, StatusFilesGiveModeBits) {
    static const ScanCase kCases[] = {
        {"eth up", "up\n", std::nullopt, std::nullopt, MODE_ETH, false},
        {"eth UP", "UP\n", std::nullopt, std::nullopt, MODE_ETH, false},
        {"eth down", "down\n", std::nullopt, std::nullopt, 0, false},
        {"eth dormant", "dormant\n", std::nullopt, std::nullopt, 0, false},
        {"eth empty", "", std::nullopt, std::nullopt, 0, false},
        {"eth up only on line 2", "down\nup\n", std::nullopt, std::nullopt, 0, false},
        {"up within 30 characters", std::string(28, 'x') + "up", std::nullopt, std::nullopt, MODE_ETH, false},
        {"up beyond 30 characters", std::string(29, 'x') + "up", std::nullopt, std::nullopt, 0, false},
        {"line 1, ATM", "down\n", "1\n", "ATM\n", MODE_ATM, true},
        {"line Up, atm", "down\n", "Up", "atm", MODE_ATM, true},
        {"line up, PTM", "down\n", "up\n", "PTM\n", MODE_PTM, true},
        {"line 10, EFM", "down\n", "10", "EFM", MODE_PTM, true},
        {"line up, ATM and PTM", "down\n", "1", "ATM/PTM", MODE_ATM, true},
        {"line up, mode file empty", "down\n", "1", "", 0, true},
        {"line up, no mode file", "down\n", "1", std::nullopt, 0, true},
        {"line 0", "down\n", "0\n", "ATM\n", 0, false},
        {"line Down", "down\n", "Down\n", "PTM\n", 0, false},
        {"line status empty", "down\n", "", "PTM\n", 0, false},
        {"line 1 only on line 2", "down\n", "0\n1\n", "PTM\n", 0, false},
        {"no line status file", "down\n", std::nullopt, "PTM\n", 0, false},
        {"eth and VDSL", "up\n", "1\n", "PTM\n", MODE_ETH | MODE_PTM, true},
        {"eth missing, ADSL up", std::nullopt, "Up\n", "ATM\n", MODE_ATM, true},
        {"all missing", std::nullopt, std::nullopt, std::nullopt, 0, false},
    };
    for (const ScanCase &c : kCases) {
        SCOPED_TRACE(c.what);
        const std::pair<const char *, const std::optional<std::string> *> files[] = {{kEthOperstatePath, &c.eth},
                                                                                     {kDslStatusPath, &c.dslStatus},
                                                                                     {kDslModePath, &c.dslMode}};
        for (const auto &[path, text] : files) {
            if (text->has_value()) {
                writeFile(path, **text);
            } else {
                // The file of an earlier row would otherwise still be there and be read in this
                // one.
                removeFile(path);
            }
        }
        // Dropped here so that the events and log lines checked below come from the scan alone,
        // not from preparing the files.
        clearEvents();

        EXPECT_EQ(autoWAN_scanPhyStates(), c.modes);

        bool modeAsked = false;
        // An attempt that finds no file is recorded too, which is why the row without a mode file
        // still expects true.
        for (const Event &e : eventsOf(Event::FileOpen)) {
            modeAsked = modeAsked || e.text == kDslModePath;
        }
        EXPECT_EQ(modeAsked, c.modeFileOpened);
        // Only the operstate file is reported when it is missing; absent line status and mode
        // files stay silent, so the log holds one line at most.
        if (c.eth.has_value()) {
            EXPECT_TRUE(logTexts(kCritical).empty());
        } else {
            EXPECT_EQ(messages(kCritical), std::vector<std::string>{"Could not open /sys/class/net/eth1/operstate\n"});
        }
        // Nothing else is logged, and the scan changes nothing.
        EXPECT_EQ(logLines().size(), c.eth.has_value() ? 0u : 1u);
        EXPECT_TRUE(platformEvents().empty());
    }
}

TEST_F(PhyScanTest, FilesAreOpenedInOrderAndOnlyAsFarAsNeeded) {
    setEthOperstate("up");
    setDslStatus("1\n");
    setDslMode("PTM\n");
    EXPECT_EQ(autoWAN_scanPhyStates(), MODE_ETH | MODE_PTM);
    // The last member of a FileOpen event is 1 when the file was there and 0 when it was not, as
    // the second half shows.
    EXPECT_EQ(eventsOf(Event::FileOpen), (std::vector<Event>{{Event::FileOpen, kEthOperstatePath, 1},
                                                             {Event::FileOpen, kDslStatusPath, 1},
                                                             {Event::FileOpen, kDslModePath, 1}}));

    clearEvents();
    // The mode file stays in place with its PTM text. The scan must still not ask for it, since
    // without a line status there is no active line to classify.
    removeStatusFile(StatusFile::EthOperstate);
    removeStatusFile(StatusFile::DslStatus);
    EXPECT_EQ(autoWAN_scanPhyStates(), 0u);
    EXPECT_EQ(eventsOf(Event::FileOpen),
              (std::vector<Event>{{Event::FileOpen, kEthOperstatePath, 0}, {Event::FileOpen, kDslStatusPath, 0}}));
}

}  // namespace
}  // namespace aw::test

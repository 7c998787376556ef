// Provisioning of one Diagnostics entry from hostile texts, through the
// exported autoWAN_startAutoDetect, with the platform stand-ins recording
// what the plug-in does.
//
// The input: the first byte chooses the Mode (ATM, PTM or ETH); the rest is
// Name, Username, Password and ProbeList, split at the first three bytes
// that are 0x00 or a line feed. Each text is copied into its field with at
// most the field's size, so a text as long as its field leaves it without
// a terminator, as a careless host would.
//
// Every run starts from the same small network file in a temporary gateway
// root (on tmpfs where there is one) and commits for real into it. Checked:
//   - every staged UCI text is network.SECTION=VALUE or
//     network.SECTION.OPTION=VALUE, names of A-Z, a-z, 0-9 and '_' only, the
//     value without a byte below 0x20 or 0x7f, and the helper took it;
//   - every deletion names network.SECTION[.OPTION] the same way;
//   - every command is "ubus call network reload" or
//     "/usr/sbin/br2684ctl -p 1 -c N -e E -q 1 -a VPI.VCI -s 65536" with N
//     100-119, E 0 or 1, VPI 0-255 and VCI 0-65535 in decimal;
//   - the committed file still reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "autowan/autowan.h"
#include "fuzz_target.h"
#include "testbed.h"
#include "uci_store.h"
#include "ucihelper_stub.h"

namespace {

// The gateway's network file before any probe: a WAN device, a LAN and a
// VLAN interface that one of the probes may already name.
constexpr char kNetwork[] =
    "# Network configuration of the gateway.\n"
    "config interface 'loopback'\n"
    "\toption device 'lo'\n"
    "\toption proto 'static'\n"
    "\n"
    "config device 'wan_dev'\n"
    "\toption name 'eth1'\n"
    "\toption macaddr \"a4:91:b1:0c:22:11\"\n"
    "\n"
    "config interface 'lan'\n"
    "\toption device 'br-lan'\n"
    "\toption proto 'static'\n"
    "\toption ipaddr '192.168.1.1'\n"
    "\n"
    "config interface 'wan_vlan'\n"
    "\toption ifname 'eth1.300'\n"
    "\toption proto 'dhcp'\n";

constexpr uint32_t kModes[] = {MODE_ATM, MODE_PTM, MODE_ETH};

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// The gateway root of the whole run, removed at exit.
testbed::GatewayRoot *gBed = nullptr;

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// One name at the front of text, taken off it; false when there is none.
bool takeName(std::string_view &text) {
    size_t n = 0;
    while (n < text.size() && isNameChar(text[n])) {
        ++n;
    }
    text.remove_prefix(n);
    return n > 0;
}

// network.SECTION or network.SECTION.OPTION, all of path.
bool isUciPath(std::string_view path) {
    constexpr std::string_view kConfig = "network.";
    if (path.substr(0, kConfig.size()) != kConfig) {
        return false;
    }
    path.remove_prefix(kConfig.size());
    if (!takeName(path)) {
        return false;
    }
    if (!path.empty() && path.front() == '.') {
        path.remove_prefix(1);
        if (!takeName(path)) {
            return false;
        }
    }
    return path.empty();
}

bool isUciSet(std::string_view text) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos || !isUciPath(text.substr(0, eq))) {
        return false;
    }
    for (const char c : text.substr(eq + 1)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) {
            return false;
        }
    }
    return true;
}

// A decimal number of 1 to maxDigits digits, at most maxValue, taken off the
// front of text.
bool takeNumber(std::string_view &text, size_t maxDigits, uint32_t maxValue) {
    size_t n = 0;
    uint32_t v = 0;
    while (n < text.size() && n < maxDigits && text[n] >= '0' && text[n] <= '9') {
        v = v * 10 + static_cast<uint32_t>(text[n] - '0');
        ++n;
    }
    text.remove_prefix(n);
    return n > 0 && v <= maxValue;
}

bool take(std::string_view &text, std::string_view literal) {
    if (text.substr(0, literal.size()) != literal) {
        return false;
    }
    text.remove_prefix(literal.size());
    return true;
}

bool isBridgeCommand(std::string_view c) {
    if (!take(c, "/usr/sbin/br2684ctl -p 1 -c 1") || c.size() < 2 || (c[0] != '0' && c[0] != '1') || c[1] < '0' ||
        c[1] > '9') {
        return false;
    }
    c.remove_prefix(2);
    if (!take(c, " -e ") || c.empty() || (c[0] != '0' && c[0] != '1')) {
        return false;
    }
    c.remove_prefix(1);
    return take(c, " -q 1 -a ") && takeNumber(c, 3, 255) && take(c, ".") && takeNumber(c, 5, 65535) &&
           take(c, " -s 65536") && c.empty();
}

bool isAllowedCommand(std::string_view c) { return c == "ubus call network reload" || isBridgeCommand(c); }

// The stand-ins' C callbacks check each text as it comes, so that nothing
// is copied or kept per input. One fuzzing thread.
void onUci(void *, int32_t kind, const char *text, int32_t result) {
    const std::string_view t = text != nullptr ? text : "";
    if (kind == UCIHELPER_KIND_SET) {
        check(isUciSet(t));
        check(result == 0);
    } else if (kind == UCIHELPER_KIND_DELETE) {
        check(isUciPath(t));
    }
}

int32_t onSpawn(void *, const char *commandLine, int32_t, int32_t *status) {
    check(isAllowedCommand(commandLine != nullptr ? commandLine : ""));
    if (status != nullptr) {
        *status = 0;
    }
    return 0;
}

constexpr std::string_view kNetworkText(kNetwork, sizeof kNetwork - 1);

// What the network file held at the end of the last run (one buffer for
// the whole run: nothing is allocated per input once it is large enough),
// and whether that was other than kNetwork.
std::string gNetworkText;
bool gNetworkChanged = true;

// Where the gateway root goes: $TMPDIR when it is set, else tmpfs
// (/dev/shm) where there is one, so that the commits' syncs cost no disk
// time; else /tmp.
void chooseRootDir() {
    const char *tmp = std::getenv("TMPDIR");
    struct stat st {};
    if ((tmp == nullptr || *tmp == '\0') && stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) &&
        access("/dev/shm", W_OK) == 0) {
        setenv("TMPDIR", "/dev/shm", 1);
    }
}

void setUp() {
    chooseRootDir();
    // Commands recorded, not run; pauses not taken; log messages dropped.
    std::string error;
    static const std::unique_ptr<testbed::GatewayRoot> bed =
        testbed::GatewayRoot::create("autowan-fuzz", {.spawn = onSpawn, .uci = onUci}, &error);
    check(bed != nullptr);
    gBed = bed.get();
    check(ucistore::Store().read(kNetworkText).ok);

    // The plug-in prints refused values on standard output; the fuzzer
    // reports on standard error.
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
        std::fflush(stdout);
        (void)dup2(devnull, STDOUT_FILENO);
        close(devnull);
    }

    unlibautowanLogType = 1;   // the system log only, caught above
    unlibautowanLogLevel = 7;  // every line formatted
}

// The next text of the input up to a separator (0x00 or line feed), taken
// off it with the separator.
std::string_view takeField(std::string_view &rest) {
    size_t n = 0;
    while (n < rest.size() && rest[n] != '\0' && rest[n] != '\n') {
        ++n;
    }
    const std::string_view field = rest.substr(0, n);
    rest.remove_prefix(n < rest.size() ? n + 1 : n);
    return field;
}

template <size_t N>
void fill(char (&field)[N], std::string_view text) {
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        setUp();
        return true;
    }();
    (void)ready;
    if (size == 0) {
        return 0;
    }

    DiagEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.Enable = 1;
    entry.Priority = 1;
    entry.Mode = kModes[data[0] % 3];
    std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    fill(entry.Name, takeField(rest));
    fill(entry.Username, takeField(rest));
    fill(entry.Password, takeField(rest));
    fill(entry.ProbeList, rest);

    // kNetwork back, unless the last run left it as it was.
    if (gNetworkChanged) {
        check(gBed->write(testbed::kNetworkPath, kNetworkText));
    }
    gBed->resetUci();  // no staged change or failure hook of an earlier run

    autoWAN_startAutoDetect(&entry);

    // Every staged text, deletion and command was checked as it came. The
    // file still reads (kNetwork itself does, see setUp).
    check(gBed->read(testbed::kNetworkPath, &gNetworkText));
    gNetworkChanged = gNetworkText != kNetworkText;
    if (gNetworkChanged) {
        ucistore::Store store;
        check(store.read(gNetworkText).ok);
    }
    return 0;
}

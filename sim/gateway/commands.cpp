#include "gateway/commands.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "network.h"
#include "scapi_stub.h"
#include "sl/paths.h"

namespace gwsim::gw {

namespace {

constexpr char kBridgeToolPath[] = AW_PATH_BRIDGE_TOOL;
constexpr char kSpool[] = "/stand-in.spool";

}  // namespace

std::vector<std::string> splitWords(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

std::string wordAfter(const std::vector<std::string> &words, const std::string &option) {
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == option) {
            return words[i + 1];
        }
    }
    return "";
}

Commands::Commands(const testbed::GatewayRoot &root, const std::string &toolsDir, bool inProcess)
    : root_(root), inProcess_(inProcess), spool_(root.pathOf(kSpool)) {
    (void)root_.write(kSpool, "");
    const char *path = std::getenv("PATH");
    const std::string first = toolsDir + ":";
    if (path == nullptr || std::string(path).rfind(first, 0) != 0) {
        setenv("PATH", (first + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    setenv("GWSIM_SPOOL", spool_.c_str(), 1);
}

int32_t Commands::run(const std::string &commandLine, int32_t *status, std::vector<std::string> *received) {
    received->clear();
    // On the gateway the bridge tool is called by its absolute path. That
    // path is the machine's own (or does not exist) here: the command goes to
    // the stand-in found first on PATH instead.
    std::string line = commandLine;
    if (line.rfind(kBridgeToolPath, 0) == 0) {
        line = kBridgeTool + line.substr(sizeof kBridgeToolPath - 1);
    }
    if (inProcess_) {
        return runInProcess(line, status, received);
    }
    const int32_t result = scapi_runCommand(line.c_str(), status);
    std::ifstream in(spool_, std::ios::binary);
    in.seekg(spoolOffset_);
    for (std::string got; std::getline(in, got);) {
        spoolOffset_ += static_cast<std::streamoff>(got.size() + 1);
        received->push_back(got);
    }
    return result;
}

// What the shell and the stand-ins of sim/bin do with a command, without a
// process: the stand-in's spool line comes back at once, and br2684ctl's
// nasN appears in the root and goes again.
int32_t Commands::runInProcess(const std::string &line, int32_t *status, std::vector<std::string> *received) {
    const std::vector<std::string> w = splitWords(line);
    if (w.empty() || (w[0] != "ubus" && w[0] != "br2684ctl")) {
        *status = 127;  // the shell finds no such command
        return 0;
    }
    if (w[0] == "br2684ctl") {
        const std::string create = wordAfter(w, "-c");
        const std::string remove = wordAfter(w, "-k");
        const auto digits = [](const std::string &s) {
            return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        std::error_code ec;
        if (digits(create) && remove.empty()) {
            std::filesystem::create_directories(root_.pathOf("/sys/class/net/nas" + create), ec);
        } else if (digits(remove) && create.empty()) {
            std::filesystem::remove(root_.pathOf("/sys/class/net/nas" + remove), ec);
        }
    }
    received->push_back(line);
    *status = 0;
    return 0;
}

}  // namespace gwsim::gw

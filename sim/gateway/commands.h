// The plug-in's commands, run as the host's system API runs them: through
// the shell, the stand-ins of sim/bin first on its PATH, each of which
// reports what it received to the spool; or, for the soak
// (Options::inProcessCommands), acted on inside the process as the shell
// and the stand-ins would. Either way, what the stand-ins received comes
// back as their spool lines, for the gateway to act on.
#ifndef GWSIM_GATEWAY_COMMANDS_H
#define GWSIM_GATEWAY_COMMANDS_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "testbed.h"

namespace gwsim::gw {

class Commands {
public:
    // Makes the spool in the root, and puts toolsDir first on PATH once per
    // process (a gateway after another, the soak's, finds it there).
    Commands(const testbed::GatewayRoot &root, const std::string &toolsDir, bool inProcess);

    // The system API's result; *status: the command's exit status;
    // received: the stand-ins' spool lines since the last run.
    int32_t run(const std::string &line, int32_t *status, std::vector<std::string> *received);

private:
    int32_t runInProcess(const std::string &line, int32_t *status, std::vector<std::string> *received);

    const testbed::GatewayRoot &root_;
    const bool inProcess_;
    std::string spool_;
    std::streamoff spoolOffset_ = 0;
};

// The words of a command line.
std::vector<std::string> splitWords(const std::string &line);
// The word after option in words, or "".
std::string wordAfter(const std::vector<std::string> &words, const std::string &option);

}  // namespace gwsim::gw

#endif

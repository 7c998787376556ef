// The texts the host shows: the parameters of a notification as it lists
// them, every password masked, and lines without their ends.
#ifndef GWSIM_GATEWAY_PARAMS_H
#define GWSIM_GATEWAY_PARAMS_H

#include <string>
#include <utility>
#include <vector>

namespace gwsim {

inline constexpr char kMasked[] = "********";

using Params = std::vector<std::pair<std::string, std::string>>;

// Every non-empty password value replaced by kMasked.
Params masked(Params params);
// "name=value name=value".
std::string paramText(const Params &params);
// The value of the first parameter of that name, or "".
std::string valueOf(const Params &params, const std::string &name);
// Line ends taken off.
std::string trimEnd(std::string s);

}  // namespace gwsim

#endif

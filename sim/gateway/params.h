// The parameters of a notification as the host lists them, and how the
// story shows them: every password masked.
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

}  // namespace gwsim

#endif

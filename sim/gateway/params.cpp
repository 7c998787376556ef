/*
 * Small helpers on parameter lists and text, which work on copies or build new strings and leave
 * the caller's values as they were.
 */
#include "gateway/params.h"

namespace gwsim {

Params masked(Params params) {
    for (auto &[name, value] : params) {
        // An empty password stays empty, so the shown text still tells that none was given.
        if (name == "password" && !value.empty()) {
            value = kMasked;
        }
    }
    return params;
}

std::string paramText(const Params &params) {
    std::string out;
    for (const auto &[name, value] : params) {
        out += (out.empty() ? "" : " ") + name + "=" + value;
    }
    return out;
}

std::string valueOf(const Params &params, const std::string &name) {
    for (const auto &[n, v] : params) {
        if (n == name) {
            return v;
        }
    }
    return "";
}

std::string trimEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

}  // namespace gwsim

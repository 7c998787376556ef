// A text's pieces between one separator character, the empty ones left out:
// pieces("awd_100_32_0", '_') -> awd, 100, 32, 0. Shared by the model of
// the rules and the gateway's invariants.
#ifndef GWSIM_PIECES_H
#define GWSIM_PIECES_H

#include <string>
#include <vector>

namespace gwsim {

inline std::vector<std::string> pieces(const std::string &text, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (const char c : text) {
        if (c != sep) {
            cur += c;
        } else if (!cur.empty()) {
            out.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) {
        out.push_back(cur);
    }
    return out;
}

}  // namespace gwsim

#endif

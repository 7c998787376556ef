/*
 * Picks single facts out of tool output and kernel text; nothing here runs a command or opens a
 * file. Several readers are thin searches on after(), which cuts out what stands between a fixed
 * marker and a stop character, while the link, lease and stat readers go by lines or fields. What
 * is missing comes back as an empty string, nullopt, -1 or 0, so output that is still growing can
 * be parsed.
 */
#include "lab/output.h"

#include <cstdlib>
#include <sstream>

namespace gwsim::lab {

std::string after(const std::string &text, const std::string &marker, const char *stops) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) {
        return "";
    }
    const size_t from = at + marker.size();
    // Only the first marker counts. With no stop character after it the rest of the text is taken,
    // and a marker at the very end gives "".
    const size_t end = text.find_first_of(stops, from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    const size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

std::string joined(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &w : words) {
        out += (out.empty() ? "" : " ") + w;
    }
    return out;
}

std::optional<DhcpLease> parseUdhcpc(const std::string &text) {
    DhcpLease lease{after(text, "lease of ", " \n"), after(text, " obtained from ", ", \n")};
    if (lease.address.empty()) {
        return std::nullopt;
    }
    return lease;
}

std::string parseDiscovery(const std::string &text) { return after(text, "Access-Concentrator: ", "\n"); }

PppdSession parsePppd(const std::string &text) {
    PppdSession s;
    // The two blanks after "local" are pppd's own, and the search needs both.
    s.up = text.find("local  IP address ") != std::string::npos;
    s.session = after(text, "PPP session is ", "\n");
    s.peer = after(text, "Connected to ", "\n");
    s.ifname = after(text, "Using interface ", "\n");
    s.local = after(text, "local  IP address ", "\n");
    s.remote = after(text, "remote IP address ", "\n");
    s.chap = text.find("CHAP authentication succeeded") != std::string::npos;
    s.authFailed = text.find("authentication failed") != std::string::npos;
    return s;
}

int parseAtmtcpInterface(const std::string &text) {
    const std::string itf = after(text, "virtual interface ", "\n");
    return itf.empty() ? -1 : std::atoi(itf.c_str());
}

std::string inetWith(const std::string &ipOutput, const std::string &address) {
    if (ipOutput.find("inet " + address + "/") == std::string::npos &&
        ipOutput.find("inet " + address + " peer ") == std::string::npos) {
        return "";
    }
    // With -o, ip prints a backslash where a line break would be, so it ends the words.
    return "inet " + after(ipOutput, "inet ", "\\\n");
}

std::vector<std::string> linkNames(const std::string &ipOutput) {
    std::vector<std::string> names;
    std::istringstream in(ipOutput);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            continue;
        }
        // In "3: awd_x_32_0@eth1: <...>" the first ": " is at 1, the name starts at 3 and "@" is
        // at 13, which leaves 10 characters.
        const size_t end = line.find_first_of("@:", colon + 2);
        names.push_back(line.substr(colon + 2, end == std::string::npos ? std::string::npos : end - colon - 2));
    }
    return names;
}

std::string leasedMac(const std::string &leases, const std::string &address) {
    std::istringstream in(leases);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string expiry, mac, ip;
        if (words >> expiry >> mac >> ip && ip == address) {
            return mac;
        }
    }
    return "";
}

uint64_t startTimeOf(const std::string &stat) {
    // "PID (COMM) STATE PPID ...": COMM may hold blanks and parentheses, so
    // the fields are counted after the last ')'; field 3 is the first.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream in(stat.substr(close + 1));
    std::string field;
    // Field 3 is the first one read, so after the last pass field holds number 22; a shorter text
    // gives 0.
    for (int n = 3; n <= 22; ++n) {
        if (!(in >> field)) {
            return 0;
        }
    }
    // strtoull would take a sign or ignore trailing letters, so only plain digits pass.
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::strtoull(field.c_str(), nullptr, 10);
}

}  // namespace gwsim::lab

// The readings the invariants (invariants.h) judge by, each written from
// the rules of the system, not from the plug-in's code.
#include "gateway/invariant_readings.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "network.h"
#include "pieces.h"
#include "schema.h"
#include "uci_tokenizer.h"

namespace gwsim::gw {

namespace {

// The plug-in's decimal reading: -1 for a failure and for the two
// saturated values.
long strtol10(const std::string &text) {
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // The limits themselves count as saturated: "2147483646" is read as it stands, "2147483647"
    // gives -1. Text without digits is no failure here and reads as 0.
    if (v >= INT32_MAX || v <= INT32_MIN) {
        return -1;
    }
    return static_cast<long>(v);
}

// Accepts only the canonical decimal form of a number from lo to hi. The limit of six characters
// keeps strtol far from overflow, and the comparison with to_string turns away leading zeros:
// "0100" is read as 100, which does not print as "0100".
bool isNumber(const std::string &s, long lo, long hi) {
    if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const long v = std::strtol(s.c_str(), nullptr, 10);
    return v >= lo && v <= hi && std::to_string(v) == s;
}

}  // namespace

uint32_t sectionMode(const std::string &section) {
    const std::vector<std::string> t = pieces(section, '_');
    // A name with fewer than three pieces gives 0, which has no bit in common with any provided
    // byte.
    return t.size() >= 3 ? static_cast<uint32_t>(std::strtoul(t[1].c_str(), nullptr, 10)) : 0;
}

std::string foreignText(const std::string &text) {
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // Each piece keeps its newline, so joining the pieces again gives the same bytes; only a
        // last line without a newline ends at the text's end.
        end = end == std::string::npos ? text.size() : end + 1;
        lines.emplace_back(text.data() + at, end - at);
        at = end;
    }
    std::string out, joined;
    ucistore::Tokens tokens;
    bool skipping = false;
    for (size_t index = 0; index < lines.size(); ++index) {
        std::string_view raw;
        size_t faultAt = index;
        // A malformed line is read as words all the same: the store refuses
        // such a file, and the invariant is about what changed.
        (void)ucistore::splitLogicalLine(lines, index, joined, tokens, raw, faultAt);
        // Without raw text from the tokenizer the physical line stands in, so the line still
        // counts in the comparison.
        if (raw.empty()) {
            raw = lines[index];
        }
        // The state changes at "config" lines only, so the options below one share its fate. A
        // "config" line with no name (fewer than three words) ends the skipping, since it cannot
        // be a probe section.
        if (!tokens.words.empty() && tokens.words[0] == "config") {
            skipping = tokens.words.size() >= 3 && isProbeSection(std::string(tokens.words[2]));
        }
        if (!skipping) {
            out += raw;
        }
    }
    // The blank lines that part the last section from the ones appended
    // after it are the writer's, not the section's.
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

int openDescriptors() {
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) {
        return -1;
    }
    int n = 0;
    // The count takes in "." and ".." and the descriptor opendir itself holds. That surplus is the
    // same on each call, so compare two counts rather than read one as the exact number.
    while (readdir(d) != nullptr) {
        ++n;
    }
    closedir(d);
    return n;
}

bool fixedCommand(const std::string &line) {
    if (line == "ubus call network reload") {
        return true;
    }
    constexpr char kRemove[] = "br2684ctl -k ";
    if (line.rfind(kRemove, 0) == 0) {
        // sizeof counts the terminating null, hence the 1 taken off to reach the first character
        // after the prefix.
        return isNumber(line.substr(sizeof kRemove - 1), 100, 119);
    }
    // /usr/sbin/br2684ctl -p 1 -c N -e E -q 1 -a VPI.VCI -s 65536
    std::vector<std::string> w;
    std::string cur;
    // The added blank flushes the last word. Two blanks in a row produce an empty word, which
    // shifts the later ones and so fails the check by position.
    for (const char c : line + " ") {
        if (c == ' ') {
            w.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (w.size() != 13 || w[0] != "/usr/sbin/br2684ctl" || w[1] != "-p" || w[2] != "1" || w[3] != "-c" ||
        !isNumber(w[4], 100, 119) || w[5] != "-e" || (w[6] != "0" && w[6] != "1") || w[7] != "-q" || w[8] != "1" ||
        w[9] != "-a" || w[11] != "-s" || w[12] != "65536") {
        return false;
    }
    // Split at the first dot: "8.35" gives 8 and 35, while "8.35.1" leaves "35.1", which isNumber
    // refuses.
    const size_t dot = w[10].find('.');
    return dot != std::string::npos && isNumber(w[10].substr(0, dot), 0, 255) &&
           isNumber(w[10].substr(dot + 1), 0, 65535);
}

long servingPriority(const hostlist::Store &store, uint32_t mode) {
    const auto value = [&](uint32_t instance, uint32_t param) {
        return store.get(hostlist::kDiagObject, instance, param).value_or("");
    };
    const auto lower = [](std::string t) {
        std::transform(t.begin(), t.end(), t.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return t;
    };
    const std::optional<std::string> count =
        store.get(hostlist::kAutoWanObject, 0, hostlist::kDiagnosticsNumberOfEntries);
    // A missing count becomes -1 and, like any count outside 1 to 10, falls back to 3 entries.
    long n = count ? strtol10(*count) : -1;
    n = n >= 1 && n <= 10 ? n : 3;
    for (uint32_t i = 1; i <= static_cast<uint32_t>(n); ++i) {
        const std::string enable = lower(value(i, hostlist::kDiagEnable));
        // "true" anywhere in the text wins, even beside "false"; with neither word, the text must
        // read as the number 1.
        const bool on = enable.find("true") != std::string::npos ||
                        (enable.find("false") == std::string::npos && strtol10(enable) == 1);
        const std::string m = lower(value(i, hostlist::kDiagMode));
        uint32_t bit = 0;
        // The first name in kWanModes order that occurs in the text decides; an entry naming none
        // keeps bit 0 and serves no mode.
        for (const Mode wan : kWanModes) {
            if (bit == 0 && m.find(lower(modeName(wan))) != std::string::npos) {
                bit = modeBit(wan);
            }
        }
        // The search ends at the first enabled entry of the mode: if its priority is absent the
        // answer is 0, and later entries are not tried.
        if (on && bit == mode) {
            const std::optional<std::string> priority = store.get(hostlist::kDiagObject, i, hostlist::kDiagPriority);
            if (!priority) {
                return 0;
            }
            const long p = strtol10(*priority);
            // A priority that is present but out of range still counts, as the lowest rank: "0",
            // "9" and an empty text all give 6.
            return p >= 1 && p <= 6 ? p : 6;
        }
    }
    return 0;
}

}  // namespace gwsim::gw

#include "gateway/configuration.h"

#include <algorithm>

#include "gateway/params.h"

namespace gwsim::gw {

namespace {

// "network.SECTION.OPTION=VALUE" -> SECTION.
std::string sectionOf(const std::string &set) {
    const std::string path = set.substr(0, set.find('='));
    const size_t first = path.find('.');
    const size_t second = path.find('.', first + 1);
    return path.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

}  // namespace

std::optional<std::string> Configuration::set(const std::string &t) {
    staged_.push_back(t);
    if (t.substr(0, t.find('=')).find('.') == std::string::npos) {
        return std::nullopt;
    }
    const std::string section = sectionOf(t);
    written_.insert(section);
    return section;
}

bool Configuration::commit() {
    std::string text;
    ucistore::Store after;
    if (!root_.read(testbed::kNetworkPath, &text) || !after.read(text)) {
        story_.say(1, "commit", "UCI commit done, but the configuration cannot be read back");
        return false;
    }
    // The sections the staged sets touched, in the order they were first set.
    std::vector<std::string> order;
    for (const std::string &s : staged_) {
        const std::string section = sectionOf(s);
        if (std::find(order.begin(), order.end(), section) == order.end()) {
            order.push_back(section);
        }
    }
    std::vector<std::string> wrote;
    for (const std::string &section : order) {
        const std::string type = after.type(section).value_or("not written");
        std::string line = section + " (" + type + ")";
        std::string proto;
        for (const ucistore::OptionInfo &o : after.options(section)) {
            line += " " + o.name + "=" + (o.name == "password" ? std::string(kMasked) : o.values.front());
            if (o.name == "proto") {
                proto = o.values.front();
            }
        }
        wrote.push_back(section);
        // An interface with a proto is a probe the network daemon brings up.
        story_.say(1, "section_written", "wrote " + line,
                   {str("section", section), str("type", type), str("proto", proto)});
    }
    std::vector<std::string> removed;
    for (const ucistore::SectionInfo &s : committed_.sections()) {
        if (!s.name.empty() && !after.hasSection(s.name)) {
            removed.push_back(s.name);
        }
    }
    if (!removed.empty() || stagedDeletes_ > 0) {
        std::string line = removed.empty() ? "deleted nothing" : "deleted";
        for (const std::string &r : removed) {
            line += " " + r;
        }
        line += " (" + std::to_string(stagedDeletes_) + " deletions by name)";
        story_.say(1, "sections_deleted", line,
                   {strings("sections", removed), num("deletions", static_cast<long long>(stagedDeletes_))});
    }
    story_.trace("commit", {strings("written", wrote), strings("deleted", removed)});
    committed_ = std::move(after);
    staged_.clear();
    stagedDeletes_ = 0;
    return true;
}

}  // namespace gwsim::gw

// The comparison (oracle.h).
#include "oracle.h"

#include <cstdio>
#include <map>

namespace rules {

namespace {

// Pauses are matched against this exact length; the message in outcome() spells it out as 125 ms,
// so the two must change together.
constexpr unsigned kBridgePauseMicros = 125000;

std::string hex(uint32_t w) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", w);
    return buf;
}

// Names the set bits in table order and clears each one as it is named, so whatever the table does
// not know is left over and shown in hex instead of being lost. No bits give an empty text.
std::string modesText(uint32_t bits) {
    std::string out;
    for (const auto &[bit, name] : kModeNames) {
        if ((bits & bit) != 0) {
            out += (out.empty() ? "" : " ") + std::string(name);
            bits &= ~bit;
        }
    }
    if (bits != 0) {
        out += (out.empty() ? "" : " ") + std::string("bits ") + hex(bits);
    }
    return out;
}

std::string listText(const std::vector<std::string> &items) {
    std::string out;
    for (const std::string &s : items) {
        out += (out.empty() ? "" : ", ") + s;
    }
    return "[" + out + "]";
}

// A password that is not empty is masked here, in the printed text only: outcome() compares the
// reports themselves, so two reports that differ just in their passwords still count as different
// but print alike.
std::string pairsText(const Pairs &p) {
    std::string out;
    for (const auto &[n, v] : p) {
        out += (out.empty() ? "" : " ") + n + "=" + (n == "password" && !v.empty() ? "********" : v);
    }
    return out;
}

// The probe sections of a file: name -> "type; option=value ..." without
// the allocator's macaddr.
std::map<std::string, std::string> probeSections(const ucistore::Store &store) {
    // Keyed by section name, so the order of sections in the file does not matter, while the order
    // of options within a section does.
    std::map<std::string, std::string> out;
    for (const ucistore::SectionInfo &s : store.sections()) {
        if (!isProbeSectionName(s.name)) {
            continue;
        }
        std::string text = s.type;
        for (const ucistore::OptionInfo &o : store.options(s.name)) {
            // The forecast does not predict this address, so keeping it would make matching
            // sections differ.
            if (o.name == "macaddr") {
                continue;
            }
            // The "[]" keeps a list with one value apart from a plain option with the same value.
            text += " " + o.name + (o.isList ? "[]" : "") + "=";
            for (size_t i = 0; i < o.values.size(); ++i) {
                // Masked before the texts are compared, so for a password only its presence and
                // its number of values count.
                text += (i ? "," : "") + (o.name == "password" ? std::string("********") : o.values[i]);
            }
        }
        out[s.name] = text;
    }
    return out;
}

// The first index where two lists differ, as a sentence.
std::string firstDifference(const std::vector<std::string> &model, const std::vector<std::string> &plugin) {
    // Stops at the first unequal item or at the end of the shorter list, whose side then reads
    // "nothing". Model {a, b} against plug-in {a} gives "at 2 of 2/1: model 'b', plug-in nothing".
    size_t i = 0;
    while (i < model.size() && i < plugin.size() && model[i] == plugin[i]) {
        ++i;
    }
    const std::string m = i < model.size() ? "'" + model[i] + "'" : "nothing";
    const std::string p = i < plugin.size() ? "'" + plugin[i] + "'" : "nothing";
    return "at " + std::to_string(i + 1) + " of " + std::to_string(model.size()) + "/" + std::to_string(plugin.size()) +
           ": model " + m + ", plug-in " + p;
}

}  // namespace

std::string wordDifference(uint32_t model, uint32_t plugin) {
    std::string out;
    static const std::pair<int, const char *> kBytes[] = {{0, "link"}, {8, "started"}, {16, "provided"}};
    for (const auto &[shift, name] : kBytes) {
        // Each byte is checked in both directions, since one byte can lack a mode and have another
        // too many. With 0x00202020 against 0x00002020 only the byte at shift 16 differs, by 0x20,
        // which gives "provided ETH missing".
        const uint32_t m = (model >> shift) & 0xffu, p = (plugin >> shift) & 0xffu;
        if ((m & ~p) != 0) {
            out += (out.empty() ? "" : "; ") + std::string(name) + " " + modesText(m & ~p) + " missing";
        }
        if ((p & ~m) != 0) {
            out += (out.empty() ? "" : "; ") + std::string(name) + " " + modesText(p & ~m) + " too many";
        }
    }
    if (routeOf(model) != routeOf(plugin)) {
        out += (out.empty() ? "" : "; ") + std::string("route priority ") + std::to_string(routeOf(model)) +
               " expected, " + std::to_string(routeOf(plugin)) + " written";
    }
    return out;
}

// Starts a new round: the forecast is made from the world as it stands before the plug-in acts,
// and the records of the round before are dropped. It must come before the calls that record what
// the plug-in does, or their entries are cleared.
void Oracle::request(const World &world, const Ask &ask) {
    world_ = world;
    forecast_ = forecast(world, ask);
    commands_.clear();
    timer_.clear();
    reports_.clear();
    bridgePauses_ = 0;
    open_ = true;
}

void Oracle::command(const std::string &line) { commands_.push_back(line); }

// Kept as text such as "arm 120", the form that outcome() builds from the forecast.
void Oracle::timer(bool arm, unsigned timeout) {
    timer_.push_back(std::string(arm ? "arm" : "cancel") + " " + std::to_string(timeout));
}

void Oracle::report(const Pairs &params) { reports_.push_back(params); }

// A pause of another length is ignored, not reported as a difference.
void Oracle::pause(unsigned micros) { bridgePauses_ += micros == kBridgePauseMicros ? 1 : 0; }

// Checks state word, report, commands, timer messages, pauses and probe sections in that order and
// returns at the first mismatch, so later ones stay unseen. It closes the round: a second call
// without a new request() returns nothing and leaves judged() false.
std::optional<Difference> Oracle::outcome(const std::optional<std::string> &state, const std::string &network) {
    judged_ = open_ && forecast_.unsure.empty();
    open_ = false;
    if (!judged_) {
        return std::nullopt;
    }
    const Forecast &f = forecast_;

    // The state word: written by the request, or left as it was.
    const std::optional<std::string> expected =
        f.word ? std::optional<std::string>(std::to_string(static_cast<int32_t>(*f.word))) : world_.state;
    // Compared as decimal text, not as numbers: 0x01202020 has to be stored as "18882592". An
    // absent word equals only an absent one.
    if (expected != state) {
        std::string what = "state word: model " +
                           (expected ? hex(static_cast<uint32_t>(decimal(*expected))) : "absent") + ", plug-in " +
                           (state ? hex(static_cast<uint32_t>(decimal(*state))) : "absent");
        if (expected && state) {
            what += " (" +
                    wordDifference(static_cast<uint32_t>(decimal(*expected)), static_cast<uint32_t>(decimal(*state))) +
                    ")";
        }
        // Tells the reader that the expected value is the word from before the request, which
        // should have been left alone.
        what += f.word ? "" : ", the model writes no word";
        return Difference{"state word as modelled", what};
    }

    // The report.
    std::vector<Pairs> want;
    // The forecast holds at most one report; without one, the list stays empty and any report from
    // the plug-in is a difference.
    if (f.report) {
        want.push_back(*f.report);
    }
    if (want != reports_) {
        std::string what = "notification 87: model " + (want.empty() ? "none" : pairsText(want[0])) + "; plug-in " +
                           (reports_.empty() ? "none" : pairsText(reports_[0]));
        if (reports_.size() > 1) {
            what += " and " + std::to_string(reports_.size() - 1) + " more";
        }
        return Difference{"report as modelled", what};
    }

    if (f.commands != commands_) {
        return Difference{"commands as modelled", "commands " + firstDifference(f.commands, commands_)};
    }
    std::vector<std::string> timer;
    // The forecast says only "cancel" or "arm"; the timeout is added here, so a cancel must carry
    // 120 as well.
    for (const std::string &t : f.timer) {
        timer.push_back(t + " 120");
    }
    if (timer != timer_) {
        return Difference{"timer as modelled",
                          "timer messages: model " + listText(timer) + ", plug-in " + listText(timer_)};
    }
    // Only the number of pauses is compared, not where they fell among the commands.
    if (f.bridgePauses != bridgePauses_) {
        return Difference{"pauses as modelled", "pauses of 125 ms after removals of existing bridges: model " +
                                                    std::to_string(f.bridgePauses) + ", plug-in " +
                                                    std::to_string(bridgePauses_)};
    }

    // The probe sections of the committed file.
    ucistore::Store after;
    // A file that cannot be parsed is a difference in itself, as there are no sections to compare.
    if (!after.read(network)) {
        return Difference{"probe sections as modelled", "the network file does not read back"};
    }
    const auto m = probeSections(f.network), p = probeSections(after);
    if (m != p) {
        // Walks the model's sections for missing or changed ones; the map is sorted, so the first
        // by name is reported.
        for (const auto &[name, text] : m) {
            const auto it = p.find(name);
            if (it == p.end()) {
                return Difference{"probe sections as modelled",
                                  "section " + name + ": model " + text + ", plug-in none"};
            }
            if (it->second != text) {
                return Difference{"probe sections as modelled",
                                  "section " + name + ": model " + text + ", plug-in " + it->second};
            }
        }
        // Reached only when every section of the model has its match, so the difference must be a
        // section that the plug-in alone has.
        for (const auto &[name, text] : p) {
            if (m.count(name) == 0) {
                return Difference{"probe sections as modelled", "section " + name + ": model none, plug-in " + text};
            }
        }
    }
    return std::nullopt;
}

}  // namespace rules

// What a person sees: the story of a run on the terminal, one line per
// happening with the simulated time, and on request the same as JSON lines
// for machines.
#ifndef GWSIM_STORY_H
#define GWSIM_STORY_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace gwsim {

// One field of a trace line: its value in JSON form, and as the readers of
// the records (the picture) take it: value for a text, number or flag (as
// the JSON has it, without quotes), list for strings, items for pairs.
struct Field {
    std::string key;
    std::string json;
    std::string value;
    std::vector<std::string> list;
    std::vector<std::pair<std::string, std::string>> items;
};
Field str(std::string key, const std::string &value);
Field num(std::string key, long long value);
Field flag(std::string key, bool value);
Field strings(std::string key, const std::vector<std::string> &values);
Field pairs(std::string key, const std::vector<std::pair<std::string, std::string>> &values);

std::string jsonQuote(const std::string &text);
// The text as the terminal gets it: every byte of a control (C0, DEL, C1),
// of malformed UTF-8 or a null written \xNN, as the plug-in escapes its
// log, so that no text of a scenario or the plug-in moves the cursor, sets
// a title or writes the clipboard. The trace keeps the text (JSON-quoted).
std::string terminalText(const std::string &text);

// One happening as the story tells it, handed to the story's listener: the
// clock (0 before the run has one), the depth of a story line or -1 for a
// line of the trace only, its kind and its text ("" for a trace line).
struct Record {
    uint64_t millis;
    int depth;
    const std::string &kind;
    const std::string &text;
    const std::vector<Field> &fields;

    // The field of that key, or nullptr.
    const Field *field(const std::string &key) const;
    // Its value, or "" when there is none.
    std::string value(const std::string &key) const;
};

class Story {
public:
    explicit Story(std::FILE *out) : out_(out) {}
    ~Story();
    Story(const Story &) = delete;
    Story &operator=(const Story &) = delete;

    // Opens the JSON-lines trace; false and the reason when it cannot.
    bool openTrace(const std::string &path, std::string *error);
    void setClock(const uint64_t *millis) { clock_ = millis; }

    // A line of the story at depth 0 (an event or request), 1 (what the
    // plug-in or the network did) or 2 (detail); kind names it in the trace.
    void say(int depth, const std::string &kind, const std::string &text, std::vector<Field> fields = {});
    // A trace line only.
    void trace(const std::string &kind, std::vector<Field> fields);
    // Every line of the story and of the trace also goes to the listener
    // (the picture), whether the terminal or the trace takes it or not.
    void listen(std::function<void(const Record &)> listener) { listener_ = std::move(listener); }

private:
    void emit(int depth, const std::string &kind, const std::string &text, const std::vector<Field> &fields);

    std::FILE *out_;
    std::FILE *trace_ = nullptr;
    const uint64_t *clock_ = nullptr;
    std::function<void(const Record &)> listener_;
};

// Seconds with milliseconds, "120.000".
std::string secondsText(uint64_t millis);

}  // namespace gwsim

#endif

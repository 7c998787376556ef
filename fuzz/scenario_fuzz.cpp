// The simulator's scenario reader on any text: it returns, true with a
// scenario or false with a message, and never crashes, hangs or leaks. A
// scenario it reads holds no more than its text: no more items (events,
// answers, entries, parameters, names) than the text has bytes, and no more
// bytes of text than a YAML escape can make of the text (two characters,
// "\L", make at most three bytes), besides the defaults (the file's name,
// the default network). An alias, which stands for a copy of what it
// names, would break both.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_target.h"
#include "scenario.h"

namespace {

struct Held {
    size_t items = 0;
    size_t bytes = 0;
    void add(const std::string &text) {
        ++items;
        bytes += text.size();
    }
    // A pair is one item: "{:,:}" is two pairs of empty texts in 5 bytes.
    template <typename Pairs>
    void addPairs(const Pairs &pairs) {
        for (const auto &[name, value] : pairs) {
            ++items;
            bytes += name.size() + value.size();
        }
    }
};

Held held(const gwsim::Scenario &s) {
    Held h;
    for (const std::string *text : {&s.name, &s.summary, &s.network}) {
        h.add(*text);
    }
    h.addPairs(s.autowan);
    for (const auto &entry : s.diagnostics) {
        ++h.items;
        h.addPairs(entry);
    }
    for (const gwsim::Answer &a : s.answers) {
        ++h.items;
        for (const std::string *text : {&a.proto, &a.username, &a.password}) {
            h.bytes += text->size();
        }
    }
    for (const gwsim::Event &e : s.events) {
        ++h.items;
        for (const std::string *text : {&e.port, &e.value}) {
            h.bytes += text->size();
        }
        h.addPairs(e.params);
    }
    if (s.expect.connections) {
        for (const gwsim::ExpectedConnection &c : *s.expect.connections) {
            ++h.items;
            h.addPairs(c.fields);
        }
    }
    for (const auto *names : {s.expect.probes ? &*s.expect.probes : nullptr, &s.expect.written,
                              s.expect.devices ? &*s.expect.devices : nullptr}) {
        for (size_t i = 0; names != nullptr && i < names->size(); ++i) {
            h.add((*names)[i]);
        }
    }
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    static const std::string kFile = "fuzz.yaml";
    gwsim::Scenario scenario;
    gwsim::ReadError error;
    if (!gwsim::readScenario(text, kFile, &scenario, &error)) {
        if (error.message.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    const Held h = held(scenario);
    // The four texts that may be defaults count as items of their own.
    const size_t defaults = kFile.size() + std::strlen(gwsim::kDefaultNetwork) + std::strlen("PTM");
    if (h.items > size + 4 || h.bytes > size + size / 2 + defaults) {
        __builtin_trap();
    }
    return 0;
}

// The UCI file model: reading any text, writing it back and reading that
// again, and a value set into it.
//
// The input is a configuration file's text, optionally followed by a 0x00
// byte and a value. Checked:
//   - a refused file names a line (1 or more) and a message;
//   - a file that reads renders to a text that reads again, renders the same
//     and holds the same sections, types and options;
//   - with a value: setOption takes it exactly when isValidValue does; a
//     taken value renders to a text that reads again with the value intact
//     and not one section or option more than the one set (a value can
//     never add a line, an option or a section).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "uci_store.h"

namespace {

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// How each section is reached: by name, or as "@TYPE[INDEX]" when anonymous.
std::vector<std::string> sectionRefs(const ucistore::Store &store) {
    std::vector<std::string> refs;
    std::map<std::string, int> seen;
    for (const ucistore::SectionInfo &s : store.sections()) {
        const int index = seen[s.type]++;
        refs.push_back(s.name.empty() ? "@" + s.type + "[" + std::to_string(index) + "]" : s.name);
    }
    return refs;
}

void checkSameContent(const ucistore::Store &a, const ucistore::Store &b) {
    check(a.sections() == b.sections());
    check(a.packageName() == b.packageName());
    for (const std::string &ref : sectionRefs(a)) {
        check(a.type(ref) == b.type(ref));
        check(a.options(ref) == b.options(ref));
    }
}

ucistore::Store readBack(const std::string &text) {
    ucistore::Store store;
    check(store.read(text).ok);
    check(store.render() == text);
    return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\0');
    const std::string_view file = input.substr(0, split);

    ucistore::Store store;
    const ucistore::ReadResult result = store.read(file);
    if (!result.ok) {
        check(result.line >= 1 && !result.message.empty());
        return 0;
    }
    const std::string text = store.render();
    const ucistore::Store again = readBack(text);
    checkSameContent(store, again);

    if (split == std::string_view::npos) {
        return 0;
    }
    const std::string_view value = input.substr(split + 1);
    std::vector<std::string> refs = sectionRefs(store);
    std::string ref;
    if (refs.empty()) {
        check(store.setSection("fuzz", "interface") == ucistore::Status::ok);
        ref = "fuzz";
    } else {
        ref = refs[static_cast<unsigned char>(value.empty() ? 0 : value[0]) % refs.size()];
    }
    const std::vector<ucistore::OptionInfo> before = store.options(ref);
    bool existed = false;
    for (const ucistore::OptionInfo &o : before) {
        existed = existed || o.name == "fuzz_opt";
    }
    const ucistore::Status status = store.setOption(ref, "fuzz_opt", value);
    check((status == ucistore::Status::ok) == ucistore::isValidValue(value));
    if (status != ucistore::Status::ok) {
        check(status == ucistore::Status::badValue);
        return 0;
    }
    const std::string changed = store.render();
    const ucistore::Store reread = readBack(changed);
    checkSameContent(store, reread);
    check(reread.option(ref, "fuzz_opt") == std::string(value));
    check(reread.sections().size() == store.sections().size());
    check(reread.options(ref).size() == before.size() + (existed ? 0 : 1));
    return 0;
}

// Shared helpers of the UCI stand-in tests: files, temporary directories and
// the gateway network fixture.
#ifndef UCI_TEST_SUPPORT_H
#define UCI_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "uci_store.h"

#ifndef UCI_FIXTURE_DIR
#error "UCI_FIXTURE_DIR must name the tests/fixtures directory"
#endif

namespace ucitest {

// The helper's clock for a test (ucihelper_setClock): every reading is
// step milliseconds after the one before.
struct SteppingClock {
    int64_t now = 0;
    int64_t step = 10;
    static int64_t read(void *ctx) {
        auto *c = static_cast<SteppingClock *>(ctx);
        c->now += c->step;
        return c->now;
    }
};
// A commit that starts this long after the one before ended begins a new
// run of commits (ucihelper_stub.h).
inline constexpr int64_t kRunGap = 3000;

inline std::string fixturePath() { return std::string(UCI_FIXTURE_DIR) + "/network.gateway"; }

inline bool readText(const std::string &path, std::string &text) {
    text.clear();
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// The file's text; an empty text and a test failure when it cannot be read.
inline std::string readText(const std::string &path) {
    std::string text;
    if (!readText(path, text))
        ADD_FAILURE() << "cannot read " << path;
    return text;
}

inline void writeText(const std::string &path, const std::string &text) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    ASSERT_EQ(std::fclose(file), 0);
}

inline std::string fixtureText() { return readText(fixturePath()); }

// Parses text that the test expects to be well formed.
inline ucistore::Store parsed(const std::string &text) {
    ucistore::Store store;
    const ucistore::ReadResult result = store.read(text);
    EXPECT_TRUE(result.ok) << "line " << result.line << ": " << result.message;
    return store;
}

// "name=value name=[a|b]" for the options of a section, in order; "-" when
// the section does not exist.
inline std::string describe(const ucistore::Store &store, const std::string &section) {
    if (!store.hasSection(section))
        return "-";
    std::string out;
    for (const ucistore::OptionInfo &info : store.options(section)) {
        if (!out.empty())
            out += ' ';
        out += info.name + "=";
        if (!info.isList) {
            out += info.values.front();
            continue;
        }
        out += '[';
        for (size_t i = 0; i < info.values.size(); ++i)
            out += (i ? "|" : "") + info.values[i];
        out += ']';
    }
    return out;
}

// The lines of a section as written: its "config" line and the indented lines
// after it, up to the first blank or unindented line.
inline std::string sectionBlock(const std::string &text, const std::string &header) {
    size_t start = text.find(header + "\n");
    while (start != std::string::npos && start != 0 && text[start - 1] != '\n') {
        start = text.find(header + "\n", start + 1);
    }
    if (start == std::string::npos)
        return std::string();
    size_t end = text.find('\n', start) + 1;
    while (end < text.size() && (text[end] == '\t' || text[end] == ' ')) {
        const size_t nl = text.find('\n', end);
        end = nl == std::string::npos ? text.size() : nl + 1;
    }
    return text.substr(start, end - start);
}

// Every section of the gateway fixture that a change to "wan" and a new
// section leave alone stands in text exactly as the fixture writes it.
inline void expectUntouchedBlocks(const std::string &fixture, const std::string &text) {
    static const char *const kUntouched[] = {
        "config interface 'loopback'", "config globals 'globals'", "config device",
        "config device 'lan1_dev'",    "config interface 'lan'",   "config device 'wan_dev'",
        "config interface 'wan6'",
    };
    for (const char *header : kUntouched) {
        SCOPED_TRACE(header);
        const std::string block = sectionBlock(fixture, header);
        ASSERT_FALSE(block.empty());
        EXPECT_NE(text.find(block), std::string::npos);
    }
}

inline ino_t inodeOf(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_ino;
}

inline std::vector<std::string> listDir(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (const dirent *entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    return names;
}

// A fresh directory under $TMPDIR (or /tmp), removed with what it holds.
class TempDir {
public:
    TempDir() {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ucitest.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
            return;
        }
        path_ = pattern;
    }
    ~TempDir() {
        if (path_.empty())
            return;
        nftw(
            path_.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return std::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Values that try to break out of their quotes or their line. None of them
// may add a line, an option or a section to a file.
inline const std::vector<std::string> &hostileValues() {
    static const std::vector<std::string> values = {
        "'",
        "''",
        "'''",
        "'\\''",
        "x'\\''y",
        "x'; option evil 'y",
        "x'\toption evil 'y",
        "' # comment",
        "#",
        "# option evil 'y'",
        "\"",
        "\"\"\"",
        "x\" option evil \"y",
        "\\",
        "\\\\",
        "abc\\",
        "\\'",
        "'\\",
        "$(reboot)",
        "`reboot`",
        "a;b|c&d",
        "${HOME}",
        "  padded  ",
        " ",
        "\t",
        "tab\tinside",
        "config interface 'evil'",
        "'\nconfig",  // refused by the helper; the store refuses it too
        "list ports 'evil'",
        "=",
        "a=b=c",
        "%s%n%x",
        "gr\xc3\xb6\xc3\x9f"
        "e",
        "del\x7f",
        std::string(3000, '\''),
    };
    return values;
}

// Whether the helper (and the store) take the value.
inline bool isLineSafe(const std::string &value) {
    for (unsigned char c : value) {
        if (c < 0x20 && c != '\t')
            return false;
    }
    return true;
}

}  // namespace ucitest

#endif  // UCI_TEST_SUPPORT_H

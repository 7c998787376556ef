/*
 * Checks text against stored golden files and explains a mismatch as a unified diff, or rewrites
 * the file when the environment asks for it. matchesGolden() first applies the substitutions to
 * the actual text, then reads the file and either updates it or hands both texts to
 * compareTexts(). That function splits them into lines, and unifiedDiff() groups the edits from
 * editScript() into hunks. sameLines() uses the same diff for two lists without touching a file.
 */
#include "support/golden.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef AW_TEST_GOLDEN_DIR
#error "AW_TEST_GOLDEN_DIR must name the tests/golden directory"
#endif

namespace aw::test {

namespace {

// Unchanged lines shown on either side of a change. It also decides when two nearby changes share
// a hunk.
constexpr size_t kContext = 3;
// Beyond this many cells the middle of a diff is shown as removed and added
// whole instead of being matched up.
constexpr size_t kMaxTable = 4u << 20;

// Only the exact value "1" switches rewriting on; "true" or an empty value does not.
bool updating() {
    const char *flag = std::getenv("AUTOWAN_UPDATE_GOLDEN");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

// Binary mode keeps the bytes as they are, so line ends are compared exactly. When the file does
// not open, text is left untouched.
bool readWhole(const std::string &path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return true;
}

// The last line gets a line feed too, so a golden file compared with a list of lines must end in
// one. An empty list gives empty text.
std::string joinLines(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// The pairs are applied in order, each to the result of the one before, so a longer text should
// come before a shorter one it contains.
std::string applied(std::string text, const Substitutions &subs) {
    for (const auto &[from, to] : subs) {
        // An empty search text matches at every position, so the loop below would never end.
        if (from.empty()) {
            continue;
        }
        // The search resumes behind the inserted text, so a replacement may contain what it
        // replaces: "a" to "aa" turns "aba" into "aabaa" and stops.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// One line of an edit script: ' ' in both, '-' expected only, '+' actual only.
struct Edit {
    // Both indexes are set whatever the op, the unused one to the position reached on that side.
    // unifiedDiff() relies on this when it takes a hunk's start from its first edit.
    char op;
    size_t a;  // index into expected (for ' ' and '-')
    size_t b;  // index into actual (for ' ' and '+')
};

// The edits that turn a into b: the common prefix and suffix kept, the rest
// matched up by a longest common subsequence.
std::vector<Edit> editScript(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        ++head;
    }
    size_t tail = 0;
    // Bounded by what the prefix left over, so no line is counted twice. For {x} against {x, x}
    // the prefix takes one line, the suffix none, and one added line remains.
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    const size_t n = a.size() - head - tail;
    const size_t m = b.size() - head - tail;

    std::vector<Edit> edits;
    for (size_t i = 0; i < head; ++i) {
        edits.push_back({' ', i, i});
    }
    // The table grows with the product of both lengths. A middle of 2047 by 2047 lines needs 2048
    // * 2048 = 4194304 cells and just fits; anything larger takes this branch.
    if ((n + 1) * (m + 1) > kMaxTable) {
        for (size_t i = 0; i < n; ++i) {
            edits.push_back({'-', head + i, head});
        }
        for (size_t j = 0; j < m; ++j) {
            edits.push_back({'+', head + n, head + j});
        }
    } else {
        // len[i][j]: longest common subsequence of a[i..n) and b[j..m) of the middle.
        std::vector<unsigned> len((n + 1) * (m + 1), 0);
        const auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
        // Filled from the end, because each cell needs the row below and the cell to its right.
        // The extra last row and column stay 0, the length for an empty rest.
        for (size_t i = n; i-- > 0;) {
            for (size_t j = m; j-- > 0;) {
                len[at(i, j)] = a[head + i] == b[head + j] ? len[at(i + 1, j + 1)] + 1
                                                           : std::max(len[at(i + 1, j)], len[at(i, j + 1)]);
            }
        }
        size_t i = 0;
        size_t j = 0;
        // Follows the longer remaining subsequence. A tie goes to removal, so a changed line shows
        // as '-' followed by '+'. The j == m test comes first so that the table is not read past
        // its last column.
        while (i < n || j < m) {
            if (i < n && j < m && a[head + i] == b[head + j]) {
                edits.push_back({' ', head + i, head + j});
                ++i;
                ++j;
            } else if (j == m || (i < n && len[at(i + 1, j)] >= len[at(i, j + 1)])) {
                edits.push_back({'-', head + i, head + j});
                ++i;
            } else {
                edits.push_back({'+', head + i, head + j});
                ++j;
            }
        }
    }
    for (size_t k = 0; k < tail; ++k) {
        edits.push_back({' ', a.size() - tail + k, b.size() - tail + k});
    }
    return edits;
}

// "@@ -start,count +start,count @@" as diff writes it: 1-based, and the
// line before when a side is empty.
std::string hunkHeader(size_t aStart, size_t aCount, size_t bStart, size_t bCount) {
    // With start 4, a count of 3 gives "5,3" and a count of 0 gives "4,0".
    const auto range = [](size_t start, size_t count) {
        return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
    };
    return "@@ -" + range(aStart, aCount) + " +" + range(bStart, bCount) + " @@\n";
}

std::string unifiedDiff(const std::vector<std::string> &a, const std::vector<std::string> &b,
                        const std::string &aName) {
    const std::vector<Edit> edits = editScript(a, b);
    std::string out = "--- " + aName + "\n+++ actual\n";
    size_t k = 0;
    while (k < edits.size()) {
        // The next change, and the hunk around it with every change that
        // lies within twice the context of the previous one.
        while (k < edits.size() && edits[k].op == ' ') {
            ++k;
        }
        if (k == edits.size()) {
            break;
        }
        // Near the start there may be fewer than three lines before the change, and the
        // subtraction would wrap around.
        const size_t first = k >= kContext ? k - kContext : 0;
        size_t last = k;  // one past the last change of the hunk
        // Six unchanged lines between two changes still keep them in one hunk; a seventh ends it.
        // The next hunk's leading context therefore begins after this one's trailing context, and
        // no line is printed twice.
        for (size_t scan = k; scan < edits.size(); ++scan) {
            if (edits[scan].op != ' ') {
                last = scan + 1;
            } else if (scan - last >= 2 * kContext) {
                break;
            }
        }
        const size_t end = std::min(edits.size(), last + kContext);
        size_t aCount = 0;
        size_t bCount = 0;
        std::string body;
        for (size_t e = first; e < end; ++e) {
            const Edit &edit = edits[e];
            // An unchanged line counts on both sides, a removed one only for a and an added one
            // only for b.
            aCount += edit.op != '+' ? 1 : 0;
            bCount += edit.op != '-' ? 1 : 0;
            body += edit.op;
            body += edit.op == '+' ? b[edit.b] : a[edit.a];
            body += '\n';
        }
        out += hunkHeader(edits[first].a, aCount, edits[first].b, bCount) + body;
        // Continues behind the trailing context, which is already printed.
        k = end;
    }
    return out;
}

::testing::AssertionResult compareTexts(const std::string &name, const std::string &expected,
                                        const std::string &actual) {
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    const std::vector<std::string> a = linesOf(expected);
    const std::vector<std::string> b = linesOf(actual);
    // The texts differ but their lines do not, which can only come from the final line feed that
    // linesOf() drops. A diff would show nothing here, so the message says it in words.
    if (a == b) {
        return ::testing::AssertionFailure()
               << goldenPath(name) << ": the lines agree, the line feed at the end does not (expected "
               << (expected.ends_with('\n') ? "one" : "none") << ")";
    }
    return ::testing::AssertionFailure() << "differs from " << goldenPath(name)
                                         << " (AUTOWAN_UPDATE_GOLDEN=1 rewrites it):\n"
                                         << unifiedDiff(a, b, "golden/" + name);
}

}  // namespace

// A final line feed ends the last line and does not open an empty one: "a\n" gives one line,
// "a\n\nb" gives three with an empty one in the middle, and empty text gives none.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

std::string goldenPath(const std::string &name) { return std::string(AW_TEST_GOLDEN_DIR) + "/" + name; }

std::vector<std::string> goldenLines(const std::string &name) {
    std::string text;
    if (!readWhole(goldenPath(name), text)) {
        // A non-fatal failure, so the caller goes on with an empty list and may report a second
        // mismatch.
        ADD_FAILURE() << "cannot read the golden file " << goldenPath(name) << ": " << std::strerror(errno);
        return {};
    }
    return linesOf(text);
}

// Works within each line, so a text that spans a line break is not found, and a line feed in a
// replacement does not split the line.
std::vector<std::string> substituted(std::vector<std::string> lines, const Substitutions &subs) {
    for (std::string &line : lines) {
        line = applied(std::move(line), subs);
    }
    return lines;
}

::testing::AssertionResult sameLines(const std::vector<std::string> &expected, const std::vector<std::string> &actual,
                                     const std::string &expectedName) {
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "lines differ:\n" << unifiedDiff(expected, actual, expectedName);
}

::testing::AssertionResult matchesGolden(const std::string &name, std::string actual, const Substitutions &subs) {
    // Done before both comparing and writing, so a rewritten file holds the replaced text rather
    // than values of this run.
    actual = applied(std::move(actual), subs);
    const std::string path = goldenPath(name);
    std::string expected;
    const bool present = readWhole(path, expected);
    if (updating()) {
        // A file that already agrees is not written again, so its timestamp stays and no message
        // is printed.
        if (present && expected == actual) {
            return ::testing::AssertionSuccess();
        }
        // Written aside and renamed: tests that run at the same time and
        // read the file see the old text or the new one, never a part.
        const std::string aside = path + ".new." + std::to_string(getpid());
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << actual;
        // Closing flushes the buffer, so a write error such as a full disk shows in the stream
        // state tested next.
        out.close();
        if (!out || std::rename(aside.c_str(), path.c_str()) != 0) {
            std::remove(aside.c_str());
            return ::testing::AssertionFailure() << "cannot write the golden file " << path;
        }
        // Goes to standard error, because the test itself passes and would otherwise not mention
        // the change.
        std::fprintf(stderr, "golden file rewritten: %s\n", path.c_str());
        return ::testing::AssertionSuccess();
    }
    if (!present) {
        return ::testing::AssertionFailure() << "cannot read the golden file " << path << ": " << std::strerror(errno)
                                             << " (AUTOWAN_UPDATE_GOLDEN=1 writes it)";
    }
    return compareTexts(name, expected, actual);
}

::testing::AssertionResult matchesGolden(const std::string &name, const std::vector<std::string> &actual,
                                         const Substitutions &subs) {
    return matchesGolden(name, joinLines(actual), subs);
}

}  // namespace aw::test

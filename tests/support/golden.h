// Golden files: whole transcripts and configurations that a test compares
// at once, kept in tests/golden/ and compared line by line, so that a
// difference shows as a unified diff of the expected against the actual
// lines.
//
// With AUTOWAN_UPDATE_GOLDEN=1 in the environment, matchesGolden() writes
// the actual text into the golden file instead of comparing (and succeeds),
// for a developer whose change is meant to change the file; review the
// result with git diff. See tests/golden/README.md.
#ifndef AW_TEST_GOLDEN_H
#define AW_TEST_GOLDEN_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aw::test {

// A text in lines: split at each line feed; the line feed that ends the
// text ends its last line and opens no empty one ("a\nb\n" and "a\nb" are
// both {"a", "b"}).
std::vector<std::string> linesOf(std::string_view text);

// The path of a golden file: tests/golden/NAME in the source tree (the
// tests read the sources in place, also when they run under an emulator).
std::string goldenPath(const std::string &name);

// The lines of a golden file; a test failure (and no lines) when it cannot
// be read.
std::vector<std::string> goldenLines(const std::string &name);

// Success when the two are equal; otherwise a failure whose message is a
// unified diff ("-" expected only, "+" actual only, three lines of context),
// headed "--- expectedName" and "+++ actual".
::testing::AssertionResult sameLines(const std::vector<std::string> &expected, const std::vector<std::string> &actual,
                                     const std::string &expectedName = "expected");

// Texts in the actual text replaced before it is compared or written, each
// pair (what the test got, what the golden file says): a value that the
// file should not pin, such as a stand-in's MAC address, stands there as a
// name.
using Substitutions = std::vector<std::pair<std::string, std::string>>;
// The lines with the substitutions made in each.
std::vector<std::string> substituted(std::vector<std::string> lines, const Substitutions &subs);

// The actual text against the golden file NAME, byte for byte, with the
// diff of their lines on failure. The lines form joins lines with line
// feeds and ends the last one with a line feed too.
::testing::AssertionResult matchesGolden(const std::string &name, std::string actual, const Substitutions &subs = {});
::testing::AssertionResult matchesGolden(const std::string &name, const std::vector<std::string> &actual,
                                         const Substitutions &subs = {});

}  // namespace aw::test

#endif

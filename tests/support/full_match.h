// Whether a whole text matches a POSIX extended regular expression: the
// C library's matcher, which costs the tests' compile time nothing, where
// <regex> costs seconds per source.
#ifndef AW_TEST_FULL_MATCH_H
#define AW_TEST_FULL_MATCH_H

#include <gtest/gtest.h>

#include <regex.h>

#include <string>
#include <vector>

namespace aw::test {

// Whether all of text (NUL bytes included) matches pattern; groups, if
// given, receives the text of each parenthesised group, the first at [0].
inline bool fullMatch(const std::string &text, const std::string &pattern,
                      std::vector<std::string> *groups = nullptr) {
    regex_t re;
    // The group around the pattern keeps an alternation inside the anchors.
    if (regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED) != 0) {
        ADD_FAILURE() << "not a regular expression: " << pattern;
        return false;
    }
    std::vector<regmatch_t> m(re.re_nsub + 1);
    m[0].rm_so = 0;
    m[0].rm_eo = static_cast<regoff_t>(text.size());
    const bool matched = regexec(&re, text.c_str(), m.size(), m.data(), REG_STARTEND) == 0;
    regfree(&re);
    if (matched && groups != nullptr) {
        groups->clear();
        for (size_t i = 2; i < m.size(); ++i) {
            groups->push_back(m[i].rm_so < 0 ? std::string()
                                             : text.substr(static_cast<size_t>(m[i].rm_so),
                                                           static_cast<size_t>(m[i].rm_eo - m[i].rm_so)));
        }
    }
    return matched;
}

}  // namespace aw::test

#endif

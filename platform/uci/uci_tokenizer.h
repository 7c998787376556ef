// The tokenizer of the UCI configuration reader (uci_store.cpp): a line, or
// the lines that backslashes join into one, split into words as the
// gateway's own configuration library splits them.
#ifndef UCISTORE_UCI_TOKENIZER_H
#define UCISTORE_UCI_TOKENIZER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ucistore {

// The bytes between words: space, tab, carriage return, form feed and
// vertical tab.
inline bool isWordSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

struct Tokens {
    // Each word is a piece of the line itself where it is written as one
    // plain or single-quoted run, else a piece of built; both stay valid
    // until the next line is split.
    std::vector<std::string_view> words;
    std::string built;          // the words made of several pieces or escapes
    std::string_view trailing;  // from '#' to the end of the line, line end excluded
    std::string_view error;     // empty when the line is well formed
    // The line ends in a backslash (outside single quotes): it goes on with the
    // next line, and its words are not complete yet.
    bool continues = false;
};

// Splits one line (without its '\n') into words, into out (which keeps its
// room from line to line). A word is a run of unquoted, 'single-quoted' and
// "double-quoted" pieces; a backslash outside single quotes takes the next
// byte as it is, and at the end of the line it joins the next line to this
// one. A '#' where a word would start begins a comment.
void tokenize(std::string_view line, Tokens &out);

// Splits the line lines[index], with the lines that backslashes join to it
// (index ends on the last of them, joined holds them joined), into tokens;
// raw is all of them as read. Returns what is wrong with them, if anything,
// and faultAt the index of the line it is on.
std::string_view splitLogicalLine(const std::vector<std::string_view> &lines, size_t &index, std::string &joined,
                                  Tokens &tokens, std::string_view &raw, size_t &faultAt);

}  // namespace ucistore

#endif  // UCISTORE_UCI_TOKENIZER_H

// Counting the lines of a text that hold a pattern, over the text read in
// blocks: how the UCI access searches the committed network file. Nothing
// here allocates; the object holds its own window (about 5 KB).
#ifndef AUTOWAN_SL_LINE_MATCH_H
#define AUTOWAN_SL_LINE_MATCH_H

#include <cstddef>
#include <string_view>

namespace aw {

class MatchingLineCounter {
public:
    // How a line holds the pattern. Letters compare without regard to case;
    // lines end at a line feed, and a last line without one counts as well.
    enum class Rule {
        Contains,   // anywhere in the line, however long it is
        WholeLine,  // the line is the pattern once the blanks (spaces, tabs,
                    // carriage returns) around it are removed
    };
    // A longer pattern is cut to this length; an empty one, or one with a
    // line feed, counts no line. For WholeLine the pattern's own blanks
    // around it are removed first.
    static constexpr size_t kMaxPattern = 510;
    static constexpr size_t kBlock = 4096;

    MatchingLineCounter(std::string_view pattern, Rule rule);
    MatchingLineCounter(const MatchingLineCounter &) = delete;
    MatchingLineCounter &operator=(const MatchingLineCounter &) = delete;

    // Where the next block of the text goes (at most kBlock bytes), then
    // the scan of the n bytes put there.
    char *block() { return window_ + carried_; }
    void scan(size_t n);
    // A block of any size, copied through block() in pieces.
    void feed(const char *data, size_t size);
    // The count, the last line included; call once, after the last block.
    unsigned finish();

private:
    void scanContains(const char *end);
    void scanWholeLines(const char *p, const char *end);
    const char *find(const char *from, const char *end) const;
    bool matchesAt(const char *at) const;

    char pattern_[kMaxPattern];  // letters folded to lower case
    size_t size_ = 0;
    Rule rule_;
    // Contains: how far the search may move on when the byte under the
    // pattern's last character is b (Horspool's table, the same for both
    // cases of a letter), 0 when b is that character; then its own move.
    unsigned short shift_[256];
    unsigned short lastShift_ = 0;
    // Contains: the last size_ - 1 bytes of the text scanned so far (a match
    // may start in them), then the new block.
    char window_[kMaxPattern - 1 + kBlock];
    size_t carried_ = 0;
    bool skipping_ = false;  // the current line is decided: on to its end
    size_t matched_ = 0;     // WholeLine: pattern bytes the line has matched
    unsigned count_ = 0;
};

}  // namespace aw

#endif

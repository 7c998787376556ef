/*
 * Splits configuration text into words, mostly as views, so that a word is copied only when
 * quoting or escapes break it up. splitLogicalLine strips the line end and calls tokenize; while
 * that reports a trailing backslash, it appends the next line to joined and tokenizes the whole
 * again. The resulting views point into the caller's line, into joined or into the built buffer of
 * the tokens, so they hold only until those change. Faults come back as text, empty for none.
 */
#include "uci_tokenizer.h"

namespace ucistore {

namespace {

// A backslash at position i is the last byte of the line, but for a '\r'.
bool endsLineAt(std::string_view line, size_t i) {
    return i + 1 >= line.size() || (i + 2 == line.size() && line[i + 1] == '\r');
}

// A byte that ends a run of plain bytes within a word.
bool isSpecial(char c) { return c == '\'' || c == '"' || c == '\\' || isWordSpace(c); }

// The word being split: a view of the line while it is one run, copied into
// built when a second piece or an escaped byte comes.
class Word {
public:
    explicit Word(std::string &built) : built_(built) {}
    void piece(std::string_view run) {
        if (!inBuilt_ && !started_) {
            view_ = run;
            started_ = true;
            return;
        }
        toBuilt();
        built_.append(run);
    }
    void byte(char c) {
        toBuilt();
        built_.push_back(c);
    }
    // A built word runs from start_ to the end of the shared buffer, so it must be taken before
    // the next word adds to it.
    std::string_view take() const { return inBuilt_ ? std::string_view(built_).substr(start_) : view_; }

private:
    void toBuilt() {
        if (inBuilt_)
            return;
        // Earlier words of the line may already lie in built_; start_ marks where this one begins.
        start_ = built_.size();
        built_.append(view_);
        inBuilt_ = true;
    }
    std::string &built_;
    std::string_view view_;
    size_t start_ = 0;
    bool started_ = false;
    bool inBuilt_ = false;
};

}  // namespace

void tokenize(std::string_view line, Tokens &out) {
    out.words.clear();
    out.built.clear();
    // The built words take no more bytes than the line: they never move.
    out.built.reserve(line.size());
    out.trailing = {};
    out.error = {};
    out.continues = false;
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && isWordSpace(line[i]))
            ++i;
        if (i >= n)
            break;
        // Reached only between words: in "a#b #c" the first '#' stays in the word a#b and "#c"
        // becomes trailing.
        if (line[i] == '#') {
            size_t end = n;
            while (end > i && line[end - 1] == '\r')
                --end;
            out.trailing = line.substr(i, end - i);
            break;
        }
        Word word(out.built);
        while (i < n && !isWordSpace(line[i])) {
            const char c = line[i];
            if (c == '\'') {
                // A backslash has no meaning in single quotes, so a quote within a value needs
                // three pieces: 'it'\''s' gives the view it, then the escaped ' moves the word to
                // built, then s is appended, making it's.
                const size_t close = line.find('\'', i + 1);
                if (close == std::string_view::npos) {
                    out.error = "unterminated single quote";
                    return;
                }
                word.piece(line.substr(i + 1, close - i - 1));
                i = close + 1;
            } else if (c == '"') {
                ++i;
                bool closed = false;
                while (i < n) {
                    if (line[i] == '\\') {
                        if (endsLineAt(line, i)) {
                            out.continues = true;
                            return;
                        }
                        // The byte is taken literally, whatever it is: "a\nb" gives anb, with no
                        // newline. endsLineAt has ensured that i + 1 is within the line.
                        word.byte(line[i + 1]);
                        i += 2;
                    } else if (line[i] == '"') {
                        ++i;
                        closed = true;
                        break;
                    } else {
                        size_t end = i + 1;
                        while (end < n && line[end] != '\\' && line[end] != '"')
                            ++end;
                        word.piece(line.substr(i, end - i));
                        i = end;
                    }
                }
                if (!closed) {
                    out.error = "unterminated double quote";
                    return;
                }
            } else if (c == '\\') {
                if (endsLineAt(line, i)) {
                    out.continues = true;
                    return;
                }
                word.byte(line[i + 1]);
                i += 2;
            } else {
                size_t end = i + 1;
                while (end < n && !isSpecial(line[end]))
                    ++end;
                word.piece(line.substr(i, end - i));
                i = end;
            }
        }
        // Empty quotes still count as a word, so '' adds an empty one.
        out.words.push_back(word.take());
    }
}

std::string_view splitLogicalLine(const std::vector<std::string_view> &lines, size_t &index, std::string &joined,
                                  Tokens &tokens, std::string_view &raw, size_t &faultAt) {
    faultAt = index;
    const std::string_view first = lines[index];
    if (first.find('\0') != std::string_view::npos)
        return "NUL byte";
    bool isJoined = false;
    std::string_view content = first;
    if (!content.empty() && content.back() == '\n')
        content.remove_suffix(1);
    size_t rawSize = first.size();
    tokenize(content, tokens);
    while (tokens.continues) {
        if (index + 1 >= lines.size())
            return "backslash at end of file";
        if (!isJoined)
            joined.assign(content);
        isJoined = true;
        // continues guarantees that the text ends in a backslash, or in a backslash and one '\r';
        // the '\r' has to go first for the next pop to hit the backslash.
        if (joined.back() == '\r')
            joined.pop_back();
        joined.pop_back();  // the backslash
        const std::string_view following = lines[++index];
        if (following.find('\0') != std::string_view::npos) {
            faultAt = index;
            return "NUL byte";
        }
        rawSize += following.size();
        // Every following line must hold at least one byte, since back() is read unchecked.
        joined.append(following.substr(0, following.size() - (following.back() == '\n' ? 1 : 0)));
        // Starts over from the first byte, because a double quote may be open across the join and
        // the append may have moved the text that earlier views point to.
        tokenize(joined, tokens);
    }
    // One view can cover all the lines only if they lie next to each other in the same buffer,
    // line ends included.
    raw = std::string_view(first.data(), rawSize);
    return tokens.error;
}

}  // namespace ucistore

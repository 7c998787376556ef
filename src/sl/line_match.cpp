#include "sl/line_match.h"

#include <cstring>

#include "sl/text.h"

namespace aw {

namespace {

// What may pad a line around a whole line's pattern: spaces, tabs, and the
// carriage return of a line that ends CR LF. (The pattern itself is
// trimmed of every white space, trimBlanks.)
bool isLinePadding(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The other case of a letter (a-z to A-Z); any other byte as it is.
unsigned char upperAscii(char c) {
    const auto b = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(b - 'a') < 26 ? static_cast<unsigned char>(b - 0x20) : b;
}

}  // namespace

// The pattern, the table and the window are written before they are read:
// none is cleared first.
MatchingLineCounter::MatchingLineCounter(std::string_view pattern, Rule rule) : rule_(rule) {
    if (rule == Rule::WholeLine) {
        pattern = trimBlanks(pattern);
    }
    pattern = headOf(pattern, kMaxPattern);
    if (pattern.find('\n') != std::string_view::npos) {
        return;  // no line holds a line feed
    }
    size_ = pattern.size();
    for (size_t i = 0; i < size_; ++i) {
        pattern_[i] = lowerAscii(pattern[i]);
    }
    for (unsigned short &s : shift_) {
        s = static_cast<unsigned short>(size_);
    }
    // Both cases of a letter get its move, so the search never folds a byte
    // it only steps over; the last character's own entry is 0, "look here".
    const auto setShift = [&](char c, size_t s) {
        shift_[static_cast<unsigned char>(c)] = static_cast<unsigned short>(s);
        shift_[upperAscii(c)] = static_cast<unsigned short>(s);
    };
    for (size_t i = 0; i + 1 < size_; ++i) {
        setShift(pattern_[i], size_ - 1 - i);
    }
    if (size_ != 0) {  // an empty pattern counts no line: no search runs
        lastShift_ = shift_[static_cast<unsigned char>(pattern_[size_ - 1])];
        setShift(pattern_[size_ - 1], 0);
    }
}

// From the end: the last character stands already, and the bytes before it
// (in the network file, the end of a name) are where other lines differ.
bool MatchingLineCounter::matchesAt(const char *at) const {
    for (size_t i = size_ - 1; i-- > 0;) {
        if (lowerAscii(at[i]) != pattern_[i]) {
            return false;
        }
    }
    return true;
}

// The first place in [from, end) where the whole pattern stands, or null:
// Horspool's search, which looks at the byte under the pattern's last
// character and moves on by what the table says for it; where the byte is
// that character (in either case), the whole pattern is compared first.
const char *MatchingLineCounter::find(const char *from, const char *end) const {
    const size_t n = static_cast<size_t>(end - from);
    const size_t last = size_ - 1;
    for (size_t at = 0; at + size_ <= n;) {
        const unsigned short s = shift_[static_cast<unsigned char>(from[at + last])];
        if (s != 0) {
            at += s;
            continue;
        }
        if (matchesAt(from + at)) {
            return from + at;
        }
        at += lastShift_;
    }
    return nullptr;
}

// A line counts at its first match and is skipped to its line feed. The
// pattern holds no line feed, so a match never spans two lines, and one
// that straddles two blocks is found in the window, whose carried bytes
// never hold a whole match by themselves.
void MatchingLineCounter::scanContains(const char *end) {
    const char *p = window_;
    for (;;) {
        if (skipping_) {
            const void *lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
            if (lf == nullptr) {
                carried_ = 0;
                return;
            }
            p = static_cast<const char *>(lf) + 1;
            skipping_ = false;
        }
        const char *hit = find(p, end);
        if (hit == nullptr) {
            break;
        }
        ++count_;
        skipping_ = true;
        p = hit + size_;
    }
    const size_t rest = static_cast<size_t>(end - p);
    carried_ = rest < size_ - 1 ? rest : size_ - 1;
    std::memmove(window_, end - carried_, carried_);
}

// Byte by byte: leading blanks, the pattern, trailing blanks; any other
// byte decides the line, which is then skipped to its line feed.
void MatchingLineCounter::scanWholeLines(const char *p, const char *end) {
    while (p < end) {
        if (skipping_) {
            const void *lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
            if (lf == nullptr) {
                return;
            }
            p = static_cast<const char *>(lf);
            skipping_ = false;
        }
        const char c = *p++;
        if (c == '\n') {
            count_ += matched_ == size_ ? 1 : 0;
            matched_ = 0;
        } else if (matched_ < size_ && lowerAscii(c) == pattern_[matched_]) {
            ++matched_;
        } else if (!isLinePadding(c) || (matched_ != 0 && matched_ != size_)) {
            skipping_ = true;
            matched_ = 0;
        }
    }
}

void MatchingLineCounter::scan(size_t n) {
    if (size_ == 0) {
        return;
    }
    if (rule_ == Rule::Contains) {
        scanContains(window_ + carried_ + n);
    } else {
        scanWholeLines(window_, window_ + n);
    }
}

void MatchingLineCounter::feed(const char *data, size_t size) {
    while (size > 0) {
        const size_t n = size < kBlock ? size : kBlock;
        std::memcpy(block(), data, n);
        scan(n);
        data += n;
        size -= n;
    }
}

unsigned MatchingLineCounter::finish() {
    if (rule_ == Rule::WholeLine && size_ != 0 && !skipping_ && matched_ == size_) {
        ++count_;
    }
    matched_ = 0;
    skipping_ = false;
    carried_ = 0;
    return count_;
}

}  // namespace aw

#include "sl/text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace aw {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int32_t strtol10(const char *text) {
    if (text == nullptr) {
        return -1;
    }
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Saturate as a 32-bit long would, so that every build agrees.
    if (value > INT32_MAX) {
        value = INT32_MAX;
        errno = ERANGE;
    } else if (value < INT32_MIN) {
        value = INT32_MIN;
        errno = ERANGE;
    }
    if (value == INT32_MAX || value == INT32_MIN) {
        // Not through the library's log: this is the C library's own error
        // line for a number out of range, printed as strtol itself reports
        // it on standard error, whatever the log settings.
        std::perror("strtol");
        return -1;
    }
    return static_cast<int32_t>(value);
}

bool copyText(char *dst, size_t size, std::string_view src) {
    if (dst == nullptr || size == 0) {
        return src.empty();
    }
    const size_t n = src.size() < size - 1 ? src.size() : size - 1;
    if (n != 0) {
        std::memcpy(dst, src.data(), n);
    }
    dst[n] = '\0';
    return n == src.size();
}

bool formatTextV(char *dst, size_t size, const char *format, va_list args) {
    if (dst == nullptr || size == 0) {
        return false;
    }
    const int n = std::vsnprintf(dst, size, format, args);
    if (n < 0) {
        dst[0] = '\0';
        return false;
    }
    return static_cast<size_t>(n) < size;
}

bool formatText(char *dst, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const bool ok = formatTextV(dst, size, format, args);
    va_end(args);
    return ok;
}

bool containsNoCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) {
        return false;
    }
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (equalNoCase(headOf(tailOf(text, i), needle.size()), needle)) {
            return true;
        }
    }
    return false;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalNoCase(headOf(text, prefix.size()), prefix);
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool hasControlChar(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            return true;
        }
    }
    return false;
}

LineCounter::LineCounter(std::string_view pattern)
    : pattern_(), fallback_(), size_(pattern.size() < kMaxPattern ? pattern.size() : kMaxPattern) {
    for (size_t i = 0; i < size_; ++i) {
        pattern_[i] = lower(pattern[i]);
        if (pattern_[i] == '\n') {
            size_ = 0;  // no line holds a line feed
            return;
        }
        if (pattern_[i] < 'a' || pattern_[i] > 'z') {
            anchor_ = i;
        }
    }
    size_t border = 0;
    for (size_t i = 1; i < size_; ++i) {
        while (border > 0 && pattern_[i] != pattern_[border]) {
            border = fallback_[border - 1];
        }
        if (pattern_[i] == pattern_[border]) {
            ++border;
        }
        fallback_[i] = static_cast<unsigned short>(border);
    }
}

void LineCounter::step(char c) {
    const char folded = lower(c);
    while (matched_ > 0 && pattern_[matched_] != folded) {
        matched_ = fallback_[matched_ - 1];
    }
    if (pattern_[matched_] == folded) {
        ++matched_;
    }
}

bool LineCounter::matchesAt(const char *text) const {
    for (size_t i = 0; i < size_; ++i) {
        if (lower(text[i]) != pattern_[i]) {
            return false;
        }
    }
    return true;
}

// The first place in [from, end) where the whole pattern stands, or null.
// It is tried only where its anchor (its last byte that is not a letter: a
// quote in every pattern that the plug-in looks for) stands, found with
// memchr; a pattern of letters alone is tried where its first letter stands
// in either case. The pattern holds no line feed, so a match never spans
// two lines.
const char *LineCounter::find(const char *from, const char *end) const {
    if (static_cast<size_t>(end - from) < size_) {
        return nullptr;
    }
    if (anchor_ < size_) {
        const char *at = from + anchor_;
        const char *const last = end - (size_ - anchor_);  // the last place the anchor can stand
        while (at <= last) {
            const void *found = std::memchr(at, pattern_[anchor_], static_cast<size_t>(last - at) + 1);
            if (found == nullptr) {
                return nullptr;
            }
            const char *hit = static_cast<const char *>(found) - anchor_;
            if (matchesAt(hit)) {
                return hit;
            }
            at = static_cast<const char *>(found) + 1;
        }
        return nullptr;
    }
    const char first = pattern_[0];
    for (const char *q = from; q + size_ <= end; ++q) {
        // For a letter, c | 0x20 equals it only for the letter in either case.
        if (static_cast<char>(*q | 0x20) == first && matchesAt(q)) {
            return q;
        }
    }
    return nullptr;
}

// A line is counted when its match is found; the rest of it is skipped up
// to its line feed. Lines without a match cost only the search for the
// anchor. A partial match at the end of a block is carried into the next
// with the prefix table, as is a counted line that goes on.
void LineCounter::feed(const char *data, size_t size) {
    if (size_ == 0) {
        return;
    }
    const char *p = data;
    const char *const end = data + size;
    for (;;) {
        if (skipping_) {
            const void *lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
            if (lf == nullptr) {
                return;
            }
            p = static_cast<const char *>(lf) + 1;
            skipping_ = false;
            matched_ = 0;
        }
        while (matched_ > 0 && p < end) {
            const char c = *p++;
            if (c == '\n') {
                matched_ = 0;
                break;
            }
            step(c);
            if (matched_ == size_) {
                ++count_;
                skipping_ = true;
                break;
            }
        }
        if (skipping_) {
            continue;
        }
        if (p == end) {
            return;
        }
        if (const char *hit = find(p, end)) {
            ++count_;
            skipping_ = true;
            p = hit + size_;
            continue;
        }
        // No whole match in the rest of the block: carry the longest start
        // of the pattern that ends the block, within its last line.
        const char *tail = static_cast<size_t>(end - p) < size_ - 1 ? p : end - (size_ - 1);
        for (const char *q = end; q > tail; --q) {
            if (q[-1] == '\n') {
                tail = q;
                break;
            }
        }
        matched_ = 0;
        for (const char *q = tail; q < end; ++q) {
            step(*q);
        }
        return;
    }
}

unsigned LineCounter::finish() {
    matched_ = 0;
    skipping_ = false;
    return count_;
}

bool Splitter::next(std::string_view &piece) {
    while (!rest_.empty()) {
        const size_t at = rest_.find(sep_);
        piece = headOf(rest_, at);
        rest_ = at == std::string_view::npos ? std::string_view{} : tailOf(rest_, at + 1);
        if (!piece.empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace aw

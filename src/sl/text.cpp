#include "sl/text.h"

#include <cstdio>

namespace aw {

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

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

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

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

void LineCounter::feed(const char *data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            count_ += lineHit_ ? 1 : 0;
            matched_ = 0;
            lineHit_ = false;
            continue;
        }
        if (lineHit_ || size_ == 0) {
            continue;  // this line counts already, or nothing is looked for
        }
        const char folded = lower(c);
        while (matched_ > 0 && pattern_[matched_] != folded) {
            matched_ = fallback_[matched_ - 1];
        }
        if (pattern_[matched_] == folded) {
            ++matched_;
        }
        if (matched_ == size_) {
            lineHit_ = true;
        }
    }
}

unsigned LineCounter::finish() {
    if (lineHit_) {
        ++count_;
    }
    matched_ = 0;
    lineHit_ = false;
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

/*
 * Turns text into numbers and back, and copies, compares, trims and splits it, within buffers and
 * views that the caller owns. Formatting runs from formatText through formatTextV to formatPlain,
 * which writes into a PlainOut; a conversion outside the plain subset sends the whole format to
 * vsnprintf instead. PlainOut's length goes on counting after the buffer is full, and that is how
 * a cut text is noticed. The views handed back point into the caller's text, so they last only as
 * long as it does.
 */
#include "sl/text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace aw {

namespace {

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The C library's white space in the C locale: space, tab, line feed,
// vertical tab, form feed, carriage return.
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// Trailing characters are ignored and a text without digits gives 0: "12ab" reads as 12, "ab" as
// 0.
int32_t strtol10(const char *text) {
    if (text == nullptr) {
        return kStrtol10Failed;
    }
    // Cleared first because perror below prints whatever errno holds, and strtol leaves it alone
    // on success.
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
    // The limits themselves count as failures: "2147483647" gives -1 just as "2147483648" does,
    // which was saturated to the same value above.
    if (value == INT32_MAX || value == INT32_MIN) {
        // kept: on standard error (docs/compat.md). Not through the
        // library's log: this is the C library's own error
        // line for a number out of range, printed as strtol itself reports
        // it on standard error, whatever the log settings.
        std::perror("strtol");
        return kStrtol10Failed;
    }
    return static_cast<int32_t>(value);
}

bool copyText(char *dst, size_t size, std::string_view src) {
    if (dst == nullptr || size == 0) {
        return src.empty();
    }
    const size_t n = src.size() < size - 1 ? src.size() : size - 1;
    // An empty view may carry a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) {
        std::memcpy(dst, src.data(), n);
    }
    dst[n] = '\0';
    return n == src.size();
}

void PlainOut::putText(PlainOut &out, const char *s) {
    const size_t n = std::strlen(s);
    // The test also keeps the subtraction below from wrapping. With size 8 and length 5, room is
    // 2, and the last byte stays free for the terminator.
    if (out.length + 1 < out.size) {
        const size_t room = out.size - 1 - out.length;
        std::memcpy(out.buf + out.length, s, n < room ? n : room);
    }
    out.length += n;
}

void putDecimal(PlainOut &out, bool negative, unsigned v) {
    // The digits come out lowest first and are put in reverse; an unsigned of 32 bits has at most
    // 10 of them.
    char digits[12];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) {
        out.put('-');
    }
    while (n > 0) {
        out.put(digits[--n]);
    }
}

void putDecimal(PlainOut &out, int v) {
    // Negating as unsigned keeps INT_MIN defined: its magnitude 2147483648 does not fit an int.
    putDecimal(out, v < 0, v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v));
}

bool formatPlain(PlainOut &out, const char *format, va_list &args) {
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        ++p;
        if (*p == 's') {
            const char *s = va_arg(args, const char *);
            out.text(out, s != nullptr ? s : "(null)");
        } else if (*p == 'd') {
            putDecimal(out, va_arg(args, int));
        } else if (*p == 'u') {
            putDecimal(out, false, va_arg(args, unsigned));
        } else if (*p == '%') {
            out.put('%');
        } else {
            // A lone percent sign at the end lands here too, on the terminator, so the loop never
            // steps past it.
            return false;
        }
    }
    return true;
}

bool formatTextV(char *dst, size_t size, const char *format, va_list args) {
    if (dst == nullptr || size == 0) {
        return false;
    }
    // The plain subset by hand: the library's formats are all of it, and
    // the C library's vsnprintf costs many times more for them.
    PlainOut out{dst, size};
    // formatPlain consumes the copy, so args still stands at the first argument when vsnprintf
    // starts over from the beginning of dst.
    va_list plain;
    va_copy(plain, args);
    const bool done = formatPlain(out, format, plain);
    va_end(plain);
    if (done) {
        // With size 4 and the text "12345", length is 5: the terminator goes to dst[3] and the
        // result is false.
        dst[out.length < size ? out.length : size - 1] = '\0';
        return out.length < size;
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
    // An empty needle matches at once, even in an empty text.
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
    while (!text.empty() && isAsciiSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isAsciiSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool hasControlChar(std::string_view text) {
    for (const char c : text) {
        if (isControlByte(static_cast<unsigned char>(c))) {
            return true;
        }
    }
    return false;
}

// Splitting "a,,b" at a comma gives "a", then "b", then false. Each call shortens rest_, so a
// Splitter runs through its text once.
bool Splitter::next(std::string_view &piece) {
    while (!rest_.empty()) {
        const size_t at = rest_.find(sep_);
        piece = headOf(rest_, at);
        // Without a separator left, the piece was all of rest_, and emptying it ends the next
        // call.
        rest_ = at == std::string_view::npos ? std::string_view{} : tailOf(rest_, at + 1);
        if (!piece.empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace aw

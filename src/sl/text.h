// Text helpers over fixed-size buffers. Nothing here allocates or throws.
#ifndef AUTOWAN_SL_TEXT_H
#define AUTOWAN_SL_TEXT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace aw {

// Literal needles are written "text"sv, so that their length is known where
// they are used rather than counted when the code runs.
using namespace std::string_view_literals;

// The text of a zero-terminated buffer of `size` bytes, never reading past it
// (a field that the caller forgot to terminate ends at its last byte). An
// array is never null: its text is the bounded length alone, which the
// compiler keeps at the call instead of a call that returns a view through
// memory.
inline std::string_view fieldText(const char *buf, size_t size) {
    return buf == nullptr ? std::string_view{} : std::string_view(buf, strnlen(buf, size));
}
template <size_t N>
inline std::string_view fieldText(const char (&buf)[N]) {
    return std::string_view(buf, strnlen(buf, N));
}
inline std::string_view cText(const char *s) { return s == nullptr ? std::string_view{} : std::string_view(s); }

// Parts of a view that never throw: the first n characters (all when
// shorter), and the characters from pos on (none when pos is past the end).
inline std::string_view headOf(std::string_view text, size_t n) {
    return std::string_view(text.data(), n < text.size() ? n : text.size());
}
inline std::string_view tailOf(std::string_view text, size_t pos) {
    return pos < text.size() ? std::string_view(text.data() + pos, text.size() - pos) : std::string_view{};
}
inline bool startsWith(std::string_view text, std::string_view prefix) { return headOf(text, prefix.size()) == prefix; }

// The one bounded copy into a fixed buffer: copies at most size - 1 bytes of
// src, always terminates, and returns false when src had to be cut.
bool copyText(char *dst, size_t size, std::string_view src);
template <size_t N>
inline bool copyText(char (&dst)[N], std::string_view src) {
    return copyText(dst, N, src);
}

// The library's own printf subset: %s, %d, %u, and %% for a percent sign
// (no flags, widths or lengths); a null text is written "(null)".
consteval bool isPlainFormat(const char *format) {
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p == '%') {
            ++p;
            if (*p != 's' && *p != 'd' && *p != 'u' && *p != '%') {
                return false;
            }
        }
    }
    return true;
}

// Where formatPlain writes: a fixed buffer of size bytes, filled up to
// size - 1 and never terminated by it; length counts what did not fit as
// well. A %s text goes in through text, as it stands unless the owner says
// otherwise (the log escapes it).
struct PlainOut {
    char *buf;
    size_t size;
    size_t length = 0;
    void (*text)(PlainOut &out, const char *s) = putText;

    void put(char c) {
        if (length + 1 < size) {
            buf[length] = c;
        }
        ++length;
    }
    static void putText(PlainOut &out, const char *s);
};

// The decimal digits of v, a minus sign first when negative.
void putDecimal(PlainOut &out, bool negative, unsigned v);
void putDecimal(PlainOut &out, int v);

// Formats the plain subset into out: false at the first other conversion,
// with what came before it already written.
bool formatPlain(PlainOut &out, const char *format, va_list &args);

// snprintf into a fixed buffer; false on an encoding error or when the text
// did not fit (the buffer then holds the cut text, still terminated). The
// plain subset is formatted by formatPlain, the rest by the C library.
bool formatText(char *dst, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
bool formatTextV(char *dst, size_t size, const char *format, va_list args) __attribute__((format(printf, 3, 0)));

// Decimal text to signed 32-bit, as strtol with base 10 on a 32-bit target:
// a value at or beyond the limits prints the "strtol" error line and gives
// kStrtol10Failed, as does a null text. The text "-1" reads the same, and
// every caller takes it for a failure as well.
inline constexpr int32_t kStrtol10Failed = -1;
int32_t strtol10(const char *text);

// ASCII letters folded to lower case; every other byte stays.
inline char lowerAscii(char c) { return static_cast<char>(c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0)); }

// ASCII comparisons without regard to case.
bool containsNoCase(std::string_view text, std::string_view needle);
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// Strips space, tab, line feed, vertical tab, form feed and carriage return.
std::string_view trimBlanks(std::string_view text);

// The control bytes of ASCII: below 0x20, and 0x7f (DEL).
inline bool isControlByte(unsigned char b) { return b < 0x20 || b == 0x7f; }

// True when the text holds a control byte (isControlByte).
bool hasControlChar(std::string_view text);

// Splits at a separator, skipping empty pieces.
class Splitter {
public:
    Splitter(std::string_view text, char separator) : rest_(text), sep_(separator) {}
    bool next(std::string_view &piece);

private:
    std::string_view rest_;
    char sep_;
};

}  // namespace aw

#endif

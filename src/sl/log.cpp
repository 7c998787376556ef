#include "sl/log.h"

#include <syslog.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "autowan/autowan.h"
#include "sl/text.h"

namespace aw {

namespace {

struct LevelStyle {
    unsigned level;
    const char *colour;
    const char *word;
};

constexpr LevelStyle kLevelStyles[] = {
    {kLogCritical, "\x1b[31m", "CRITICAL"},
    {kLogError, "\x1b[38;5;214m", "ERROR"},
    {kLogDebug, "\x1b[0m", "DEBUG"},
};
static_assert(sizeof(kLevelStyles) / sizeof(kLevelStyles[0]) == 3);

constexpr char kColourReset[] = "\x1b[0m";

const LevelStyle *styleOf(unsigned level) {
    for (const LevelStyle &s : kLevelStyles) {
        if (s.level == level) {
            return &s;
        }
    }
    return nullptr;
}

// A message as it goes out: the literal text of the format as it stands,
// the values of its conversions with every control byte written as \xNN, so
// that no value can end a line or drive a terminal. Longer messages are cut.
class Message {
public:
    const char *text() const { return buf_; }

    void literal(char c) { put(c); }
    void value(const char *s, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(s[i]);
            if (b < 0x20 || b == 0x7f) {
                static constexpr char kHex[] = "0123456789abcdef";
                put('\\');
                put('x');
                put(kHex[b >> 4]);
                put(kHex[b & 0x0f]);
            } else {
                put(s[i]);
            }
        }
    }
    void padding(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            put(' ');
        }
    }

private:
    void put(char c) {
        if (len_ + 1 < sizeof buf_) {
            buf_[len_++] = c;
        }
    }
    char buf_[kMessageSize] = {};
    size_t len_ = 0;
};

// One conversion of a format, as parsed: "%-8.3lu" is flags "-", width 8,
// precision 3, length "l", conversion 'u'.
struct Conversion {
    char flags[8] = {};
    int width = -1;
    int precision = -1;
    char length[3] = {};
    char conv = '\0';
};

// Parses the conversion that starts after a '%'; the pointer ends after
// it. Widths and precisions given as '*' are taken from the arguments.
const char *parseConversion(const char *p, Conversion &c, va_list &args) {
    size_t nf = 0;
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
        if (nf + 1 < sizeof c.flags) {
            c.flags[nf++] = *p;
        }
        ++p;
    }
    if (*p == '*') {
        c.width = va_arg(args, int);
        if (c.width < 0) {  // a negative width means left-justified
            if (nf + 1 < sizeof c.flags) {
                c.flags[nf++] = '-';
            }
            c.width = c.width == INT32_MIN ? 0 : -c.width;
        }
        ++p;
    } else if (*p >= '0' && *p <= '9') {
        c.width = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            c.width = c.width < 100000 ? c.width * 10 + (*p - '0') : c.width;
        }
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            c.precision = va_arg(args, int);  // negative: as if none
            ++p;
        } else {
            c.precision = 0;
            for (; *p >= '0' && *p <= '9'; ++p) {
                c.precision = c.precision < 100000 ? c.precision * 10 + (*p - '0') : c.precision;
            }
        }
    }
    size_t nl = 0;
    while (*p != '\0' && std::strchr("hlzjtL", *p) != nullptr) {
        if (nl + 1 < sizeof c.length) {
            c.length[nl++] = *p;
        }
        ++p;
    }
    c.conv = *p;
    return *p != '\0' ? p + 1 : p;
}

// The conversion rebuilt with its numbers resolved, for snprintf.
void specOf(const Conversion &c, char (&spec)[40]) {
    char width[16] = {};
    char precision[16] = {};
    if (c.width >= 0) {
        (void)formatText(width, sizeof width, "%d", c.width);
    }
    if (c.precision >= 0) {
        (void)formatText(precision, sizeof precision, ".%d", c.precision);
    }
    (void)formatText(spec, sizeof spec, "%%%s%s%s%s%c", c.flags, width, precision, c.length, c.conv);
}

// A text value: precision and width as printf applies them.
void putText(Message &m, const Conversion &c, const char *s, size_t n) {
    const size_t pad = c.width > 0 && static_cast<size_t>(c.width) > n ? static_cast<size_t>(c.width) - n : 0;
    const bool left = std::strchr(c.flags, '-') != nullptr;
    if (!left) {
        m.padding(pad);
    }
    m.value(s, n);
    if (left) {
        m.padding(pad);
    }
}

// A number: formatted by the C library from the rebuilt conversion, which
// the format check at the call site has already matched with its argument.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename T>
void putNumber(Message &m, const Conversion &c, T v) {
    char spec[40] = {};
    specOf(c, spec);
    char out[128] = {};
    const int n = std::snprintf(out, sizeof out, spec, v);
    if (n > 0) {
        m.value(out, static_cast<size_t>(n) < sizeof out ? static_cast<size_t>(n) : sizeof out - 1);
    }
}
#pragma GCC diagnostic pop

template <typename S, typename U>
void putInteger(Message &m, const Conversion &c, va_list &args) {
    if (std::strchr("di", c.conv) != nullptr) {
        putNumber(m, c, va_arg(args, S));
    } else {
        putNumber(m, c, va_arg(args, U));
    }
}

void putConversion(Message &m, const Conversion &c, va_list &args) {
    const std::string_view len(c.length);
    switch (c.conv) {
    case 's': {
        const char *s = va_arg(args, const char *);
        if (s == nullptr) {
            s = "(null)";
        }
        const size_t n = c.precision >= 0 ? strnlen(s, static_cast<size_t>(c.precision)) : std::strlen(s);
        putText(m, c, s, n);
        return;
    }
    case 'c': {
        const char ch = static_cast<char>(va_arg(args, int));
        putText(m, c, &ch, 1);
        return;
    }
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (len == "l") {
            putInteger<long, unsigned long>(m, c, args);
        } else if (len == "ll") {
            putInteger<long long, unsigned long long>(m, c, args);
        } else if (len == "z") {
            putInteger<ptrdiff_t, size_t>(m, c, args);
        } else if (len == "j") {
            putInteger<intmax_t, uintmax_t>(m, c, args);
        } else if (len == "t") {
            putInteger<ptrdiff_t, size_t>(m, c, args);
        } else {
            putInteger<int, unsigned>(m, c, args);  // hh and h arrive as int
        }
        return;
    case 'p':
        putNumber(m, c, va_arg(args, void *));
        return;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (len == "L") {
            putNumber(m, c, va_arg(args, long double));
        } else {
            putNumber(m, c, va_arg(args, double));
        }
        return;
    case 'n':
        (void)va_arg(args, void *);  // never written through
        return;
    default:
        return;
    }
}

void formatMessage(Message &m, const char *format, va_list &args) {
    for (const char *p = format; *p != '\0';) {
        if (*p != '%') {
            m.literal(*p++);
            continue;
        }
        if (p[1] == '%') {
            m.literal('%');
            p += 2;
            continue;
        }
        Conversion c;
        p = parseConversion(p + 1, c, args);
        putConversion(m, c, args);
    }
}

}  // namespace

void consoleLog(const char *colour, const char *word, const char *text) {
    char stamp[50] = {};
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) != nullptr) {
        if (strftime(stamp, sizeof stamp, "%d-%m-%Y %T", &local) == 0) {
            stamp[0] = '\0';
        }
    }
    char prefix[256] = {};
    (void)formatText(prefix, sizeof prefix, "%s<%s> [%s] ", colour, stamp, word);
    fputs(prefix, stdout);
    fputs(text, stdout);
    fputs(kColourReset, stdout);
    fflush(stdout);
}

void logMessage(unsigned level, const char *format, ...) {
    if (unlibautowanLogLevel < level) {
        return;
    }
    const unsigned targets = unlibautowanLogType;
    if ((targets & (kLogTypeSyslog | kLogTypeConsole)) == 0) {
        return;
    }
    Message m;
    va_list args;
    va_start(args, format);
    formatMessage(m, format, args);
    va_end(args);
    if ((targets & kLogTypeSyslog) != 0) {
        syslog(static_cast<int>(level), "%s", m.text());
    }
    if ((targets & kLogTypeConsole) != 0) {
        if (const LevelStyle *style = styleOf(level)) {
            consoleLog(style->colour, style->word, m.text());
        }
    }
}

}  // namespace aw

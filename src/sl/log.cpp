#include "sl/log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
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

// A value as it goes into a message: every control byte written as \xNN,
// so that no value can end a line or drive a terminal. The C1 controls come
// as the UTF-8 pairs C2 80 to C2 9F (CSI and NEL among them), which some
// terminals and log viewers act on: both bytes are written \xc2\xNN. A
// byte that is not part of a well-formed UTF-8 sequence is written \xNN
// too, byte by byte: a lone 0x9b is CSI to an 8-bit terminal, and an
// overlong form (C0 9B, E0 82 9B) is one to a lax decoder. Every other
// well-formed sequence stays, so UTF-8 text is logged as it is.
void putHex(PlainOut &out, unsigned char b) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.put('\\');
    out.put('x');
    out.put(kHex[b >> 4]);
    out.put(kHex[b & 0x0f]);
}

// The length of the well-formed UTF-8 sequence (RFC 3629) that starts at s,
// or 0 when the byte there starts none: a continuation byte, C0, C1 or
// F5 to FF, an overlong form, a surrogate (ED A0 to ED BF), a code point
// above U+10FFFF, or a sequence cut short. Reads no byte past the
// terminating null.
size_t utf8SequenceAt(const unsigned char *s) {
    const unsigned char lead = s[0];
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    // The range of the second byte; the later ones are 80 to BF.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : low;    // below: overlong
        high = lead == 0xed ? 0x9f : high;  // above: surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : low;    // below: overlong
        high = lead == 0xf4 ? 0x8f : high;  // above: beyond U+10FFFF
    } else {
        return 0;
    }
    if (s[1] < low || s[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (s[i] < 0x80 || s[i] > 0xbf) {
            return 0;
        }
    }
    return length;
}

bool isC1Second(unsigned char b) { return b >= 0x80 && b <= 0x9f; }

void putEscaped(PlainOut &out, const char *text) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    while (*s != '\0') {
        const size_t length = isControlByte(*s) ? 0 : utf8SequenceAt(s);
        if (length == 0) {
            putHex(out, *s++);
        } else if (length == 2 && s[0] == 0xc2 && isC1Second(s[1])) {
            putHex(out, *s++);
            putHex(out, *s++);
        } else {
            for (size_t i = 0; i < length; ++i) {
                out.put(static_cast<char>(*s++));
            }
        }
    }
}

// Ends a message that was cut at length: a sequence of a value that the
// cut split in two goes whole, so that a cut line holds no part of one.
void cutOnSequence(char *text, size_t length) {
    text[length] = '\0';
    size_t start = length;
    while (start > 0 && length - start < 3 && (static_cast<unsigned char>(text[start - 1]) & 0xc0) == 0x80) {
        --start;
    }
    if (start > 0 && static_cast<unsigned char>(text[start - 1]) >= 0xc0 &&
        utf8SequenceAt(reinterpret_cast<const unsigned char *>(text + start - 1)) == 0) {
        text[start - 1] = '\0';
    }
}

void putLiteral(PlainOut &out, const char *s) {
    for (; *s != '\0'; ++s) {
        out.put(*s);
    }
}

// One console line: colour, "<time>", "[word]", the message, the colour
// reset; standard output is flushed.
void consoleLog(const char *colour, const char *word, const char *text) {
    char stamp[50];
    const time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr || strftime(stamp, sizeof stamp, "%d-%m-%Y %T", &local) == 0) {
        stamp[0] = '\0';
    }
    (void)std::printf("%s<%s> [%s] %s%s", colour, stamp, word, text, kColourReset);
    (void)std::fflush(stdout);
}

}  // namespace

void logMessage(unsigned level, const char *op, int line, const char *format, ...) {
    if (unlibautowanLogLevel < level) {
        return;
    }
    const unsigned targets = unlibautowanLogType;
    if ((targets & (kLogTypeSyslog | kLogTypeConsole)) == 0) {
        return;
    }
    // The literal text of the format as it stands, the values escaped; a
    // longer message is cut.
    char text[kMessageSize];
    PlainOut m{text, sizeof text, 0, putEscaped};
    putLiteral(m, "libautowan{");
    putEscaped(m, op != nullptr ? op : "(null)");
    putLiteral(m, ", ");
    putDecimal(m, line);
    putLiteral(m, "}:");
    va_list args;
    va_start(args, format);
    // Only the conversions that logFormatSupported admits reach here.
    (void)formatPlain(m, format, args);
    va_end(args);
    if (m.length < sizeof text) {
        text[m.length] = '\0';
    } else {
        cutOnSequence(text, sizeof text - 1);
    }
    if ((targets & kLogTypeSyslog) != 0) {
        syslog(static_cast<int>(level), "%s", text);
    }
    if ((targets & kLogTypeConsole) != 0) {
        if (const LevelStyle *style = styleOf(level)) {
            consoleLog(style->colour, style->word, text);
        }
    }
}

}  // namespace aw

#include "sl/log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "autowan/autowan.h"
#include "sl/text.h"

namespace aw {

namespace {

// The texts are held in the rows, not pointed to: a table of pointers is
// one relocation per text for the loader, and writable until it is done.
struct LevelStyle {
    unsigned level;
    char colour[12];
    char word[9];
};

constexpr LevelStyle kLevelStyles[] = {
    {kLogCritical, "\x1b[31m", "CRITICAL"},
    {kLogError, "\x1b[38;5;214m", "ERROR"},
    {kLogDebug, "\x1b[0m", "DEBUG"},
};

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

// The length of the sequence at s that a value may hold as it is: a byte of
// ASCII other than a control byte, or a well-formed UTF-8 sequence (RFC
// 3629) of a code point other than a C1 control; 0 when the byte at s starts
// none (a control byte, a continuation byte, C0, C1 or F5 to FF, an overlong
// form, a surrogate, a code point above U+10FFFF, a sequence cut short).
// Reads no byte past the terminating null.
size_t keptSequenceAt(const unsigned char *s) {
    // The least code point of each length: a smaller one is overlong, or,
    // of two bytes, a C1 control (U+0080 to U+009F), whose bytes are
    // written \xc2\xNN so.
    static constexpr uint32_t kLeast[] = {0, 0, 0xa0, 0x800, 0x10000};
    const unsigned lead = s[0];
    if (lead < 0x80) {
        return isControlByte(static_cast<unsigned char>(lead)) ? 0 : 1;
    }
    const size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    uint32_t code = lead & (0x7fu >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xc0) != 0x80) {
            return 0;
        }
        code = code << 6 | (s[i] & 0x3fu);
    }
    // A continuation byte is no lead, nor are F5 to FF; C0 and C1 give an
    // overlong form.
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    return lead < 0xc0 || lead > 0xf4 || code < kLeast[length] || code > 0x10ffff || surrogate ? 0 : length;
}

void putEscaped(PlainOut &out, const char *text) {
    size_t kept = 0;  // bytes of a kept sequence still to come
    for (const auto *s = reinterpret_cast<const unsigned char *>(text); *s != '\0'; ++s) {
        kept = kept != 0 ? kept : keptSequenceAt(s);
        if (kept == 0) {
            putHex(out, *s);
        } else {
            out.put(static_cast<char>(*s));
            --kept;
        }
    }
}

void putLiteral(PlainOut &out, const char *s) {
    for (; *s != '\0'; ++s) {
        out.put(*s);
    }
}

// One console line: colour, "<time>", "[word]", the message, the colour
// reset; standard output is flushed. kept: on standard output, the reset
// after the message's line feed (docs/compat.md).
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

void logMessage(unsigned site, const char *op, const char *format, ...) {
    const unsigned level = site & 7u;
    const int line = static_cast<int>(site >> 3);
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
    text[m.length < sizeof text ? m.length : sizeof text - 1] = '\0';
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

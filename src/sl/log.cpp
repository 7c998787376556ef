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
// terminals and log viewers act on: both bytes are written \xc2\xNN. Every
// other byte above 0x7f stays, so UTF-8 text is logged as it is.
void putHex(PlainOut &out, unsigned char b) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.put('\\');
    out.put('x');
    out.put(kHex[b >> 4]);
    out.put(kHex[b & 0x0f]);
}

bool isC1Second(unsigned char b) { return b >= 0x80 && b <= 0x9f; }

void putEscaped(PlainOut &out, const char *s) {
    for (; *s != '\0'; ++s) {
        const auto b = static_cast<unsigned char>(*s);
        if (isControlByte(b)) {
            putHex(out, b);
        } else if (b == 0xc2 && isC1Second(static_cast<unsigned char>(s[1]))) {
            putHex(out, b);
            putHex(out, static_cast<unsigned char>(*++s));
        } else {
            out.put(*s);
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

#include "sl/log.h"

#include <syslog.h>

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

}  // namespace

void consoleLog(const char *colour, const char *word, const char *format, va_list args) {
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
    vprintf(format, args);
    fputs(kColourReset, stdout);
    fflush(stdout);
}

void logMessage(unsigned level, const char *format, ...) {
    if (unlibautowanLogLevel < level) {
        return;
    }
    const unsigned targets = unlibautowanLogType;
    va_list args;
    va_start(args, format);
    if ((targets & kLogTypeSyslog) != 0) {
        va_list copy;
        va_copy(copy, args);
        vsyslog(static_cast<int>(level), format, copy);
        va_end(copy);
    }
    if ((targets & kLogTypeConsole) != 0) {
        if (const LevelStyle *style = styleOf(level)) {
            consoleLog(style->colour, style->word, format, args);
        }
    }
    va_end(args);
}

}  // namespace aw

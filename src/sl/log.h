// The one logging rule of the library: a threshold and two targets, both set
// by the host at the start of every request (see sl_service.cpp).
#ifndef AUTOWAN_SL_LOG_H
#define AUTOWAN_SL_LOG_H

#include <cstdarg>
#include <cstdint>

namespace aw {

// Levels are the system log's priority numbers.
inline constexpr unsigned kLogCritical = 2;
inline constexpr unsigned kLogError = 3;
inline constexpr unsigned kLogDebug = 7;

// Target bits of unlibautowanLogType.
inline constexpr unsigned kLogTypeSyslog = 1;
inline constexpr unsigned kLogTypeConsole = 2;

// Emits one message when the threshold admits its level. The format is
// always a literal of the library (see AW_LOG); values from data are only
// ever arguments.
void logMessage(unsigned level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Prints one console line: colour, "<time>", "[word]", the message, and the
// colour reset; flushes standard output.
void consoleLog(const char *colour, const char *word, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

}  // namespace aw

// AW_LOG(level, "operation name", "message text\n", args...): the text must
// be a string literal; the head names the operation and the source line.
#define AW_LOG(level, op, text, ...) \
    ::aw::logMessage((level), "libautowan{%s, %d}:" text, (op), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#endif

// The one logging rule of the library: a threshold and two targets, both set
// by the host at the start of every request (see sl_service.cpp).
#ifndef AUTOWAN_SL_LOG_H
#define AUTOWAN_SL_LOG_H

#include <cstddef>
#include <cstdint>

namespace aw {

// Levels are the system log's priority numbers.
inline constexpr unsigned kLogCritical = 2;
inline constexpr unsigned kLogError = 3;
inline constexpr unsigned kLogDebug = 7;

// Target bits of unlibautowanLogType.
inline constexpr unsigned kLogTypeSyslog = 1;
inline constexpr unsigned kLogTypeConsole = 2;

// A message longer than this, once formatted, is cut.
inline constexpr size_t kMessageSize = 2048;

// Emits one message when the threshold admits its level. The format is
// always a literal of the library (see AW_LOG); values from data are only
// ever arguments. The literal's own bytes, line feeds included, go out as
// they stand; in the values of its conversions every control byte (below
// 0x20, and 0x7f) is written as the four characters \xNN (lower-case hex),
// so that a value can neither start a forged line nor drive a terminal.
void logMessage(unsigned level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Prints one console line: colour, "<time>", "[word]", the formatted
// message, and the colour reset; flushes standard output.
void consoleLog(const char *colour, const char *word, const char *text);

}  // namespace aw

// AW_LOG(level, "operation name", "message text\n", args...): the text must
// be a string literal; the head names the operation and the source line.
#define AW_LOG(level, op, text, ...) \
    ::aw::logMessage((level), "libautowan{%s, %d}:" text, (op), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#endif

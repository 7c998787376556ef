// The one logging rule of the library: a threshold and two targets, both set
// by the host at the start of every request (see service/dispatch.cpp).
#ifndef AUTOWAN_SL_LOG_H
#define AUTOWAN_SL_LOG_H

#include <cstddef>
#include <cstdint>

#include "sl/text.h"

namespace aw {

// Levels are the system log's priority numbers.
enum : unsigned { kLogCritical = 2, kLogError = 3, kLogDebug = 7 };

// Target bits of unlibautowanLogType.
enum : unsigned { kLogTypeSyslog = 1, kLogTypeConsole = 2 };

// A message longer than this, once formatted, is cut.
inline constexpr size_t kMessageSize = 2048;

// True when every conversion of a format is one the logger formats: the
// plain subset of sl/text.h, %s, %d, %u, and %% for a percent sign (no
// flags, widths or lengths). AW_LOG refuses any other format when it is
// compiled, so nothing is formatted silently wrong.
consteval bool logFormatSupported(const char *format) { return isPlainFormat(format); }

// Emits one message when the threshold admits its level. The format is
// always a literal of the library (see AW_LOG); values from data are only
// ever arguments. The literal's own bytes, line feeds included, go out as
// they stand; in the values of its conversions every control byte (below
// 0x20, and 0x7f) is written as the four characters \xNN (lower-case hex),
// and so is each byte of a C1 control in UTF-8 (C2 80 to C2 9F, written
// \xc2\xNN) and each byte that is not part of a well-formed UTF-8
// sequence (RFC 3629: a lone continuation byte, an overlong form, a
// surrogate, a code point above U+10FFFF, C0, C1, F5 to FF, a sequence cut
// short), so that a value can neither start a forged line nor drive a
// terminal; every other well-formed sequence stays as it is.
// A null text is written "(null)". The message starts with the head
// "libautowan{<op>, <line>}:", op being a value too. Use AW_LOG, which
// checks the format.
// The level and the source line come as one number (logSite): a call loads
// one constant instead of two, an instruction less at each call.
constexpr unsigned logSite(unsigned level, int line) { return static_cast<unsigned>(line) << 3 | (level & 7u); }
void logMessage(unsigned site, const char *op, const char *format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace aw

// AW_LOG(level, "operation name", "message text\n", args...): the text must
// be a string literal with only the conversions logFormatSupported admits;
// the head names the operation and the source line.
#define AW_LOG(level, op, text, ...)                                                                     \
    do {                                                                                                 \
        static_assert(::aw::logFormatSupported(text), "AW_LOG formats only %s, %d, %u and %%");          \
        ::aw::logMessage(::aw::logSite((level), __LINE__), (op), "" text "" __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

#endif

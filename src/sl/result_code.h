// The return codes of the library's operations: every int32_t that an
// operation returns for its outcome is one of these, by name. The numbers
// are those of the binary interface (autowan/autowan.h) and never change;
// the host and the tests compare against them.
#ifndef AUTOWAN_SL_RESULT_CODE_H
#define AUTOWAN_SL_RESULT_CODE_H

#include <cstdint>

namespace aw {

enum ResultCode : int32_t {
    kOk = 0,
    // The operation did not do its job; each operation says what that is
    // (no mode to stop, a failed commit, no entry provisioned, a text that
    // would be cut, an interface already named).
    kFailed = -1,
    // The committed network configuration cannot be read.
    kNoConfiguration = -2,
    // An object list or a timer list could not be allocated or filled.
    kNoMemory = -12,
    // The polling daemon did not take the timer message.
    kRefused = -146,
};

}  // namespace aw

#endif

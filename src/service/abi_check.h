// What the plug-in checks of the records shared with the host at compile
// time: their layouts (service/abi_layout.h, shared with the C header test),
// that they are plain records, and the return codes.
#ifndef AUTOWAN_SERVICE_ABI_CHECK_H
#define AUTOWAN_SERVICE_ABI_CHECK_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "autowan/autowan.h"
#include "service/abi_layout.h"
#include "sl/result_code.h"

namespace aw::abi {

template <class T>
inline constexpr bool kPlainRecord = std::is_trivially_copyable_v<T> &&std::is_standard_layout_v<T>;

static_assert(kPlainRecord<AwListLink> && kPlainRecord<AwObjList> && kPlainRecord<AwParamNode>);
static_assert(kPlainRecord<SlMsg> && kPlainRecord<SlId> && kPlainRecord<SlCallTable>);
static_assert(kPlainRecord<AwNotifyRecord> && kPlainRecord<DiagEntry>);
static_assert(kPlainRecord<PolldTimerMsg> && kPlainRecord<TimerEntry>);

// The return codes as the interface gives them to the host.
static_assert(kOk == 0 && kFailed == -1 && kNoConfiguration == -2 && kNoMemory == -12 && kRefused == -146);

}  // namespace aw::abi

#endif

// Layouts of the records shared with the host, pinned at compile time.
#ifndef AUTOWAN_SERVICE_ABI_CHECK_H
#define AUTOWAN_SERVICE_ABI_CHECK_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "autowan/autowan.h"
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

// Every target: the parameter node's links follow its two texts.
static_assert(offsetof(AwParamNode, link) == 1288);
static_assert(offsetof(AwObjList, link) == AW_OBJLIST_HOST_AREA ||
              offsetof(AwObjList, link) == AW_OBJLIST_HOST_AREA + 4);
static_assert(sizeof(DiagEntry) == 508);
static_assert(sizeof(TimerEntry) == 24);
static_assert(offsetof(DiagEntry, Priority) == 132 && offsetof(DiagEntry, ProbeList) == 204);
static_assert(offsetof(DiagEntry, VCI) == 492);

#if UINTPTR_MAX == 0xffffffffu
// The 32-bit target: the sizes of the host's records hold exactly.
static_assert(sizeof(AwListLink) == 8);
static_assert(sizeof(AwObjList) == 1572 && offsetof(AwObjList, link) == 1564);
static_assert(sizeof(AwParamNode) == 1296);
static_assert(sizeof(SlMsg) == 36);
static_assert(offsetof(SlMsg, opFlags) == 4 && offsetof(SlMsg, objList) == 12);
static_assert(offsetof(SlMsg, notifyId) == 20 && offsetof(SlMsg, paramList) == 28);
static_assert(offsetof(SlMsg, status) == 32);
static_assert(sizeof(SlId) == 56 && offsetof(SlId, notify) == 44);
static_assert(sizeof(SlCallTable) == 24);
static_assert(sizeof(AwNotifyRecord) == 12);
static_assert(sizeof(PolldTimerMsg) == 28);
#endif

}  // namespace aw::abi

#endif

// The host: its call table, as stored by the entry point for each request,
// and its list library (values of an object list, parameter lists, timer
// lists and the polling daemon). Only the frame calls the host's functions.
#ifndef AUTOWAN_SL_HOST_H
#define AUTOWAN_SL_HOST_H

#include <cstddef>
#include <cstdint>

#include "autowan/autowan.h"

namespace aw::host {

inline constexpr char kAutoWanObjectName[] = "Device.X_MERQEN_COM_AutoWan.";
inline constexpr char kDiagObjectName[] = "Device.X_MERQEN_COM_AutoWan.Diagnostics.";
// The object option that the library passes for an object's values: one of
// the class SOPT_OBJVALUE, none of SOPT_OBJATTR (autowan/autowan.h).
inline constexpr uint32_t kObjValueOption = 4;
static_assert((kObjValueOption & SOPT_OBJVALUE) != 0 && (kObjValueOption & SOPT_OBJATTR) == 0);
// A value text of an object list: at most 1023 characters and its end.
inline constexpr size_t kValueTextSize = 1024;

// The host's log setting for a key: threshold * 10 + targets, 0 for none.
// 0 as well when no call table is known.
uint32_t logSetting(uint16_t key);

// Creates an object list and has the host fill it with the AutoWan object
// and its Diagnostics entries (the fill's result is not used): null when the
// list could not be created (createObjList has logged that).
AwObjList *loadAutoWan();
// loadAutoWan, calling onFailure (which says why, at its caller's line) when
// the list could not be created.
template <class OnFailure>
AwObjList *loadAutoWan(OnFailure &&onFailure) {
    AwObjList *list = loadAutoWan();
    if (list == nullptr) {
        onFailure();
    }
    return list;
}

// Sends a notification with its parameter list; the list passes to the host.
void sendNotify(uint32_t id, AwParamNode *params);

// Reads a parameter of an object list into `value` (terminated): true when
// present; when absent the text is empty.
bool getValue(AwObjList *list, uint32_t object, uint32_t instance, uint32_t param, char (&value)[kValueTextSize]);
// Stores a parameter's value: true when the host stored it.
bool setValue(AwObjList *list, uint32_t object, uint32_t instance, uint32_t param, const char *value);

// Prints a parameter list through the host (it masks the password).
void printParamList(AwParamNode *list);

// Timer lists and the polling daemon, as the host's list library gives them.
void *createTimerList();
// Appends the entry: true when the host's list library took it.
[[nodiscard]] bool addTimer(void *timerList, const TimerEntry &entry);
// Releases a timer list; the pointer is null afterwards.
void deleteTimerList(void *&timerList);
// True when the polling daemon took the message.
bool sendToPolld(PolldTimerMsg &msg, void *timerList);
// Releases the message's object list.
void releaseTimerMessage(PolldTimerMsg &msg);

}  // namespace aw::host

#endif

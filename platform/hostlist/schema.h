// The host's data-model schema for the AutoWan service: its objects and their
// parameters, by id and by name. The list stand-in refuses any value that the
// schema does not hold.
#ifndef HOSTLIST_SCHEMA_H
#define HOSTLIST_SCHEMA_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

namespace hostlist {

// The host's ids and names, written here and nowhere else on the host's
// side. The plug-in has its own view of the ids (src/model/autowan_model.h);
// the two are kept apart on purpose: the stand-in is the host, built without
// the plug-in's internals, and the tests fill its store by these ids, so an
// id the plug-in gets wrong finds another value or none and shows, where one
// shared list would carry the same mistake to both sides.
inline constexpr uint32_t kAutoWanObject = 1;
inline constexpr uint32_t kDiagObject = 6;

inline constexpr uint32_t kAutoWanEnable = 2;
inline constexpr uint32_t kDiagnosticsNumberOfEntries = 3;
inline constexpr uint32_t kRedetect = 4;
inline constexpr uint32_t kAutoWanState = 5;

inline constexpr uint32_t kDiagEnable = 7;
inline constexpr uint32_t kDiagName = 8;
inline constexpr uint32_t kDiagLabel = 9;
inline constexpr uint32_t kDiagPriority = 10;
inline constexpr uint32_t kDiagMode = 11;
inline constexpr uint32_t kDiagUsername = 12;
inline constexpr uint32_t kDiagPassword = 13;
inline constexpr uint32_t kDiagProbeList = 14;

inline constexpr char kAutoWanObjectName[] = "Device.X_MERQEN_COM_AutoWan.";
inline constexpr char kDiagObjectName[] = "Device.X_MERQEN_COM_AutoWan.Diagnostics.";

struct ParamDef {
    uint32_t id;
    const char *name;
};

struct ObjectDef {
    uint32_t id;
    const char *name;
    // false: the one instance 0; true: instances 1 and up.
    bool multiInstance;
    std::span<const ParamDef> params;
};

inline constexpr ParamDef kAutoWanParams[] = {
    {kAutoWanEnable, "Enable"},
    {kDiagnosticsNumberOfEntries, "DiagnosticsNumberOfEntries"},
    {kRedetect, "Redetect"},
    {kAutoWanState, "AutoWANState"},
};

inline constexpr ParamDef kDiagParams[] = {
    {kDiagEnable, "Enable"}, {kDiagName, "Name"},         {kDiagLabel, "Label"},       {kDiagPriority, "Priority"},
    {kDiagMode, "Mode"},     {kDiagUsername, "Username"}, {kDiagPassword, "Password"}, {kDiagProbeList, "ProbeList"},
};

inline constexpr ObjectDef kObjects[] = {
    {kAutoWanObject, kAutoWanObjectName, false, kAutoWanParams},
    {kDiagObject, kDiagObjectName, true, kDiagParams},
};
static_assert(std::size(kObjects) == 2);

const ObjectDef *objectById(uint32_t id);
const ObjectDef *objectByName(std::string_view name);
const ParamDef *paramById(const ObjectDef &object, uint32_t id);
const ParamDef *paramByName(const ObjectDef &object, std::string_view name);
// True when the schema holds that parameter on that instance of the object.
bool validKey(uint32_t objectId, uint32_t instance, uint32_t paramId);

}  // namespace hostlist

#endif

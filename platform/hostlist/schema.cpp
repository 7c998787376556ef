/*
 * Searches the constant schema tables linearly and returns pointers into them, or null when
 * nothing matches. Parameters are looked up within one object, since both objects have an
 * "Enable".
 */
#include "schema.h"

namespace hostlist {

const ObjectDef *objectById(uint32_t id) {
    for (const ObjectDef &object : kObjects) {
        if (object.id == id) {
            return &object;
        }
    }
    return nullptr;
}

const ObjectDef *objectByName(std::string_view name) {
    for (const ObjectDef &object : kObjects) {
        if (name == object.name) {
            return &object;
        }
    }
    return nullptr;
}

const ParamDef *paramById(const ObjectDef &object, uint32_t id) {
    for (const ParamDef &param : object.params) {
        if (param.id == id) {
            return &param;
        }
    }
    return nullptr;
}

const ParamDef *paramByName(const ObjectDef &object, std::string_view name) {
    for (const ParamDef &param : object.params) {
        if (name == param.name) {
            return &param;
        }
    }
    return nullptr;
}

bool validKey(uint32_t objectId, uint32_t instance, uint32_t paramId) {
    const ObjectDef *object = objectById(objectId);
    if (object == nullptr || paramById(*object, paramId) == nullptr) {
        return false;
    }
    // Instance 0 belongs to the single-instance object only: (6, 0, 7) is refused, while (6, 1, 7)
    // and (1, 0, 2) are accepted.
    return object->multiInstance ? instance >= 1 : instance == 0;
}

}  // namespace hostlist

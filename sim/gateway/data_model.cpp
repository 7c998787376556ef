#include "gateway/data_model.h"

#include <string>

#include "schema.h"
#include "state_word.h"

namespace gwsim::gw {

std::optional<uint32_t> storedState(const hostlist::Store &store) {
    const std::optional<std::string> text = store.get(hostlist::kAutoWanObject, 0, hostlist::kAutoWanState);
    uint32_t word = 0;
    if (!text || !parseStateWord(*text, &word)) {
        return std::nullopt;
    }
    // The words whose text the plug-in's decimal reading gives -1 for (-1,
    // and the two it saturates to) are no word to it.
    if (word == 0xffffffffu || word == 0x7fffffffu || word == 0x80000000u) {
        return std::nullopt;
    }
    return word;
}

}  // namespace gwsim::gw

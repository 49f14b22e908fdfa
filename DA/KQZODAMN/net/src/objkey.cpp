// The object key of a document part, as the daemon's client interface
// builds it (the one key function of the tree).
#include "netint.h"

#include "kqzdmn.h"

#include <string>

namespace kqz::danet::detail {

std::string ObjectKeyOf(const char *item, size_t cbItem, const char *part, size_t cbPart, uint32_t number)
{
    // The fields are fixed-width texts without terminators; the key function
    // reads terminated texts and trims the part name in place.
    const std::string itemText(item, strnlen(item, cbItem));
    std::string partText(part, strnlen(part, cbPart));
    char key[DMN_OBJECT_KEY_LEN] = {};
    if (!DmnCreateObjectIDKey(itemText.c_str(), partText.data(), number, 0, key))
        return {};
    return std::string(key, strnlen(key, sizeof key));
}

} // namespace kqz::danet::detail

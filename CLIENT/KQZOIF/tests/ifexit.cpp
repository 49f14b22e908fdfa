// A save-record exit of the tests' own: it answers two messages, one about
// the item's second attribute and one about an attribute no form shows, and
// changes nothing.
#include "kqzoif.h"

#include "kqzaumem.h"

#include <cstring>

namespace {

constexpr char kMessages[] = "Code is wrong\0Ask the office\0";
constexpr USHORT kNotOnAnyForm = 65000;

} // namespace

KQZ_BEGIN_C

__attribute__((visibility("default"))) USHORT TwoMessages(HWND, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG,
                                                          ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG,
                                                          ULONG ulCountWord, UXATTRENTRY *pEntries, char **ppszMessages,
                                                          USHORT **ppusAttrIds)
{
    const USHORT count = static_cast<USHORT>(ulCountWord >> 16);
    auto *text = static_cast<char *>(DA_ALLOC(sizeof kMessages + 1));
    auto *ids = static_cast<USHORT *>(DA_ALLOC(2 * sizeof(USHORT)));
    if (!text || !ids)
        return 1;
    std::memcpy(text, kMessages, sizeof kMessages);
    text[sizeof kMessages] = 0;
    ids[0] = count > 1 ? pEntries[1].usAttrId : 0;
    ids[1] = kNotOnAnyForm;
    *ppszMessages = text;
    *ppusAttrIds = ids;
    return 0;
}

KQZ_END_C

// A save-record exit of the tests' own: it answers two messages, one about
// the item's second attribute and one about an attribute no form shows, and
// changes nothing. The module also stands in for the field dialog.
#include "kqzoif.h"

#include "kqzaumem.h"

#include <cstring>
#include <string>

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

// The contents pane module's field dialog as the tests stand it in: it keeps
// the order it was given and answers that order reversed, as a person who
// moved every field would.
namespace {
char g_given[256];
} // namespace

KQZ_BEGIN_C

__attribute__((visibility("default"))) const char *FieldOrderGiven(void)
{
    return g_given;
}

__attribute__((visibility("default"))) ULONG PlixProfileForm(HWND, char *pszOrder, const char *, SIMSESSION *)
{
    std::strncpy(g_given, pszOrder, sizeof g_given - 1);
    std::string text = pszOrder;
    std::string reversed;
    size_t end = text.size();
    while (end > 0) {
        size_t comma = text.rfind(',', end - 1);
        const size_t start = comma == std::string::npos ? 0 : comma + 1;
        if (!reversed.empty())
            reversed += ',';
        reversed += text.substr(start, end - start);
        end = comma == std::string::npos ? 0 : comma;
    }
    std::strcpy(pszOrder, reversed.c_str());
    return 1;
}

KQZ_END_C

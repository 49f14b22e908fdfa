/*
 * Wraps the list-box messages so that indexes, counts and failures come back as signed numbers.
 * The functions that read an index or a count pass the raw answer through SAListAnswer; the
 * selection query builds on the next-selection and item-text helpers, the search by string on the
 * count and the item text. No state is kept here, as the list itself holds it.
 */
#include "salist.h"

namespace kqz::sa {
namespace {

constexpr size_t kItemTextChars = 255;

} // namespace

LONG SAListAnswer(MRESULT answer)
{
    return static_cast<SHORT>(SHORT1FROMMR(answer));
}

LONG SAListInsertItem(HWND list, LONG position, const std::string &text, ULONG handle)
{
    const LONG at = SAListAnswer(WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(static_cast<SHORT>(position)),
                                            MPFROMP(const_cast<char *>(text.c_str()))));
    if (at >= 0)
        WinSendMsg(list, LM_SETITEMHANDLE, MPFROMSHORT(static_cast<SHORT>(at)), MPFROMLONG(handle));
    return at;
}

LONG SAListNextSelection(HWND list, LONG after)
{
    const LONG i = SAListAnswer(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(static_cast<SHORT>(after)), MPVOID));
    // An error answer is folded into LIT_NONE as well, so callers have one value to test.
    return i < 0 ? LIT_NONE : i;
}

LONG SAListQuerySelection(HWND list, std::string *text, ULONG *handle)
{
    const LONG i = SAListNextSelection(list, LIT_FIRST);
    if (i == LIT_NONE)
        return i;
    if (text)
        *text = SAListItemText(list, i);
    if (handle)
        *handle = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(static_cast<SHORT>(i)), MPVOID));
    return i;
}

std::string SAListItemText(HWND list, LONG item)
{
    // Zeroed first, so a query that writes nothing yields an empty string.
    char buf[kItemTextChars + 1] = {};
    if (item < 0)
        return {};
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(item, sizeof buf - 1), MPFROMP(buf));
    return buf;
}

LONG SAListCount(HWND list)
{
    return SAListAnswer(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
}

LONG SAListSelectString(HWND list, const std::string &text)
{
    const LONG n = SAListCount(list);
    for (LONG i = 0; i < n; ++i)
        if (SAListItemText(list, i) == text) {
            WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(static_cast<SHORT>(i)), MPFROMLONG(TRUE));
            return i;
        }
    return LIT_ERROR;
}

} // namespace kqz::sa

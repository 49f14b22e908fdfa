// The logon module's two message boxes: texts of KQZOUTMS.MSG with up to
// nine inserts, the caption and the text cut on a character boundary when
// they do not fit the boxes' buffers.
#include "lgint.h"

#include "kqzautrace.h"

#include <cstdarg>

namespace kqz::lg {
namespace {

constexpr ULONG kButtonGroup = 0x000F;

// The inserts of a list that ends at its first null pointer; at most nine count.
size_t CollectInserts(va_list ap, const char *(&out)[kMaxInserts])
{
    size_t n = 0;
    while (n < kMaxInserts) {
        const char *p = va_arg(ap, const char *);
        if (!p)
            break;
        out[n++] = p;
    }
    return n;
}

} // namespace
} // namespace kqz::lg

using namespace kqz::lg;

KQZ_BEGIN_C

USHORT MsgDisplayMsg(HWND hwndOwner, HMODULE, ULONG, const char *pszCaption, ULONG ulMsgNo, ULONG flStyle,
                     ULONG ulHelpId, ...)
{
    DA_TRACE_ENTER("MsgDisplayMsg");
    if (!hwndOwner) {
        DA_TRACE_EXIT("MsgDisplayMsg");
        return MBID_NO;
    }
    const char *inserts[kMaxInserts] = {};
    va_list ap;
    va_start(ap, ulHelpId);
    const size_t count = CollectInserts(ap, inserts);
    va_end(ap);
    char caption[kMsgCaptionChars + 1];
    CopyCut(caption, sizeof caption, Bounded(pszCaption, 4096));
    if (flStyle & MB_WARNING)
        WinAlarm(HWND_DESKTOP, WA_WARNING);
    char text[kMsgTextSize];
    FetchMessage(ulMsgNo, inserts, count, text);
    ULONG answer =
        WinMessageBox(HWND_DESKTOP, hwndOwner, text, caption, static_cast<USHORT>(ulHelpId), flStyle | MB_MOVEABLE);
    // Escape on a yes/no question is an answer, never a cancel: the default button's.
    if ((flStyle & kButtonGroup) == MB_YESNO && answer == MBID_CANCEL)
        answer = (flStyle & MB_DEFBUTTON2) ? MBID_NO : MBID_YES;
    DA_TRACE_EXIT("MsgDisplayMsg");
    return static_cast<USHORT>(answer);
}

USHORT MsgDisplayErr(HWND hwndOwner, HMODULE, ULONG, const char *pszCaption, ULONG ulMsgNo, ULONG flStyle,
                     ULONG ulHelpId, void *pReservedDummy, ...)
{
    DA_TRACE_ENTER("MsgDisplayErr");
    const char *inserts[kMaxInserts] = {};
    va_list ap;
    va_start(ap, pReservedDummy);
    const size_t count = CollectInserts(ap, inserts);
    va_end(ap);
    char caption[kErrCaptionChars + 1];
    CopyCut(caption, sizeof caption, Bounded(pszCaption, 4096));
    char text[kMsgTextSize];
    FetchMessage(ulMsgNo & 0xFFFF, inserts, count, text);
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    // An owner kept hidden (a logon dialog in automatic mode) shows behind the box.
    if (hwndOwner)
        WinShowWindow(hwndOwner, TRUE);
    const ULONG answer = WinMessageBox(HWND_DESKTOP, hwndOwner, text, caption, static_cast<USHORT>(ulHelpId),
                                       flStyle | MB_MOVEABLE | MB_HELP | MB_ERROR);
    DA_TRACE_EXIT("MsgDisplayErr");
    return static_cast<USHORT>(answer);
}

KQZ_END_C

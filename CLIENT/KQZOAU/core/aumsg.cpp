// Error log entries, message texts and message boxes.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <kqz/dos_nls.h>
#include <kqz/alarm.h>
#include <kqz/win.h>
#include <kqzdbcs.h>
#include <kqzprb.h>

#include "aubase.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"

namespace kqz::au {
namespace {

// Builds texts from client strings or the message file and sends them to a caller's buffer, the
// problem log or a message box. Inserts arrive as a variable argument list, which CollectInserts
// turns into an Inserts holding only pointers, so the strings must outlive the call. Client
// strings are filled by FillInserts, box messages by the message service. CutOnCharacter then
// keeps each result within its limit without splitting a character.
constexpr const char *kMessageFile = "KQZOUTMS.MSG";
constexpr size_t kSourceMax = 99;
constexpr size_t kErrorCaptionMax = 63;
constexpr size_t kCaptionMax = 79;
constexpr ULONG kErrorStyle = MB_ERROR | MB_HELP | MB_MOVEABLE;
constexpr ULONG kButtonsMask = 0x000F;
constexpr ULONG kWarningBit = MB_WARNING;

// A message of KQZOUTMS.MSG with its inserts, without the line end the
// message service adds: what the box shows.
std::string BoxText(uint32_t msg, const Inserts &inserts)
{
    char buf[kTextMax + 1] = {};
    ULONG cb = 0;
    DosGetMessage(inserts.text, static_cast<ULONG>(inserts.count), buf, kTextMax, msg, kMessageFile, &cb);
    // The length is clamped to what buf can hold, so the copy cannot run past it.
    std::string text(buf, cb < kTextMax ? cb : kTextMax);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return CutOnCharacter(text, kTextMax);
}

std::string Caption(uint16_t id, uint16_t defaultId, const char *insert, const char *before, size_t max)
{
    std::string templ;
    // An id of 0 selects the default caption. If the string cannot be loaded, before becomes the
    // whole template.
    if (!LoadClientString(id ? id : defaultId, templ, max + 1))
        templ = before;
    Inserts one;
    // A missing insert becomes a blank, since with no insert a "%1" would stay in the caption.
    one.text[0] = insert ? insert : " ";
    one.count = 1;
    return CutOnCharacter(FillInserts(templ, one), max);
}

// The owner's frame, shown while a box is up when it was hidden; hidden again after.
class OwnerFrameShown {
public:
    explicit OwnerFrameShown(HWND owner)
    {
        if (owner && owner != HWND_DESKTOP) {
            HWND parent = WinQueryWindow(owner, QW_PARENT);
            if (parent && parent != HWND_DESKTOP && !WinIsWindowVisible(parent)) {
                WinShowWindow(parent, TRUE);
                // Set only when this object made the frame visible, so the destructor never hides
                // a frame that was already showing.
                shown_ = parent;
            }
        }
    }
    ~OwnerFrameShown()
    {
        if (shown_)
            WinShowWindow(shown_, FALSE);
    }
    OwnerFrameShown(const OwnerFrameShown &) = delete;
    OwnerFrameShown &operator=(const OwnerFrameShown &) = delete;

private:
    HWND shown_ = 0;
};

} // namespace

Inserts CollectInserts(va_list args)
{
    Inserts ins;
    // A caller passing fewer than nine inserts must end the list with a null pointer, or va_arg
    // reads beyond the arguments. A null in the middle hides whatever follows it.
    while (ins.count < kMaxInserts) {
        const char *p = va_arg(args, const char *);
        if (!p)
            break;
        ins.text[ins.count++] = p;
    }
    return ins;
}

std::string CutOnCharacter(std::string_view text, size_t max)
{
    // NextChar needs a terminated string, which a string_view does not promise.
    std::string s(text);
    size_t n = 0;
    while (n < s.size()) {
        size_t next = static_cast<size_t>(NextChar(s.c_str() + n) - s.c_str());
        // With max 5 and three two-byte characters, the steps are 2, 4 and 6, and the cut falls at
        // 4. The second test ends the loop when NextChar no longer advances.
        if (next > max || next == n)
            break;
        n = next;
    }
    s.resize(n);
    return s;
}

std::string FillInserts(std::string_view text, const Inserts &inserts)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            int n = text[i + 1] - '1';
            // A placeholder without an insert stays as it stands: with one insert, "%1 of %2"
            // keeps its "%2". Only one digit counts, so "%12" is the first insert followed by "2".
            // Inserted text is not scanned again.
            if (n < inserts.count) {
                out += inserts.text[n];
                ++i;
                // Keeps long inserts from growing the string without bound; text this long is cut
                // to kTextMax below anyway.
                if (out.size() > 4 * kTextMax)
                    break;
                continue;
            }
        }
        out += text[i];
    }
    return CutOnCharacter(out, kTextMax);
}

bool LoadClientString(uint32_t id, std::string &out, size_t capacity)
{
    char buf[kTextMax + 1] = {};
    if (capacity > sizeof buf)
        capacity = sizeof buf;
    // Nothing found leaves out as it was.
    LONG n = WinLoadString(BaseAnchorBlock(), BaseResourceModule(), id, static_cast<LONG>(capacity), buf);
    if (n <= 0)
        return false;
    out.assign(buf, static_cast<size_t>(n));
    return true;
}

} // namespace kqz::au

using namespace kqz::au;

namespace {

// dest must have room for kTextMax + 1 bytes, as no size is passed: up to 255 of text and the
// terminator. When the result is 0, dest is not written.
uint32_t GetMessageV(uint32_t id, char *dest, va_list args)
{
    std::string text;
    if (!dest || !LoadClientString(id, text))
        return 0;
    Inserts ins = CollectInserts(args);
    std::string filled = ins.count ? FillInserts(text, ins) : CutOnCharacter(text, kTextMax);
    std::memcpy(dest, filled.c_str(), filled.size() + 1);
    return 1;
}

} // namespace

KQZ_BEGIN_C

uint32_t GetMessage(uint32_t ulStringId, char *pszDest, uint32_t ulReserved, ...)
{
    DA_TRACE_ENTER("GetMessage");
    va_list args;
    va_start(args, ulReserved);
    uint32_t rc = GetMessageV(ulStringId, pszDest, args);
    va_end(args);
    DA_TRACE_EXIT("GetMessage");
    return rc;
}

uint32_t InsertMessage(const char *pszText, char *pszDest, uint32_t ulReserved, ...)
{
    DA_TRACE_ENTER("InsertMessage");
    if (pszDest) {
        va_list args;
        va_start(args, ulReserved);
        Inserts ins = CollectInserts(args);
        va_end(args);
        std::string_view text = pszText ? pszText : "";
        std::string filled = ins.count ? FillInserts(text, ins) : CutOnCharacter(text, kTextMax);
        std::memcpy(pszDest, filled.c_str(), filled.size() + 1);
    }
    DA_TRACE_EXIT("InsertMessage");
    return 1;
}

uint32_t DALogError(const char *pszSource, uint16_t usLine, uint32_t ulMsg, uint32_t ulRc, uint32_t ulStringId, ...)
{
    DA_TRACE_ENTER("DALogError");
    va_list args;
    va_start(args, ulStringId);
    char text[kTextMax + 1] = {};
    // If the string cannot be loaded, the entry still names its id, as in "error string id = 12".
    if (!GetMessageV(ulStringId, text, args))
        std::snprintf(text, sizeof text, "error string id = %u", static_cast<unsigned>(ulStringId));
    va_end(args);
    std::string source = CutOnCharacter(pszSource ? pszSource : "", kSourceMax);
    UtlPrbMsg(ulMsg, PRB_SEV_ERROR, nullptr, source.c_str(), usLine, ulRc, text);
    DA_TRACE_EXIT("DALogError");
    return 1;
}

uint16_t MsgDisplayError(uint32_t hwndOwner, uint16_t usCaptionId, const char *pszCaptionInsert, uint16_t usMsg,
                         uint16_t usStyle, uint16_t usHelpId, ...)
{
    DA_TRACE_ENTER("MsgDisplayError");
    // Declared first so that it lives until the return: the frame is shown before the box opens
    // and hidden once it is answered.
    OwnerFrameShown frame(hwndOwner);
    va_list args;
    va_start(args, usHelpId);
    Inserts ins = CollectInserts(args);
    va_end(args);
    std::string caption = Caption(usCaptionId, DA_TEXT_ERROR_CAPTION, pszCaptionInsert, " ", kErrorCaptionMax);
    std::string text = BoxText(usMsg, ins);
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    ULONG answer = WinMessageBox(HWND_DESKTOP, hwndOwner, text.c_str(), caption.c_str(), usHelpId,
                                 static_cast<ULONG>(usStyle) | kErrorStyle);
    DA_TRACE_EXIT("MsgDisplayError");
    return static_cast<uint16_t>(answer);
}

uint16_t MsgDisplayMessage(uint32_t hwndOwner, uint16_t usCaptionId, const char *pszCaptionInsert, uint32_t ulMsg,
                           uint32_t ulStyle, uint16_t usHelpId, ...)
{
    DA_TRACE_ENTER("MsgDisplayMessage");
    // Without an owner no box appears and the answer is No; MsgDisplayError has no such test.
    if (!hwndOwner) {
        DA_TRACE_EXIT("MsgDisplayMessage");
        return MBID_NO;
    }
    OwnerFrameShown frame(hwndOwner);
    va_list args;
    va_start(args, usHelpId);
    Inserts ins = CollectInserts(args);
    va_end(args);
    std::string caption = Caption(usCaptionId, DA_TEXT_ERROR_CAPTION, pszCaptionInsert, "", kCaptionMax);
    std::string text = BoxText(ulMsg, ins);
    if (ulStyle & kWarningBit)
        WinAlarm(HWND_DESKTOP, WA_WARNING);
    ULONG answer =
        WinMessageBox(HWND_DESKTOP, hwndOwner, text.c_str(), caption.c_str(), usHelpId, ulStyle | MB_MOVEABLE);
    // A Yes/No box has no Cancel button, yet can be dismissed with that answer. It is turned into
    // the default button's: No with MB_DEFBUTTON2, otherwise Yes, so callers need to handle only
    // two answers.
    if ((ulStyle & kButtonsMask) == MB_YESNO && answer == MBID_CANCEL)
        answer = (ulStyle & MB_DEFBUTTON2) ? MBID_NO : MBID_YES;
    DA_TRACE_EXIT("MsgDisplayMessage");
    return static_cast<uint16_t>(answer);
}

KQZ_END_C

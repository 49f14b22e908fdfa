/*
 * The small text services of printing: the pieces a page text is built
 * from, a note's text re-flowed into printed lines, and the task-list and
 * combination-box helpers of the print windows.
 *
 * Notes are wrapped at a fixed width of PM_NOTE_WIDTH characters rather than
 * at an entry field's width, which depends on its font: a note prints the
 * same on every workstation. The output keeps the form an entry field
 * exports in window format: CR LF where the note has a line end, CR CR LF
 * where a long line was broken. Lines break after a run of blanks (the blanks
 * stay at the end of the line); a word longer than the width is broken at
 * the width. Multi-byte characters are never split.
 */
#include "pmtext.h"

#include "kqzauwin.h"

#include "kqz/win.h"
#include "kqz/win_switch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

using namespace kqz::pmtext;

namespace {

constexpr const char *kHardEnd = "\r\n", *kSoftEnd = "\r\r\n";

// One line of the note (no line end) as wrapped lines joined by soft ends.
void WrapLine(std::string_view line, size_t width, std::string *out)
{
    size_t start = 0, cols = 0, lastBreak = std::string_view::npos;
    for (size_t i = 0; i < line.size();) {
        const size_t len = std::min(CharLength(static_cast<unsigned char>(line[i])), line.size() - i);
        if (line[i] == ' ') {
            ++cols;
            i += len;
            lastBreak = i;
            continue;
        }
        if (cols >= width) {
            const size_t cut = lastBreak != std::string_view::npos && lastBreak > start ? lastBreak : i;
            out->append(line.substr(start, cut - start));
            out->append(kSoftEnd);
            start = cut;
            lastBreak = std::string_view::npos;
            cols = CharsIn(line.substr(start, i - start));
        }
        ++cols;
        i += len;
    }
    out->append(line.substr(start));
}

} // namespace

KQZ_BEGIN_C

USHORT PM_MoveStringToList(PSZLIST **ppHead, char **ppsz, ULONG ulOwnership)
{
    auto *node = static_cast<PSZLIST *>(Alloc(sizeof(PSZLIST)));
    if (!node) {
        LogNoMemory(__LINE__);
        return kRcNoMemory;
    }
    node->psz = *ppsz;
    node->ulOwnership = ulOwnership;
    PSZLIST **tail = ppHead;
    while (*tail)
        tail = &(*tail)->pNext;
    *tail = node;
    if (ulOwnership == PSZ_OWNED)
        *ppsz = nullptr;
    return 0;
}

void PM_FreeStringList(PSZLIST **ppHead)
{
    if (!ppHead)
        return;
    PSZLIST *p = *ppHead;
    *ppHead = nullptr;
    while (p) {
        PSZLIST *next = p->pNext;
        if (p->ulOwnership == PSZ_OWNED)
            Free(p->psz);
        Free(p);
        p = next;
    }
}

ULONG PM_StrLenOfPszList(const PSZLIST *pHead)
{
    ULONG n = 0;
    for (const PSZLIST *p = pHead; p; p = p->pNext)
        if (p->psz)
            n += static_cast<ULONG>(std::strlen(p->psz));
    return n;
}

USHORT PM_FlattenPszList(const PSZLIST *pHead, char **ppszOut)
{
    *ppszOut = nullptr;
    if (!pHead)
        return 0;
    const ULONG total = PM_StrLenOfPszList(pHead);
    auto *out = static_cast<char *>(Alloc(static_cast<size_t>(total) + 1));
    if (!out) {
        LogNoMemory(__LINE__);
        return kRcNoMemory;
    }
    char *at = out;
    for (const PSZLIST *p = pHead; p; p = p->pNext)
        if (p->psz) {
            const size_t n = std::strlen(p->psz);
            std::memcpy(at, p->psz, n);
            at += n;
        }
    *ppszOut = out;
    return 0;
}

USHORT WordWrap(USHORT usResult, const char *pszNote, ULONG cchNote, char **ppszWrapped, ULONG *pcchWrapped,
                const PMTEXTREQ *)
{
    *ppszWrapped = nullptr;
    *pcchWrapped = 0;
    if (usResult != 0)
        return usResult;
    const std::string_view note(pszNote ? pszNote : "", pszNote ? strnlen(pszNote, cchNote) : 0);
    std::string out;
    size_t from = 0;
    while (from < note.size()) {
        const size_t end = note.find('\n', from);
        std::string_view line = note.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        WrapLine(line, PM_NOTE_WIDTH, &out);
        if (end == std::string_view::npos)
            break;
        out.append(kHardEnd);
        from = end + 1;
    }
    char *wrapped = Copy(out);
    if (!wrapped) {
        LogNoMemory(__LINE__);
        return kRcNoMemory;
    }
    *ppszWrapped = wrapped;
    *pcchWrapped = static_cast<ULONG>(out.size());
    return 0;
}

void FreeNoteBuffers(char *pszNote, char *pszWrapped)
{
    Free(pszNote);
    Free(pszWrapped);
}

void PM_RemoveWindowFromTaskList(HWND hwnd)
{
    PID pid = 0;
    TID tid = 0;
    WinQueryWindowProcess(hwnd, &pid, &tid);
    if (const HSWITCH hsw = WinQuerySwitchHandle(hwnd, pid); hsw)
        WinRemoveSwitchEntry(hsw);
}

USHORT PM_GetComboText(HWND hwndCombo, char *pszBuf, ULONG cbBuf)
{
    if (WinQueryWindowTextLength(hwndCombo) <= 0)
        return PMTEXT_RC_COMBO_EMPTY;
    const auto cb = static_cast<USHORT>(cbBuf > 0xFFFFu ? 0xFFFFu : cbBuf);
    return QueryCmboSelection(hwndCombo, pszBuf, cb, nullptr) ? 0 : PMTEXT_RC_COMBO_FAILED;
}

KQZ_END_C

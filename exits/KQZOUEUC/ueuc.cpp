// The client's upper-casing exits (module KQZOUEUC). The search runs on a
// thread of the public interface while dialog 5500 shows; its outcome is
// kept under the module's mutex and read once the dialog has ended.
#include "kqzoueuc.h"
#include "ueucprogress.h"

#include "kqzapi.h"
#include "kqzaumem.h"

#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr ULONG kAsyncPostMessage = 6;
constexpr USHORT kStatDyn = 1;
constexpr char kNoItem = '0';
constexpr LONG kTextMax = UEUC_MESSAGE_SIZE;
// The dialog ends with 0, this value or kNoMemory. SearchToUpper chooses its path by them, so they
// must stay distinct.
constexpr ULONG kStoppedByUser = 1;
constexpr ULONG kNoMemory = 5001;

// The defaults, code 0 and no item, are also the answer for a search the user stopped.
struct Outcome {
    ULONG rc = 0;
    std::string firstItem; // empty when none was returned
    uintptr_t count = 0;
};

// One outcome serves the whole module and each finished search overwrites it, so it is read and
// written only under this mutex.
std::mutex g_outcomeMutex;
Outcome g_outcome;

// What the dialog needs: the search's arguments, passed on unchanged.
struct SearchBlock {
    SIMSESSION *session = nullptr;
    USHORT typeFilter = 0;
    ULONG wipFilter = 0;
    USHORT suspendFilter = 0;
    USHORT indexClass = 0;
    USHORT count = 0;
    LIBSEARCHCRITERIASTRUCT *criteria = nullptr;
};

// The dialog's own data, attached to its window.
struct DialogData {
    SearchBlock *block = nullptr;
    std::string progress = ".";
    // Both records are handed to ZarUdiSearch by address and used after the call returns, so they
    // live on the heap with the dialog's data and must not move.
    ASYNCCTLSTRUCT async{};
    RCSTRUCT rc{};
};

// Loads the resource module on first use and keeps the handle for the process. A failed load is
// kept too, as 0, and is not tried again.
HMODULE ResourceModule()
{
    static HMODULE module = [] {
        HMODULE h = 0;
        char fail[64] = {};
        if (DosLoadModule(fail, sizeof fail, "KQZOLGAR", &h) != 0)
            h = 0;
        return h;
    }();
    return module;
}

// Upper-cases a text in place with the process's first code page; false
// when the code pages cannot be read or the mapping fails.
bool ToUpper(char *text)
{
    // A missing text counts as converted, so an entry without a value does not fail a save.
    if (!text)
        return true;
    ULONG cp[1] = {};
    ULONG got = 0;
    if (DosQueryCp(sizeof cp, cp, &got) != 0)
        return false;
    COUNTRYCODE cc{};
    cc.country = 0;
    cc.codepage = cp[0];
    return DosMapCase(static_cast<ULONG>(std::strlen(text)), &cc, text) == 0;
}

// Copies the outcome out of the search's record. The first 17 bytes at ulParam1 are the first item
// id, copied by length without looking for a terminator. An error or an empty result clears the
// id, so an earlier search's item cannot remain.
void Keep(const RCSTRUCT &rc)
{
    std::lock_guard lock(g_outcomeMutex);
    g_outcome.rc = rc.ulRC;
    g_outcome.count = rc.ulParam2;
    const auto *ids = reinterpret_cast<const char *>(rc.ulParam1);
    if (rc.ulRC == 0 && ids && rc.ulParam2 > 0)
        g_outcome.firstItem.assign(ids, UEUC_ITEMID_SIZE);
    else
        g_outcome.firstItem.clear();
}

// WM_INITDLG creates the data and starts the search, the timer moves the dots, and the posted
// message or the stop button ends the dialog. Messages can arrive before the data is attached or
// after it is detached, hence the tests of d.
MRESULT SearchDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *d = static_cast<DialogData *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        auto *data = new (std::nothrow) DialogData;
        if (!data) {
            WinDismissDlg(hwnd, kNoMemory);
            return 0;
        }
        data->block = static_cast<SearchBlock *>(PVOIDFROMMP(mp2));
        // Attached before the timer and the search start, so their messages find the data.
        WinSetWindowPtr(hwnd, QWL_USER, data);
        WinSetDlgItemText(hwnd, UEUC_DID_PROGRESS, data->progress.c_str());
        WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, UEUC_TIMER_ID, UEUC_TIMER_MS);
        data->async.ulStruct = ASYNCCTLSTRUCT_STRUCT;
        data->async.fOptions = kAsyncPostMessage;
        data->async.hSync = static_cast<ULONG>(hwnd);
        data->async.ulMsgId = UEUC_WM_SEARCH_DONE;
        const SearchBlock &b = *data->block;
        const LONG r = ZarUdiSearch(b.session, nullptr, nullptr, kStatDyn, b.typeFilter, b.wipFilter, b.suspendFilter,
                                    b.indexClass, b.count, b.criteria, SIM_SEARCH_MEMLIST_ONE, &data->async, &data->rc);
        // Code 1001 in the record marks a search under way, whose end will be posted. Any other
        // refusal has to be kept and the dialog ended here, or it would wait for a message that
        // never comes.
        if (r != 0 && data->rc.ulRC != 1001) {
            // Refused before it ran: nothing will be posted.
            data->rc.ulRC = static_cast<ULONG>(r);
            Keep(data->rc);
            WinDismissDlg(hwnd, 0);
        }
        return 0;
    }
    case WM_TIMER:
        if (d && SHORT1FROMMP(mp1) == UEUC_TIMER_ID) {
            kqz::ueuc::NextProgress(d->progress);
            WinSetDlgItemText(hwnd, UEUC_DID_PROGRESS, d->progress.c_str());
            return 0;
        }
        break;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        // Shrinks the window to nothing instead of ending it, so the timer and the search's
        // message still reach it.
        case UEUC_DID_HIDE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MOVE | SWP_SIZE); return 0;
        case UEUC_DID_STOP: WinDismissDlg(hwnd, 1); return 0;
        default: return 0;
        }
    case UEUC_WM_SEARCH_DONE: {
        const auto *rc = static_cast<const RCSTRUCT *>(PVOIDFROMMP(mp2));
        // The order matters: Keep copies the id before the block holding it is freed, and both
        // come before the dismissal, because SearchToUpper reads the outcome as soon as WinDlgBox
        // returns.
        if (rc)
            Keep(*rc);
        if (d && rc && rc->ulParam1) {
            // A separate record takes the code of the free, so it cannot overwrite the search's
            // own.
            RCSTRUCT f{};
            ZarUdiFree(d->block->session, reinterpret_cast<void *>(rc->ulParam1), &f);
        }
        WinDismissDlg(hwnd, 0);
        return 0;
    }
    case WM_DESTROY:
        if (d) {
            WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, UEUC_TIMER_ID);
            WinSetWindowPtr(hwnd, QWL_USER, nullptr);
            // A search still running posts to a window that is gone; its
            // records must outlive it, so they are left to the process.
            if (d->rc.ulRC == 1001)
                return WinDefDlgProc(hwnd, msg, mp1, mp2);
            delete d;
        }
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void *Alloc(size_t n)
{
    void *p = XPlixAlloc(static_cast<uint32_t>(n), nullptr, __FILE__, __LINE__);
    if (p)
        std::memset(p, 0, n);
    return p;
}

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT SearchToUpper(SIMSESSION *hSession, HWND hwndOwner, const void *, USHORT usTypeFilter, ULONG fWipFilter,
                            USHORT usSuspendFilter, USHORT usIndexClass, USHORT usCount,
                            LIBSEARCHCRITERIASTRUCT *pCriteria, char *pszItemId)
{
    const HMODULE resources = ResourceModule();
    // Done before the dialog opens, because the search reads these same texts. A text that fails
    // to convert does not stop the search.
    for (USHORT i = 0; pCriteria && i < usCount; ++i)
        (void)ToUpper(pCriteria[i].pszSearchString);
    // Lives on this stack frame while the dialog holds only its address, which works because
    // WinDlgBox returns after the dialog has ended.
    SearchBlock block;
    block.session = hSession;
    block.typeFilter = usTypeFilter;
    block.wipFilter = fWipFilter;
    block.suspendFilter = usSuspendFilter;
    block.indexClass = usIndexClass;
    block.count = usCount;
    block.criteria = pCriteria;
    const ULONG ended = WinDlgBox(hwndOwner, hwndOwner, SearchDlgProc, resources, UEUC_DLG_SEARCH, &block);
    Outcome kept;
    if (ended == kNoMemory)
        return static_cast<USHORT>(kNoMemory);
    if (ended == kStoppedByUser) {
        // The search the user stopped has no outcome yet; an earlier
        // search's would be taken for this one's, so nothing was found.
    } else {
        std::lock_guard lock(g_outcomeMutex);
        kept = g_outcome;
    }
    // The item buffer is written for code 0 only; with any other code the caller's bytes stay as
    // they were.
    if (kept.rc == 0 && pszItemId) {
        if (kept.firstItem.size() == UEUC_ITEMID_SIZE)
            std::memcpy(pszItemId, kept.firstItem.data(), UEUC_ITEMID_SIZE);
        else
            std::memset(pszItemId, kNoItem, UEUC_ITEMID_SIZE);
    }
    return static_cast<USHORT>(kept.rc);
}

KQZAPI USHORT SaveToUpper(HWND, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG,
                          ULONG, ULONG, ULONG, ULONG, ULONG ulCountWord, UEUCSAVEENTRY *pEntries, char **ppszMessage,
                          USHORT **ppusAttrId)
{
    const USHORT count = static_cast<USHORT>(ulCountWord >> 16);
    ULONG cp[1] = {};
    ULONG got = 0;
    // Holds the index of the failed entry, or -1 for none, so it needs a signed type wider than
    // the USHORT count.
    long failed = -1;
    // Asked once before the loop, so this answer fails the call with no value changed, even for a
    // count of 0. Other errors show up when ToUpper asks again.
    if (DosQueryCp(sizeof cp, cp, &got) == UEUC_RC_NO_CODEPAGE) {
        failed = 0;
    } else {
        for (USHORT i = 0; pEntries && i < count; ++i)
            if (!ToUpper(pEntries[i].pszValue)) {
                // Entries before this one stay upper-cased and later ones are untouched; nothing
                // is rolled back.
                failed = i;
                break;
            }
    }
    if (failed < 0) {
        if (ppszMessage)
            *ppszMessage = nullptr;
        return 0;
    }
    if (ppusAttrId) {
        auto *attr = static_cast<USHORT *>(Alloc(sizeof(USHORT)));
        if (attr)
            *attr = pEntries && count ? pEntries[failed].usAttrId : 0;
        *ppusAttrId = attr;
    }
    if (ppszMessage) {
        auto *text = static_cast<char *>(Alloc(UEUC_MESSAGE_SIZE));
        if (text)
            WinLoadString(0, ResourceModule(), UEUC_STR_NOT_CONVERT, kTextMax, text);
        *ppszMessage = text;
    }
    return 0;
}

KQZ_END_C

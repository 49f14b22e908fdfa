/*
 * A working-set module for the display's tests, copied into a test's root as
 * DorvWS: one working set (kFakeSet) of four pages, a bilevel TIFF page, an
 * image page, a placeholder of a class handled outside and a TIFF page that
 * does not decode. It hands out blocks as the real one does (SimOpsAllocMem of
 * DorvENV) and keeps what it was asked, for the tests to read.
 */
#include "kqz/dos_proc.h"
#include "kqz/pages.h"
#include "kqz/sim_ws.h"
#include "kqz/win_base.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr ULONG kFakeSet = 50, kFirstPage = 61, kPages = 4, kNote = 900;

std::mutex lock;
std::string imageBytes;
int decodes = 0, outstanding = 0;
ULONG lastSetCode = 0, lastSetObj = 0, lastDeleted = 0, loads = 0;
std::string lastText;
HWND eventWindow = 0;
ULONG eventMsg = 0, eventMask = 0;

PFNSIMOPSALLOCMEM Alloc()
{
    static PFNSIMOPSALLOCMEM fn = [] {
        char fail[256];
        HMODULE h = 0;
        PFN p = nullptr;
        if (DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &h) != NO_ERROR ||
            DosQueryProcAddr(h, 0, SIM_ENTRY_ALLOCMEM, &p) != NO_ERROR)
            return PFNSIMOPSALLOCMEM(nullptr);
        return reinterpret_cast<PFNSIMOPSALLOCMEM>(reinterpret_cast<void (*)()>(p));
    }();
    return fn;
}

void *Block(ULONG cb)
{
    SIMRCHEAD rc{SIM_RC_STRUCT, 0};
    void *p = nullptr;
    return Alloc() && Alloc()(cb, &p, &rc) == 0 ? p : nullptr;
}

ULONG Done(void *pRc, ULONG code)
{
    if (auto *rc = static_cast<SIMRCHEAD *>(pRc))
        rc->ulRC = code;
    return code;
}

} // namespace

KQZ_BEGIN_C

KQZAPI ULONG SimWsQueryObj(ULONG hObj, ULONG, ULONG ulCode, void *pValue, void *pRc)
{
    if (hObj != kFakeSet || ulCode != SIMWS_Q_PAGES)
        return Done(pRc, SIMWS_RC_BAD_HANDLE);
    *static_cast<ULONG *>(pValue) = kPages;
    return Done(pRc, 0);
}

KQZAPI ULONG SimWsFindObj(ULONG, ULONG ulWhat, ULONG hParent, ULONG ulPosition, ULONG, ULONG *phFound, void *pRc)
{
    if (ulWhat != SIMWS_FIND_PAGE || hParent != kFakeSet || ulPosition >= kPages)
        return Done(pRc, SIMWS_RC_BAD_HANDLE);
    *phFound = kFirstPage + ulPosition;
    return Done(pRc, 0);
}

KQZAPI ULONG SimWsQueryPage(ULONG hPage, SIMWSPAGEINFO *pInfo, void *pRc)
{
    if (hPage < kFirstPage || hPage >= kFirstPage + kPages || pInfo->ulStruct != sizeof *pInfo)
        return Done(pRc, SIMWS_RC_BAD_HANDLE);
    const ULONG i = hPage - kFirstPage;
    pInfo->hDocument = kFakeSet + 1;
    pInfo->ulClass = i == 2 ? 43 : 1;
    pInfo->ulSource = i == 1 ? SIMWS_PAGE_IMAGE : i == 2 ? SIMWS_PAGE_PLACEHOLDER : SIMWS_PAGE_TIFF;
    pInfo->ulDisplayable = i == 2 ? 0 : 1;
    snprintf(pInfo->szReason, sizeof pInfo->szReason, "%s", i == 2 ? "Handled by its program." : "");
    return Done(pRc, 0);
}

KQZAPI ULONG SimWsDecodePage(ULONG hPage, SIMWSPIXELS **ppPixels, char *pszReason, ULONG cbReason, void *pRc)
{
    std::lock_guard lk(lock);
    ++decodes;
    *ppPixels = nullptr;
    if (hPage == kFirstPage + 3) {
        snprintf(pszReason, cbReason, "%s", "A strip lies beyond the part.");
        return Done(pRc, SIMWS_RC_PAGE_DAMAGED);
    }
    // 16 x 8 bilevel: the top row black, the rest white, a black pixel at the right of the last.
    static std::vector<uint8_t> bits(2 * 8, 0);
    bits[0] = bits[1] = 0xff;
    bits[15] = 0x01;
    auto *px = new SIMWSPIXELS{sizeof(SIMWSPIXELS), SIMWS_PIX_BILEVEL, 16, 8, 2, 300, 300, bits.data(), bits.size()};
    ++outstanding;
    *ppPixels = px;
    return Done(pRc, 0);
}

KQZAPI ULONG SimWsFreePage(SIMWSPIXELS *pPixels, void *pRc)
{
    std::lock_guard lk(lock);
    delete pPixels;
    --outstanding;
    return Done(pRc, 0);
}

KQZAPI ULONG SimWsReadPageBytes(ULONG hPage, SIMWSMEMBLOCK *pOut, void *pRc)
{
    std::lock_guard lk(lock);
    if (hPage != kFirstPage + 1 || imageBytes.empty())
        return Done(pRc, SIMWS_RC_WRONG_KIND);
    pOut->pData = Block(static_cast<ULONG>(imageBytes.size()));
    pOut->ulLength = static_cast<ULONG>(imageBytes.size());
    std::memcpy(pOut->pData, imageBytes.data(), imageBytes.size());
    return Done(pRc, 0);
}

KQZAPI ULONG SimWsQueryAnnotations(ULONG hPage, ULONG *pulCount, SIMWSANNOT **ppAnnots, void *pRc)
{
    *pulCount = 0;
    *ppAnnots = nullptr;
    if (hPage != kFirstPage)
        return Done(pRc, 0);
    auto *a = static_cast<SIMWSANNOT *>(Block(sizeof(SIMWSANNOT)));
    a->ulStruct = sizeof *a;
    a->hAnnot = kNote;
    a->ulPage = 1;
    a->ulKind = SIMWS_ANNOT_HIGHLIGHT;
    a->lX = 2, a->lY = 3, a->lCx = 4, a->lCy = 5;
    a->ulColour = 0x00FF8000;
    snprintf(a->szText, sizeof a->szText, "%s", "checked");
    *pulCount = 1;
    *ppAnnots = a;
    return Done(pRc, 0);
}

KQZAPI ULONG SimWsSetObj(ULONG hObj, ULONG ulCode, const void *pValue, void *pRc)
{
    std::lock_guard lk(lock);
    lastSetCode = ulCode;
    lastSetObj = hObj;
    if (ulCode == SIMWS_SET_ANNOT)
        lastText = static_cast<const SIMWSANNOT *>(pValue)->szText;
    return Done(pRc, 0);
}

KQZAPI ULONG SimWsDeleteObj(ULONG hObj, ULONG, void *pRc)
{
    std::lock_guard lk(lock);
    lastDeleted = hObj;
    return Done(pRc, 0);
}

KQZAPI ULONG SimWsLoadObj(ULONG ulKind, ULONG, ULONG, ULONG hTarget, const void *, ULONG, const void *pSource,
                          ULONG *phNew, void *, void *pRc)
{
    std::lock_guard lk(lock);
    ++loads;
    *phNew = 0;
    if (ulKind == SIMWS_LOAD_ANNOT) {
        // Annotations come as the layer's bytes: what they say is kept as a change would be.
        const auto *mem = static_cast<const SIMWSMEMBLOCK *>(pSource);
        const auto read =
            kqz::pages::DecodeAnnotations(std::string_view(static_cast<const char *>(mem->pData), mem->ulLength));
        if (read.result != kqz::pages::AnnotationResult::Ok || read.annotations.size() != 1)
            return Done(pRc, SIMWS_RC_BAD_ANNOTATION);
        lastSetCode = SIMWS_LOAD_ANNOT;
        lastSetObj = hTarget;
        lastText = read.annotations[0].text;
        *phNew = kNote + 1;
    }
    return Done(pRc, 0);
}

KQZAPI ULONG SimWsCreateEvent(ULONG hObj, ULONG, ULONG ulMask, ULONG, PFNSIMWSCALLBACK, HWND hwnd, ULONG ulMsg,
                              ULONG *phEvent, void *pRc)
{
    std::lock_guard lk(lock);
    if (hObj != kFakeSet)
        return Done(pRc, SIMWS_RC_BAD_HANDLE);
    eventWindow = hwnd;
    eventMsg = ulMsg;
    eventMask = ulMask;
    *phEvent = 77;
    return Done(pRc, 0);
}

KQZAPI ULONG SimWsDeleteEvent(ULONG hEvent, void *pRc)
{
    std::lock_guard lk(lock);
    if (hEvent == 77)
        eventWindow = 0;
    return Done(pRc, 0);
}

// For the tests: a change of the set's, posted as the module does when asked for it.
KQZAPI ULONG FakeWsChange(ULONG ulEvent, ULONG hObject)
{
    std::lock_guard lk(lock);
    if (!eventWindow || !(eventMask & ulEvent))
        return 1;
    WinPostMsg(eventWindow, eventMsg, MPFROMLONG(ulEvent), MPFROMLONG(hObject));
    return 0;
}

// For the tests: the bytes of the image page, and what the module was asked.
KQZAPI void FakeWsSetImage(const char *p, ULONG cb)
{
    std::lock_guard lk(lock);
    imageBytes.assign(p, cb);
}

KQZAPI void FakeWsAsked(int *pDecodes, int *pOutstanding, ULONG *pSetCode, ULONG *pSetObj, ULONG *pDeleted,
                        char *pszText, ULONG cb)
{
    std::lock_guard lk(lock);
    *pDecodes = decodes;
    *pOutstanding = outstanding;
    *pSetCode = lastSetCode;
    *pSetObj = lastSetObj;
    *pDeleted = lastDeleted;
    snprintf(pszText, cb, "%s", lastText.c_str());
}

KQZ_END_C

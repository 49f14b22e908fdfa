// The image services of the view window's tests (see fakeimaging.h).
#include "fakeimaging.h"

#include "kqz/dos_proc.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"

namespace {
// Null until FakeImagingBind runs. The entries that record or look something up go through it
// without a check, so a test binds its state first; ImagingSetup::Install does so under both
// module names.
FakeImagingState *g = nullptr;
// One counter serves objects, found pages and events alike. It is raised before use, so the first
// handle is 101 and no early handle equals kDisplay.
ULONG g_next = 100;
constexpr ULONG kDisplay = 77;
} // namespace

KQZ_BEGIN_C

KQZAPI void FakeImagingBind(FakeImagingState *s)
{
    // Keeps the pointer without taking ownership, so the state has to outlive the calls. The
    // handle counter runs on across a new binding.
    g = s;
}

KQZAPI ULONG SimWsCreateObj(ULONG, ULONG, ULONG, ULONG *phObj, void *)
{
    // A set failure returns before the handle is written or the call recorded, so the list holds
    // successful creations only.
    if (g->createFailure)
        return g->createFailure;
    *phObj = ++g_next;
    g->calls.push_back("SimWsCreateObj");
    return 0;
}
KQZAPI ULONG SimWsDeleteObj(ULONG, ULONG ulMode, void *)
{
    g->calls.push_back("SimWsDeleteObj " + std::to_string(ulMode));
    return 0;
}
KQZAPI ULONG SimWsLoadObj(ULONG, ULONG, ULONG, ULONG, const void *, ULONG, const void *pSource, ULONG *phNew, void *,
                          void *)
{
    const auto *block = static_cast<const SIMWSMEMBLOCK *>(pSource);
    // Built from pointer and length, so zero bytes inside the data survive. A null block or null
    // data still adds an empty entry, which keeps one entry per call.
    g->loaded.emplace_back(block && block->pData ? static_cast<const char *>(block->pData) : "",
                           block && block->pData ? block->ulLength : 0);
    *phNew = ++g_next;
    return 0;
}
KQZAPI ULONG SimWsQueryObj(ULONG hObj, ULONG, ULONG ulCode, void *pValue, void *)
{
    // An attribute the test did not set answers 0 with success, so only the interesting values
    // need listing.
    auto it = g->wsAttrs.find({hObj, ulCode});
    *static_cast<ULONG *>(pValue) = it == g->wsAttrs.end() ? 0 : it->second;
    return 0;
}
KQZAPI ULONG SimWsSetObj(ULONG, ULONG, const void *, void *)
{
    // Accepted and dropped: a later SimWsQueryObj still answers from wsAttrs alone.
    return 0;
}
KQZAPI ULONG SimWsStoreObj(ULONG, ULONG, ULONG, ULONG ulKind, void *pTarget, ULONG, void *)
{
    // Leaving toStore empty is how a test makes the store fail.
    if (ulKind != SIMWS_STORE_MEMORY || g->toStore.empty())
        return SIMWS_RC_NOT_HERE;
    char fail[64] = {};
    HMODULE env = 0;
    PFN p = nullptr;
    // The buffer must come from the environment module's allocator, not from new or malloc, so its
    // entry is looked up here.
    if (DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env) != NO_ERROR ||
        DosQueryProcAddr(env, 0, SIM_ENTRY_ALLOCMEM, &p) != NO_ERROR)
        return SIM_RC_NO_MEMORY;
    void *mem = nullptr;
    SIMRCHEAD rc{SIM_RC_STRUCT, 0};
    // The step through void (*)() keeps GCC's function cast warning quiet.
    if (reinterpret_cast<PFNSIMOPSALLOCMEM>(reinterpret_cast<void (*)()>(p))(static_cast<ULONG>(g->toStore.size()),
                                                                             &mem, &rc) != 0)
        return SIM_RC_NO_MEMORY;
    // copy adds no terminator; the receiver has to go by ulLength.
    g->toStore.copy(static_cast<char *>(mem), g->toStore.size());
    auto *block = static_cast<SIMWSMEMBLOCK *>(pTarget);
    block->pData = mem;
    block->ulLength = static_cast<ULONG>(g->toStore.size());
    return 0;
}
KQZAPI ULONG SimWsFindObj(ULONG, ULONG, ULONG, ULONG, ULONG, ULONG *phFound, void *)
{
    *phFound = ++g_next;
    return 0;
}
KQZAPI ULONG SimWsCreateEvent(ULONG, ULONG, ULONG, ULONG, PFNSIMWSCALLBACK, HWND, ULONG, ULONG *phEvent, void *)
{
    *phEvent = ++g_next;
    return 0;
}
KQZAPI ULONG SimWsDeleteEvent(ULONG, void *)
{
    return 0;
}
KQZAPI ULONG SimWsSetClassTable(ULONG ulClass, const char *pszModule, ULONG, const char *, ULONG, const char *, void *)
{
    // "-" marks a class registered without a module; an unregistered class has no key at all.
    g->wsClasses[ulClass] = pszModule ? pszModule : "-";
    return 0;
}
KQZAPI ULONG SimWsQueryCCProc(ULONG, SIMWSCCPROC *pProc, void *)
{
    pProc->ulKind = SIMWS_HANDLER_BUILTIN;
    return 0;
}

KQZAPI ULONG SimDspCreateWin(HWND hwndParent, HWND hwndOwner, ULONG hptrIcon, const char *, ULONG, const void *, ULONG,
                             ULONG, HSIMDSP *phDsp, void *)
{
    if (g->displayFailure)
        return g->displayFailure;
    WinRegisterClass(WinQueryAnchorBlock(hwndOwner), "FakeDisplay", WinDefWindowProc, 0, 8);
    g->dspFrame =
        WinCreateWindow(hwndParent, "FakeDisplay", "", 0, 0, 0, 100, 100, hwndOwner, HWND_TOP, 0, nullptr, nullptr);
    // The icon goes to a real frame of its own, from which a test can ask it back.
    if (hptrIcon) {
        ULONG flags = FCF_TITLEBAR;
        g->iconFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Icon", 0, 0, 0, nullptr);
        WinSendMsg(g->iconFrame, WM_SETICON, MPFROMLONG(hptrIcon), MPVOID);
    }
    g->dspParent = hwndParent;
    g->dspOwner = hwndOwner;
    *phDsp = kDisplay;
    g->calls.push_back("SimDspCreateWin");
    return 0;
}
KQZAPI ULONG SimDspDeleteWin(HSIMDSP, void *)
{
    g->calls.push_back("SimDspDeleteWin");
    if (g->dspFrame)
        WinDestroyWindow(g->dspFrame);
    // Zeroed so that a second delete is recorded but destroys no window twice.
    g->dspFrame = 0;
    if (g->iconFrame)
        WinDestroyWindow(g->iconFrame);
    g->iconFrame = 0;
    return 0;
}
KQZAPI ULONG SimDspQueryWin(HSIMDSP, ULONG ulAttr, void *pValue, void *)
{
    if (ulAttr == SIMDSP_ATTR_FRAME) {
        *static_cast<HWND *>(pValue) = g->dspFrame;
        return 0;
    }
    auto it = g->dspAttrs.find(ulAttr);
    *static_cast<ULONG *>(pValue) = it == g->dspAttrs.end() ? 0 : it->second;
    return 0;
}
KQZAPI ULONG SimDspSetWin(HSIMDSP, ULONG ulAttr, const void *pValue, void *)
{
    // These two attributes carry text, where null becomes an empty string. For the others pValue
    // points to a number, and null leaves the map as it was.
    if (ulAttr == SIMDSP_ATTR_STATUS || ulAttr == SIMDSP_ATTR_INFO)
        g->dspTexts[ulAttr] = pValue ? static_cast<const char *>(pValue) : "";
    else if (pValue)
        g->dspAttrs[ulAttr] = *static_cast<const ULONG *>(pValue);
    return 0;
}
KQZAPI ULONG SimDspCreateMenu(HSIMDSP, ULONG, ULONG, ULONG, const char *, ULONG, ULONG, ULONG, ULONG ulItem, ULONG,
                              ULONG *phItem, void *)
{
    *phItem = ulItem;
    return 0;
}
KQZAPI ULONG SimDspSetMenu(HSIMDSP, ULONG ulMenu, ULONG ulItem, ULONG, const void *pValue, void *)
{
    // Keyed by menu and item, so one item in two menus keeps two states.
    g->menus[{ulMenu, ulItem}] = *static_cast<const ULONG *>(pValue);
    return 0;
}
KQZAPI ULONG SimDspSetSpeedBar(HSIMDSP, ULONG ulButton, ULONG ulState, void *)
{
    g->buttons[ulButton] = ulState;
    return 0;
}
KQZAPI ULONG SimDspGotoPage(HSIMDSP, ULONG, void *)
{
    return 0;
}
KQZAPI ULONG SimDspCreateEvent(HSIMDSP, ULONG, ULONG, HWND, ULONG, ULONG *phEvent, void *)
{
    *phEvent = ++g_next;
    return 0;
}
KQZAPI ULONG SimDspSetClassTable(HSIMDSP, ULONG ulContentClass, const char *pszProgram, const char *, ULONG, ULONG,
                                 const char *, const char *pszArgs, void *)
{
    // Program and arguments share one string: "/opt/edit" without arguments reads "/opt/edit|-".
    g->dspClasses[ulContentClass] = std::string(pszProgram ? pszProgram : "-") + "|" + (pszArgs ? pszArgs : "-");
    return 0;
}

KQZ_END_C

// A viewer ring of the tests, loaded under the ring module's name: it
// answers as the test scripts it and logs what the windows report.
#include "testring.h"

#include "kqzaumem.h"

#include "kqz/win.h"

#include <cstring>
#include <string>

namespace {

// Logs a call with its number: "cycle" with 1 becomes "cycle:1", and TestRingNote adds the blank
// that parts it from the next entry.
void Note(const char *what, ULONG value)
{
    TestRingNote((std::string(what) + ":" + std::to_string(value)).c_str());
}

} // namespace

KQZ_BEGIN_C

ULONG blMDVSaveQuestDlgUp = 0;
HWND hwndMDVSaveQuestDlgParent = 0;

ULONG MDVQueryAddtoRingCondition(void)
{
    return TestRing()->operation;
}

ULONG MDVQueryRingState(void)
{
    return TestRing()->managerShowing;
}

ULONG MDVQueryAddtoRingConditionPost(MDVRINGITEM item)
{
    // The item is kept whatever the answer, so the test can inspect a query that got 0.
    TestRing()->lastQuery = item;
    // The window handle must be nonzero as well as equal, so an item without a window does not
    // match while no member is set.
    return item.usStatus == MDV_STATUS_QUERY && item.hwnd && item.hwnd == TestRing()->member ? 1 : 0;
}

ULONG MDVCycleWindow(ULONG ulDirection)
{
    Note("cycle", ulDirection);
    return 0;
}

void MDVToggleRingMgr(void)
{
    TestRingNote("toggle");
}

ULONG MDVUpdateItem(MDVRINGITEM item)
{
    // Only the latest item is kept; the log shows how many updates came and with which status.
    TestRing()->lastUpdate = item;
    Note("update", item.usStatus);
    return 0;
}

ULONG MDVChangeItem(MDVRINGITEM item)
{
    TestRing()->lastChange = item;
    Note("change", item.usStatus);
    return TestRing()->changeResult;
}

ULONG MDVDecrementCnt(void)
{
    TestRingNote("decrement");
    return 0;
}

ULONG MDVAddPhantomWindow(void)
{
    TestRingNote("phantom");
    return 0;
}

ULONG MDVSetVisability(HWND hwndLow)
{
    const bool hide = TestRing()->hideJoining != 0;
    TestRingNote(hide ? "join-hidden" : "join-shown");
    // Acts on the parent of the window passed in, its frame, so the whole window appears or
    // disappears.
    WinShowWindow(WinQueryWindow(hwndLow, QW_PARENT), hide ? FALSE : TRUE);
    return 0;
}

ULONG MDVSubmitToRemove(const char *pszItemID, ULONG fShowNeighbour)
{
    (void)pszItemID;
    Note("remove", fShowNeighbour);
    return 0;
}

void MDVPostSaveEvent(void)
{
    TestRingNote("save-event");
}

ULONG MDVSetGhostClose(ULONG fGhostClose)
{
    Note("ghost-close", fGhostClose);
    return 1;
}

ULONG MDVAddItems(DMUIDLIST list, SIMSESSION *)
{
    TESTRING *r = TestRing();
    // The full count is recorded, but at most 8 UIDs are copied: a list of 10 gives addedCount 10
    // and fills entries 0 to 7. Entries beyond a shorter list keep what an earlier call left.
    r->addedCount = list.usCount;
    for (USHORT i = 0; i < list.usCount && i < 8 && list.pUids; ++i)
        std::memcpy(r->added[i], list.pUids[i], UID_LENGTH);
    Note("add", list.usCount);
    // The arrays pass to the ring with the call.
    for (void *p :
         {static_cast<void *>(list.pUids), static_cast<void *>(list.pPrivStrings), static_cast<void *>(list.pusTypes)})
        if (p)
            DA_FREE(p);
    return 0;
}

ULONG ResetWindow(HWND)
{
    TestRingNote("reset-window");
    return 0;
}

KQZ_END_C

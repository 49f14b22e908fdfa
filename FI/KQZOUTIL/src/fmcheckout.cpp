// The session's check-out list.
//
// Lock order: an entry's mutex before the list's. A function that finds an
// entry under the list mutex lets the list go before it waits for the
// entry, and takes the list again afterwards; by then the entry may have
// been freed, or freed and given to another item, so it looks again. Only a
// free entry's mutex is taken while the list is held, and only when nobody
// has it: a thread that waited for that entry holds it and wants the list,
// and waiting for it here would wait for each other.
#include "fmcheckout_seam.h"
#include "fmint.h"
#include "kqzfmcheckout.h"
#include "kqzfmctlparm.h"
#include "kqzfmutil.h"

#include "kqzlcord.h"

#include "kqz/dos_sem.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

using kqz::fm::kSourceUtil;
using kqz::fm::Report;

std::atomic<kqz::fm::CheckOutWaitHook> g_waitHook{nullptr};

constexpr ULONG kNoWait = 0;
constexpr BOOL32 kOwned = 1; // a new entry's mutex is created owned by the caller

void ClearResults(RCSTRUCT *pRC)
{
    if (pRC) {
        pRC->usParam = 0;
        pRC->ulParam1 = 0;
        pRC->ulParam2 = 0;
    }
}

USHORT Store(RCSTRUCT *pRC, USHORT rc)
{
    if (pRC)
        pRC->ulRC = rc;
    return rc;
}

USHORT Lock(HMTX hmtx, ULONG ulLine)
{
    const USHORT rc = sRequestMutexSem(hmtx, FM_CHECKOUT_MUTEX_WAIT);
    if (rc != 0)
        Report(rc, kSourceUtil, ulLine, rc);
    return rc;
}

USHORT Unlock(HMTX hmtx, ULONG ulLine)
{
    const USHORT rc = sReleaseMutexSem(hmtx);
    if (rc != 0)
        Report(rc, kSourceUtil, ulLine, rc);
    return rc;
}

bool Holds(const ITEMCHECKOUTLIST *e, const char *pszItemID)
{
    return std::strncmp(e->szItemID, pszItemID, FM_ITEMID_SIZE) == 0;
}

bool IsFree(const ITEMCHECKOUTLIST *e)
{
    return e->sRefCount == FM_FREE_REFCOUNT;
}

bool Unheld(const ITEMCHECKOUTLIST *e)
{
    return e->sPermRefCount == 0 && e->sRefCount == 0 && e->hOpenItem == 0 && e->sOpenedParts == 0;
}

void MarkFree(ITEMCHECKOUTLIST *e)
{
    e->sRefCount = FM_FREE_REFCOUNT;
    e->sPermRefCount = 0;
    e->hOpenItem = 0;
    e->sOpenedParts = 0;
    std::memset(e->szItemID, 0, sizeof e->szItemID);
    std::memcpy(e->szItemID, FM_FREE_ITEM_ID, sizeof FM_FREE_ITEM_ID);
}

void SetItem(ITEMCHECKOUTLIST *e, const char *pszItemID)
{
    std::memset(e->szItemID, 0, sizeof e->szItemID);
    std::strncpy(e->szItemID, pszItemID, FM_ITEMID_SIZE - 1);
}

void EmptySlots(ITEMCHECKOUTLIST *e)
{
    std::fill_n(e->pObjParts, e->sNumOfParts, FM_EMPTY_PART_SLOT);
}

int FindSlot(const ITEMCHECKOUTLIST *e, uintptr_t h)
{
    for (int i = 0; i < e->sNumOfParts; ++i)
        if (e->pObjParts[i] == h)
            return i;
    return -1;
}

// The periods are set once per session, under the list mutex, from the
// session's own control parameters.
void SetPeriods(QX3SESSION *s)
{
    if (s->ulCheckoutPeriodPermanent != 0)
        return;
    ULONG permanent = FM_CHECKOUT_PERIOD_PERMANENT;
    ULONG other = FM_CHECKOUT_PERIOD_OTHER;
    if (const CONTROLPARAMS *cp = s->pControlParams) {
        if (cp->ulCheckoutMin >= FM_CHECKOUT_PERIOD_OTHER && cp->ulCheckoutMax >= FM_CHECKOUT_PERIOD_OTHER)
            other = cp->ulCheckoutMin;
        if (cp->ulCheckoutMax <= FM_CHECKOUT_PERIOD_OTHER)
            other = cp->ulCheckoutMax;
        permanent = cp->ulCheckoutMax;
    }
    s->ulCheckoutPeriodPermanent = permanent;
    s->ulCheckoutPeriodOther = other;
}

struct Found {
    ITEMCHECKOUTLIST *entry = nullptr;
    ITEMCHECKOUTLIST *lastFree = nullptr;
};

Found Search(const QX3SESSION *s, const char *pszItemID)
{
    Found f;
    for (ITEMCHECKOUTLIST *e = s->pItemCheckOutList; e; e = e->pNext) {
        if (Holds(e, pszItemID)) {
            f.entry = e;
            break;
        }
        if (IsFree(e))
            f.lastFree = e;
    }
    return f;
}

// With the list mutex held: the item's entry with its mutex taken, or none
// (the last free entry passed is in lastFree). The list mutex is let go while
// the entry is waited for; an entry that meanwhile stopped holding the item
// sends the search back to the start. Any failure leaves no mutex held.
USHORT FindAndLock(QX3SESSION *s, const char *pszItemID, Found &f)
{
    for (;;) {
        f = Search(s, pszItemID);
        if (!f.entry)
            return 0;
        ITEMCHECKOUTLIST *e = f.entry;
        (void)Unlock(s->hmtxCheckoutSem, __LINE__);
        if (const kqz::fm::CheckOutWaitHook hook = g_waitHook.load())
            hook(e);
        if (const USHORT rc = Lock(e->hmtxCheckoutItemSem, __LINE__); rc != 0)
            return rc;
        if (const USHORT rc = Lock(s->hmtxCheckoutSem, __LINE__); rc != 0) {
            (void)Unlock(e->hmtxCheckoutItemSem, __LINE__);
            return rc;
        }
        if (Holds(e, pszItemID))
            return 0;
        (void)Unlock(e->hmtxCheckoutItemSem, __LINE__);
    }
}

// A free entry whose mutex nobody holds, ready for the item.
bool Reuse(ITEMCHECKOUTLIST *e, const char *pszItemID)
{
    if (e->hmtxCheckoutItemSem == 0) {
        if (DosCreateMutexSem(nullptr, &e->hmtxCheckoutItemSem, 0, kOwned) != NO_ERROR) {
            e->hmtxCheckoutItemSem = 0;
            return false;
        }
    } else if (DosRequestMutexSem(e->hmtxCheckoutItemSem, kNoWait) != NO_ERROR) {
        return false;
    }
    SetItem(e, pszItemID);
    e->sPermRefCount = 0;
    e->sRefCount = 0;
    e->hOpenItem = 0;
    e->sOpenedParts = 0;
    EmptySlots(e);
    return true;
}

// A new entry at the head of the list, its mutex owned by the caller.
USHORT NewEntry(QX3SESSION *s, const char *pszItemID, ITEMCHECKOUTLIST **ppEntry)
{
    auto *e = static_cast<ITEMCHECKOUTLIST *>(std::calloc(1, sizeof(ITEMCHECKOUTLIST)));
    auto *parts = static_cast<uintptr_t *>(std::malloc(FM_PART_SLOTS_STEP * sizeof(uintptr_t)));
    if (!e || !parts) {
        std::free(e);
        std::free(parts);
        return FM_RC_NO_MEMORY;
    }
    if (DosCreateMutexSem(nullptr, &e->hmtxCheckoutItemSem, 0, kOwned) != NO_ERROR) {
        std::free(e);
        std::free(parts);
        return FM_RC_MUTEX_CREATE;
    }
    e->pObjParts = parts;
    e->sNumOfParts = FM_PART_SLOTS_STEP;
    EmptySlots(e);
    SetItem(e, pszItemID);
    e->pNext = s->pItemCheckOutList;
    if (e->pNext)
        e->pNext->pPrev = e;
    s->pItemCheckOutList = e;
    *ppEntry = e;
    return 0;
}

// Kind 4: the handle into the first empty slot, growing the array when none
// is left. 3022 when the handle is listed already, 5001.
USHORT AddPart(ITEMCHECKOUTLIST *e, uintptr_t h, bool fFresh)
{
    if (fFresh) {
        e->pObjParts[0] = h;
        ++e->sOpenedParts;
        return 0;
    }
    if (FindSlot(e, h) >= 0)
        return FM_RC_ALREADY_HELD;
    int slot = FindSlot(e, FM_EMPTY_PART_SLOT);
    if (slot < 0) {
        const int grown = e->sNumOfParts + FM_PART_SLOTS_STEP;
        auto *parts = static_cast<uintptr_t *>(std::realloc(e->pObjParts, grown * sizeof(uintptr_t)));
        if (!parts)
            return FM_RC_NO_MEMORY;
        std::fill(parts + e->sNumOfParts, parts + grown, FM_EMPTY_PART_SLOT);
        slot = e->sNumOfParts;
        e->pObjParts = parts;
        e->sNumOfParts = static_cast<SHORT>(grown);
    }
    e->pObjParts[slot] = h;
    ++e->sOpenedParts;
    return 0;
}

// Kind 4: empties the handle's slot; false when it is not listed.
bool RemovePart(ITEMCHECKOUTLIST *e, uintptr_t h)
{
    const int slot = FindSlot(e, h);
    if (slot < 0)
        return false;
    e->pObjParts[slot] = FM_EMPTY_PART_SLOT;
    if (e->sOpenedParts > 0)
        --e->sOpenedParts;
    return true;
}

void Lower(SHORT &count)
{
    if (count > 0)
        --count;
}

// The end of a fix-up or release: the entry's mutex, then the list's; a
// failure to release is the result when there was none before.
USHORT ReleaseBoth(QX3SESSION *s, ITEMCHECKOUTLIST *e, USHORT rc, bool fEntry)
{
    if (fEntry)
        if (const USHORT r = Unlock(e->hmtxCheckoutItemSem, __LINE__); r != 0 && rc == 0)
            rc = r;
    if (const USHORT r = Unlock(s->hmtxCheckoutSem, __LINE__); r != 0 && rc == 0)
        rc = r;
    return rc;
}

// The end of a check-out or check-in: the list's mutex goes; on success the
// caller gets the entry, still locked, and whether an order went out, and on
// a failure (the unlock's own included) the entry's lock goes too.
USHORT Finish(QX3SESSION *s, USHORT rc, ITEMCHECKOUTLIST *e, bool fOrder, ITEMCHECKOUTLIST **ppEntry, BOOL32 *pfOrder,
              RCSTRUCT *pRC)
{
    if (const USHORT r = Unlock(s->hmtxCheckoutSem, __LINE__); r != 0 && rc == 0) {
        rc = r;
        if (e) {
            (void)Unlock(e->hmtxCheckoutItemSem, __LINE__);
            e = nullptr;
        }
    }
    if (rc == 0) {
        *ppEntry = e;
        *pfOrder = fOrder ? 1 : 0;
    }
    return Store(pRC, rc);
}

} // namespace

namespace kqz::fm {

void SetCheckOutWaitHook(CheckOutWaitHook hook)
{
    g_waitHook.store(hook);
}

} // namespace kqz::fm

KQZ_BEGIN_C

KQZAPI USHORT FmCheckOut(QX3SESSION *pSession, const char *pszItemID, USHORT usKind, uintptr_t hHandle,
                         ITEMCHECKOUTLIST **ppEntry, BOOL32 *pfCheckedOut, RCSTRUCT *pRC)
{
    ClearResults(pRC);
    *ppEntry = nullptr;
    *pfCheckedOut = 0;
    if (const USHORT rc = Lock(pSession->hmtxCheckoutSem, __LINE__); rc != 0)
        return Store(pRC, rc);
    SetPeriods(pSession);

    Found f;
    if (const USHORT rc = FindAndLock(pSession, pszItemID, f); rc != 0)
        return Store(pRC, rc);
    ITEMCHECKOUTLIST *e = f.entry;
    const bool fFresh = !e;
    const ITEMCHECKOUTLIST before = e ? *e : ITEMCHECKOUTLIST{};
    USHORT rc = 0;
    if (fFresh) {
        if (f.lastFree && Reuse(f.lastFree, pszItemID))
            e = f.lastFree;
        else
            rc = NewEntry(pSession, pszItemID, &e);
    }

    bool fOrder = false;
    if (rc == 0) {
        const bool fHoldsItem = usKind == FM_HOLD_PERMANENT || usKind == FM_HOLD_OPENITEM;
        fOrder = fFresh || (e->sPermRefCount == 0 && e->hOpenItem == 0 && fHoldsItem);
        if (fOrder) {
            const ULONG period =
                usKind == FM_HOLD_PERMANENT ? pSession->ulCheckoutPeriodPermanent : pSession->ulCheckoutPeriodOther;
            auto *lib = static_cast<PLIBSESSION>(GetLibSession(pSession, pRC));
            if (const uint16_t lrc = LibCheckOut(lib, pszItemID, pszItemID, 0, period, fHoldsItem ? 1 : 0); lrc != 0) {
                (void)ReturnExtError(pSession, FM_RC_LIBCLIENT_FAILED, "LibCheckOut", lrc, pRC);
                rc = FM_RC_LIBCLIENT_FAILED;
            }
        }
    }
    if (rc == 0) {
        switch (usKind) {
        case FM_HOLD_PERMANENT: ++e->sPermRefCount; break;
        case FM_HOLD_CALL: ++e->sRefCount; break;
        case FM_HOLD_OPENITEM:
            if (e->hOpenItem != 0)
                rc = FM_RC_ALREADY_HELD;
            else
                e->hOpenItem = hHandle;
            break;
        case FM_HOLD_PART: rc = AddPart(e, hHandle, fFresh); break;
        default: break;
        }
    }

    if (rc != 0 && e) {
        if (fFresh) {
            MarkFree(e);
        } else {
            // The part array may have grown and moved; the rest goes back.
            uintptr_t *parts = e->pObjParts;
            const SHORT slots = e->sNumOfParts;
            *e = before;
            e->pObjParts = parts;
            e->sNumOfParts = slots;
        }
        (void)Unlock(e->hmtxCheckoutItemSem, __LINE__);
        e = nullptr;
    }
    return Finish(pSession, rc, e, fOrder, ppEntry, pfCheckedOut, pRC);
}

KQZAPI USHORT FmCheckOutFixUp(QX3SESSION *pSession, BOOL32 fSuccess, BOOL32 /*fCheckedOut*/, const char *pszItemID,
                              USHORT usKind, uintptr_t hHandle, ITEMCHECKOUTLIST *pEntry, RCSTRUCT *pRC)
{
    if (!pEntry)
        return Store(pRC, 0);
    if (const USHORT rc = Lock(pSession->hmtxCheckoutSem, __LINE__); rc != 0)
        return Store(pRC, rc);
    USHORT rc = 0;
    if (!Holds(pEntry, pszItemID)) {
        rc = FM_RC_ENTRY_CHANGED;
    } else {
        if (usKind == FM_HOLD_CALL)
            Lower(pEntry->sRefCount);
        else if (!fSuccess) {
            switch (usKind) {
            case FM_HOLD_PERMANENT: Lower(pEntry->sPermRefCount); break;
            case FM_HOLD_OPENITEM: pEntry->hOpenItem = 0; break;
            case FM_HOLD_PART: (void)RemovePart(pEntry, hHandle); break;
            default: break;
            }
        }
        if (Unheld(pEntry))
            MarkFree(pEntry);
    }
    return Store(pRC, ReleaseBoth(pSession, pEntry, rc, true));
}

KQZAPI USHORT FmCheckIn(QX3SESSION *pSession, const char *pszItemID, USHORT usKind, uintptr_t hHandle,
                        ITEMCHECKOUTLIST **ppEntry, BOOL32 *pfCheckedIn, RCSTRUCT *pRC)
{
    ClearResults(pRC);
    *ppEntry = nullptr;
    *pfCheckedIn = 0;
    if (const USHORT rc = Lock(pSession->hmtxCheckoutSem, __LINE__); rc != 0)
        return Store(pRC, rc);
    Found f;
    if (const USHORT rc = FindAndLock(pSession, pszItemID, f); rc != 0)
        return Store(pRC, rc);
    ITEMCHECKOUTLIST *e = f.entry;
    auto *lib = static_cast<PLIBSESSION>(GetLibSession(pSession, pRC));
    USHORT rc = 0;
    bool fOrder = false;
    if (e) {
        const ITEMCHECKOUTLIST before = *e;
        const int partSlot = usKind == FM_HOLD_PART ? FindSlot(e, hHandle) : -1;
        bool fFinal = false;
        switch (usKind) {
        case FM_HOLD_PERMANENT:
            e->sPermRefCount = 0;
            fFinal = true;
            break;
        case FM_HOLD_CALL: Lower(e->sRefCount); break;
        case FM_HOLD_OPENITEM:
            e->hOpenItem = 0;
            fFinal = true;
            break;
        case FM_HOLD_PART: (void)RemovePart(e, hHandle); break;
        default: break;
        }
        if (Unheld(e)) {
            if (const uint16_t lrc = LibCheckIn(lib, FM_CHECKIN_MODE_LISTED, pszItemID, fFinal ? 1 : 0); lrc != 0) {
                (void)ReturnExtError(pSession, FM_RC_LIBCLIENT_FAILED, "LibCheckIn", lrc, pRC);
                rc = FM_RC_LIBCLIENT_FAILED;
                *e = before;
                if (partSlot >= 0)
                    e->pObjParts[partSlot] = hHandle;
            } else {
                fOrder = true;
            }
        }
        if (rc != 0) {
            (void)Unlock(e->hmtxCheckoutItemSem, __LINE__);
            e = nullptr;
        }
    } else if (usKind == FM_HOLD_PERMANENT) {
        if (const uint16_t lrc = LibCheckIn(lib, FM_CHECKIN_MODE_UNLISTED, pszItemID, 1); lrc != 0) {
            (void)ReturnExtError(pSession, FM_RC_LIBCLIENT_FAILED, "LibCheckIn", lrc, pRC);
            rc = FM_RC_LIBCLIENT_FAILED;
        } else {
            fOrder = true;
        }
    } else {
        rc = FM_RC_NOT_CHECKED_OUT;
    }
    return Finish(pSession, rc, e, fOrder, ppEntry, pfCheckedIn, pRC);
}

KQZAPI USHORT FmCheckInFixUp(QX3SESSION *pSession, BOOL32 fSuccess, BOOL32 fCheckedIn, const char *pszItemID,
                             USHORT usKind, uintptr_t hHandle, ITEMCHECKOUTLIST *pEntry, RCSTRUCT *pRC)
{
    if (!pEntry)
        return Store(pRC, 0);
    if (const USHORT rc = Lock(pSession->hmtxCheckoutSem, __LINE__); rc != 0)
        return Store(pRC, rc);
    USHORT rc = 0;
    if (!Holds(pEntry, pszItemID)) {
        rc = FM_RC_ENTRY_CHANGED;
    } else if (!fSuccess) {
        switch (usKind) {
        case FM_HOLD_PERMANENT: ++pEntry->sPermRefCount; break;
        case FM_HOLD_CALL: ++pEntry->sRefCount; break;
        case FM_HOLD_OPENITEM: pEntry->hOpenItem = hHandle; break;
        case FM_HOLD_PART:
            if (const int slot = FindSlot(pEntry, FM_EMPTY_PART_SLOT); slot >= 0) {
                pEntry->pObjParts[slot] = hHandle;
                ++pEntry->sOpenedParts;
            }
            break;
        default: break;
        }
    } else if (fCheckedIn) {
        MarkFree(pEntry);
    }
    return Store(pRC, ReleaseBoth(pSession, pEntry, rc, true));
}

KQZAPI USHORT FmCheckOutStatus(QX3SESSION *pSession, const char *pszItemID, ITEMCHECKOUTLIST **ppEntry, BOOL32 *pfFound,
                               RCSTRUCT *pRC)
{
    *ppEntry = nullptr;
    *pfFound = 0;
    if (const USHORT rc = sCheckPointer(pszItemID, FM_ITEMID_SIZE - 1, FM_PTR_DATA); rc != 0)
        return Store(pRC, rc);
    if (const USHORT rc = Lock(pSession->hmtxCheckoutSem, __LINE__); rc != 0)
        return Store(pRC, rc);
    Found f;
    if (const USHORT rc = FindAndLock(pSession, pszItemID, f); rc != 0)
        return Store(pRC, rc);
    USHORT rc = Unlock(pSession->hmtxCheckoutSem, __LINE__);
    if (rc != 0 && f.entry) {
        (void)Unlock(f.entry->hmtxCheckoutItemSem, __LINE__);
        f.entry = nullptr;
    }
    if (rc == 0 && f.entry) {
        *ppEntry = f.entry;
        *pfFound = 1;
    }
    return Store(pRC, rc);
}

KQZAPI USHORT FmCheckOutStatusRelease(QX3SESSION *pSession, const char *pszItemID, ITEMCHECKOUTLIST *pEntry,
                                      RCSTRUCT *pRC)
{
    if (const USHORT rc = sCheckPointer(pszItemID, FM_ITEMID_SIZE - 1, FM_PTR_DATA); rc != 0)
        return Store(pRC, rc);
    if (const USHORT rc = Lock(pSession->hmtxCheckoutSem, __LINE__); rc != 0)
        return Store(pRC, rc);
    const bool fHolds = pEntry && Holds(pEntry, pszItemID);
    return Store(pRC, ReleaseBoth(pSession, pEntry, fHolds ? 0 : FM_RC_ENTRY_CHANGED, fHolds));
}

KQZAPI USHORT FmCheckOutStatusReleaseAndDelete(QX3SESSION *pSession, const char *pszItemID, ITEMCHECKOUTLIST *pEntry,
                                               RCSTRUCT *pRC)
{
    if (const USHORT rc = Lock(pSession->hmtxCheckoutSem, __LINE__); rc != 0)
        return Store(pRC, rc);
    const bool fHolds = pEntry && Holds(pEntry, pszItemID);
    if (fHolds)
        MarkFree(pEntry);
    return Store(pRC, ReleaseBoth(pSession, pEntry, fHolds ? 0 : FM_RC_ENTRY_CHANGED, fHolds));
}

KQZAPI void FmQueryCheckOutPeriods(const QX3SESSION *pSession, ULONG *pulPermanent, ULONG *pulOther)
{
    *pulPermanent = pSession->ulCheckoutPeriodPermanent;
    *pulOther = pSession->ulCheckoutPeriodOther;
}

KQZAPI USHORT FmAddCheckOutEntry(QX3SESSION *pSession, const char *pszItemID)
{
    ITEMCHECKOUTLIST *e = nullptr;
    if (const USHORT rc = NewEntry(pSession, pszItemID ? pszItemID : FM_FREE_ITEM_ID, &e); rc != 0)
        return rc;
    if (pszItemID)
        e->sPermRefCount = 1;
    else
        MarkFree(e);
    // Nobody holds an entry that is only listed.
    return sReleaseMutexSem(e->hmtxCheckoutItemSem);
}

KQZAPI void FmFreeCheckOutList(QX3SESSION *pSession)
{
    ITEMCHECKOUTLIST *e = pSession->pItemCheckOutList;
    while (e) {
        ITEMCHECKOUTLIST *next = e->pNext;
        // A mutex that another thread holds cannot be closed, and must not be
        // released for it: it is left open.
        if (e->hmtxCheckoutItemSem)
            (void)DosCloseMutexSem(e->hmtxCheckoutItemSem);
        std::free(e->pObjParts);
        std::free(e);
        e = next;
    }
    pSession->pItemCheckOutList = nullptr;
}

KQZ_END_C

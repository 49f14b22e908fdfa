/*
 * The locked record list (kqzlblist.h).
 *
 * Nodes are allocated without throwing, so an allocation failure is a code
 * and leaves the list as it was. The cursor and the two ends are kept
 * consistent by one rule: when any of them becomes empty, all three do.
 */
#include "kqzlblist.h"

#include "kqz/dos_sem.h"

#include "lbreport.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Stores the code in the caller's status block, if one was given, and returns the same code, so a
// method can finish in one expression. Methods here call each other with the same pStatus; the
// last Done to run decides what the caller finds in it.
uint16_t Done(LL_STATUS *status, uint16_t code)
{
    if (status)
        status->usCode = code;
    return code;
}

// The list exists and some thread holds its mutex.
uint16_t Validate(const LL_LIST *list, const char *operation)
{
    // The null test has to come first, because the semaphore query reads hmtx out of the list.
    if (!list)
        return LL_RC_NULL_LIST;
    PID pid = 0;
    TID tid = 0;
    ULONG count = 0;
    if (DosQueryMutexSem(list->hmtx, &pid, &tid, &count) != NO_ERROR)
        return LL_RC_SEM_FAILED;
    // The count is the number of requests the owner has not yet released, so 0 means the mutex is
    // free and the operation is refused before it touches a node.
    if (count == 0) {
        kqz::lb::Report(LL_RC_NOT_LOCKED, kqz::lb::kSevFailed, __FILE__, __LINE__, operation, "LLValidate");
        return LL_RC_NOT_LOCKED;
    }
    return 0;
}

// Accepts a null out for callers that only want the cursor moved. The methods call it with a null
// node at the start, so that an early return leaves a null record behind and not a stale pointer.
void SetRecord(void **out, const LL_NODE *node)
{
    if (out)
        *out = node ? node->pRecord : nullptr;
}

// Moves the cursor to the end and hands back its record.
uint16_t Position(LL_LIST *list, void **record, LL_STATUS *status, const char *operation, bool last)
{
    SetRecord(record, nullptr);
    if (uint16_t rc = Validate(list, operation))
        return Done(status, rc);
    // Testing pFirst alone is enough, because the two ends and the cursor are empty together.
    if (!list->pFirst)
        return Done(status, LL_RC_EMPTY);
    list->pCurrent = last ? list->pLast : list->pFirst;
    SetRecord(record, list->pCurrent);
    return Done(status, 0);
}

// Takes the node under the cursor out of the chain and frees it; the cursor must not be null.
// Either neighbour may be missing, in which case the matching end of the list moves instead. The
// record itself is not freed, so it stays the business of whoever added it.
void Unlink(LL_LIST *list)
{
    LL_NODE *node = list->pCurrent;
    LL_NODE *next = node->pNext;
    LL_NODE *prev = node->pPrev;
    if (prev)
        prev->pNext = next;
    else
        list->pFirst = next;
    if (next)
        next->pPrev = prev;
    else
        list->pLast = prev;
    // The cursor prefers the following node and falls back to the preceding one. With A, B, C and
    // the cursor on B it moves to C; deleting C then moves it back to B.
    list->pCurrent = next ? next : prev;
    // Removing the only node leaves both neighbours null, so all three pointers end up empty here.
    // The other methods test just one of them and depend on this.
    if (!list->pFirst || !list->pLast || !list->pCurrent)
        list->pFirst = list->pLast = list->pCurrent = nullptr;
    std::free(node);
}

} // namespace

extern "C" {

// Gives back an empty, unlocked list. The caller has to take it with LLLock before adding records,
// since LLAddRecord refuses a list whose mutex is free.
uint16_t LLCreate(LL_LIST **ppList, LL_STATUS *pStatus)
{
    if (!ppList)
        return Done(pStatus, LL_RC_NULL_OUTPUT);
    *ppList = nullptr;
    // The zeroed memory already is a valid empty list: both ends and the cursor are null.
    auto *list = static_cast<LL_LIST *>(std::calloc(1, sizeof(LL_LIST)));
    if (!list)
        return Done(pStatus, LL_RC_SEM_FAILED);
    if (DosCreateMutexSem(nullptr, &list->hmtx, DC_SEM_SHARED, 0) != NO_ERROR) {
        std::free(list);
        return Done(pStatus, LL_RC_SEM_FAILED);
    }
    *ppList = list;
    return Done(pStatus, 0);
}

// Waits up to ulTimeout milliseconds for the mutex. A timeout is an expected outcome and is
// returned without a report; other semaphore errors are reported with their system code.
uint16_t LLLock(LL_LIST *pList, ULONG ulTimeout, LL_STATUS *pStatus)
{
    if (!pList)
        return Done(pStatus, LL_RC_NULL_LIST);
    APIRET rc = DosRequestMutexSem(pList->hmtx, ulTimeout);
    // A thread that died holding the list hands it on; its change may be
    // half done, but the nodes stay linked in both directions at every step.
    if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED)
        return Done(pStatus, 0);
    if (rc == ERROR_TIMEOUT)
        return Done(pStatus, LL_RC_LOCK_TIMEOUT);
    kqz::lb::Report(LL_RC_SEM_FAILED, kqz::lb::kSevFailed, __FILE__, __LINE__, "LLLock", "DosRequestMutexSem",
                    std::to_string(rc));
    return Done(pStatus, LL_RC_SEM_FAILED);
}

// Validate tells a list that nobody holds (LL_RC_NOT_LOCKED) from one whose release the system
// refuses, for example because another thread owns it (LL_RC_UNLOCK_FAILED).
uint16_t LLUnlock(LL_LIST *pList, LL_STATUS *pStatus)
{
    if (uint16_t rc = Validate(pList, "LLUnlock"))
        return Done(pStatus, rc);
    if (APIRET rc = DosReleaseMutexSem(pList->hmtx); rc != NO_ERROR) {
        kqz::lb::Report(LL_RC_UNLOCK_FAILED, kqz::lb::kSevFailed, __FILE__, __LINE__, "LLUnlock", "DosReleaseMutexSem",
                        std::to_string(rc));
        return Done(pStatus, LL_RC_UNLOCK_FAILED);
    }
    return Done(pStatus, 0);
}

uint16_t LLBegin(LL_LIST *pList, void **ppRecord, LL_STATUS *pStatus)
{
    return Position(pList, ppRecord, pStatus, "LLBegin", false);
}

uint16_t LLEnd(LL_LIST *pList, void **ppRecord, LL_STATUS *pStatus)
{
    return Position(pList, ppRecord, pStatus, "LLEnd", true);
}

// Steps the cursor one node forward. On the last node it returns LL_RC_AT_LAST with a null record
// and leaves the cursor there, so a loop from LLBegin can end on that code and the cursor is still
// usable.
uint16_t LLNextRecord(LL_LIST *pList, void **ppRecord, LL_STATUS *pStatus)
{
    SetRecord(ppRecord, nullptr);
    if (!pList)
        return Done(pStatus, LL_RC_NULL_LIST);
    if (!pList->pCurrent)
        return Done(pStatus, LL_RC_EMPTY);
    if (!pList->pCurrent->pNext)
        return Done(pStatus, LL_RC_AT_LAST);
    pList->pCurrent = pList->pCurrent->pNext;
    SetRecord(ppRecord, pList->pCurrent);
    return Done(pStatus, 0);
}

uint16_t LLPrevRecord(LL_LIST *pList, void **ppRecord, LL_STATUS *pStatus)
{
    SetRecord(ppRecord, nullptr);
    if (uint16_t rc = Validate(pList, "LLPrevRecord"))
        return Done(pStatus, rc);
    if (!pList->pCurrent)
        return Done(pStatus, LL_RC_EMPTY);
    if (!pList->pCurrent->pPrev)
        return Done(pStatus, LL_RC_AT_FIRST);
    pList->pCurrent = pList->pCurrent->pPrev;
    SetRecord(ppRecord, pList->pCurrent);
    return Done(pStatus, 0);
}

// Reads the record without moving the cursor. LLAddRecord accepts a null record, so a null result
// alone does not mean failure; the return code decides.
uint16_t LLCurrentRecord(LL_LIST *pList, void **ppRecord, LL_STATUS *pStatus)
{
    SetRecord(ppRecord, nullptr);
    if (uint16_t rc = Validate(pList, "LLCurrentRecord"))
        return Done(pStatus, rc);
    if (!pList->pCurrent)
        return Done(pStatus, LL_RC_EMPTY);
    SetRecord(ppRecord, pList->pCurrent);
    return Done(pStatus, 0);
}

// Unlike its neighbours this returns a position and not a code. A result of 0 means that no
// position could be told, and the reason is only in pStatus.
uint16_t LLCurrentPosition(LL_LIST *pList, LL_STATUS *pStatus)
{
    if (uint16_t rc = Validate(pList, "LLCurrentPosition")) {
        Done(pStatus, rc);
        return 0;
    }
    if (!pList->pCurrent) {
        Done(pStatus, LL_RC_EMPTY);
        return 0;
    }
    Done(pStatus, 0);
    // The first end is tested before the last, so the node of a one-record list, which is both,
    // counts as LL_POS_FIRST.
    if (pList->pCurrent == pList->pFirst)
        return LL_POS_FIRST;
    return pList->pCurrent == pList->pLast ? LL_POS_LAST : LL_POS_MIDDLE;
}

// Appends at the end and stores the pointer as given, without copying the record, so the record
// must outlive its node. The cursor stays where it was, except that the first record of an empty
// list also becomes the current one.
uint16_t LLAddRecord(LL_LIST *pList, void *pRecord, LL_STATUS *pStatus)
{
    if (uint16_t rc = Validate(pList, "LLAddRecord"))
        return Done(pStatus, rc);
    // The node is allocated before any link changes, which is what leaves the list intact on
    // failure. Its zeroed pNext marks it as the new end.
    auto *node = static_cast<LL_NODE *>(std::calloc(1, sizeof(LL_NODE)));
    if (!node)
        return Done(pStatus, LL_RC_NO_NODE_MEMORY);
    node->pRecord = pRecord;
    node->pPrev = pList->pLast;
    if (pList->pLast)
        pList->pLast->pNext = node;
    else
        pList->pFirst = pList->pCurrent = node;
    pList->pLast = node;
    return Done(pStatus, 0);
}

uint16_t LLDelRecord(LL_LIST *pList, LL_STATUS *pStatus)
{
    if (uint16_t rc = Validate(pList, "LLDelRecord"))
        return Done(pStatus, rc);
    return LLDelRecNoCheck(pList, pStatus);
}

// Deletes the current record without testing the lock, so the caller answers for holding it.
// LLDelRecord is the same operation behind that test.
uint16_t LLDelRecNoCheck(LL_LIST *pList, LL_STATUS *pStatus)
{
    if (!pList)
        return Done(pStatus, LL_RC_NULL_LIST);
    if (!pList->pCurrent)
        return Done(pStatus, LL_RC_EMPTY);
    Unlink(pList);
    return Done(pStatus, 0);
}

// Destroys a list that the caller has locked. The nodes are freed, their records are not, so
// records that need freeing must be dealt with beforehand.
uint16_t LLDel(LL_LIST **ppList, LL_STATUS *pStatus)
{
    if (!ppList)
        return Done(pStatus, LL_RC_NULL_LIST);
    LL_LIST *list = *ppList;
    if (uint16_t rc = Validate(list, "LLDel"))
        return Done(pStatus, rc);
    // Starting from the first node, Unlink always has the next one to move to, and the loop ends
    // when the last removal empties the cursor.
    list->pCurrent = list->pFirst;
    while (list->pCurrent)
        Unlink(list);
    APIRET rc = DosReleaseMutexSem(list->hmtx);
    if (rc == NO_ERROR)
        rc = DosCloseMutexSem(list->hmtx);
    if (rc != NO_ERROR) {
        kqz::lb::Report(LL_RC_CLOSE_FAILED, kqz::lb::kSevFailed, __FILE__, __LINE__, "LLDel", "DosCloseMutexSem",
                        std::to_string(rc));
        return Done(pStatus, LL_RC_CLOSE_FAILED);
    }
    // The structure goes last, because both semaphore calls above read the handle from it.
    std::free(list);
    *ppList = nullptr;
    return Done(pStatus, 0);
}

// Compares the first lKeyLength bytes of the records with the key, from the cursor onward and
// including the current record. To find a further match the caller must first step on with
// LLNextRecord, or the same record is found again. Non-null records must be at least lKeyLength
// bytes long.
uint16_t LLFindRecord(LL_LIST *pList, const void *pKey, int32_t lKeyLength, void **ppRecord, LL_STATUS *pStatus)
{
    SetRecord(ppRecord, nullptr);
    if (uint16_t rc = Validate(pList, "LLFindRecord"))
        return Done(pStatus, rc);
    // A bad key is reported under its own code, but the caller only sees LL_RC_NOT_FOUND. The
    // cursor does not move.
    if (!pKey || lKeyLength <= 0) {
        kqz::lb::Report(pKey ? LL_RC_BAD_KEY_LENGTH : LL_RC_NULL_KEY, kqz::lb::kSevFailed, __FILE__, __LINE__,
                        "LLFindRecord");
        return Done(pStatus, LL_RC_NOT_FOUND);
    }
    for (LL_NODE *node = pList->pCurrent; node; node = node->pNext) {
        // The cursor follows the search: it rests on the match, or on the last node after a miss.
        pList->pCurrent = node;
        if (node->pRecord && std::memcmp(node->pRecord, pKey, static_cast<size_t>(lKeyLength)) == 0) {
            SetRecord(ppRecord, node);
            return Done(pStatus, 0);
        }
    }
    return Done(pStatus, LL_RC_NOT_FOUND);
}

// Locks the list, searches it from the first record and, if fUnlock is set, releases it again.
// Without fUnlock the list stays locked on return even when nothing was found, so the caller must
// call LLUnlock after any outcome but a failed lock.
uint16_t LLGetListNode(LL_LIST *pList, const void *pKey, int32_t lKeyLength, void **ppRecord, uint32_t fUnlock,
                       LL_STATUS *pStatus)
{
    SetRecord(ppRecord, nullptr);
    if (LLLock(pList, SEM_INDEFINITE_WAIT, pStatus) != 0)
        return Done(pStatus, LL_RC_LOCK_TIMEOUT);
    void *first = nullptr;
    uint16_t rc = LLBegin(pList, &first, pStatus);
    if (rc == LL_RC_EMPTY) {
        // nothing to search
    } else if (rc != 0) {
        if (rc == LL_RC_NULL_LIST)
            kqz::lb::Report(LL_RC_POSITION_FAILED, kqz::lb::kSevFailed, __FILE__, __LINE__, "LLGetListNode");
        rc = LL_RC_POSITION_FAILED;
    } else {
        rc = LLFindRecord(pList, pKey, lKeyLength, ppRecord, pStatus);
    }
    if (fUnlock) {
        // The release uses a status block of its own, and its failure replaces the result only if
        // the search succeeded; a search error is the more useful one to return.
        LL_STATUS unlock{};
        if (LLUnlock(pList, &unlock) != 0) {
            kqz::lb::Report(LL_RC_UNLOCK_FAILED, kqz::lb::kSevFailed, __FILE__, __LINE__, "LLGetListNode");
            if (rc == 0)
                rc = LL_RC_UNLOCK_FAILED;
        }
    }
    return Done(pStatus, rc);
}

} // extern "C"

/*
 * The workstation element store (LCPNOLST): one block of named shared memory
 * per root, "\SHAREMEM\KQZNOLST.MEM", holding keyed slots (as many as the
 * process that makes it asks for, see kSlotsSetting), each pointing at a block
 * of id memory (a document part, a request's response, ...). Every
 * process that uses the library client opens it, and so does the request
 * daemon, which holds received parts in its own name until a client takes
 * them. All slots are guarded by the mutex "\SEM32\KQZNOLST.SEM", waited for
 * at most 3000 ms (9100 when not had).
 *
 * The functions carry the names of the list manager's element functions and
 * take their place inside the library client and the daemon; they live in
 * this namespace so that they never collide with the list manager's own. The
 * slots have the layout of the list manager's element handle, so its
 * accessors (LstQueryElementStorage, LstQueryElementLength, ...) work on them:
 * a connected store registers itself with the list manager's client library,
 * which resolves a slot's storage word (an id of id memory) through it.
 *
 * Words that would hold addresses hold offsets from the store's start (list
 * record 174, first slot 220, the list record's back link 0), and a slot's
 * storage word holds the id of its id-memory block, which only the slot's
 * owner process can map. A slot whose owner process has ended (id and start
 * time checked) is reclaimed, storage and all, by the next create, connect or
 * disconnect of any process.
 *
 * The layouts of the header and of a slot are fixed; see the constants below.
 */
#ifndef KQZLCST_H
#define KQZLCST_H

#include "kqz/dos_base.h"
#include "kqzlm.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kqz::lcst {

// Names and sizes.
inline constexpr const char *kStoreName = "\\SHAREMEM\\KQZNOLST.MEM";
inline constexpr const char *kMutexName = "\\SEM32\\KQZNOLST.SEM";
inline constexpr const char *kDaemonName = "KQZODAMN"; // the connection name that makes the daemon the owner
inline constexpr uint32_t kLockWaitMs = 3000;
inline constexpr uint32_t kHeaderSize = 220; // ELEMSTOREHEADER
inline constexpr uint32_t kSlotSize = 125;   // LSTELEMHANDLE
static_assert(sizeof(LSTELEMHANDLE) == kSlotSize, "a slot is an element handle");
// The number of slots is the store's header word at kOffSlotCount: the
// setting KQZNOLSTSLOTS (1 to 4096) of the process that makes the store,
// kDefaultSlots without it. A store of 50 slots is 6470 bytes.
inline constexpr const char *kSlotsSetting = "KQZNOLSTSLOTS";
inline constexpr uint32_t kDefaultSlots = 256;
inline constexpr uint32_t StoreSize(uint32_t slots)
{
    return kHeaderSize + slots * kSlotSize;
}
static_assert(StoreSize(50) == 6470, "a store of 50 slots is 6470 bytes");

// Header offsets.
inline constexpr uint32_t kOffCreatorName = 30; // 8 bytes, not terminated when 8 long
inline constexpr uint32_t kOffListRef = 51;     // offset of the list record: the catalogue handle
inline constexpr uint32_t kOffOne = 55;
inline constexpr uint32_t kOffValue = 102; // the creator's fourth argument of LstConnectListMgr
inline constexpr uint32_t kOffCharZero = 114;
inline constexpr uint32_t kOffFirstSlotRef = 158;
inline constexpr uint32_t kOffSlotCount = 162;
inline constexpr uint32_t kOffMutex = 166;
inline constexpr uint32_t kOffDaemonPid = 170;
inline constexpr uint32_t kOffListRecord = 174;                  // 46 bytes
inline constexpr uint32_t kOffListBackRef = kOffListRecord + 33; // 207: the store's own offset, 0
inline constexpr uint32_t kOffFirstSlot = kHeaderSize;

// Codes.
inline constexpr APIRET kRcNoMutex = 9100;
inline constexpr APIRET kRcNoStore = 9105;
inline constexpr APIRET kRcNoElement = 9107;
inline constexpr APIRET kRcNoKey = 9112;
inline constexpr APIRET kRcNotFound = 9123;
inline constexpr APIRET kRcNoMemory = 9126;
inline constexpr APIRET kRcHeldByDaemon = 64660;

// Store types: bit 0 marks data in memory allocated for the element.
inline constexpr uint32_t kTypeAllocated = 1;
inline constexpr uint32_t kTypeReceived = 4; // data still in its holder's buffer, copied on update
inline constexpr uint32_t kTypePart = 5;
inline constexpr uint32_t kTypeSuppliedLater = 6;

inline constexpr const char *kKeyInUse = "IN USE";
inline constexpr uint32_t kMaxKey = 75;

// Opens the store, creating it when this is the first opener; the server
// name is ignored. A connection named "KQZODAMN" makes the caller the
// daemon. *ppStore is the store's address in this process.
APIRET LstConnectListMgr(const char *pszServer, const char *pszConnName, const char *pszIgnored, ULONG ulValue,
                         LSTSESSION **ppStore);
// Closes one connection; the last of the calling process frees every slot
// of the process with its storage.
APIRET LstDisconnectListMgr(LSTSESSION *pStore);
APIRET LstCreateElement(LSTSESSION *pStore, ULONG ulLength, ULONG ulRetention, ULONG ulStoreType,
                        LSTELEMHANDLE **ppElement);
// pList is the catalogue handle (or any list record of the store). 64660
// with the element when the daemon holds its storage and the caller is not
// the daemon.
APIRET LstRetrieveElement(LSTLIST *pList, ULONG ulIgnored1, const char *pszKey, ULONG ulIgnored2, ULONG ulIgnored3,
                          ULONG ulIgnored4, LSTELEMHANDLE **ppElement);
// As LstRetrieveElement, and a received part found is the caller's alone:
// its key becomes "IN USE", so that another program or thread that fetched
// the same part finds the next copy under the key, never this one.
APIRET LstClaimElement(LSTLIST *pList, const char *pszKey, LSTELEMHANDLE **ppElement);
APIRET LstFreeElement(LSTELEMHANDLE *pElement, ULONG fForce);
// Hands the element's storage to the daemon (copying a type-4 element's
// data out of its holder's buffer first). It, LstSetElementKey, the claim,
// the free and the setting of an element's storage change the slot under the
// store's lock (9100 when it is not had).
APIRET LstUpdateElement(LSTELEMHANDLE *pElement);
// Only the holder of the storage gives it; another caller gets 9123.
APIRET LstGiveElement(LSTELEMHANDLE *pElement, PID pid);
APIRET LstSetElementKey(LSTELEMHANDLE *pElement, const char *pszKey);
LSTLIST *LstQueryCatalogHandle(LSTSESSION *pStore);

// The store has one implicit list: these are accepted and do nothing, except
// that opening any list gives that one list (the catalogue handle).
APIRET LstCreateList(LSTSESSION *pStore, const char *pszList, ULONG ulMaxElements, ULONG ulKind);
APIRET LstDeleteList(LSTSESSION *pStore, const char *pszList);
APIRET LstOpenList(LSTSESSION *pStore, const char *pszList, LSTLIST **ppList);
APIRET LstCloseList(LSTLIST *pList);
APIRET LstInsertElement(LSTLIST *pList, LSTELEMHANDLE *pElement);
APIRET LstRemoveElementFromCatalog(LSTLIST *pList, const char *pszKey);
APIRET LstAttachElementDescription(LSTELEMHANDLE *pElement, void *pDescription, ULONG ulLength);

// Slots named across processes (the daemon's give-element message): the
// offset of a slot from the store's start, and the slot at such an offset.
// ElementOffset gives 0 for anything that is not a slot of a connected
// store; ElementAt gives null for an offset that is not a slot's.
uint32_t ElementOffset(const LSTELEMHANDLE *pElement);
LSTELEMHANDLE *ElementAt(LSTSESSION *pStore, uint32_t ulOffset);

// The daemon at its end: frees every slot held in its name, received parts
// that no client took included. Without a store, 9105.
APIRET FreeDaemonParts(LSTSESSION *pStore);

// A part whose storage the daemon holds, as the daemon's housekeeping sees it.
struct HeldPart {
    std::string key;
    PID handedBy = 0;         // the client process that handed it over for storing; 0: a part the daemon received
    bool handerEnded = false; // that process has ended
    uint64_t heldMs = 0;      // how long the daemon has held it
};
// Frees every element whose storage the daemon holds and that drop names
// (called under the store's lock: it must not wait for the store); the
// number freed to *pulFreed. 9105 without a store, 9100 without the lock.
APIRET FreeDaemonPartsIf(LSTSESSION *pStore, const std::function<bool(const HeldPart &)> &drop, uint32_t *pulFreed);
// Frees the parts under the key that the process handed over for storing.
APIRET FreeHandedPart(LSTSESSION *pStore, const char *pszKey, PID handedBy);

// A part taken off the store for the object server: the daemon's mapping of
// its storage, which the taker frees (DosFreeMem) once it has read it.
struct TakenPart {
    void *data = nullptr;
    uint32_t length = 0;
};
// In the daemon: takes the part a client handed over for storing under the
// key. Its slot is free at once and nobody finds the part any more, so that
// nothing frees its storage while the taker reads it; a part the daemon
// received is never taken for one to store. 9123 when there is none.
APIRET TakeHandedPart(LSTSESSION *pStore, const char *pszKey, TakenPart *pPart);

// The store's slots, how many are taken now, and the most taken at once
// since it was made.
struct StoreUsage {
    uint32_t slots = 0, taken = 0, peak = 0;
};
APIRET QueryStoreUsage(LSTSESSION *pStore, StoreUsage *pUsage);

// For tests: a step that every hand-over of a slot's storage to another
// process takes after the slot names its new owner and before it names when
// that owner started (null: none). It runs under the store's lock.
using HandOverStep = void (*)();
void SetHandOverStep(HandOverStep step);
// For tests: a step that every claim takes after it has found its element and
// before it claims it (null: none). It runs under the store's lock.
using ClaimStep = void (*)();
void SetClaimStep(ClaimStep step);

} // namespace kqz::lcst

#endif

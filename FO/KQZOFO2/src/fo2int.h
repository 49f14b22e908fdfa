// What the document-part operations share among themselves and export to
// nobody: the state of an open part behind its OBJACC, the work files, the
// locks, and the port through which they reach the workstation's element
// store and queue their part orders.
#ifndef KQZ_FO2INT_H
#define KQZ_FO2INT_H

#include "kqzfmcore.h"
#include "kqzfmobj.h"
#include "kqzfmutil.h"
#include "kqzfosplit.h"
#include "kqztrace.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kqz::fo {

inline constexpr const char *kComponent = "KQZFM";
inline constexpr ULONG kHandleMutexWait = 100000;
inline constexpr ULONG kSessionMutexWait = 500000;

// Retrieve options of the part orders.
inline constexpr USHORT kRetrieveToWorkstation = 1;
inline constexpr USHORT kRetrieveStage = 6;
inline constexpr USHORT kRetrieveCached = 8;
// Store modes.
inline constexpr USHORT kStoreNew = 0;
inline constexpr USHORT kStoreReplace = 3;
// The piece a step of a part kept in pieces goes to, as a record of the
// interface's trace: the operations run in the caller's process and never
// write to its standard output.
inline void TracePiece(const char *pszFunction, const char *pszStep, const std::string &piece)
{
    CmnLogFunc(CMN_COMP_CLIENTAPI, pszFunction, CMN_TRACE_TRACE, 0, "FO\\KQZOFO2", 0, nullptr, CMN_TRACE_NO_RC,
               "%s = %s", pszStep, piece.c_str());
}

// Library and object-server codes that the part operations tell apart.
inline constexpr LONG kLibPartStored = 7224;
inline constexpr LONG kLibRetrieveAccepted = 7227;
inline constexpr LONG kLibNoContent = 7736;
inline constexpr LONG kLibVolumeNotMounted = 7030;
inline constexpr LONG kObjVolumeNotMounted = 9936;
// The library could not resolve the part's object server or collection.
bool IsUnresolvedServerCode(LONG lLibraryCode);
// A check-out refused because another user holds the item.
inline constexpr USHORT kRcHeldElsewhere = 6261;

// Bits of KQZFMCACHE.
inline constexpr ULONG kCacheRetrieve = 1;
inline constexpr ULONG kCacheStoredElements = 2;
// KQZFMCACHE, read once per process (unset or not a number: 0).
ULONG PartCacheSetting();
// MAXPIECE times a million bytes, read on every call (0: never split).
ULONG PieceSizeSetting();

// One part as the library names it.
struct PartKey {
    std::string itemId;  // 16 characters
    std::string repType; // KQZ$NULL for an OBJ's empty one
    ULONG ulPart = 0;
};
PartKey KeyOf(const OBJ &obj);
PartKey PieceKey(const PartKey &part, const std::string &pieceName);

// A part the object server delivered, as its workstation element holds it.
struct DeliveredPart {
    void *hElement = nullptr; // the element (LSTELEMHANDLE)
    uint8_t *pData = nullptr; // its storage, owned by the element
    ULONG cb = 0;
    std::span<uint8_t> Bytes() const { return {pData, cb}; }
};

// The element store and the part orders, as the operations use them. The
// library-client port is the one in use; tests put one of their own in its
// place. Every function answers 0 or a library-client code and names in
// *ppszApi the library-client call that failed.
class PartPort {
public:
    virtual ~PartPort() = default;
    // Queues a retrieve of the part to the workstation.
    virtual USHORT QueueRetrieve(void *pLib, USHORT usOption, const PartKey &key, const char **ppszApi) = 0;
    // The element of a part the object server delivered, with its storage
    // and length, now the caller's to release. *pfFound false when no
    // element holds the part; a failure after the find has released it.
    virtual USHORT FindDelivered(void *pLib, const PartKey &key, DeliveredPart *pPart, bool *pfFound,
                                 const char **ppszApi) = 0;
    // Sets an element's storage; null detaches it, so that a release leaves
    // the storage alone and the slot as it is.
    virtual USHORT SetStorage(void *pLib, void *hElement, void *pStorage, const char **ppszApi) = 0;
    // Releases an element without force: with its storage it is freed, and
    // the storage with it; without, it stays as it is.
    virtual USHORT ReleaseElement(void *pLib, void *hElement, const char **ppszApi) = 0;
    // The bytes of a delivered part: its element found, copied and released.
    // *pfFound false when no element holds it.
    USHORT TakeDelivered(void *pLib, const PartKey &key, std::vector<uint8_t> &bytes, bool *pfFound,
                         const char **ppszApi);
    // Queues a store of the bytes (at least one) as the part.
    virtual USHORT QueueStore(void *pLib, USHORT usMode, const PartKey &key, std::span<const uint8_t> bytes,
                              const char **ppszApi) = 0;
    // Queues a discard of the part.
    virtual USHORT QueueDiscard(void *pLib, const PartKey &key, const char **ppszApi) = 0;
    // Forgets the workstation's record of a part the library could not place.
    virtual USHORT RemovePart(const char **ppszApi) = 0;
};
PartPort &Port();
// Puts a port in place of the library client's (null: the library client's
// again); for tests.
KQZAPI void FoSetPartPort(PartPort *pPort);

// ---- the state behind an OBJACC -------------------------------------------

// An open part's own data. The OBJACC's pBuff, pMemLoc and ulMemSize mirror
// the memory-held content; pFile is the work file's stream.
//
// A memory-held open at level 0 reads the storage of the element it keeps
// (hElement) in place, never writes it and never frees it: the element owns
// it until the close releases the element. Whatever would change the
// content's length first gives the handle a copy of its own.
struct PartState {
    std::vector<uint8_t> content;            // memory-held, the handle's own
    std::span<uint8_t> shared;               // the kept element's storage while it is the content
    std::optional<std::vector<uint8_t>> map; // the kept piece map the part was opened from
};

// A zeroed handle with its state, not yet registered; null when memory is short.
OBJACC *NewHandle();
// Registers a handle (its mutex created, its tag set): 0, or a code with the
// handle freed.
USHORT PublishHandle(OBJACC *pAcc);
// Frees a handle that was never published, with its state and work file.
void DiscardHandle(OBJACC *pAcc);
// Closes a published handle that was never handed out; freed at once.
void RetireHandle(OBJACC *pAcc);
// The handle's state; the caller holds a use of the handle.
PartState &StateOf(OBJACC *pAcc);
// Keeps the OBJACC's memory fields in step with the state's content, with
// the position at lPos.
void SyncMemory(OBJACC *pAcc, size_t pos);
size_t MemoryPosition(const OBJACC *pAcc);
// Gives a memory-held part that reads its element's storage a copy of its
// own, the position kept; the element keeps its storage until it is released.
void OwnContent(OBJACC *pAcc);
// Releases the element kept with the handle, under the session mutex, and
// with it its storage; the handle reads it no more. 0, a mutex code or 6288.
USHORT ReleaseKeptElement(QX3SESSION *pSession, OBJACC *pAcc, RCSTRUCT *pRC);

// A mutex held for a scope: ok() false when the request failed (reported).
class MutexHold {
public:
    MutexHold(HMTX hmtx, ULONG ulWait, ULONG ulLine);
    ~MutexHold();
    MutexHold(const MutexHold &) = delete;
    MutexHold &operator=(const MutexHold &) = delete;
    USHORT rc() const { return rc_; }
    void Release();

private:
    HMTX hmtx_;
    USHORT rc_;
    bool held_;
};

// A result block of a call for its caller, allocated zeroed and registered
// (FmAllocResultBlock; get() is null when memory is short). HandOut gives it
// to the caller in ulParam1, to be freed through the interface; a block not
// handed out is freed when the call ends, whichever way it ends.
template <typename T>
class ResultBlock {
public:
    explicit ResultBlock(size_t cb = sizeof(T)) : p_(static_cast<T *>(FmAllocResultBlock(cb))) {}
    ~ResultBlock()
    {
        if (p_ && FmTakeResultBlock(p_))
            std::free(p_);
    }
    ResultBlock(const ResultBlock &) = delete;
    ResultBlock &operator=(const ResultBlock &) = delete;

    T *get() const { return p_; }
    void HandOut(RCSTRUCT *pRC)
    {
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(p_);
        p_ = nullptr;
    }

private:
    T *p_;
};

// The session's mutex around work with workstation elements (0 when it could
// not be made: its request then fails and is reported).
HMTX SessionMutex(QX3SESSION *pSession);

// Files a problem report of the code and answers it.
USHORT Report(USHORT usCode, ULONG ulLine);

// ---- work files ------------------------------------------------------------

// Creates a new work file in the root's WORK folder, exclusively and for the
// owner only, under a fresh random name: its stream in *ppFile and its path
// in szPath. 0, or 6073 (no root, or no file could be made).
USHORT CreateWorkFile(char (&szPath)[FM_OBJ_FILENAME_SIZE], std::FILE **ppFile);
// Closes the stream (when open) and removes the file (when named).
void RemoveWorkFile(OBJACC *pAcc);
// The length of a stream: 0 or 6079.
USHORT StreamLength(std::FILE *f, uint64_t *pcb);
// Makes the work file hold exactly the bytes (none: empty), written and
// flushed, its stream at the start. 0 or 6074.
USHORT RewriteWorkFile(std::FILE *f, std::span<const uint8_t> bytes);

// ---- the library request pattern -------------------------------------------

// Records a failed library-client call (6288 into pRC); answers 6288.
USHORT LibFailed(QX3SESSION *pSession, const char *pszApi, USHORT usCode, RCSTRUCT *pRC);
// Sends the call's request under ulFunction; a reply failure is logged and
// its interface code answered, its record in *pInfo.
USHORT Send(QX3SESSION *pSession, ULONG ulFunction, RCSTRUCT *pRC, DOCSSRESPONSEINFO *pInfo);
// As Send, with the response attached to pRC when the code is not 0.
USHORT SendAttached(QX3SESSION *pSession, ULONG ulFunction, RCSTRUCT *pRC);

// ---- what the operations build on --------------------------------------------

// The content of an open part: memory-held its buffer, file-held the work
// file read whole (reopened by name when the caller had it). 0, 6079, 6073.
USHORT ReadContent(OBJACC *pAcc, std::vector<uint8_t> &out);

} // namespace kqz::fo

#endif

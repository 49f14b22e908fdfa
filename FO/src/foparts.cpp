// The entries of opening, reading, writing, seeking, resizing, closing and
// reopening document parts and of the work file's name. Each checks its
// session and the values it must refuse before anything is dispatched,
// describes its pointer arguments, fills the operation's block and hands it
// to the dispatcher, which finds the operation by name in KQZOFO2.
#include "kqzentry.h"
#include "kqzfmobj.h"

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::PlatformSession;
using kqz::api::RunEntry;
using kqz::api::SessionCheck;

namespace {

// Stands in for the refusals of entries that have none of their own. It returns a USHORT 0, the
// same "nothing to refuse" value that the written-out checks return.
constexpr auto kNoChecks = [] { return USHORT{0}; };

// The frame of these entries: the block as descriptor 0, the others as given.
template <typename Block, size_t N, typename Checks, typename Set>
LONG RunPartEntry(const char *pszName, ULONG ulFunction, Block &block, PARMDESC (&desc)[N], SIMSESSION *hSession,
                  ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC, Checks &&checks, Set &&set) noexcept
{
    // The lambda is the filling step that RunEntry calls once the session has been accepted. It
    // works on the entry's own block by reference, so the descriptors, built earlier from that
    // same block, see what is stored here.
    return RunEntry(pszName, ulFunction, desc, N, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, checks, [&] {
        block.cbStruct = static_cast<USHORT>(sizeof(Block));
        // The operation gets the platform session behind the handle, not the handle. It is looked
        // up inside the lambda because the handle has been checked by then.
        block.pSession = static_cast<QX3SESSION *>(PlatformSession(hSession));
        set(block);
        // Stored after set, so the record in the block is the caller's pRC whatever set has
        // written.
        block.pRC = pRC;
    });
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG ZarUdiOpenObject(SIMSESSION *hSession, OBJ *pObj, ULONG ulAccessLevel, ULONG ulPriority, BOOL32 fConflict,
                             ULONG fOpenControl, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    // The block is declared before the descriptors because their initialiser takes addresses
    // inside it. It starts zeroed, so fields that an entry does not set reach the operation as 0.
    OPENOBJECTDATA b{};
    PARMDESC desc[] = {DescribeBlock(b), Describe(FM_OBJ_WIRE_SIZE, FM_RC_OBJ_NO_OBJ, false, &b.pObj)};
    // The access level is not checked here. A level of 3 is still answered with
    // FM_RC_OBJ_BAD_ACCESS, but by the code behind the dispatch, whereas reopen refuses it up
    // front.
    return RunPartEntry("OpenObject", FM_FN_OPENOBJECT, b, desc, hSession, pAsyncCtl, pRC, kNoChecks,
                        [&](OPENOBJECTDATA &x) {
                            x.pObj = pObj;
                            x.ulAccessLevel = ulAccessLevel;
                            x.ulPriority = ulPriority;
                            x.fConflict = fConflict;
                            x.fOpenControl = fOpenControl;
                        });
}

KQZAPI LONG ZarUdiOpenObjectByUniqueName(SIMSESSION *hSession, const char *pszUniqueName, ULONG ulAccessLevel,
                                         ULONG ulPriority, BOOL32 fConflict, ULONG fOpenControl,
                                         ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    OPENOBJECTBYUNIQUENAMEDATA b{};
    // Length 0 describes a string, so the name is checked up to its terminator instead of over a
    // fixed size. A null name is optional to the check and goes on to the operation.
    PARMDESC desc[] = {DescribeBlock(b), Describe(0, FM_RC_OBJ_BAD_UNIQUE_NAME, false, &b.pszUniqueName)};
    return RunPartEntry("OpenObjectByUniqueName", FM_FN_OPENOBJECTBYUNIQUENAME, b, desc, hSession, pAsyncCtl, pRC,
                        kNoChecks, [&](OPENOBJECTBYUNIQUENAMEDATA &x) {
                            x.pszUniqueName = pszUniqueName;
                            x.ulAccessLevel = ulAccessLevel;
                            x.ulPriority = ulPriority;
                            x.fConflict = fConflict;
                            x.fOpenControl = fOpenControl;
                        });
}

KQZAPI LONG ZarUdiReadObject(SIMSESSION *hSession, OBJACC *pObjAcc, void *pBuffer, ULONG ulBytesToRead,
                             ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    READOBJECTDATA b{};
    // Just the block is described. The data buffer has no descriptor, so this entry tests it for
    // null and leaves its extent to the caller.
    PARMDESC desc[] = {DescribeBlock(b)};
    return RunPartEntry(
        "ReadObject", FM_FN_READOBJECT, b, desc, hSession, pAsyncCtl, pRC,
        [&] {
            // The buffer comes before the handle: with both null the answer is
            // FM_RC_OBJ_NO_BUFFER. Both returns are spelled as USHORT because a lambda without a
            // declared return type needs its returns to agree.
            if (!pBuffer)
                return USHORT{FM_RC_OBJ_NO_BUFFER};
            return pObjAcc ? USHORT{0} : USHORT{FM_RC_OBJ_BAD_HANDLE};
        },
        [&](READOBJECTDATA &x) {
            x.pObjAcc = pObjAcc;
            x.pBuffer = pBuffer;
            x.ulBytesToRead = ulBytesToRead;
        });
}

KQZAPI LONG ZarUdiWriteObject(SIMSESSION *hSession, OBJACC *pObjAcc, const void *pBuffer, ULONG ulBytesToWrite,
                              ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    WRITEOBJECTDATA b{};
    PARMDESC desc[] = {DescribeBlock(b)};
    // Nothing is refused here, in contrast to read. The operation judges the arguments and looks
    // at the handle first, so with handle and buffer both null a write answers
    // FM_RC_OBJ_BAD_HANDLE where a read answers FM_RC_OBJ_NO_BUFFER.
    return RunPartEntry("WriteObject", FM_FN_WRITEOBJECT, b, desc, hSession, pAsyncCtl, pRC, kNoChecks,
                        [&](WRITEOBJECTDATA &x) {
                            x.pObjAcc = pObjAcc;
                            x.pBuffer = pBuffer;
                            x.ulBytesToWrite = ulBytesToWrite;
                        });
}

KQZAPI LONG ZarUdiSeekObject(SIMSESSION *hSession, OBJACC *pObjAcc, ULONG ulOrigin, LONG lOffset,
                             ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    SEEKOBJECTDATA b{};
    PARMDESC desc[] = {DescribeBlock(b)};
    return RunPartEntry(
        "SeekObject", FM_FN_SEEKOBJECT, b, desc, hSession, pAsyncCtl, pRC,
        [&] {
            // The origin is unsigned, so one comparison covers the whole range; a negative value
            // passed by a caller arrives as a large number and is refused too. Origin 3 with a
            // null handle gives FM_RC_OBJ_BAD_ORIGIN, since this test comes first.
            if (ulOrigin > FM_SEEK_END)
                return USHORT{FM_RC_OBJ_BAD_ORIGIN};
            return pObjAcc ? USHORT{0} : USHORT{FM_RC_OBJ_BAD_HANDLE};
        },
        [&](SEEKOBJECTDATA &x) {
            x.pObjAcc = pObjAcc;
            x.ulOrigin = ulOrigin;
            // The offset is signed and passed on as it is; whether the resulting position is valid
            // is for the operation to decide.
            x.lOffset = lOffset;
        });
}

KQZAPI LONG ZarUdiResizeObject(SIMSESSION *hSession, OBJACC *pObjAcc, ULONG ulSize, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC)
{
    RESIZEOBJECTDATA b{};
    PARMDESC desc[] = {DescribeBlock(b)};
    return RunPartEntry("ResizeObject", FM_FN_RESIZEOBJECT, b, desc, hSession, pAsyncCtl, pRC, kNoChecks,
                        [&](RESIZEOBJECTDATA &x) {
                            x.pObjAcc = pObjAcc;
                            x.ulSize = ulSize;
                        });
}

KQZAPI LONG Qx3GetObjectFileName(SIMSESSION *hSession, OBJACC *pObjAcc, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    GETOBJECTFILENAMEDATA b{};
    PARMDESC desc[] = {DescribeBlock(b)};
    // On success the address of the name comes back in ulParam1. It is a result block, which the
    // caller gives back with ZarUdiFree.
    return RunPartEntry("GetObjectFileName", FM_FN_GETOBJECTFILENAME, b, desc, hSession, pAsyncCtl, pRC, kNoChecks,
                        [&](GETOBJECTFILENAMEDATA &x) { x.pObjAcc = pObjAcc; });
}

KQZAPI LONG ZarUdiCloseObject(SIMSESSION *hSession, OBJACC *pObjAcc, BOOL32 fCommit, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC)
{
    CLOSEOBJECTDATA b{};
    PARMDESC desc[] = {DescribeBlock(b)};
    return RunPartEntry("CloseObject", FM_FN_CLOSEOBJECT, b, desc, hSession, pAsyncCtl, pRC, kNoChecks,
                        [&](CLOSEOBJECTDATA &x) {
                            x.pObjAcc = pObjAcc;
                            x.fCommit = fCommit;
                            // Fixed at 0 and not offered to callers, so this entry asks for a
                            // close that ends the handle. Reopen is the way to store changes and
                            // go on with the same handle.
                            x.fKeepHandle = 0;
                        });
}

KQZAPI LONG ZarUdiReopenObject(SIMSESSION *hSession, OBJACC *pObjAcc, ULONG ulAccessLevel, BOOL32 fConflict,
                               BOOL32 fCommit, ULONG fOpenControl, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    REOPENOBJECTDATA b{};
    PARMDESC desc[] = {DescribeBlock(b)};
    return RunPartEntry(
        "ReopenObject", FM_FN_REOPENOBJECT, b, desc, hSession, pAsyncCtl, pRC,
        [&] {
            // Levels above update are refused before the handle is looked at, so level 3 with a
            // null handle gives FM_RC_OBJ_BAD_ACCESS.
            if (ulAccessLevel > FM_OBJ_ACCESS_UPDATE)
                return USHORT{FM_RC_OBJ_BAD_ACCESS};
            return pObjAcc ? USHORT{0} : USHORT{FM_RC_OBJ_BAD_HANDLE};
        },
        [&](REOPENOBJECTDATA &x) {
            x.pObjAcc = pObjAcc;
            x.ulAccessLevel = ulAccessLevel;
            x.fConflict = fConflict;
            x.fCommit = fCommit;
            x.fOpenControl = fOpenControl;
        });
}

KQZ_END_C

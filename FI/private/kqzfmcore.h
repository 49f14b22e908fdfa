/*
 * The client interface's core: the call dispatcher, the checks of handles and
 * arguments, and the registries that stand between a caller's addresses and
 * the core's memory.
 *
 * Every public entry ends in RunFtn, which checks the caller's records and
 * described pointers, finds the implementation by name, runs it on the
 * caller's thread or on a thread of its own, gives it a library session of
 * its own outside transactions, and completes the call (user exits, trace,
 * notification). An implementation receives only its argument block and
 * stores its code in ulRC of the block's RCSTRUCT.
 *
 * Nothing here dereferences an address the caller made up. Session handles
 * are looked up in a registry of live handles (Logon, StartTransaction and
 * the calls that end them register and retire them) before a field is read;
 * the caller's records and described arguments are checked against the
 * process's mappings; a block is freed only when a call handed it out.
 */
#ifndef KQZFMCORE_H
#define KQZFMCORE_H

#include "kqzfmsess.h"
#include "kqzfmtrace.h"

KQZ_BEGIN_C

#define FM_RC_BAD_CHARSET 8180 /* the valid characters of names could not be read */

/* Function numbers with rules of their own. */
#define FM_FN_ENDTRANSACTION   20
#define FM_FN_STARTTRANSACTION 53
#define FM_FN_LOGON            86
#define FM_FN_LOGOFF           87
#define FM_FN_LOGOFFPATRON     88
#define FM_FN_MODIFYUSER       122
#define FM_FN_LAST             149

/* The run modes the trace is told of. */
#define FM_MODE_TRANSACTION FM_TRACE_MODE_TRANSACTION
#define FM_MODE_SYNC        FM_TRACE_MODE_SYNC
#define FM_MODE_ASYNC       FM_TRACE_MODE_ASYNC

/* Duplicate library sessions: one per call, or one per transaction (a
 * conversation of its own with the request daemon). */
#define FM_DUP_PER_CALL    0u
#define FM_DUP_TRANSACTION 1u

/* Waits of the session-wide mutexes. */
#define FM_SESSION_MUTEX_WAIT 100000u

/* ---- the dispatcher ---------------------------------------------------- */

/* An implementation: the address of its argument block; its 16-bit code. */
typedef USHORT (*PFNFMIMPL)(void *pArgBlock);

/* Binds a call name to its implementation (null unbinds it). Implementation
 * libraries bind their entries when they are loaded; a name of the dispatch
 * table that nobody bound is looked up in its deliverable, loaded by name,
 * at its first call. 0; FM_RC_UNKNOWN_FUNCTION for a null, empty or longer
 * than 63 character name; 5001. */
KQZAPI USHORT FmRegisterFunction(const char *pszName, PFNFMIMPL pfn);

/* Runs a call: pDesc[0] describes the argument block, the others its pointer
 * arguments. 0, the implementation's code, or a refusal (6080 to 6087, 6319,
 * 6320, 5001, 6062, FM_RC_UNKNOWN_FUNCTION, a descriptor's code); an
 * asynchronous start returns 0 with ulRC 1001. */
KQZAPI USHORT RunFtn(const char *pszName, ULONG ulFunction, PARMDESC *pDesc, ULONG cDesc, SIMSESSION *hSession,
                     ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

/* Copies the block and its described arguments and runs pfn on a thread of
 * its own, which completes the call. 0, 5001 or 6062. */
KQZAPI USHORT StartAsync(PFNFMIMPL pfn, PARMDESC *pDesc, ULONG cDesc, const COMMONAPIPARMS *pParms);

/* Ends a call: extended errors into ulExtRC/ulExtReason, the session's user
 * exits, the exit trace, ulStruct back to the record's size, the registry of
 * calls in progress, then the notification. */
KQZAPI void Completion(ULONG fOptions, ULONG hSync, ULONG ulMsgId, uintptr_t ulMsgparm1, RCSTRUCT *pRC,
                       SIMSESSION *hSession, ULONG ulFunction);

/* Opens a duplicate of the session's library session into the first field
 * of pData (mode FM_DUP_PER_CALL or FM_DUP_TRANSACTION) and counts it in
 * lDupSessionCounter; FmLibEndSession ends one and counts it down. 0, 6288
 * with the extended error attached to pRC, or a mutex code. */
KQZAPI USHORT FmLibDupSession(QX3SESSION *pSession, RCSTRUCT *pRC, QX3SESSIONDATA *pData, ULONG ulMode);
KQZAPI USHORT FmLibEndSession(QX3SESSION *pSession, RCSTRUCT *pRC, void *pLibSession);

/* The registry of calls in progress of a session (hmtxPRCList, lhPRCList),
 * which keeps one RCSTRUCT from serving two running calls. Logon opens it,
 * the session's end closes it. 0, 5001 or a mutex code. */
KQZAPI USHORT FmOpenCallRegistry(QX3SESSION *pSession);
KQZAPI void FmCloseCallRegistry(QX3SESSION *pSession);

/* ---- session handles --------------------------------------------------- */

/* The handles that CheckSession accepts. Logon and StartTransaction register
 * a handle before they hand it out. The call that ends a handle first marks
 * it as ending (0, or 6080 when it is not live or another call is ending it
 * already), and then retires it, or gives it back when ending failed. A
 * handle that is ending or retired gives 6080 and is never read. */
KQZAPI USHORT FmRegisterHandle(SIMSESSION *hSession);
KQZAPI USHORT FmBeginHandleEnd(SIMSESSION *hSession);
KQZAPI void FmCancelHandleEnd(SIMSESSION *hSession);
KQZAPI void FmRetireHandle(SIMSESSION *hSession);
/* The session's live handles that keep a password check take pCheck
 * (SIM_PWCHECK_SIZE bytes): the check of the password the session's user
 * now has. A handle without one (a transaction's) is given none. */
KQZAPI void FmSetPasswordCheck(const QX3SESSION *pSession, const UCHAR *pCheck);

/* ---- result blocks ----------------------------------------------------- */

/* The blocks that calls hand back to their callers, which ZarUdiFree frees.
 * FmAllocResultBlock: a zeroed, registered block of cb bytes, or null.
 * FmRegisterResultBlock: registers a block of the run-time heap; 0 or 5001.
 * FmTakeResultBlock: 1 when p is a registered block, which is then the
 * caller's to free; 0 for any other address (an inner one, a freed one). */
KQZAPI void *FmAllocResultBlock(size_t cb);
KQZAPI USHORT FmRegisterResultBlock(void *p);
KQZAPI BOOL32 FmTakeResultBlock(void *p);
KQZAPI BOOL32 FmIsResultBlock(const void *p);

/* ---- checks ------------------------------------------------------------ */

/* sCheckPointer kinds. FM_PTR_DATA: readable memory that is not program code
 * (read-only data passes). FM_PTR_CODE: inside an executable segment of the
 * program or of a loaded module. FM_PTR_WRITE: readable and writable memory,
 * for the records the core writes into. */
#define FM_PTR_DATA  1u
#define FM_PTR_CODE  2u
#define FM_PTR_WRITE 3u

/* 0 when the cb bytes at p (one byte for 0) are usable as the kind says, 1
 * when not. The kernel and the loader are asked; the memory itself is never
 * touched, so a bad address cannot fault the caller. */
KQZAPI USHORT sCheckPointer(const void *p, ULONG cb, ULONG ulKind);
/* 0 or 6080. CheckSessionPatron leaves out the check value (half-open handles). */
KQZAPI USHORT CheckSession(SIMSESSION *hSession);
KQZAPI USHORT CheckSessionPatron(SIMSESSION *hSession);
/* 0 or 6081 to 6085, stored in ulRC whenever the RCSTRUCT is usable. */
KQZAPI USHORT CheckArgs(RCSTRUCT *pRC, ASYNCCTLSTRUCT *pAsyncCtl);
/* 0, or the error code (low 16 bits) of the first bad described argument. */
KQZAPI USHORT sCheckPointerList(const PARMDESC *pDesc, ULONG cDesc);
/* 0; 1 when the block's cbStruct is not cbExpected; else sCheckPointer's code. */
KQZAPI USHORT sCheckOIMPointer(const void *pBlock, ULONG cbExpected);

/* Internal handle kinds and their tags. */
#define FM_HANDLE_ITEM   1u
#define FM_HANDLE_OBJACC 2u
#define FM_HANDLE_TOC    3u
#define FM_TAG_ITEM      0xCA149Au
#define FM_TAG_OBJACC    0x780CACu
#define FM_TAG_TOC       0x562C16u
#define FM_SIZE_ITEM     51u
#define FM_SIZE_OBJACC   380u
#define FM_SIZE_TOC      99u
/* 0 when the handle is one of the kind (its record usable, its tag right), 1 when not. */
KQZAPI ULONG ulCheckInternalStruct(ULONG ulKind, const void *pHandle);

/* ---- live internal handles ------------------------------------------- */

/* Open-attribute, open-part and table-of-contents handles are registered
 * when an operation hands them out, with the function that frees them. An
 * operation takes a use of a handle before it reads it and gives the use
 * back when it is done, so a handle stays alive while any call of its
 * session works on it. The close operation marks the handle closed while it
 * holds its own use: from then on FmUseHandle refuses it, and the handle is
 * freed when its last use is given back. A handle that is not registered,
 * of another kind or closed is refused and never read. */
typedef void (*PFNFMHANDLEFREE)(void *pHandle);
/* 0, or 5001 (pHandle is then not registered and still the caller's). */
KQZAPI USHORT FmRegisterInternal(ULONG ulKind, void *pHandle, PFNFMHANDLEFREE pfnFree);
/* 0 with a use taken; 1 when the handle is not a live one of the kind. */
KQZAPI ULONG FmUseInternal(ULONG ulKind, void *pHandle);
/* Gives back a use; the last use of a closed handle frees it. */
KQZAPI void FmEndUseInternal(ULONG ulKind, void *pHandle);
/* Marks a handle closed: 0, or 1 when it is not live (a second close). The
 * caller must hold a use, whose end then frees the handle, or frees it at
 * once when no other use is out. */
KQZAPI ULONG FmCloseInternal(ULONG ulKind, void *pHandle);
/* The number of registered handles of the kind, closed ones whose last use
 * is still out included (for leak checks). */
KQZAPI ULONG FmCountInternal(ULONG ulKind);

/* 0, usBadChar for a character outside the set of message 2225 of
 * "KQZOUTMS.MSG", usBadLength for a length outside [min, max], 8180 when the
 * set cannot be read. */
KQZAPI USHORT ValidateString(const char *psz, ULONG ulMin, ULONG ulMax, USHORT usBadChar, USHORT usBadLength);
/* 1 for one of the 52 language codes (exact case), else 0. */
KQZAPI ULONG CheckValidLanguageCode(const char *pszCode);
/* Upper-cases in place for the current country and code page; the kernel's code. */
KQZAPI USHORT NLSstrupr(char *psz);
/* The platform type KQZLIB gives the library (at least 4 bytes at pszType):
 * 0, or 6020 for a type that is not "QX3" or does not begin with "DUX" or
 * "ZEP" (its first three characters left in the buffer). KQZLIB and its
 * names are read whole, whatever their length; the buffer receives at most
 * three characters and a NUL. */
#define FM_SYSTYPE_SIZE 4u
KQZAPI USHORT sGetSystemType(const char *pszLibrary, char *pszType);

KQZ_END_C

#ifdef __cplusplus
namespace kqz::fm {

// A use of an internal handle for the length of a scope: ok() tells whether
// the handle was live; the use is given back at the end of the scope.
class HandleUse {
public:
    HandleUse(ULONG ulKind, void *pHandle) : kind_(ulKind), handle_(pHandle), ok_(FmUseInternal(ulKind, pHandle) == 0)
    {
    }
    ~HandleUse()
    {
        if (ok_)
            FmEndUseInternal(kind_, handle_);
    }
    HandleUse(const HandleUse &) = delete;
    HandleUse &operator=(const HandleUse &) = delete;
    bool ok() const { return ok_; }

private:
    ULONG kind_;
    void *handle_;
    bool ok_;
};

} // namespace kqz::fm
#endif

#endif

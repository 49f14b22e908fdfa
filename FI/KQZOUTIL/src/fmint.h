// What the parts of the client interface's core share among themselves and
// export to nobody.
#ifndef KQZ_FMINT_H
#define KQZ_FMINT_H

#include "kqzfmcore.h"

#include <cstddef>

namespace kqz::fm {

// The source names problem reports of the core carry.
inline constexpr const char *kSourceUtil = "FO\\FOPUTIL";  // checks, registry, duplicate sessions
inline constexpr const char *kSourceOutil = "FO\\FOOUTIL"; // completion, notification
inline constexpr const char *kComponent = "KQZFM";

// Files a problem report of the core (severity 1) with the code as insert.
void Report(ULONG ulMsg, const char *pszSource, ULONG ulLine, ULONG ulCode);

// Whether a handle is registered and not ending (fmreg.cpp).
bool IsLiveHandle(const SIMSESSION *hSession);

// CheckArgs without storing its code: for a record another call may be
// using, which a refusal must leave alone.
USHORT CheckRecords(RCSTRUCT *pRC, ASYNCCTLSTRUCT *pAsyncCtl);

// The length of a caller's string without reading past readable memory;
// fTerminated false when no NUL was found there.
size_t SafeStringLength(const char *psz, bool &fTerminated);

// The registry of calls in progress of a session: 0, 6320 when the RCSTRUCT
// serves a running call already, 5001 or a mutex code (fmdup.cpp).
USHORT RegisterCall(QX3SESSION *pSession, const RCSTRUCT *pRC);
void UnregisterCall(QX3SESSION *pSession, const RCSTRUCT *pRC);

// The implementation bound to a call name, or null (fmtable.cpp).
PFNFMIMPL FindFunction(const char *pszName);

// Posts the completion message to a window through the window layer, loaded
// on first use: 0 or 6053 (fmwin.cpp).
USHORT PostCompletionMessage(ULONG hwnd, ULONG ulMsgId, uintptr_t ulMsgparm1, RCSTRUCT *pRC);

// A module's entry as the function type it has; the kernel hands entries out
// untyped.
template <typename F, typename P>
F EntryAs(P pfn)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(pfn));
}

} // namespace kqz::fm

#endif

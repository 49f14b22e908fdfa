/*
 * What the window, menu, container, user-exit and work-basket routines take
 * from the rest of the client base and its neighbours: the trace flag and
 * call, the error log, the allocator, the message boxes, the settings read of
 * the configuration module, and the kernel layer's check of a module file.
 *
 * The start-up, trace, message and allocator routines are defined in the
 * base's own start-up sources; until those are built into the library, the
 * weak definitions of corestub.cpp stand in for them (a definition of the
 * same name elsewhere in the library replaces them at link time).
 *
 * The settings come from the configuration module KQZOAUCF, which itself
 * rests on this library: it is loaded by name when a setting is first read,
 * so that neither library links the other.
 */
#ifndef KQZAU_UICORE_H
#define KQZAU_UICORE_H

#include "kqz/win.h"
#include "kqzapi.h"

#include <cstddef>

KQZ_BEGIN_C

/* The base's own routines, exported by it; the weak stand-ins of corestub.cpp
 * give way to them. Trace (0 enter, 1 exit, other: free text), guarded by the flag. */
KQZAPI extern LONG lDATrace;
KQZAPI ULONG XDATrace(SHORT sKind, const char *pszName);

/* Files a problem report; the inserts end with a null pointer. 1. */
KQZAPI ULONG DALogError(const char *pszSource, USHORT usLine, ULONG ulMsgNo, ULONG ulRc, ULONG ulStringId, ...);

/* Zero-filled blocks with their caller's file and line; null for 0 bytes. */
KQZAPI void *XPlixAlloc(ULONG cb, void *pReserved, const char *pszFile, ULONG ulLine);
KQZAPI void XPlixFree(void *p, void *pReserved, const char *pszFile, ULONG ulLine);
KQZAPI void MemAllocError(void);

/* A box with a text of the client's message file; the inserts end with a null pointer. */
KQZAPI USHORT MsgDisplayMessage(HWND hwndOwner, USHORT usCaptionId, const char *pszCaptionInsert, ULONG ulMsgNo,
                                ULONG flStyle, USHORT usHelpId, ...);

/* Loads client string ulStringId into pszDest (at least 256 bytes), its inserts filled. 1, or 0. */
KQZAPI ULONG GetMessage(ULONG ulStringId, char *pszDest, ULONG ulReserved, ...);

KQZ_END_C

namespace kqz::au {

// The client resource module (KQZOAR), 0 when it cannot be had.
HMODULE ResourceModule();

// Reads a client setting through the configuration module (AuCnfGetVal): its code, or
// 5418 when the module or its entry cannot be had.
USHORT ReadSetting(SIMSESSION *session, USHORT group, USHORT item, void *key, void *buffer, LONG length, RCSTRUCT *rc);

// Whether a module file may be loaded: the folder and the file belong to the installation's
// owner, nobody else may write either, and the file is a plain file.
bool ModuleFileTrusted(const char *dir, const char *file);

// Copies at most size - 1 bytes of src and a terminator, never splitting a character.
void CopyText(char *dest, size_t size, const char *src);

// Traces the entry of a routine and its exit when the scope ends.
class Traced {
public:
    explicit Traced(const char *name) : name_(name)
    {
        if (lDATrace)
            XDATrace(0, name_);
    }
    ~Traced()
    {
        if (lDATrace)
            XDATrace(1, name_);
    }
    Traced(const Traced &) = delete;
    Traced &operator=(const Traced &) = delete;

private:
    const char *name_;
};

} // namespace kqz::au

#endif

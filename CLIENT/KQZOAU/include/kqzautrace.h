/*
 * The client base: its start-up, the client's one trace and the exit dump.
 *
 * The base starts once per process when it is loaded: it chooses the trace
 * mode from the environment, keeps the window-system anchor block and the
 * client resource module's handle, reads the code pages and the national
 * settings (profile application "TL_National"), and installs its services
 * for the text functions. It ends when the process releases it.
 *
 * Every client function traces its entry (kind 0) and each return (kind 1)
 * with its own static name, each call guarded by a test of lDATrace; kind 2
 * traces a free text. The mode is chosen once:
 *   - DA_TRACE_FLUSH (or else DA_TRACE) names a trace file (a relative name
 *     lies under the root); "OFF" turns all tracing off. The file is written
 *     line by line and flushed; at DA_TRACE_LIMIT bytes (default 1024000) the
 *     lines go on in the alternate file, the trace file's own name in the same
 *     folder with its extension replaced by ".$$$" (appended when it has
 *     none), and back again, each switch truncating the file it opens;
 *   - without either, a ring of the last 1024 entries in memory, written to
 *     LOG/DA_DUMP.LOG under the root only when the process ends by a kill or
 *     a fatal signal. The ring keeps the name pointers, never copies, and
 *     never records a name in the calling thread's stack.
 * Trace, dump and log files are created owner-only (0600) and never through a
 * symbolic link. A failed write or switch turns tracing off for the process.
 */
#ifndef KQZAUTRACE_H
#define KQZAUTRACE_H

#include <stdint.h>

#include <kqz/dos_base.h>

KQZ_BEGIN_C

#define DATRACE_OFF   0x00000000
#define DATRACE_RING  0x00100000
#define DATRACE_FILE  0x01000000
#define DATRACE_FLUSH 0x11000000

#define DATRACE_ENTER 0
#define DATRACE_EXIT  1
#define DATRACE_TEXT  2

/* The trace mode, read by every client function before it traces. */
KQZAPI extern volatile int32_t lDATrace;
/* Right-to-left client resources and the bidirectional attributes: this
 * platform has no bidirectional-language module, so both stay 0. */
KQZAPI extern int32_t fRTLResources;
KQZAPI extern uint32_t ulBidiData;
/* The process's code pages: the current one first, then the prepared ones. */
KQZAPI extern uint32_t aulCpList[3];

/* Returns 0, or the wait's code when the trace file's lock was not had in
 * 180 000 ms (the line is dropped). */
KQZAPI uint32_t XDATrace(int16_t sKind, const char *pszName);

/* The anchor block and the client resource module the base keeps, for the
 * client's modules that load strings, dialogs and menus. */
KQZAPI ULONG DAQueryAnchorBlock(void);
KQZAPI HMODULE DAQueryResourceModule(void);

/* The two private mutexes of the user-exit tables, made at start-up. */
#define DA_EXIT_MUTEX_SETTINGS 0
#define DA_EXIT_MUTEX_MODULES  1
KQZAPI HMTX DAQueryUserExitMutex(uint32_t ulWhich);

KQZ_END_C

/* Traces entry or exit of the calling function by its static name. */
#define DA_TRACE_ENTER(name)               \
    do {                                   \
        if (lDATrace)                      \
            XDATrace(DATRACE_ENTER, name); \
    } while (0)
#define DA_TRACE_EXIT(name)               \
    do {                                  \
        if (lDATrace)                     \
            XDATrace(DATRACE_EXIT, name); \
    } while (0)

#endif

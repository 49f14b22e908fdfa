/*
 * KQZOLBDE, the destager: copies the staging area's read-only files (parts
 * stored or replaced and on no volume yet) to volumes of their storage
 * classes, records the new places in the catalogue and makes the staged
 * copies writable, so that the purger may delete them.
 *
 * Crash safety. A destage changes a volume only for an object it has
 * claimed (kqzlbdb.h): the new volume file's path is recorded in the claim
 * before the file is created, the file is written and flushed whole before
 * the row points at it, and the unit of work that repoints the row releases
 * the claim. A process killed before that commit leaves the row as it was
 * and a recorded file that whoever breaks the claim removes; killed after
 * it, the row names the new copy and the staged file is at worst still
 * read-only or under its ".REN!" name, which the recovery program handles.
 * An old volume file of a replaced part is removed only after the commit.
 * A staged file of a part in status S or U is never made writable on any
 * path but the one after its commit.
 *
 * Waits. The first look at the staging area comes one minute after the
 * start, later ones a destager interval after the last message. The setting
 * KQZLBSPASSWAIT (milliseconds) replaces both waits, so that tests need not
 * wait minutes for a time-out.
 *
 * Crash tests. The setting KQZLBSSTOPAT names a step of a destage:
 * "renamed" (the staged file under its transition name), "recorded" (the
 * new file's path in the claim, the file not yet created), "created" (the
 * new file there and empty, its copy not begun), "copied" (the copy whole
 * and read-only), "updated" (the row written, not committed), "committed",
 * or "repointed" (a replaced part's row committed, its old volume file not
 * yet removed), or of a purge: "purged" (a file deleted, space used not yet
 * lowered); the process kills itself (SIGKILL) there, once per root: the
 * marker LOG/KQZLBSSTOPAT.<step> under the root keeps it from stopping again.
 * The setting KQZLBSPAUSEAT names such a step at which the process waits
 * instead, once, while the marker LOG/KQZLBSPAUSEAT.<step> exists, so that a
 * test may kill another process (the mounter) under it.
 */
#ifndef KQZ_OLBDE_H
#define KQZ_OLBDE_H

#include "kqz/dos_base.h"
#include "kqz/dos_file.h"
#include "kqzlbctl.h"
#include "kqzlbproc.h"
#include "kqzli.h"
#include "kqzomt.h"

#include <stdint.h>

#include <string>

/* Codes of a destage. */
#define LBS_RC_DESTAGE_COPY   9816u /* the copy to the volume failed */
#define LBS_RC_STAGED_ACCESS  9883u /* staged file missing, rename or permission change failed */
#define LBS_RC_OLD_VOLUME     9881u /* a replaced part's old volume is not in the volume table */
#define LBS_RC_UNKNOWN_STATUS 9884u
#define LBS_RC_NO_TRANSITION  9878u

/* Opcodes the destager reports. */
#define LBSOPCODE_DESTAGER_ENABLED  10062u
#define LBSOPCODE_DISABLED_DESTAGER 10063u
#define LBSOPCODE_DESTAGER_ACTIVE   10064u

/* The window command that has the monitor start the purger, with its high word. */
#define LBS_CMD_START_PURGER 2026u
#define LBS_CMD_HIGH_WORD    99u

#define LBS_DESTAGER_NAME  "DESTAGER"
#define LBS_PASS_WAIT_ENV  "KQZLBSPASSWAIT"
#define LBS_FIRST_WAIT     60000u /* ms before the first pass */
#define LBS_TRANSITION_REN ".REN!"

/* One file of a batch. */
typedef struct LBS_DESTAGE_ENTRY {
    struct LBS_DESTAGE_ENTRY *pNext;
    char szPath[LBS_STAGEPATH_SIZE];
    FDATE fdateCreation;
    FTIME ftimeCreation;
} LBS_DESTAGE_ENTRY;

/* Reads a wait setting of the environment: its value when it is all digits
 * and names a positive number of milliseconds below 0xFFFFFFFF, else
 * ulDefault. LbsPassWait reads KQZLBSPASSWAIT. */
ULONG LbsWaitSetting(const char *pszSetting, ULONG ulDefault);
ULONG LbsPassWait(ULONG ulDefault);

/* Fills one entry per search record of the buffer, in array order, and links
 * them ordered by object name (the text behind the collection), compared
 * case-insensitively on at most 44 characters. *ppHead the first. 0. */
uint16_t LbsAddFilesToDestagingList(const char *pszStagingPath, const void *pRecords, ULONG cRecords,
                                    LBS_DESTAGE_ENTRY *pEntries, LBS_DESTAGE_ENTRY **ppHead);

/* Destages one staged file; the unit of work is ended (commit or rollback)
 * before the return. 0 or a code. */
uint16_t LbsDestageObject(const LBS_DESTAGE_ENTRY *pEntry, LBS_CONTROL *pControl, PID pidMonitor, ULONG hwndMonitor,
                          MNT_CLIENTAREA *pArea);

/* One pass over the staging area: batches of the control block's batch size,
 * the endpoint polled before each file, the window command posted after each
 * batch. The code of the last search step (18 when no file was left). */
uint16_t LbsDestageObjects(HISO hEndpoint, LBS_CONTROL *pControl, MNT_CLIENTAREA *pArea, PID pidMonitor,
                           ULONG hwndMonitor, ULONG *pfShutdown, ULONG *pfDisabled, HISO *phSession);

/* What a child of the monitor holds to talk to it: the problem-report level
 * word, the isolator connection, the session to the consumer
 * "<server>CONS", its own endpoint and the control block. */
struct LBS_CHILD_LINKS {
    char szName[LBS_CTLMSG_NAME] = {};
    std::string server;
    ULONG *pulLogState = nullptr;
    bool fProblems = false;
    ISOCONNECTION *pConn = nullptr;
    ISOSESSION *pConsumer = nullptr;
    ISOSERVER *pEndpoint = nullptr;
    LBS_CONTROL *pControl = nullptr;
};
/* The first start-up steps of a child: the level word "\SHAREMEM\DAZE",
 * problem reporting under the name (9850), the connection under
 * "<server><name>", the consumer session, and with fEndpoint its endpoint
 * "<server><name>". 0, 9886 or 9889 (the connect's own code). */
uint16_t LbsOpenChildLinks(LBS_CHILD_LINKS &links, bool fEndpoint);
/* The last steps of a child's end, each counted when it fails: the control
 * block released, the closing message (opcode, name) on the session when one
 * is given, the consumer session, the endpoint and the connection ended;
 * 9808 reports the failures (ulFailed those of the caller's own steps
 * before). 1 when anything failed, else 0. */
ULONG LbsCloseChildLinks(LBS_CHILD_LINKS &links, HISO hSession, uint16_t usOpcode, ULONG ulFailed);

/* What the monitor's children share: posts a menu command (99 in the high
 * word) to the monitor's window, or to its parent when it has one, TRUE when
 * posted; and sends a control message with the opcode and the sender's name
 * on a session, 9886 when no message can be had (session null included),
 * else the send's code (the message freed when the send failed). */
BOOL32 LbsPostMonitorCommand(ULONG hwndMonitor, uint16_t usCommand);
uint16_t LbsNotifyProcess(HISO hSession, const char *pszName, uint16_t usOpcode);

/* What the programs that copy files between volumes and staging share. */
namespace kqz::stage {
/* Makes a file writable and removes it; false when either step failed (a
 * mode that could not be changed is reported). */
bool RemoveFile(const std::string &path);
/* The volume-table mutex; one whose holder died is taken over. */
bool TakeVolumeTable(const LBS_CONTROL *c);
/* One volume mounted for a copy, with its cached entry. */
struct Mounted {
    LBS_VOLUME *volume = nullptr;
    uint16_t mountId = 0;
    bool mounted = false;
    std::string location; /* where the volume's files lie */
};
/* Mounts the volume through the mount manager and records it mounted, with
 * the serial, free space and capacity the mount found. 0 or the mount's code. */
uint16_t MountOne(LBS_CONTROL *c, MNT_CLIENTAREA *area, LBS_VOLUME *v, Mounted &m);
/* Dismounts a volume MountOne mounted and records it not mounted. */
void DismountOne(LBS_CONTROL *c, Mounted &m);
/* Draws a unique 8.3 name in the directory (ending in a backslash), records
 * the path in the object's claim as a file created on the volume, stops there
 * for a crash test naming stopStep, and only then creates the file
 * exclusively, stopping after that for one naming createdStep (each program
 * names its own steps, so that a test can stop one and not another). 0 (path
 * and name set), LBS_RC_NO_ARCHIVE_NAME after 50 names, or the claim's code. */
uint16_t CreateRecorded(const char *object, int32_t volumeId, const std::string &dir, std::string &path,
                        std::string &name, const char *stopStep = "recorded", const char *createdStep = "created");
/* Copies a whole file into an existing one and flushes it: 0,
 * ERROR_OPEN_FAILED when the target cannot be opened, ERROR_WRITE_FAULT when
 * a write to it, its flush or its close fails (a full volume included), or
 * ERROR_READ_FAULT when the source cannot be opened or read: the first two
 * speak of the target only. */
int32_t CopyFileInto(const std::string &source, const std::string &target);
/* Whether an archived object's attribute word names its directory through
 * the string table, and whether that layout nests the object's name fields
 * as directories (left empty when the file goes). */
bool UsesStringPath(uint16_t attributes);
bool NestsObjectDirectories(uint16_t attributes);
} // namespace kqz::stage

#endif

/*
 * Kernel layer: drives, files and directories.
 *
 * Paths keep the system's form: "E:\OBJ\00012\03\ABCDEFGH.IJK". A drive letter
 * maps to a directory of the root: the one the root's drive table (DRIVE_TABLE
 * at the root's top) names for it, else DRIVES/<letter> under the root. A
 * path without a drive letter lies under the root folder itself. Either
 * separator is accepted.
 *
 * A path can never leave its drive. A path with a "..", "." or empty
 * component (a doubled separator; one trailing separator is allowed), a ':'
 * anywhere but behind the drive letter, or a NUL is refused with
 * ERROR_INVALID_NAME before anything is touched, and every component is
 * resolved beneath the drive's directory, so a symbolic link that points out
 * of the drive is refused as well (ERROR_ACCESS_DENIED). A drive that is not
 * configured, or whose directory is missing, is ERROR_INVALID_DRIVE.
 *
 * The drive table is a text file, one drive per line: the letter, its kind
 * and its directory, separated by blanks ("E FIXED /srv/volumes/e");
 * '#' starts a comment. Kinds: FIXED (a fixed disk); REMOVABLE (a drive for
 * removable media: its directory is a symbolic link to the directory of the
 * medium inserted, with the medium's own label record, and is absent when no
 * medium is in it, which calls answer with ERROR_NOT_READY; a dangling link
 * answers the same for a drive of any kind); CD (a drive for read-only
 * media: removable as REMOVABLE is, and every call that would change
 * anything on it answers ERROR_WRITE_PROTECT); OPTICAL (an optical library,
 * kqz/dos_optical.h). A drive's volume label, serial
 * number and optional capacity live in its label record DRIVE_LABEL_FILE in
 * the drive's directory, written by scripts/prepare-volume:
 *
 *     label=VOL00001
 *     serial=1A2B3C4D      (eight hex digits)
 *     capacity=1073741824  (bytes; optional: the file system's size when absent)
 *
 * The read-only attribute is the file's write permission bits: a file with
 * none is read-only, for root as well (the layer reads the bits, it does not
 * try to write); clearing it gives the owner write permission. A file on a
 * CD drive is always read-only.
 *
 * Each process has a current drive and, on each drive, a current folder,
 * which start at the first drive from C on and at each drive's root
 * (DosSetDefaultDisk, DosSetCurrentDir, DosQueryCurrentDir). They are for
 * programs that build full paths from relative ones: the file calls never
 * read them, and a path without a drive letter still lies under the root
 * folder.
 *
 * A file that is a program running (the system answers that the text file
 * is busy) cannot be written: an open for writing, or a DosCopy over it,
 * answers ERROR_SHARING_VIOLATION, and DosReplaceModule (kqz/dos_proc.h)
 * releases it. DosCopy over a read-only file answers ERROR_ACCESS_DENIED. FILE_ARCHIVED, FILE_HIDDEN and FILE_SYSTEM are accepted and
 * not kept. Extended attributes are the file's "user." extended attributes.
 *
 * Durability: DosResetBuffer flushes a file; DosCopy, DosMove, DosDelete,
 * DosCreateDir and DosDeleteDir flush the directories they change before they
 * answer. DosCopy writes a copy under a temporary name of its own in the
 * target's directory and renames it into place, so that a copy cut short, by
 * a failure or by the process's death, never leaves a file under the target's
 * name. Directory searches answer in name order (byte order).
 */
#ifndef KQZ_DOS_FILE_H
#define KQZ_DOS_FILE_H

#include "dos_base.h"

typedef uint32_t HFILE;
typedef uint32_t HDIR;

/* Further result codes of file calls. */
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_INVALID_DRIVE       15
#define ERROR_CURRENT_DIRECTORY   16
#define ERROR_WRITE_PROTECT       19
#define ERROR_NOT_READY           21
#define ERROR_NOT_SAME_DEVICE     17
#define ERROR_READ_FAULT          30
#define ERROR_SHARING_VIOLATION   32
#define ERROR_NOT_SUPPORTED       50
#define ERROR_HANDLE_EOF          38
#define ERROR_FILE_EXISTS         80
#define ERROR_CANNOT_MAKE         82
#define ERROR_OPEN_FAILED         110
#define ERROR_DISK_FULL           112
#define ERROR_NEGATIVE_SEEK       131
#define ERROR_DIR_NOT_EMPTY       145
#define ERROR_PATH_BUSY           148
#define ERROR_CANNOT_OPEN_EA_FILE 281
#define ERROR_EAS_DIDNT_FIT       275

/* The longest path and the longest component. */
#define CCHMAXPATH     260
#define CCHMAXPATHCOMP 256

/* The root's drive table and a drive's label record. */
#define DRIVE_TABLE      "DRIVES.TBL"
#define DRIVE_LABEL_FILE "KQZLABEL"

/* File attributes. */
#define FILE_NORMAL    0x0000u
#define FILE_READONLY  0x0001u
#define FILE_HIDDEN    0x0002u
#define FILE_SYSTEM    0x0004u
#define FILE_DIRECTORY 0x0010u
#define FILE_ARCHIVED  0x0020u
/* Search attribute masks: directories are found only with MUST_HAVE or FILE_DIRECTORY. */
#define MUST_HAVE_DIRECTORY 0x1000u

/* DosOpen: what to do when the file exists (low nibble) or not (high nibble). */
#define OPEN_ACTION_FAIL_IF_EXISTS    0x0000u
#define OPEN_ACTION_OPEN_IF_EXISTS    0x0001u
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002u
#define OPEN_ACTION_FAIL_IF_NEW       0x0000u
#define OPEN_ACTION_CREATE_IF_NEW     0x0010u
/* DosOpen: access and sharing (sharing is accepted and not enforced). */
#define OPEN_ACCESS_READONLY     0x0000u
#define OPEN_ACCESS_WRITEONLY    0x0001u
#define OPEN_ACCESS_READWRITE    0x0002u
#define OPEN_SHARE_DENYREADWRITE 0x0010u
#define OPEN_SHARE_DENYWRITE     0x0020u
#define OPEN_SHARE_DENYREAD      0x0030u
#define OPEN_SHARE_DENYNONE      0x0040u
#define OPEN_FLAGS_NOINHERIT     0x0080u
#define OPEN_FLAGS_WRITE_THROUGH 0x4000u
/* Actions reported. */
#define FILE_EXISTED   1u
#define FILE_CREATED   2u
#define FILE_TRUNCATED 3u

/* DosSetFilePtr methods. */
#define FILE_BEGIN   0u
#define FILE_CURRENT 1u
#define FILE_END     2u

/* Information levels. */
#define FIL_STANDARD         1u /* FILESTATUS3, FILEFINDBUF3 */
#define FIL_QUERYEASIZE      2u /* FILESTATUS4, FILEFINDBUF4 */
#define FIL_QUERYEASFROMLIST 3u /* EAOP2: every extended attribute */
#define FSIL_ALLOC           1u /* FSALLOCATE */
#define FSIL_VOLSER          2u /* FSINFO */

/* DosCopy options. */
#define DCPY_EXISTING 0x0001u /* replace an existing target */
#define DCPY_APPEND   0x0002u /* not offered: ERROR_INVALID_PARAMETER */

/* DosSetPathInfo flags. */
#define DSPI_WRTTHRU 0x0010u

/* DosSearchPath flags. */
#define SEARCH_PATH          0x0000u
#define SEARCH_CUR_DIRECTORY 0x0001u

/* A date and a time as the file system keeps them: day | month << 5 |
 * (year - 1980) << 9, and twosecs | minutes << 5 | hours << 11. */
typedef struct FDATE {
    uint16_t usDate;
} FDATE;
typedef struct FTIME {
    uint16_t usTime;
} FTIME;

/* Standard file information (in memory only). */
typedef struct FILESTATUS3 {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    uint64_t cbFile;
    uint64_t cbFileAlloc;
    ULONG attrFile;
} FILESTATUS3;

/* Standard information with the size of the extended-attribute list: 4 (the
 * empty list's head) when the file has none. */
typedef struct FILESTATUS4 {
    FILESTATUS3 fs;
    ULONG cbList;
} FILESTATUS4;

/* A search result; a search returns one entry per call. */
typedef struct FILEFINDBUF3 {
    ULONG oNextEntryOffset; /* 0: the last entry in the buffer */
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    uint64_t cbFile;
    uint64_t cbFileAlloc;
    ULONG attrFile;
    uint8_t cchName;
    char achName[CCHMAXPATHCOMP];
} FILEFINDBUF3;

/* File-system allocation of a drive: capacity = cSectorUnit * cUnit * cbSector. */
typedef struct FSALLOCATE {
    ULONG idFileSystem;
    ULONG cSectorUnit;
    ULONG cUnit;
    ULONG cUnitAvail;
    uint16_t cbSector;
} FSALLOCATE;

/* A drive's volume label and serial number. */
typedef struct FSINFO {
    ULONG ulVSN;
    uint8_t cch;
    char szVolLabel[12];
} FSINFO;

/* Extended attributes as a list (FEA2LIST): the list's byte count, then per
 * attribute the offset of the next (0 for the last), a flag byte, the name's
 * length, the value's length, the name with its NUL, the value; entries
 * aligned to four bytes. Encoded and decoded by the kernel only. */
typedef struct EAOP2 {
    void *fpGEA2List; /* unused */
    void *fpFEA2List; /* the list; its first ULONG holds the buffer's size on a query */
    ULONG oError;
} EAOP2;

KQZ_BEGIN_C

/* Opens or creates a file. cbFile is accepted (no space is reserved); attrs
 * FILE_READONLY creates the file without write bits. peaop2: extended
 * attributes to give a created file, or null. */
KQZAPI APIRET DosOpen(const char *pszFileName, HFILE *phf, ULONG *pulAction, ULONG cbFile, ULONG ulAttribute,
                      ULONG fsOpenFlags, ULONG fsOpenMode, EAOP2 *peaop2);
KQZAPI APIRET DosRead(HFILE hf, void *pBuffer, ULONG cbRead, ULONG *pcbActual);
KQZAPI APIRET DosWrite(HFILE hf, const void *pBuffer, ULONG cbWrite, ULONG *pcbActual);
/* Flushes the file's data and metadata to the disk. */
KQZAPI APIRET DosResetBuffer(HFILE hf);
KQZAPI APIRET DosClose(HFILE hf);
KQZAPI APIRET DosSetFilePtr(HFILE hf, int64_t ib, ULONG method, uint64_t *pibActual);
KQZAPI APIRET DosSetFileSize(HFILE hf, uint64_t cbSize);
KQZAPI APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, void *pInfo, ULONG cbInfo);
/* Level FIL_STANDARD: sets the dates and times (0 fields are left) and the read-only attribute. */
KQZAPI APIRET DosSetFileInfo(HFILE hf, ULONG ulInfoLevel, void *pInfo, ULONG cbInfo);

KQZAPI APIRET DosDelete(const char *pszFile);
/* Renames within one drive (ERROR_NOT_SAME_DEVICE across drives); an existing
 * target is ERROR_ACCESS_DENIED. */
KQZAPI APIRET DosMove(const char *pszOld, const char *pszNew);
/* Copies a file (data, dates, attributes, extended attributes) or a directory
 * tree; a copy is never writable by group or others. Without DCPY_EXISTING an
 * existing target file is ERROR_ACCESS_DENIED; with it, a read-only target
 * file is ERROR_ACCESS_DENIED and one a program runs from
 * ERROR_SHARING_VIOLATION (a file of a tree copied is replaced as before). */
KQZAPI APIRET DosCopy(const char *pszSource, const char *pszTarget, ULONG ulOptions);
/* ERROR_ACCESS_DENIED when the name exists (as the system reports it). */
KQZAPI APIRET DosCreateDir(const char *pszDir, EAOP2 *peaop2);
/* ERROR_ACCESS_DENIED when the directory is not empty or is a drive's own directory. */
KQZAPI APIRET DosDeleteDir(const char *pszDir);

/* Searches a directory for names matching the last component ('*' and '?',
 * letters of either case alike; "*.*" matches every name), in name order,
 * one entry per call. *phdir of
 * HDIR_CREATE (or any value) gets a new search handle. ERROR_NO_MORE_FILES
 * when nothing (more) matches; the handle of a search that found nothing is closed. */
#define HDIR_CREATE 0xFFFFFFFFu
#define HDIR_SYSTEM 1u
KQZAPI APIRET DosFindFirst(const char *pszFileSpec, HDIR *phdir, ULONG flAttribute, void *pfindbuf, ULONG cbBuf,
                           ULONG *pcFileNames, ULONG ulInfoLevel);
KQZAPI APIRET DosFindNext(HDIR hdir, void *pfindbuf, ULONG cbBuf, ULONG *pcFileNames);
KQZAPI APIRET DosFindClose(HDIR hdir);

/* Level FIL_STANDARD (FILESTATUS3), FIL_QUERYEASIZE (FILESTATUS4) or
 * FIL_QUERYEASFROMLIST (EAOP2, the list's buffer size in its first ULONG). */
KQZAPI APIRET DosQueryPathInfo(const char *pszPath, ULONG ulInfoLevel, void *pInfo, ULONG cbInfo);
KQZAPI APIRET DosSetPathInfo(const char *pszPath, ULONG ulInfoLevel, void *pInfo, ULONG cbInfo, ULONG flOptions);

/* Drive 1 is A, 2 is B, ...; 0 is not offered. FSIL_ALLOC: capacity and free
 * space from the file system, lowered to the label record's capacity when it
 * gives one (free space with it: never above the capacity left). FSIL_VOLSER:
 * the label record's label and serial; ERROR_INVALID_DRIVE without a drive. */
KQZAPI APIRET DosQueryFSInfo(ULONG ulDrive, ULONG ulInfoLevel, void *pInfo, ULONG cbInfo);
/* Bit n set: drive 'A' + n is configured and its directory exists, or it is
 * a REMOVABLE or CD drive (with or without a medium: calls on a drive
 * without one answer ERROR_NOT_READY). *pulDrive: the current drive. */
KQZAPI APIRET DosQueryCurrentDisk(ULONG *pulDrive, ULONG *pulLogical);
/* The current drive: DosQueryCurrentDisk answers it from now on. 1 is A;
 * ERROR_INVALID_DRIVE for a drive DosQueryCurrentDisk does not report. */
KQZAPI APIRET DosSetDefaultDisk(ULONG ulDrive);
/* Makes a folder the current folder of its drive (the current drive when
 * the path names none) without changing the current drive: "E:\SRC" from
 * the drive's root, "SUB" or "E:SUB" from its current folder, "." and ".."
 * as usual (".." above the root is ERROR_PATH_NOT_FOUND). The folder must
 * exist (ERROR_PATH_NOT_FOUND) and obey the rules of every path. */
KQZAPI APIRET DosSetCurrentDir(const char *pszDir);
/* The current folder of a drive (0: the current drive; 1 is A) without the
 * drive and the leading backslash: "" for the root, "ZYR\SUB" below it.
 * *pcbBuf: the buffer's size; when it is too small, the size needed and
 * ERROR_BUFFER_OVERFLOW. ERROR_INVALID_DRIVE for a drive not reported. */
KQZAPI APIRET DosQueryCurrentDir(ULONG ulDrive, char *pBuf, ULONG *pcbBuf);
/* The kind of a drive in the drive table (a drive the table does not name
 * is FIXED). REMOVABLE and CD drives take media in and out; a CD drive is
 * read-only. ERROR_INVALID_DRIVE for a drive not reported. */
#define KQZ_DRIVE_FIXED     1u
#define KQZ_DRIVE_REMOVABLE 2u
#define KQZ_DRIVE_OPTICAL   3u
#define KQZ_DRIVE_CD        4u
KQZAPI APIRET KqzQueryDriveKind(ULONG ulDrive, ULONG *pulKind);
/* Whether a drive keeps what a staging area needs: the directory exists and
 * is writable, and its file system keeps long names, permissions, rename and
 * flush. 0; ERROR_INVALID_DRIVE; ERROR_NOT_SUPPORTED for another file system. */
KQZAPI APIRET DosCheckDriveFileSystem(ULONG ulDrive);

/* Looks for the file in each directory of the ';'-separated list, in order;
 * writes the first full path found. ERROR_FILE_NOT_FOUND when none has it. */
KQZAPI APIRET DosSearchPath(ULONG flSearch, const char *pszPathList, const char *pszFile, char *pBuf, ULONG cbBuf);
/* Raises the process's limit of open files. */
KQZAPI APIRET DosSetMaxFH(ULONG cFH);

/* A copy written by hand under a name beginning with KQZ_COPY_TEMP_PREFIX in
 * the target's directory (searches never show such names) is given the
 * target's name by KqzCommitCopy: it replaces an existing target in one step
 * and flushes the directory. Both paths must lie in one directory. Such a
 * name is KQZ_COPY_TEMP_PREFIX, the writer's process id, "." and a number;
 * a writer killed before its commit leaves the file behind, and
 * KqzRemoveCopyLeftovers removes those of the directory whose writer has
 * ended (*pcRemoved: how many; a live writer's stay). */
#define KQZ_COPY_TEMP_PREFIX ".kqzcopy."
KQZAPI APIRET KqzCommitCopy(const char *pszTemp, const char *pszTarget);
KQZAPI APIRET KqzRemoveCopyLeftovers(const char *pszDir, ULONG *pcRemoved);

/* The host directory a drive maps to (ulDrive 1 = A), for scripts and tests. */
KQZAPI APIRET KqzQueryDriveDir(ULONG ulDrive, char *pszDir, ULONG cbDir);

/* The host path a path of the root stands for, for programs that read or
 * write it with the host's own calls: "X:\DIR\FILE" lies in drive X's
 * directory, a path without a drive letter in the root folder. Its names are
 * checked as every file call checks them (ERROR_INVALID_NAME for "..", "."
 * or an empty name, or a second ":"; ERROR_FILENAME_EXCED_RANGE for one too
 * long), ERROR_INVALID_DRIVE for a drive not configured, and
 * ERROR_BUFFER_OVERFLOW when cbHost cannot hold the answer. The path need not
 * exist and is not resolved: a link in it is not followed here, so a caller
 * that must not leave the drive asks DosQueryPathInfo as well. */
KQZAPI APIRET KqzQueryHostPath(const char *pszPath, char *pszHost, ULONG cbHost);

KQZ_END_C

#endif

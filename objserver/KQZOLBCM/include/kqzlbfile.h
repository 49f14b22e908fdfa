/*
 * Object files: their names and the file operations on them.
 *
 * Every part the object server keeps is one file: in the staging area as
 * <staging path><collection %05u>.<object name>, cached there as
 * <staging path><object name>.<time stamp>, or on a volume under a layout that
 * the object's location-attribute word chooses (LbsBuildArchivedObjectFileName).
 * Paths have the system's form ("E:\OBJ\00012\03\ABCDEFGH.IJK"), at most
 * LBS_MAX_PATH characters, and reach the disk through the kernel layer's
 * drives (kqz/dos_file.h), which never let a path leave its drive.
 *
 * Names that come from orders, the database or the string table are checked
 * before they become part of a path: an object name or file name holding '/',
 * '\', ':', a ".." component or a control character, or one that would make
 * the path longer than LBS_MAX_PATH, is refused with LBS_RC_BAD_NAME and the
 * output path is left empty; a string-table text may hold separators (it names
 * directories) but never a "..", "." or empty component, a ':' or a control
 * character. So a hostile name never makes a path outside its directory.
 *
 * Durability. LbsOSFileCopy, LbsOSDirCopy and LbsCopyOpenFile flush the
 * target and its directory before they answer success; LbsRenameFile and
 * LbsDeleteFile flush the directory. LbsOSFileCopy writes the copy under a
 * name of its own beside the target and renames it into place, so a copy that
 * fails, or whose process is killed, leaves no file under the target's name.
 *
 * Codes: 0, or the object server's codes below; where the functions answer
 * with an error number of the C library (LbsCreateDirectory, LbsRemoveDirectory,
 * LbsRemoveZELDirectories, LbsSetFileAttributes, LbsUpdateStageFileAccessDate),
 * it is the <errno.h> value. Every function reports through UtlPrbMsg.
 */
#ifndef KQZ_LBFILE_H
#define KQZ_LBFILE_H

#include "kqz/dos_base.h"
#include "kqz/dos_file.h"
#include "kqzlbco.h"

#include <stdint.h>

KQZ_BEGIN_C

#define LBS_MAX_PATH 255u

/* Codes. */
/* LBS_RC_NULL_ARGUMENT (kqzlbco.h): a null pointer or path. */
#define LBS_RC_NO_OBJECT_NAME  9876u /* a staged file name without '.' */
#define LBS_RC_NO_MEMORY       9886u
#define LBS_RC_DISK_FULL       9887u
#define LBS_RC_NO_ARCHIVE_NAME 9890u /* 50 random names were all taken */
#define LBS_RC_DIRS_FAILED     9826u /* a volume directory could not be created */
#define LBS_RC_SEARCH_FAILED   9872u /* a bucket search failed other than "not found" */
#define LBS_RC_BAD_NAME        9959u /* a name would leave its directory or is too long */
/* LbsCreateDirectory: the directory exists already. Every caller counts it as
 * success (it is the C library's "access denied", as the system reports an
 * existing directory). */
#define LBS_RC_DIR_EXISTS 13 /* EACCES */

/* Location-attribute bits of an archived object. */
#define LBS_ATTR_OMS_DATA   0x0001u
#define LBS_ATTR_STRING     0x0004u
#define LBS_ATTR_DASHED     0x0008u
#define LBS_ATTR_STRING_ALT 0x0010u

/* File-copy block sizes. */
#define LBS_COPY_BUFFER     65534u
#define LBS_COPY_BLOCK      64512u
#define LBS_COPY_OPEN_BLOCK 32767u

/* Names. */
KQZAPI uint16_t LbsBuildStagedObjectFileName(const char *pszStagingPath, uint16_t usCollection,
                                             const char *pszObjectName, char *pszPath);
KQZAPI uint16_t LbsBuildCachedObjectFileName(const char *pszStagingPath, const char *pszTimeStamp,
                                             const char *pszObjectName, char *pszPath);
/* lBucketOrKey: the bucket for attribute word 0, else the string-table key. */
KQZAPI uint16_t LbsBuildArchivedObjectFileName(uint16_t usAttributes, const char *pszObjectName, const char *pszRoot,
                                               const char *pszDir, uint16_t usCollection, int32_t lBucketOrKey,
                                               const char *pszFileName, char *pszPath);
/* *psBucket: the bucket count on entry, the bucket found (or -1) on return;
 * *pfFound must be 0 on entry. */
KQZAPI uint16_t LbsFindArchivedObjectByFileName(uint16_t fSkip, uint16_t usSpare, const char *pszRoot,
                                                const char *pszDir, uint16_t usCollection, int16_t *psBucket,
                                                const char *pszFileName, char *pszPath, uint16_t *pfFound);
KQZAPI void LbsChooseStoreSubdirectory(uint16_t fUsesBuckets, int16_t sCurrentBucket, int16_t *psBucket);
KQZAPI uint16_t LbsExtractObjectName(const char *pszStagedFileName, char *pszObjectName);
/* *plPosition: in, where to start (< 0 gives an empty field); out, behind the
 * delimiter, or -1 at the end of the text. */
KQZAPI void LbsParseString(const char *pszText, int32_t *plPosition, char chDelimiter, char *pszField);
/* pszPath: the directory on entry (ending in a backslash), the new file's full
 * path on success; pszName: the 8.3 name, empty on failure. */
KQZAPI uint16_t LbsGenerateArchiveFileName(char *pszPath, char *pszName);
/* Whether a name may stand as one path component (an object or file name). */
KQZAPI uint16_t LbsCheckFileName(const char *pszName);

/* The string-table lookup of the archived layouts: LbsQueryStringTable of the
 * statement library, found by name the first time it is needed; a process may
 * set its own (null: back to the statement library's). Answers 0 and the text
 * (at most LBS_MAX_PATH characters), else a nonzero code. */
typedef int32_t (*PFNLBSSTRINGLOOKUP)(int32_t lKey, char *pszText);
KQZAPI void LbsSetStringTableLookup(PFNLBSSTRINGLOOKUP pfn);

/* Directories. */
KQZAPI uint16_t LbsCreateVolumeDirectories(const char *pszRoot, const char *pszDir, uint16_t usCollection,
                                           int32_t lBucket);
KQZAPI int32_t LbsCreateDirectory(const char *pszPath);
KQZAPI int32_t LbsRemoveDirectory(const char *pszPath, uint16_t fRecursive);
/* Changes pszPath in place. */
KQZAPI int32_t LbsRemoveZELDirectories(char *pszPath);

/* Files. */
KQZAPI uint16_t LbsOSFileCopy(const char *pszSource, const char *pszTarget);
KQZAPI uint16_t LbsOSDirCopy(const char *pszSource, const char *pszTarget);
KQZAPI int32_t LbsCopyOpenFile(HFILE hfSource, HFILE hfTarget);
/* As LbsCopyOpenFile; *pfTargetFailed (when given) says whose failure a
 * nonzero answer is: 1 the target's (a write, a short write or the flush), 0
 * the source's (its seek or a read). */
KQZAPI int32_t LbsCopyOpenFileTo(HFILE hfSource, HFILE hfTarget, uint32_t *pfTargetFailed);
KQZAPI uint16_t LbsOSFileMaximizeFileHandles(ULONG cHandles);
/* lMode: LBS_MODE_READ, LBS_MODE_WRITE or both; without LBS_MODE_WRITE the file is read-only. */
#define LBS_MODE_READ  0400
#define LBS_MODE_WRITE 0200
KQZAPI int32_t LbsSetFileAttributes(const char *pszPath, int32_t lMode);
KQZAPI int32_t LbsRenameFile(const char *pszFrom, const char *pszTo);
KQZAPI int32_t LbsDeleteFile(const char *pszPath);
KQZAPI int32_t LbsGetFileSize(const char *pszPath, double *pdSize);
KQZAPI int32_t LbsUpdateStageFileAccessDate(const char *pszPath);

/* Searches: pResult holds FILEFINDBUF3 entries. *phdir 0 starts a search. */
KQZAPI uint16_t LbsFindFiles(const char *pszPattern, ULONG ulAttributes, void *pResult, ULONG cbResult, ULONG *pcFound,
                             HDIR *phdir);
KQZAPI uint16_t LbsFindFilesClose(HDIR hdir);

KQZ_END_C

#ifdef __cplusplus
namespace kqz::lbfile {
// An object's file opened for reading with writing by others denied, as a
// part is read whole to be sent; closed with its owner.
struct ReadOnlyFile {
    HFILE h = 0;
    ReadOnlyFile() = default;
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;
    ~ReadOnlyFile() { Close(); }
    bool Open(const char *path)
    {
        ULONG action = 0;
        return path && path[0] &&
               DosOpen(path, &h, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                       OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_NOINHERIT, nullptr) == NO_ERROR;
    }
    void Close()
    {
        if (h)
            (void)DosClose(h);
        h = 0;
    }
};
} // namespace kqz::lbfile
#endif

#endif

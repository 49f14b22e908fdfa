/*
 * Object file names and file operations (kqzlbfile.h).
 *
 * Names are checked before they are joined: a name that could make a path
 * leave its directory never reaches the drive layer, which would refuse it
 * anyway. Files are reached only through the kernel layer's drive calls.
 *
 * LbsOSFileCopy writes its copy in blocks to a file of its own in the target's
 * directory (KQZ_COPY_TEMP_PREFIX), flushes it and gives it the target's name
 * with KqzCommitCopy, which replaces the old target in one step and flushes
 * the directory: a failure removes the temporary file, and a process killed
 * half-way leaves only a file that no search shows and no order names.
 */
#include "kqzlbfile.h"
#include "kqzlbtrace.h"

#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"
#include "kqzprb.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Report numbers.
enum Report : ULONG {
    kReportName = 9815,
    kReportCopy = 9816,
    kReportAccessDate = 9818,
    kReportCreateDir = 9811,
    kReportRemoveDir = 9812,
    kReportFind = 9822,
    kReportFindClose = 9823,
    kReportArchiveName = 9825,
    kReportVolumeDirs = 9826,
    kReportFileCall = 9831,
};

constexpr ULONG kSevSuccess = 4;
constexpr ULONG kSevFailure = 5;
constexpr int kArchiveNameTries = 50;
constexpr size_t kBucketsPerSearch = 10;
constexpr ULONG kAllEntries = FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY | FILE_ARCHIVED;

void Report(ULONG number, ULONG severity, ULONG rc, const char *text, const void *ins1 = nullptr,
            const void *ins2 = nullptr, const void *ins3 = nullptr, const void *ins4 = nullptr, int line = 0)
{
    UtlPrbMsg(number, severity, nullptr, __FILE__, static_cast<ULONG>(line), rc, text, ins1, ins2, ins3, ins4);
}

void Trace(const char *text, int32_t number)
{
    if (lLBSTrace)
        XLBSTrace(LBS_TRACE_DATA, text, number);
}

// The C library's error number for a kernel result.
int ToErrno(APIRET rc)
{
    switch (rc) {
    case NO_ERROR: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    default: return EIO;
    }
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// A name that stands as one component: no separator, no drive colon, no
// "..", no control character, not empty.
bool IsSafeComponent(std::string_view name)
{
    if (name.empty() || name.size() > LBS_MAX_PATH || name == ".")
        return false;
    if (name.find("..") != std::string_view::npos)
        return false;
    for (char c : name)
        if (IsSeparator(c) || c == ':' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

// A directory text (of the string table): separators allowed, but no ".",
// ".." or inner empty component, no colon, no control character.
bool IsSafeDirectoryText(std::string_view text)
{
    size_t start = !text.empty() && IsSeparator(text[0]) ? 1 : 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        std::string_view part = text.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        for (char c : part)
            if (c == ':' || static_cast<unsigned char>(c) < 0x20)
                return false;
        start = end + 1;
    }
    return true;
}

// Writes path into the caller's buffer when it fits; else an empty path.
uint16_t Emit(const std::string &path, char *pszPath)
{
    if (path.size() > LBS_MAX_PATH) {
        pszPath[0] = '\0';
        Report(kReportName, kSevFailure, LBS_RC_BAD_NAME, nullptr, path.c_str());
        return LBS_RC_BAD_NAME;
    }
    std::memcpy(pszPath, path.c_str(), path.size() + 1);
    Report(kReportName, kSevSuccess, 0, nullptr, pszPath);
    return 0;
}

uint16_t Refuse(char *pszPath, const char *name)
{
    if (pszPath != nullptr)
        pszPath[0] = '\0';
    Report(kReportName, kSevFailure, LBS_RC_BAD_NAME, nullptr, name ? name : "");
    return LBS_RC_BAD_NAME;
}

std::string Format(const char *format, unsigned long value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// --- string-table lookup --------------------------------------------------------

std::mutex g_lookupMutex;
PFNLBSSTRINGLOOKUP g_lookup = nullptr;

int32_t LookupString(int32_t key, std::string &text)
{
    PFNLBSSTRINGLOOKUP lookup;
    {
        std::lock_guard lock(g_lookupMutex);
        if (g_lookup == nullptr) {
            // The statement library is loaded by then in every process that
            // builds archived names; find its lookup by name.
            char fail[64];
            HMODULE hmod = 0;
            PFN pfn = nullptr;
            if (DosLoadModule(fail, sizeof fail, "KQZOLBLB", &hmod) == NO_ERROR &&
                DosQueryProcAddr(hmod, 0, "LbsQueryStringTable", &pfn) == NO_ERROR)
                g_lookup = reinterpret_cast<PFNLBSSTRINGLOOKUP>(reinterpret_cast<void (*)()>(pfn));
        }
        lookup = g_lookup;
    }
    if (lookup == nullptr)
        return -1;
    char buffer[LBS_MAX_PATH + 1] = {};
    int32_t rc = lookup(key, buffer);
    buffer[LBS_MAX_PATH] = '\0';
    text = buffer;
    return rc;
}

// --- random archive names -------------------------------------------------------

// Letters 'A' to 'P' from the C library's generator (0 to 32767 taken).
void RandomLetters(char *buffer, size_t length)
{
    static std::once_flag seeded;
    std::call_once(
        seeded, [] { std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(DosQueryPid())); });
    for (size_t i = 0; i + 1 < length; ++i)
        buffer[i] = static_cast<char>('A' + (std::rand() & 0x7FFF) / 2048);
    buffer[length - 1] = '\0';
}

} // namespace

// ---- names -----------------------------------------------------------------------

uint16_t LbsCheckFileName(const char *pszName)
{
    if (pszName == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    return IsSafeComponent(pszName) ? 0 : LBS_RC_BAD_NAME;
}

uint16_t LbsBuildStagedObjectFileName(const char *pszStagingPath, uint16_t usCollection, const char *pszObjectName,
                                      char *pszPath)
{
    if (pszStagingPath == nullptr || pszObjectName == nullptr || pszPath == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    if (!IsSafeComponent(pszObjectName))
        return Refuse(pszPath, pszObjectName);
    return Emit(std::string(pszStagingPath) + Format("%05lu", usCollection) + "." + pszObjectName, pszPath);
}

uint16_t LbsBuildCachedObjectFileName(const char *pszStagingPath, const char *pszTimeStamp, const char *pszObjectName,
                                      char *pszPath)
{
    if (pszStagingPath == nullptr || pszTimeStamp == nullptr || pszObjectName == nullptr || pszPath == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    if (!IsSafeComponent(pszObjectName) || !IsSafeComponent(pszTimeStamp))
        return Refuse(pszPath, pszObjectName);
    return Emit(std::string(pszStagingPath) + pszObjectName + "." + pszTimeStamp, pszPath);
}

uint16_t LbsBuildArchivedObjectFileName(uint16_t usAttributes, const char *pszObjectName, const char *pszRoot,
                                        const char *pszDir, uint16_t usCollection, int32_t lBucketOrKey,
                                        const char *pszFileName, char *pszPath)
{
    if (pszObjectName == nullptr || pszRoot == nullptr || pszDir == nullptr || pszFileName == nullptr ||
        pszPath == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    if (!IsSafeComponent(pszFileName) || !IsSafeComponent(pszObjectName))
        return Refuse(pszPath, IsSafeComponent(pszFileName) ? pszObjectName : pszFileName);
    std::string root = pszRoot, file = pszFileName;
    if (usAttributes == 0)
        return Emit(root + pszDir + Format("%05lu", usCollection) + "\\" +
                        Format("%02lu", static_cast<unsigned long>(static_cast<uint32_t>(lBucketOrKey))) + "\\" + file,
                    pszPath);
    if (usAttributes & LBS_ATTR_OMS_DATA)
        return Emit(root + "\\OMS_DATA\\" + file, pszPath);
    std::string text;
    int32_t rc = LookupString(lBucketOrKey, text);
    if (rc == 0 && !IsSafeDirectoryText(text))
        return Refuse(pszPath, text.c_str());
    if (usAttributes & (LBS_ATTR_STRING | LBS_ATTR_STRING_ALT))
        return Emit(root + (rc == 0 ? text : std::string()) + file, pszPath);
    if (rc != 0)
        return Emit(root, pszPath);
    char field[3][LBS_MAX_PATH + 1];
    int32_t position = 0;
    for (auto &f : field)
        LbsParseString(pszObjectName, &position, '.', f);
    if (usAttributes & LBS_ATTR_DASHED)
        return Emit(root + text + field[0] + field[1] + "-" + field[2] + "-" + file, pszPath);
    return Emit(root + text + field[0] + "\\" + field[1] + "\\" + field[2] + "\\" + file, pszPath);
}

void LbsSetStringTableLookup(PFNLBSSTRINGLOOKUP pfn)
{
    std::lock_guard lock(g_lookupMutex);
    g_lookup = pfn;
}

uint16_t LbsFindArchivedObjectByFileName(uint16_t fSkip, uint16_t usSpare, const char *pszRoot, const char *pszDir,
                                         uint16_t usCollection, int16_t *psBucket, const char *pszFileName,
                                         char *pszPath, uint16_t *pfFound)
{
    (void)usSpare;
    if (fSkip)
        return 0;
    if (pszRoot == nullptr || pszDir == nullptr || psBucket == nullptr || pszFileName == nullptr ||
        pszPath == nullptr || pfFound == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    if (!IsSafeComponent(pszFileName))
        return Refuse(pszPath, pszFileName);
    const long count = *psBucket;
    uint16_t rc = 0;
    for (long first = 0; first < count && *pfFound == 0 && rc == 0;) {
        std::string list;
        size_t inList = 0;
        long bucket = first;
        for (; bucket < count && inList < kBucketsPerSearch; ++bucket, ++inList) {
            std::string entry = std::string(pszRoot) + pszDir + Format("%05lu", usCollection) + "\\" +
                                Format("%02lu", static_cast<unsigned long>(bucket)) + "\\;";
            if (list.size() + entry.size() > LBS_MAX_PATH)
                break;
            list += entry;
        }
        if (inList == 0)
            break;
        first = bucket;
        Trace("LbsFindArchivedObjectByFileName DosSearchPath directories", static_cast<int32_t>(inList));
        char found[LBS_MAX_PATH + 1];
        APIRET src = DosSearchPath(SEARCH_PATH, list.c_str(), pszFileName, found, sizeof found);
        if (src == NO_ERROR) {
            *pfFound = 1;
            std::strcpy(pszPath, found);
            // The bucket is the directory the file was found in, whatever the
            // length of the path in front of it.
            std::string_view path(found);
            size_t last = path.find_last_of('\\');
            *psBucket = last >= 2 ? static_cast<int16_t>(std::atoi(std::string(path.substr(last - 2, 2)).c_str())) : 0;
        } else if (src == ERROR_FILE_NOT_FOUND || src == ERROR_PATH_NOT_FOUND) {
            *psBucket = -1;
        } else {
            rc = LBS_RC_SEARCH_FAILED;
        }
    }
    Report(kReportName, rc ? kSevFailure : kSevSuccess, rc, nullptr, *pfFound ? pszPath : pszFileName);
    return rc;
}

void LbsChooseStoreSubdirectory(uint16_t fUsesBuckets, int16_t sCurrentBucket, int16_t *psBucket)
{
    if (psBucket != nullptr)
        *psBucket = fUsesBuckets ? sCurrentBucket : 0;
}

uint16_t LbsExtractObjectName(const char *pszStagedFileName, char *pszObjectName)
{
    if (pszStagedFileName == nullptr || pszObjectName == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    const char *dot = std::strchr(pszStagedFileName, '.');
    if (dot == nullptr) {
        pszObjectName[0] = '\0';
        return LBS_RC_NO_OBJECT_NAME;
    }
    std::strcpy(pszObjectName, dot + 1);
    return 0;
}

void LbsParseString(const char *pszText, int32_t *plPosition, char chDelimiter, char *pszField)
{
    if (pszField == nullptr)
        return;
    pszField[0] = '\0';
    if (pszText == nullptr || plPosition == nullptr || *plPosition < 0)
        return;
    size_t length = std::strlen(pszText);
    size_t at = static_cast<size_t>(*plPosition);
    if (at > length) {
        *plPosition = -1;
        return;
    }
    const char *delimiter = std::strchr(pszText + at, chDelimiter);
    size_t end = delimiter ? static_cast<size_t>(delimiter - pszText) : length;
    std::memcpy(pszField, pszText + at, end - at);
    pszField[end - at] = '\0';
    *plPosition = delimiter == nullptr || end + 1 >= length ? -1 : static_cast<int32_t>(end + 1);
}

uint16_t LbsGenerateArchiveFileName(char *pszPath, char *pszName)
{
    if (pszPath == nullptr || pszName == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    std::string dir = pszPath;
    APIRET rc = ERROR_OPEN_FAILED;
    for (int attempt = 0; attempt < kArchiveNameTries; ++attempt) {
        char name[13];
        RandomLetters(name, sizeof name);
        name[8] = '.';
        std::string path = dir + name;
        if (path.size() > LBS_MAX_PATH)
            break;
        HFILE hf = 0;
        ULONG action = 0;
        rc = DosOpen(path.c_str(), &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                     OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr);
        if (rc == NO_ERROR) {
            DosClose(hf);
            std::strcpy(pszName, name);
            std::strcpy(pszPath, path.c_str());
            Report(kReportArchiveName, kSevSuccess, 0, nullptr, pszPath, &rc);
            return 0;
        }
    }
    pszName[0] = '\0';
    Report(kReportArchiveName, kSevFailure, LBS_RC_NO_ARCHIVE_NAME, nullptr, pszPath, &rc);
    return LBS_RC_NO_ARCHIVE_NAME;
}

// ---- directories --------------------------------------------------------------------

int32_t LbsCreateDirectory(const char *pszPath)
{
    if (pszPath == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    APIRET rc = DosCreateDir(pszPath, nullptr);
    int32_t result = 0;
    if (rc == ERROR_DISK_FULL) {
        result = LBS_RC_DISK_FULL;
    } else if (rc == ERROR_ACCESS_DENIED) {
        FILESTATUS3 fs{};
        bool exists =
            DosQueryPathInfo(pszPath, FIL_STANDARD, &fs, sizeof fs) == NO_ERROR && (fs.attrFile & FILE_DIRECTORY);
        result = exists ? LBS_RC_DIR_EXISTS : EACCES;
        Report(kReportCreateDir, exists ? kSevSuccess : kSevFailure, static_cast<ULONG>(result), nullptr, pszPath);
        return result;
    } else if (rc != NO_ERROR) {
        result = ToErrno(rc);
        char text[LBS_MAX_PATH + 64];
        std::snprintf(text, sizeof text, "could not create %s  %s", pszPath, std::strerror(result));
        Trace(text, result);
    }
    Report(kReportCreateDir, result ? kSevFailure : kSevSuccess, static_cast<ULONG>(result), nullptr, pszPath);
    return result;
}

uint16_t LbsCreateVolumeDirectories(const char *pszRoot, const char *pszDir, uint16_t usCollection, int32_t lBucket)
{
    if (pszRoot == nullptr || pszDir == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    std::string base = std::string(pszRoot) + pszDir;
    std::string levels[3];
    levels[0] = base.empty() ? base : base.substr(0, base.size() - 1);
    levels[1] = base + Format("%05lu", usCollection);
    levels[2] = levels[1] + "\\" + Format("%02lu", static_cast<unsigned long>(static_cast<uint32_t>(lBucket)));
    for (const std::string &level : levels) {
        int32_t rc = LbsCreateDirectory(level.c_str());
        if (rc != 0 && rc != LBS_RC_DIR_EXISTS) {
            int32_t collection = usCollection;
            Report(kReportVolumeDirs, kSevFailure, LBS_RC_DIRS_FAILED, nullptr, pszRoot, pszDir, &collection, &lBucket);
            return LBS_RC_DIRS_FAILED;
        }
    }
    return 0;
}

int32_t LbsRemoveDirectory(const char *pszPath, uint16_t fRecursive)
{
    if (pszPath == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    APIRET rc = DosDeleteDir(pszPath);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) {
        Report(kReportRemoveDir, kSevFailure, ENOENT, nullptr, pszPath);
        return ENOENT;
    }
    int32_t result = 0;
    if (rc != NO_ERROR) {
        std::string dir = pszPath;
        if (!dir.empty() && dir.back() != '\\')
            dir += '\\';
        std::vector<std::string> names;
        std::vector<bool> isDir;
        HDIR hdir = HDIR_CREATE;
        FILEFINDBUF3 entry{};
        ULONG count = 1;
        APIRET frc =
            DosFindFirst((dir + "*.*").c_str(), &hdir, kAllEntries, &entry, sizeof entry, &count, FIL_STANDARD);
        while (frc == NO_ERROR) {
            names.push_back(entry.achName);
            isDir.push_back((entry.attrFile & FILE_DIRECTORY) != 0);
            count = 1;
            frc = DosFindNext(hdir, &entry, sizeof entry, &count);
        }
        if (frc == NO_ERROR || frc == ERROR_NO_MORE_FILES)
            DosFindClose(hdir);
        for (size_t i = 0; i < names.size() && result == 0; ++i) {
            std::string path = dir + names[i];
            if (isDir[i]) {
                if (fRecursive)
                    result = LbsRemoveDirectory(path.c_str(), fRecursive);
            } else {
                result = LbsDeleteFile(path.c_str());
            }
        }
        if (result == 0)
            result = ToErrno(DosDeleteDir(pszPath));
    }
    Report(kReportRemoveDir, result ? kSevFailure : kSevSuccess, static_cast<ULONG>(result), nullptr, pszPath);
    return result;
}

int32_t LbsRemoveZELDirectories(char *pszPath)
{
    if (pszPath == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    for (;;) {
        char *cut = std::strrchr(pszPath, '\\');
        if (cut == nullptr)
            return 0;
        *cut = '\0';
        // Only a path that still holds a separator names a directory below
        // the drive's own.
        if (std::strchr(pszPath, '\\') == nullptr)
            return 0;
        if (APIRET rc = DosDeleteDir(pszPath); rc != NO_ERROR)
            return ToErrno(rc);
    }
}

// ---- files -----------------------------------------------------------------------------

namespace {

// A file the copy opened; closed when it goes.
class OpenFile {
public:
    ~OpenFile() { Close(); }
    HFILE *Out() { return &hf_; }
    HFILE Get() const { return hf_; }
    APIRET Close() { return hf_ ? DosClose(std::exchange(hf_, 0)) : NO_ERROR; }

private:
    HFILE hf_ = 0;
};

APIRET Failed(APIRET rc, const char *format, const char *name)
{
    char text[LBS_MAX_PATH + 96];
    std::snprintf(text, sizeof text, format, static_cast<int>(rc), name);
    Trace(text, static_cast<int32_t>(rc));
    return rc;
}

// The copy's own file beside the target.
std::string TempBeside(const char *pszTarget)
{
    std::string target = pszTarget;
    size_t slash = target.find_last_of("\\/");
    std::string dir = slash == std::string::npos ? (target.size() >= 2 && target[1] == ':' ? target.substr(0, 2) : "")
                                                 : target.substr(0, slash + 1);
    static std::atomic<unsigned> counter{0};
    return dir + KQZ_COPY_TEMP_PREFIX + std::to_string(DosQueryPid()) + "." + std::to_string(counter++);
}

// Steps 1 to 6 of the copy, into the temporary file.
APIRET CopyInto(const char *pszSource, const char *pszTarget, const std::string &temp)
{
    std::vector<char> buffer;
    try {
        buffer.resize(LBS_COPY_BUFFER);
    } catch (const std::bad_alloc &) {
        char text[2 * LBS_MAX_PATH + 64];
        std::snprintf(text, sizeof text, "malloc error, S=%s T=%s", pszSource, pszTarget);
        Trace(text, ERROR_INSUFFICIENT_BUFFER);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    FILESTATUS4 info{};
    if (APIRET rc = DosQueryPathInfo(pszSource, FIL_QUERYEASIZE, &info, sizeof info); rc != NO_ERROR)
        return Failed(rc, "DosQPathInfo rc = %d, Source FIle = %s,", pszSource);
    const bool withEas = info.cbList >= 5;
    EAOP2 eaop{};
    if (withEas) {
        ULONG size = LBS_COPY_BUFFER;
        std::memcpy(buffer.data(), &size, sizeof size);
        eaop.fpFEA2List = buffer.data();
        if (APIRET rc = DosQueryPathInfo(pszSource, FIL_QUERYEASFROMLIST, &eaop, sizeof eaop); rc != NO_ERROR)
            return Failed(rc, "DosQPathInfo rc = %d, Source FIle = %s,", pszSource);
    }
    const APIRET openFailed = withEas ? ERROR_CANNOT_OPEN_EA_FILE : ERROR_OPEN_FAILED;
    OpenFile source, target;
    ULONG action = 0;
    if (APIRET rc = DosOpen(pszSource, source.Out(), &action, 0, FILE_NORMAL,
                            OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                            OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_NOINHERIT, nullptr);
        rc != NO_ERROR)
        return Failed(openFailed, "DosOpen rc = %d, Source FIle = %s", pszSource);
    if (APIRET rc = DosOpen(temp.c_str(), target.Out(), &action, 0, info.fs.attrFile | FILE_READONLY | FILE_ARCHIVED,
                            OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                            OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, withEas ? &eaop : nullptr);
        rc != NO_ERROR)
        return rc == ERROR_DISK_FULL ? rc : Failed(openFailed, "DosOpen rc = %d, Target File = %s", pszTarget);
    // Blocks of at most LBS_COPY_BLOCK bytes; the last is the rest.
    uint64_t left = info.fs.cbFile;
    while (left > 0) {
        ULONG block = static_cast<ULONG>(std::min<uint64_t>(left, LBS_COPY_BLOCK));
        ULONG got = 0, put = 0;
        Trace("LbsOSFileCopy DosRead block", static_cast<int32_t>(block));
        if (APIRET rc = DosRead(source.Get(), buffer.data(), block, &got); rc != NO_ERROR || got != block)
            return Failed(ERROR_READ_FAULT, "DosRead rc = %d, Source File = %s ", pszSource);
        APIRET wrc = DosWrite(target.Get(), buffer.data(), block, &put);
        if (wrc == ERROR_DISK_FULL)
            return Failed(wrc, "DosWrite rc = %d, Target File = %s", pszTarget);
        if (wrc != NO_ERROR || put != block)
            return Failed(ERROR_WRITE_FAULT, "DosWrite rc = %d, Target File = %s", pszTarget);
        left -= block;
    }
    FILESTATUS3 dates = info.fs;
    dates.attrFile |= FILE_ARCHIVED;
    if (APIRET rc = DosSetFileInfo(target.Get(), FIL_STANDARD, &dates, sizeof dates); rc != NO_ERROR)
        return Failed(rc, "DosSetFileInfo rc = %d, Target File = %s", pszTarget);
    if (APIRET rc = source.Close(); rc != NO_ERROR)
        return Failed(rc, "DosClose rc = %d,  Source File = %s", pszSource);
    if (APIRET rc = DosResetBuffer(target.Get()); rc != NO_ERROR)
        return Failed(rc, "DosClose rc = %d, Target File = %s", pszTarget);
    if (APIRET rc = target.Close(); rc != NO_ERROR)
        return Failed(rc, "DosClose rc = %d, Target File = %s", pszTarget);
    return NO_ERROR;
}

void ReportCopy(APIRET rc, const char *pszSource, const char *pszTarget)
{
    char text[2 * LBS_MAX_PATH + 64];
    std::snprintf(text, sizeof text, "DOSER = %d S=%s T=%s", static_cast<int>(rc), pszSource ? pszSource : "",
                  pszTarget ? pszTarget : "");
    Report(kReportCopy, rc ? kSevFailure : kSevSuccess, rc, text);
}

void FileCallFailed(const char *call, int32_t code, const char *path)
{
    (void)path;
    Report(kReportFileCall, kSevFailure, static_cast<ULONG>(code), nullptr, call, &code);
}

} // namespace

uint16_t LbsOSFileCopy(const char *pszSource, const char *pszTarget)
{
    if (pszSource == nullptr || pszTarget == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    std::string temp = TempBeside(pszTarget);
    APIRET rc = CopyInto(pszSource, pszTarget, temp);
    if (rc == NO_ERROR)
        rc = KqzCommitCopy(temp.c_str(), pszTarget);
    if (rc != NO_ERROR) {
        // The copy's own file goes; the target was never touched.
        FILESTATUS3 fs{};
        if (DosQueryPathInfo(temp.c_str(), FIL_STANDARD, &fs, sizeof fs) == NO_ERROR) {
            fs.attrFile &= ~FILE_READONLY;
            DosSetPathInfo(temp.c_str(), FIL_STANDARD, &fs, sizeof fs, 0);
            DosDelete(temp.c_str());
        }
    }
    ReportCopy(rc, pszSource, pszTarget);
    return rc == ERROR_DISK_FULL ? LBS_RC_DISK_FULL : static_cast<uint16_t>(rc);
}

uint16_t LbsOSDirCopy(const char *pszSource, const char *pszTarget)
{
    if (pszSource == nullptr || pszTarget == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    APIRET rc = DosCopy(pszSource, pszTarget, DCPY_EXISTING);
    ReportCopy(rc, pszSource, pszTarget);
    return rc == ERROR_DISK_FULL ? LBS_RC_DISK_FULL : static_cast<uint16_t>(rc);
}

int32_t LbsCopyOpenFile(HFILE hfSource, HFILE hfTarget)
{
    return LbsCopyOpenFileTo(hfSource, hfTarget, nullptr);
}

int32_t LbsCopyOpenFileTo(HFILE hfSource, HFILE hfTarget, uint32_t *pfTargetFailed)
{
    uint32_t targetFailed = 0;
    if (!pfTargetFailed)
        pfTargetFailed = &targetFailed;
    *pfTargetFailed = 0;
    std::vector<char> buffer;
    try {
        buffer.resize(LBS_COPY_OPEN_BLOCK);
    } catch (const std::bad_alloc &) {
        return LBS_RC_NO_MEMORY;
    }
    if (APIRET rc = DosSetFilePtr(hfSource, 0, FILE_BEGIN, nullptr); rc != NO_ERROR)
        return ToErrno(rc);
    for (;;) {
        ULONG got = 0, put = 0;
        if (APIRET rc = DosRead(hfSource, buffer.data(), LBS_COPY_OPEN_BLOCK, &got); rc != NO_ERROR)
            return ToErrno(rc);
        if (lLBSTrace) {
            char text[80];
            std::snprintf(text, sizeof text, "reading source file handle %d bytes %d", static_cast<int>(hfSource),
                          static_cast<int>(got));
            XLBSTrace(LBS_TRACE_DATA, text, 0);
        }
        if (got > 0) {
            APIRET rc = DosWrite(hfTarget, buffer.data(), got, &put);
            if (lLBSTrace) {
                char text[80];
                std::snprintf(text, sizeof text, "writing to target file handle %d bytes %d",
                              static_cast<int>(hfTarget), static_cast<int>(put));
                XLBSTrace(LBS_TRACE_DATA, text, 0);
            }
            if (rc != NO_ERROR || put != got) {
                *pfTargetFailed = 1;
                return rc == NO_ERROR ? ENOSPC : ToErrno(rc);
            }
        }
        if (got < LBS_COPY_OPEN_BLOCK)
            break;
    }
    const int32_t flushed = ToErrno(DosResetBuffer(hfTarget));
    *pfTargetFailed = flushed != 0 ? 1 : 0;
    return flushed;
}

uint16_t LbsOSFileMaximizeFileHandles(ULONG cHandles)
{
    APIRET rc = DosSetMaxFH(cHandles);
    if (rc != NO_ERROR)
        FileCallFailed("DosSetMaxFH", static_cast<int32_t>(rc), "");
    return static_cast<uint16_t>(rc);
}

int32_t LbsSetFileAttributes(const char *pszPath, int32_t lMode)
{
    if (pszPath == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    FILESTATUS3 fs{};
    APIRET rc = DosQueryPathInfo(pszPath, FIL_STANDARD, &fs, sizeof fs);
    if (rc == NO_ERROR) {
        fs.attrFile = (lMode & LBS_MODE_WRITE) ? (fs.attrFile & ~FILE_READONLY) : (fs.attrFile | FILE_READONLY);
        // Dates stay as they are.
        fs.fdateLastAccess = FDATE{};
        fs.fdateLastWrite = FDATE{};
        rc = DosSetPathInfo(pszPath, FIL_STANDARD, &fs, sizeof fs, 0);
    }
    if (rc != NO_ERROR) {
        FileCallFailed("CHMOD", ToErrno(rc), pszPath);
        return ToErrno(rc);
    }
    return 0;
}

int32_t LbsRenameFile(const char *pszFrom, const char *pszTo)
{
    if (pszFrom == nullptr || pszTo == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    if (APIRET rc = DosMove(pszFrom, pszTo); rc != NO_ERROR) {
        FileCallFailed("RENAME", ToErrno(rc), pszFrom);
        return -1;
    }
    return 0;
}

int32_t LbsDeleteFile(const char *pszPath)
{
    if (pszPath == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    if (int32_t rc = LbsSetFileAttributes(pszPath, LBS_MODE_READ | LBS_MODE_WRITE); rc != 0)
        return rc;
    if (APIRET rc = DosDelete(pszPath); rc != NO_ERROR) {
        FileCallFailed("REMOVE", ToErrno(rc), pszPath);
        return -1;
    }
    return 0;
}

int32_t LbsGetFileSize(const char *pszPath, double *pdSize)
{
    if (pszPath == nullptr || pdSize == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    FILESTATUS3 fs{};
    if (APIRET rc = DosQueryPathInfo(pszPath, FIL_STANDARD, &fs, sizeof fs); rc != NO_ERROR) {
        FileCallFailed("STAT", ToErrno(rc), pszPath);
        return -1;
    }
    *pdSize = static_cast<double>(fs.cbFile);
    return 0;
}

int32_t LbsUpdateStageFileAccessDate(const char *pszPath)
{
    if (pszPath == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    FILESTATUS3 fs{};
    APIRET rc = DosQueryPathInfo(pszPath, FIL_STANDARD, &fs, sizeof fs);
    if (rc == NO_ERROR) {
        DATETIME now{};
        DosGetDateTime(&now);
        fs.fdateLastAccess.usDate = static_cast<uint16_t>(now.day | now.month << 5 | (now.year - 1980) << 9);
        fs.ftimeLastAccess.usTime = static_cast<uint16_t>(now.seconds / 2 | now.minutes << 5 | now.hours << 11);
        fs.fdateLastWrite = fs.fdateLastAccess;
        fs.ftimeLastWrite = fs.ftimeLastAccess;
        rc = DosSetPathInfo(pszPath, FIL_STANDARD, &fs, sizeof fs, 0);
    }
    int32_t result = rc == ERROR_ACCESS_DENIED ? 0 : ToErrno(rc);
    Report(kReportAccessDate, result ? kSevFailure : kSevSuccess, static_cast<ULONG>(result), nullptr, pszPath);
    return result;
}

uint16_t LbsFindFiles(const char *pszPattern, ULONG ulAttributes, void *pResult, ULONG cbResult, ULONG *pcFound,
                      HDIR *phdir)
{
    if (pszPattern == nullptr || pResult == nullptr || pcFound == nullptr || phdir == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    APIRET rc;
    if (*phdir == 0) {
        HDIR hdir = HDIR_CREATE;
        rc = DosFindFirst(pszPattern, &hdir, ulAttributes, pResult, cbResult, pcFound, FIL_STANDARD);
        if (rc == NO_ERROR)
            *phdir = hdir;
    } else {
        rc = DosFindNext(*phdir, pResult, cbResult, pcFound);
    }
    Report(kReportFind, rc == NO_ERROR || rc == ERROR_NO_MORE_FILES ? kSevSuccess : kSevFailure, rc, nullptr,
           pszPattern);
    return static_cast<uint16_t>(rc);
}

uint16_t LbsFindFilesClose(HDIR hdir)
{
    APIRET rc = DosFindClose(hdir);
    Report(kReportFindClose, rc == NO_ERROR || rc == ERROR_INVALID_HANDLE ? kSevSuccess : kSevFailure, rc, nullptr);
    return static_cast<uint16_t>(rc);
}

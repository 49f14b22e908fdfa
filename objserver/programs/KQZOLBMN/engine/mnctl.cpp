// The control block and its tables, the volume check of the server's drives,
// the staging area and the processor table: the monitor's eighth start-up
// step, on the distributor thread before any child or processor exists.
//
// A start after an unclean end is refused (9873): the staging row still marks
// the server active, or files in transition are left in staging; the recovery
// program settles both first. The volume check asks the operator whether to go
// on when the drives hold labels the database does not expect; without an
// operator the window layer answers the box (KQZBOXANSWERS).
#include "mnint.h"

#include "kqzlbdb.h"
#include "kqzlbload.h"
#include "kqzlbsms.h"
#include "kqzlbtrace.h"
#include "kqzlbvol.h"

#include "kqz/dos_file.h"
#include "kqz/dos_nls.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace kqz::lbmn {

namespace {

constexpr ULONG kFirstDrive = 3, kLastDrive = 26; // C: to Z:
constexpr size_t kDuplicateWidth = 11;
constexpr size_t kCheckTextMost = 2048;
constexpr ULONG kStrIntro = 380, kStrNoLabel = 381, kStrAssigned = 382, kStrExists = 384, kStrUnavailable = 385,
                kStrContinue = 386, kStrCaption = 387, kStrVolume = 388, kStrHeading = 389, kStrNotAssociated = 367,
                kStrPrevents = 398;
constexpr ULONG kMsgHeading = 9999;
constexpr double kMegabyte = 1048576.0;

std::string Str(const LBS_PARENT_PARMS *parms, ULONG id)
{
    char buf[LBS_ERROR_TEXT_SIZE];
    return LbsLoadString(parms ? parms->hmodResources : 0, parms ? parms->hab : 0, id, buf, sizeof buf);
}

template <typename... A>
std::string Format(const char *fmt, A... args)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

bool StartsWith(const std::string &s, const char *prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// The heading of the volume-check text: message 9999, else string 380.
std::string Heading(const LBS_PARENT_PARMS *parms)
{
    char text[LBS_ERROR_TEXT_SIZE] = {};
    ULONG cb = 0;
    std::string head;
    if (DosGetMessage(nullptr, 0, text, sizeof text - 1, kMsgHeading, LBS_OPERATOR_MSG_FILE, &cb) == NO_ERROR &&
        cb > 0) {
        head.assign(text, cb);
        while (!head.empty() && (head.back() == '\n' || head.back() == '\r'))
            head.pop_back();
    } else {
        head = Str(parms, kStrIntro) + "  ";
    }
    return head + "\n" + Str(parms, kStrHeading);
}

APIRET StatusOf(const std::string &label, void *)
{
    char status = ' ';
    const int16_t rc = LbsCheckVolumeStatus(&status, label.c_str());
    return rc == 0 ? 0 : static_cast<APIRET>(static_cast<uint16_t>(rc));
}

bool AccessOf(const std::string &label, void *)
{
    return LbsValidateDevAccess(label.c_str()) == 0;
}

// Whether the staging path names a drive ("D:...").
bool DrivePath(const char *path)
{
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// The staging directory to create: the path without its closing backslash;
// none for a drive's root ("D:\") or a lone backslash.
std::string StagingDirectory(const char *path)
{
    std::string dir = path;
    if (dir.empty() || dir == "\\" || dir == "/" || (dir.size() == 3 && DrivePath(path)))
        return {};
    if (dir.back() == '\\' || dir.back() == '/')
        dir.pop_back();
    return dir;
}

} // namespace

VolumeCheck CheckVolumes(const std::vector<DriveLabel> &drives, const VolumeLookups &look)
{
    VolumeCheck v;
    // The first 11 characters of each examined drive's label, for the duplicate test.
    std::vector<std::pair<char, std::string>> kept;
    const LBS_PARENT_PARMS *parms = look.parms;
    for (const DriveLabel &d : drives) {
        if (v.scanError)
            break;
        if (!d.queried) {
            v.lines += Format("\n    %c     %32s", d.letter, Str(parms, kStrUnavailable).c_str());
            v.warning = true;
            continue;
        }
        if (d.label.empty()) {
            v.lines += Format("\n    %c            %s", d.letter, Str(parms, kStrNoLabel).c_str());
            v.warning = true;
            Report(kRcVolumes, 1, Format("Volume on drive %c has no label", d.letter));
            v.scanError = kRcVolumes;
            SetError(look.parms, kRcVolumes);
            break;
        }
        if (StartsWith(d.label, "OPTLIB") || StartsWith(d.label, "APTNOSS"))
            continue;
        if (const APIRET rc = look.status(d.label, look.ctx)) {
            SetError(look.parms, rc, d.label.c_str(), "status");
            v.lines += Format("\n    %s\n", Str(parms, kStrAssigned).c_str());
            v.lines += Format("\n    %c        %s %s\n", d.letter, Str(parms, kStrVolume).c_str(), d.label.c_str());
            v.statusProblem = true;
        }
        if (!look.access(d.label, look.ctx)) {
            v.lines += Format("\n              %s", Str(parms, kStrNotAssociated).c_str());
            v.lines += Format("\n    %c        %s %s\n", d.letter, Str(parms, kStrVolume).c_str(), d.label.c_str());
            v.warning = true;
        }
        const std::string head = d.label.substr(0, kDuplicateWidth);
        for (const auto &[letter, other] : kept)
            if (other == head) {
                v.lines += Format("\n    %c         %s %c", d.letter, Str(parms, kStrExists).c_str(), letter);
                v.warning = true;
                Report(kRcVolumes, 1, Format("Volumes on drives %c and %c have duplicate labels", letter, d.letter));
                v.scanError = kRcVolumes;
                SetError(look.parms, kRcVolumes);
                break;
            }
        kept.emplace_back(d.letter, head);
    }
    return v;
}

APIRET LbsInitializeStagingArea(LBS_PARENT_PARMS *parms, LBS_STAGING *s, LBS_MONITOR_ANCHOR *a)
{
    Report(kPrbComponentUp, 4, "Staging Area");
    if (!s || !a)
        return kRcBadArgs;
    const char *path = s->szPath;
    if (DrivePath(path)) {
        const ULONG drive = static_cast<ULONG>(std::toupper(static_cast<unsigned char>(path[0])) - 'A' + 1);
        const std::string letter(1, static_cast<char>('A' + drive - 1));
        const APIRET fs = DosCheckDriveFileSystem(drive);
        if (fs == ERROR_NOT_SUPPORTED) {
            SetError(parms, kRcStagingFs, letter.c_str());
            return kRcStagingFs;
        }
        if (fs != NO_ERROR) {
            SetError(parms, kRcFsQuery, letter.c_str());
            return kRcFsQuery;
        }
        FSALLOCATE fa{};
        if (DosQueryFSInfo(drive, FSIL_ALLOC, &fa, sizeof fa) != NO_ERROR) {
            SetError(parms, kRcStagingFs, letter.c_str());
            return kRcStagingFs;
        }
        const double unit = static_cast<double>(fa.cbSector) * static_cast<double>(fa.cSectorUnit);
        const double total = static_cast<double>(fa.cUnit) * unit;
        const double free = static_cast<double>(fa.cUnitAvail) * unit;
        const double used = total - free;
        const double staged = a->dStagedBytes;
        double size = 0;
        if (const int16_t rc = LbsValidateStageAreaSize(free + staged, &size)) {
            SetError(parms, static_cast<uint16_t>(rc));
            return static_cast<uint16_t>(rc);
        }
        s->dSize = size;
        // Other files on the drive may leave staging less room than its size.
        s->dSpaceUsed = used - staged > total - size ? std::trunc(size - free) : std::trunc(staged);
        if (s->dSpaceUsed < 0)
            s->dSpaceUsed = 0;
    }
    const std::string dir = StagingDirectory(path);
    if (!dir.empty()) {
        const APIRET rc = DosCreateDir(dir.c_str(), nullptr);
        FILESTATUS3 st{};
        const bool exists =
            DosQueryPathInfo(dir.c_str(), FIL_STANDARD, &st, sizeof st) == NO_ERROR && (st.attrFile & FILE_DIRECTORY);
        if (rc != NO_ERROR && !exists) {
            SetError(parms, kRcStagingDir, dir.c_str());
            return kRcStagingDir;
        }
    }
    if (!a->fConsistent) {
        Report(kRcRecovery, 1, a->szServerName);
        SetError(parms, kRcRecovery, a->szServerName);
        return kRcRecovery;
    }
    if (const int16_t rc = LbsUpdateStageAreaServerActive(1)) {
        const std::string code = std::to_string(rc);
        SetError(parms, kRcSql, "SQL", code.c_str());
        return kRcSql;
    }
    s->ulServerActive = 1;
    return 0;
}

APIRET LbsInitializeControlAndTables(LBS_PARENT_PARMS *parms, LBS_MONITOR_ANCHOR *a, const char *pszConfigId)
{
    Report(kPrbComponentUp, 4, "DB Tables");
    if (!a || !pszConfigId)
        return kRcBadArgs;
    if (const int16_t rc = LbsDeactivateAllConfigurations()) {
        const std::string code = std::to_string(rc);
        SetError(parms, kRcSql, "SQL", code.c_str());
        return kRcSql;
    }
    // An unknown id is reported (9862, naming it) by the activation; the
    // operator sees the start's own text.
    if (const int16_t rc = LbsActivateConfiguration(pszConfigId))
        return static_cast<uint16_t>(rc);
    // The server's active semaphore is ours: a live mapper of the segment is a process of
    // a load that died (a killed monitor's child, a recovery's mounter) that has not yet
    // seen its parent gone.
    if (const APIRET rc = LbsTakeOverControl(a->szServerName, LBS_LEFTOVER_WAIT_MS, &a->pControl)) {
        a->pControl = nullptr;
        SetError(parms, rc == kRcServerActive ? kRcServerActive : kRcMemory, "LbsInitializeControlAndTables",
                 "pControl");
        return rc == kRcServerActive ? kRcServerActive : kRcMemory;
    }
    if (const APIRET rc = LbsQuerySMSTables(a->pControl, &a->usMaxProcessors, pszConfigId)) {
        SetError(parms, rc);
        return rc;
    }
    LBS_STAGING *stage = LbsStaging(a->pControl);
    if (!stage) {
        SetError(parms, kRcMemory, "LbsInitializeControlAndTables", "pStageInfo");
        return kRcMemory;
    }
    if (stage->ulServerActive) {
        Report(kRcRecovery, 1, a->szServerName);
        SetError(parms, kRcRecovery, a->szServerName);
        return kRcRecovery;
    }
    if (const int16_t rc = LbsCheckStgClsDevAssoc()) {
        SetError(parms, static_cast<uint16_t>(rc));
        return static_cast<uint16_t>(rc);
    }
    uint32_t driveMap = 0;
    if (const int16_t rc = LbsQueryDriveList(&driveMap)) {
        SetError(parms, static_cast<uint16_t>(rc));
        return static_cast<uint16_t>(rc);
    }

    std::vector<DriveLabel> drives;
    for (ULONG n = kFirstDrive; n <= kLastDrive; ++n) {
        if (!(driveMap & (1u << (n - 1))))
            continue;
        FSINFO fi{};
        DriveLabel d{static_cast<char>('A' + n - 1), DosQueryFSInfo(n, FSIL_VOLSER, &fi, sizeof fi) == NO_ERROR, {}};
        if (d.queried)
            d.label.assign(fi.szVolLabel, strnlen(fi.szVolLabel, sizeof fi.szVolLabel));
        drives.push_back(d);
    }
    const VolumeCheck v = CheckVolumes(drives, {StatusOf, AccessOf, nullptr, parms});
    if (!v.lines.empty()) {
        std::string text = Heading(parms) + v.lines + "\n" + Str(parms, v.statusProblem ? kStrPrevents : kStrContinue);
        if (text.size() > kCheckTextMost)
            text.resize(kCheckTextMost);
        const ULONG id = v.statusProblem ? kMsgHeading : kRcVolumes;
        const ULONG answer =
            WinMessageBox(HWND_DESKTOP, parms ? parms->hwndClient : 0, text.c_str(), Str(parms, kStrCaption).c_str(),
                          id, MB_OKCANCEL | MB_ERROR | MB_HELP | MB_MOVEABLE);
        if (answer != MBID_OK)
            return v.statusProblem ? kRcVolumeStatus : kRcVolumes;
        // OK: the operator lets the start go on, a scan error too.
    }
    if (const APIRET rc = LbsValidateStgGrpVolumes(a->pControl->usStgGroupCount, LbsStgGroupTable(a->pControl))) {
        SetError(parms, rc);
        return rc;
    }
    if (const APIRET rc = LbsValidateCollectionMgtClass(a->pControl)) {
        SetError(parms, rc);
        return rc;
    }
    if (const APIRET rc = LbsInitializeStagingArea(parms, stage, a)) {
        SetError(parms, kRcStaging);
        return rc;
    }
    {
        std::lock_guard lk(a->pool);
        MakeProcessorTable(a, a->usMaxProcessors);
    }
    if (DosCreateEventSem(nullptr, &a->hProcDormantRamSem, 0, FALSE) != NO_ERROR) {
        a->hProcDormantRamSem = 0;
        SetError(parms, kRcInternal);
        return kRcInternal;
    }
    return 0;
}

} // namespace kqz::lbmn

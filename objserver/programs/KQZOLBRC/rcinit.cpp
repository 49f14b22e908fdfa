// The recovery program's frame (rcinit.h).
#include "rcinit.h"

#include "kqzlbco.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbload.h"
#include "kqzlbproc.h"
#include "kqzlbsms.h"
#include "kqzlbstage.h"
#include "kqzlbsync.h"
#include "kqzlbvol.h"
#include "kqzprb.h"

#include "kqz/dos_file.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <vector>
#include <thread>

namespace kqz::rc {
namespace {

constexpr const char *kSource = "rcinit";
constexpr const char *kComponent = "DAZE";
constexpr const char *kLevelName = "\\SHAREMEM\\DAZE";
// The marker of a running recovery; a dead holder's is taken over.
constexpr const char *kRecoveryMarker = "DAZE";
constexpr const char *kMounterSuffix = "MOUNTER";
constexpr const char *kMounterProgram = "KQZOLBMT";
constexpr const char *kConsumerSuffix = "CONS";
constexpr const char *kTerminateWord = "LBSRECOV";
constexpr auto kConsumerWait = std::chrono::milliseconds(60000);
// How long the end waits for the mounter it stopped to be gone, looking this often.
constexpr auto kMounterEndWait = std::chrono::milliseconds(10000);
constexpr auto kMounterEndStep = std::chrono::milliseconds(50);
// How long the break of dead claims waits for the database to end the sessions of dead
// processes.
constexpr uint32_t kEndedSessionWaitMs = 30000;
constexpr const char *kVolumeMessageFile = "KQZOUTMS.MSG";
constexpr ULONG kVolumeHeadMessage = 9999;
// Labels of volumes whose status the drive check leaves to the library.
constexpr const char *kLibraryLabels[] = {"OPTLIB", "APTNOSS"};

enum : uint32_t {
    kStrCannotReach = 380,
    kStrLabelNull = 381,
    kStrAssignedBut = 382,
    kStrLabelOnDrive = 384,
    kStrLabelUnavailable = 385,
    kStrMayEffect = 386,
    kStrVolumeProblems = 387,
    kStrVolume = 388,
    kStrDriveHeading = 389,
    kStrPreventsStart = 398,
    kStrNotAssociated = 367,
};

void Report(ULONG msg, bool failed, const char *ins1 = "", const char *ins2 = "")
{
    (void)UtlPrbMsg(msg, failed ? 5 : 4, nullptr, kSource, __LINE__, msg, nullptr, ins1, ins2);
}

template <typename... Args>
std::string Format(const char *fmt, Args... args)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

} // namespace

uint16_t SettleDeadClaims(LBS_CONTROL *control, const std::function<void()> &afterEach)
{
    // The processes of the run that died may have left the database running their
    // last statements (a commit lands after its client is gone): what those land is
    // theirs to settle, so the break waits for them first, for a while. A session
    // still running then keeps its process's records for the next breaker.
    (void)LbsWaitForEndedSessions(kEndedSessionWaitMs, nullptr);
    std::vector<std::string> files;
    (void)LbsQueryDeadClaimFiles(
        [](void *context, const char *path) { static_cast<std::vector<std::string> *>(context)->push_back(path); },
        &files);
    // A file recorded without its volume is given the volume it lies on now, where
    // the mount manager shows that volume, so that the break gives its space back
    // to the volume's row with the same unit of work: a run killed at any point
    // after it has lost no refund.
    if (control && !files.empty()) {
        LBS_VOLUME *table = LbsVolumeTable(control);
        std::vector<std::string> locations(control->ulVolumeCount);
        for (uint32_t i = 0; i < control->ulVolumeCount; ++i) {
            MNT_VOLKEY key{};
            kqz::devmgr::EncodeVolKey({table[i].szLabel, table[i].ulSerial, table[i].usStgClassId}, &key);
            MNT_VOLINFO info{};
            info.usSize = MNT_VOLINFO_SIZE;
            MNT_RESULT result{};
            result.ulSize = MNT_RESULT_SIZE;
            if (MntQueryVolume(1, &key, &info, 0, &result) == 0 && result.ulRC == 0 &&
                info.usState != MNT_VOLSTATE_NONE)
                locations[i] = kqz::devmgr::DecodeVolInfo(info).location;
        }
        for (const std::string &path : files) {
            std::size_t best = 0;
            const LBS_VOLUME *owner = nullptr;
            for (uint32_t i = 0; i < control->ulVolumeCount; ++i) {
                const std::string &at = locations[i];
                if (!at.empty() && at.size() > best && path.size() > at.size() && path.compare(0, at.size(), at) == 0 &&
                    path[at.size()] == '\\') {
                    best = at.size();
                    owner = &table[i];
                }
            }
            if (owner)
                (void)LbsSetDeadClaimFileVolume(path.c_str(), owner->lVolumeId);
        }
    }
    uint32_t broken = 0;
    LbsSetClaimControl(control);
    void (*const call)(void *) = [](void *each) { (*static_cast<const std::function<void()> *>(each))(); };
    // A lock held a moment longer (by a process of an earlier run still on
    // its way out) must not leave a dead process's claim behind: the break
    // is one unit of work, so it is simply tried again.
    constexpr int kTries = 10;
    constexpr ULONG kPause = 200; // ms
    int16_t rc = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        rc = LbsBreakDeadClaimsEach(&broken, afterEach ? call : nullptr,
                                    const_cast<std::function<void()> *>(&afterEach));
        if (rc != LBS_SQL_TIMEOUT)
            break;
        DosSleep(kPause);
    }
    LbsSetClaimControl(nullptr);
    return static_cast<uint16_t>(rc);
}

Recovery::~Recovery()
{
    (void)LbsTerminateRecovery();
}

uint16_t Recovery::LbsInitializeRecovery(const RecoveryOptions &options,
                                         const std::function<std::string(uint32_t)> &text, const AskContinue &ask)
{
    server_ = options.server;
    // A live recovery holds the marker; the level word a crashed server left is simply reused.
    if (APIRET rc = LbsInitializeServerActiveSem(kRecoveryMarker, &recoveryMark_); rc != 0)
        return rc == kRcServerActive ? kRcRecoveryActive : LBS_RC_NO_MEMORY;
    if (DosAllocSharedMem(&level_, kLevelName, sizeof(unsigned long), PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR &&
        DosGetNamedSharedMem(&level_, kLevelName, PAG_READ | PAG_WRITE) != NO_ERROR)
        return LBS_RC_NO_MEMORY;
    levelWord_ = static_cast<ULONG *>(level_);
    *levelWord_ = 1;
    reporting_ = UtlPrbStrt(kComponent, levelWord_) == 0;
    Report(9850, false, server_.c_str());

    if (APIRET rc = LbsInitializeServerActiveSem(server_.c_str(), &serverActive_); rc != 0) {
        serverActive_ = 0;
        if (rc == kRcServerActive) {
            Report(kRcServerActive, true, server_.c_str());
            return kRcServerActive;
        }
        return kRcSemaphore;
    }
    if (APIRET rc = LbsInitializeDBManager(server_.c_str(), options.user.c_str(), options.password.c_str());
        rc != 0 && rc != LBS_RC_NO_ROOT)
        return static_cast<uint16_t>(rc);
    database_ = true;
    Report(9800, false, "Comm Isolator");
    if (LbsIsoConnect((server_ + "RECOVERY").c_str(), &conn_) != 0) {
        conn_ = nullptr;
        return kRcIsolator;
    }
    if (uint16_t rc = LbsLoadRecoveryTables(options.config))
        return rc;
    if (uint16_t rc = CheckDrives(text, ask))
        return rc;
    if (uint16_t rc = LbsOpenRecoveryConsumer())
        return rc;

    const std::string args = server_ + " " + options.user + " " + options.password + " 1";
    ULONG window = 0;
    if (LbsInitializeProcess(conn_, args.c_str(), kMounterSuffix, kMounterProgram, 0, control_, 0, &mounterSession_,
                             &mounterPid_, &mounter_, &window, options.password.c_str()) != 0) {
        mounter_ = nullptr;
        Report(kRcMounter, true, server_.c_str());
        return kRcMounter;
    }
    if (LbsAllocateMounterSharedMem(&area_) != 0) {
        area_ = nullptr;
        return LBS_RC_NO_MEMORY;
    }
    Report(9800, false, "MntInitSecondary");
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    uint16_t rc = MntSetServerName(server_.c_str());
    if (rc == 0)
        rc = MntInitSecondary(area_, &result);
    attached_ = rc == 0;
    Report(kRcMounter, rc != 0, std::to_string(rc).c_str());
    Report(9807, rc != 0, std::to_string(rc).c_str(), server_.c_str());
    return rc;
}

uint16_t Recovery::LbsLoadRecoveryTables(const std::string &config)
{
    Report(9800, false, "DB Tables");
    if (LbsDeactivateAllConfigurations() != 0)
        return kRcDeactivate;
    // The server's active mutex is ours, so a live mapper of the control segment can only
    // be a child of a run that died (its mounter), which ends itself once it sees that.
    const APIRET rc = LbsTakeOverControl(server_.c_str(), LBS_LEFTOVER_WAIT_MS, &control_);
    if (rc != 0) {
        control_ = nullptr;
        return static_cast<uint16_t>(rc);
    }
    uint16_t processors = 0;
    if (APIRET rc = LbsQuerySMSTables(control_, &processors, config.c_str()))
        return static_cast<uint16_t>(rc);
    if (APIRET rc = LbsValidateStgGrpVolumes(control_->usStgGroupCount, LbsStgGroupTable(control_)))
        return static_cast<uint16_t>(rc);
    if (APIRET rc = LbsValidateCollectionMgtClass(control_))
        return static_cast<uint16_t>(rc);
    return LbsCheckStagingArea();
}

uint16_t Recovery::LbsCheckStagingArea()
{
    Report(9800, false, "Staging Area");
    LBS_STAGING *staging = LbsStaging(control_);
    if (!staging)
        return kRcInternal;
    std::string path = staging->szPath;
    if (path.size() >= 2 && path[1] == ':') {
        const ULONG drive = static_cast<ULONG>(std::toupper(static_cast<unsigned char>(path[0])) - 'A' + 1);
        const APIRET rc = DosCheckDriveFileSystem(drive);
        if (rc == ERROR_NOT_SUPPORTED)
            return kRcStagingFs;
        if (rc != NO_ERROR)
            return 9883;
    }
    const bool driveRoot = (path.size() == 3 && path[1] == ':' && path[2] == '\\') || path == "\\";
    if (!driveRoot && !path.empty()) {
        path.pop_back();
        const int32_t rc = LbsCreateDirectory(path.c_str());
        if (rc != 0 && rc != LBS_RC_DIR_EXISTS)
            return kRcStagingDir;
    }
    return 0;
}

uint16_t Recovery::CheckDrives(const std::function<std::string(uint32_t)> &text, const AskContinue &ask)
{
    uint32_t mask = 0;
    if (int16_t rc = LbsQueryDriveList(&mask))
        return static_cast<uint16_t>(rc);
    std::string problems;
    bool severe = false;
    uint16_t stop = 0;
    auto head = [&] {
        if (!problems.empty())
            return;
        char msg[512] = {};
        if (UtlPrbFormatMsg(kVolumeHeadMessage, 0, kVolumeMessageFile, nullptr, nullptr, nullptr, nullptr, sizeof msg,
                            msg) == 0)
            problems = std::string(msg) + "\n" + text(kStrDriveHeading);
        else
            problems = text(kStrCannotReach) + "  \n" + text(kStrDriveHeading);
    };
    std::string seen[26];
    for (char letter = 'C'; letter <= 'Z' && stop == 0; ++letter) {
        if (!(mask & (1u << (letter - 'A'))))
            continue;
        FSINFO info{};
        const APIRET rc = DosQueryFSInfo(static_cast<ULONG>(letter - 'A' + 1), FSIL_VOLSER, &info, sizeof info);
        const std::string label(info.szVolLabel, strnlen(info.szVolLabel, sizeof info.szVolLabel));
        if (rc != NO_ERROR) {
            head();
            problems +=
                Format("\n    %c     %32s", letter, label.empty() ? text(kStrLabelUnavailable).c_str() : label.c_str());
            continue;
        }
        if (label.empty()) {
            head();
            problems += Format("\n    %c            %s", letter, text(kStrLabelNull).c_str());
            const std::string what = Format("Volume on drive %c has no label", letter);
            Report(kRcVolumeProblem, true, what.c_str());
            stop = kRcVolumeProblem;
            break;
        }
        bool library = false;
        for (const char *prefix : kLibraryLabels)
            library = library || label.rfind(prefix, 0) == 0;
        if (!library) {
            char status = 0;
            if (LbsCheckVolumeStatus(&status, label.c_str()) != 0) {
                head();
                problems += Format("\n      %s\n", text(kStrAssignedBut).c_str());
                problems += Format("\n    %c       %s", letter, label.c_str());
                severe = true;
            }
            if (LbsValidateDevAccess(label.c_str()) != 0) {
                head();
                problems += Format("\n              %s", text(kStrNotAssociated).c_str());
                problems += Format("\n    %c        %s %s ", letter, text(kStrVolume).c_str(), label.c_str());
            }
        }
        for (char earlier = 'C'; earlier < letter; ++earlier) {
            if (!seen[earlier - 'A'].empty() && seen[earlier - 'A'].compare(0, 11, label, 0, 11) == 0) {
                head();
                problems += Format("\n    %c         %s %c", letter, text(kStrLabelOnDrive).c_str(), earlier);
                const std::string what = Format("Volumes on drives %c and %c have duplicate labels", letter, earlier);
                Report(kRcVolumeProblem, true, what.c_str());
                stop = kRcVolumeProblem;
                break;
            }
        }
        seen[letter - 'A'] = label;
    }
    if (problems.empty())
        return 0;
    problems += "\n" + text(severe ? kStrPreventsStart : kStrMayEffect);
    if (ask && ask(text(kStrVolumeProblems), problems))
        return 0; // the operator chose to go on, also after a check that stopped early
    return severe ? kRcVolumeSevere : kRcVolumeProblem;
}

void Recovery::LbsRecoveryConsumerThread(std::promise<bool> &ready)
{
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *endpoint = nullptr;
    const bool ok = LbsIsoConnect((server_ + "RCCONS").c_str(), &conn) == 0 &&
                    LbsIsoInitServer((server_ + kConsumerSuffix).c_str(), conn, &endpoint) == 0;
    ready.set_value(ok);
    if (!ok) {
        if (conn)
            LbsIsoDisconnect(conn);
        return;
    }
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        if (LbsIsoReceive(endpoint, &msg, &cb, SEM_INDEFINITE_WAIT, &from) != 0)
            break;
        LBS_CTLFIELDS f{};
        const bool shutdown = LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR && f.usOpcode == LBSOPCODE_SHUTDOWN;
        LbsIsoDeallocateMsg(endpoint, msg);
        if (shutdown)
            break;
    }
    LbsIsoEndServer(conn, endpoint);
    LbsIsoDisconnect(conn);
}

uint16_t Recovery::LbsOpenRecoveryConsumer()
{
    Report(9800, false, "Consumer");
    std::promise<bool> ready;
    std::future<bool> started = ready.get_future();
    consumer_ = std::thread([this, &ready] { LbsRecoveryConsumerThread(ready); });
    if (started.wait_for(kConsumerWait) != std::future_status::ready || !started.get())
        return kRcInternal;
    if (LbsIsoInitClient((server_ + kConsumerSuffix).c_str(), conn_, &consumerSession_) != 0) {
        consumerSession_ = nullptr;
        return kRcConsumer;
    }
    return 0;
}

uint16_t Recovery::LbsTerminateRecovery()
{
    if (terminated_)
        return 0;
    terminated_ = true;
    ULONG failed = 0;
    Report(9851, false, kTerminateWord);
    Report(9800, false, "Consumer Thread");
    bool sent = false;
    if (consumerSession_) {
        void *msg = LbsIsoAllocateMsg(consumerSession_, LBS_CTLMSG_SIZE);
        if (msg) {
            LBS_CTLFIELDS f{};
            f.usOpcode = LBSOPCODE_SHUTDOWN;
            std::snprintf(f.szName, sizeof f.szName, "%s", "KQZOLBRC");
            LbsEncodeCtlMsg(msg, &f);
            sent = LbsIsoSend(consumerSession_, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE) == 0;
        }
        failed += sent ? 0 : 1;
        // The consumer ends its endpoint on the shutdown; the session is ended after it
        // (its end then answers 187, which is no failure).
        if (sent && consumer_.joinable())
            consumer_.join();
        const uint16_t ended = LbsIsoEndClient(conn_, consumerSession_);
        failed += ended != 0 && ended != 187 ? 1 : 0;
        consumerSession_ = nullptr;
    }
    // A consumer that was never told to stop ends with the process.
    if (consumer_.joinable()) {
        if (sent)
            consumer_.join();
        else
            consumer_.detach();
    }
    if (area_) {
        Report(9800, false, "MntFreeMounter");
        if (attached_) {
            MNT_RESULT r{};
            r.ulSize = MNT_RESULT_SIZE;
            failed += MntFreeMounter(&r) != 0 ? 1 : 0;
        }
        failed += LbsFreeMounterSharedMem(area_) != 0 ? 1 : 0;
        area_ = nullptr;
    }
    if (mounter_) {
        Report(9800, false, "MOUNTER");
        ULONG answered = 0;
        failed += LbsTerminateProcess(conn_, mounter_, mounterSession_, mounterPid_, &answered);
        mounter_ = nullptr;
        // Its end follows its answer: a server started as soon as the recovery has ended
        // would otherwise meet it still mapping the block.
        const auto end = std::chrono::steady_clock::now() + kMounterEndWait;
        while (mounterPid_ && DosProcessAlive(mounterPid_) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(kMounterEndStep);
    }
    if (control_) {
        failed += LbsTerminateStorageGroups(control_);
        if (control_->ulVolumeCount > 0)
            failed +=
                LbsTerminateVolumeTable(control_->hmtxVolumeTable, LbsVolumeTable(control_), control_->ulVolumeCount);
        if (LBS_STAGING *staging = LbsStaging(control_))
            failed += LbsTerminateStaging(staging);
        failed += LbsDeallocateControl(control_);
        control_ = nullptr;
    }
    if (database_) {
        Report(9800, false, "DBM");
        failed += LbsStopUsingDB() != 0 ? 1 : 0;
        database_ = false;
    }
    if (conn_) {
        failed += LbsIsoDisconnect(conn_) != 0 ? 1 : 0;
        conn_ = nullptr;
    }
    if (serverActive_) {
        DosReleaseMutexSem(serverActive_);
        DosCloseMutexSem(serverActive_);
        serverActive_ = 0;
    }
    Report(9808, failed != 0, std::to_string(failed).c_str(), kTerminateWord);
    if (reporting_)
        UtlPrbStop();
    reporting_ = false;
    if (level_) {
        DosFreeMem(level_);
        level_ = nullptr;
    }
    if (recoveryMark_) {
        DosReleaseMutexSem(recoveryMark_);
        DosCloseMutexSem(recoveryMark_);
        recoveryMark_ = 0;
    }
    return failed != 0 ? 1 : 0;
}

} // namespace kqz::rc

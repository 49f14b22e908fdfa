// The retrieve order (1545): the part's file is found in staging, or on the
// volume its row names (mounted through the mount manager for the order and
// dismounted before it ends), sent whole to the requesting workstation's
// request daemon (1556/1565), and answered (1554). A part that came from a
// volume is then copied into staging with a fresh access date, so that the
// next retrieve finds it there. A stage-only retrieve (delivery "1") answers
// before any mount and sends nothing to the daemon; a delivery that is
// neither "0" nor "1" is answered at once and nothing is sent.
//
// The retrieve reads the catalogue only, and only when the staged file is
// not there: it changes no row. Its counters live in the staging record.
//
// The destager and a storage-management update keep a staged file under its
// work name (".REN!") while they copy or move it, and the row says staged
// until they commit: a part whose row says staged is read under either name,
// and looked up once more when it is under neither (it may have been
// destaged, given its name back and been purged in the meantime). A part
// read from its volume while its staged file is under the work name is not
// copied into staging: that file gets its own name back.
//
// The mount manager lies above this library (it links it): its entries are
// those the volume selection finds by module name (LbsQueryVolumeServices).
#include "kqzcmn.h"
#include "kqzlbdb.h"
#include "kqzlbdmn.h"
#include "kqzlbfile.h"
#include "kqzlbord.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzlbtrace.h"
#include "kqzomt.h"
#include "kqzprb.h"
#include "ordpart.h"
#include "ordwork.h"

#include "kqz/dos_file.h"
#include "kqz/dos_sem.h"

#include <cstring>
#include <string>

namespace {

using namespace kqz::lbord;

constexpr const char *kSource = "ordretrieve.cpp";
constexpr ULONG kMsgRetrieveDone = 9919, kMsgNoCollection = 9933, kMsgNoFile = 9924;
constexpr uint16_t kNotFound = 9924, kDiscarded = 9937, kBadStatus = 9791, kNoVolume = 9940, kMounterError = 9935,
                   kOffline = 9936, kMountDeleted = 9798;
// The stage-only mount of a volume that the query found in state 0 waits this long (ms).
constexpr uint32_t kStageOnlyMountWait = 30000;
// Reads of the row of a part that it says is staged but that is not found there.
constexpr int kStagedLooks = 2;

// The mount manager's entries, as the volume selection reaches them.
LBS_VOLSERVICES Mounter()
{
    LBS_VOLSERVICES s{};
    LbsQueryVolumeServices(&s);
    return s;
}

double GetDouble(const uint8_t *p)
{
    double d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

// ---- the order -------------------------------------------------------------------------

class Retrieve {
public:
    Retrieve(const LBS_ORDER_CONTEXT &ctx, const void *body) : ctx_(ctx), body_(body) {}
    uint16_t Run(uint32_t cbBody);

private:
    void Trace(const char *step, int32_t rc, const std::string &more = {}) const
    {
        TraceStep("LbsProcessRetrieveOrder", step, rc, more);
    }
    bool Open(const char *path);
    bool OpenStaged();
    bool Measure();
    enum Counter { kStagedFound, kStagedNotFound, kCachedFound, kCachedNotFound };
    void Count(Counter counter) const;
    void FromCatalogue();
    void FromVolume();
    bool QueryVolume(uint16_t &state);
    void TellOperator();
    void Refresh(uint32_t mounted);
    uint16_t Reply();
    void StageCopy();
    void Close();

    const LBS_ORDER_CONTEXT &ctx_;
    const void *body_;
    LBS_NORMAL_ORDER o_{};
    uint16_t code_ = 0;
    uint16_t last_ = 0;
    HFILE hf_ = 0;
    bool open_ = false;
    char staged_[LBS_MAX_PATH + 1] = {};
    char archived_[LBS_MAX_PATH + 1] = {};
    LBS_COLLECTION *collection_ = nullptr;
    LBS_OBJECTROW row_{};
    LBS_VOLUME *volume_ = nullptr;
    MNT_VOLKEY key_{};
    MNT_VOLINFO info_{};
    uint16_t mountId_ = 0;
    bool inStaging_ = false, fromVolume_ = false, mounted_ = false, replied_ = false;
};

uint16_t Retrieve::Run(uint32_t cbBody)
{
    LBS_CONTROL *c = ctx_.pControl;
    LBS_STAGING *staging = LbsStaging(c);
    if (uint16_t rc = LbsUnpackNormalLSOrder(ctx_.hSession, body_, cbBody, &o_); rc != 0) {
        code_ = rc;
        return Reply();
    }
    // Any other delivery would leave the library server waiting for an answer.
    if (o_.chDelivery != '0' && o_.chDelivery != '1') {
        code_ = LBSRCOD_BAD_DELIVERY;
        last_ = Reply();
        ReportCompletion(kMsgRetrieveDone, kSeverityFailed, kSource, __LINE__, o_, code_, ctx_.hwndMonitor,
                         ctx_.pidMonitor);
        return last_;
    }
    bool named = false;
    if (o_.chMode == '7') {
        named = LbsBuildCachedObjectFileName(staging->szPath, o_.szPartTimestamp, o_.szObjectName, staged_) == 0;
    } else {
        collection_ = LbsFindCollection(o_.szCollection, c->usCollectionCount, LbsCollectionTable(c));
        named = collection_ && LbsBuildStagedObjectFileName(staging->szPath, collection_->usCollectionId,
                                                            o_.szObjectName, staged_) == 0;
    }
    if (!named && (o_.chMode == '7' || collection_)) {
        // The order's name (or a cached part's stamp) cannot be a file's.
        code_ = LBS_RC_BAD_NAME;
        Trace("invalid name LBS_RC_BAD_NAME", code_);
    } else if (!named) {
        code_ = LBSRCOD_NO_COLLECTION;
        const std::string text = o_.szCollection[0] ? std::string("Retreive order Collection = ") + o_.szCollection
                                                    : std::string("Retreive order contained NULL Collection");
        ReportProblem(kMsgNoCollection, 3, kSource, __LINE__, code_, text.c_str());
        Trace("invalid collection LBSRCOD_INVALID_COLLECTION", code_);
    } else if (Open(staged_)) {
        Trace("opened in staging", 0, staged_);
        inStaging_ = true;
        Count(o_.chMode == '7' ? kCachedFound : kStagedFound);
    } else if (o_.chMode == '7') {
        code_ = kNotFound;
        Count(kCachedNotFound);
    } else {
        Count(kStagedNotFound);
        FromCatalogue();
    }
    // The part goes whole: its own size, never the length its order names.
    if (open_ && o_.chDelivery == '0' && !Measure()) {
        Trace("LBSRCOD_PART_TOO_LARGE", code_);
    } else if (open_ && o_.chDelivery == '0') {
        StepReached("sending");
        StopPoint(kStopRetrieveSending);
        last_ = LbsSendObjectToDaemon(ctx_.pConn, &o_, static_cast<ULONG>(c->lIsoTimeout), ctx_.ppDaemon, hf_);
        code_ = last_;
        Trace("LbsSendObjectToDaemon", last_);
    }
    if (o_.chDelivery == '0' || !replied_) {
        last_ = Reply();
        if (last_ != 0)
            code_ = LBSRCOD_NO_SESSION;
    }
    if (fromVolume_)
        StageCopy();
    Close();
    if (mounted_) {
        const LBS_VOLSERVICES mt = Mounter();
        Trace("LbsDismountVolume", mt.pfnDismountVolume ? mt.pfnDismountVolume(mountId_) : MNT_RC_INIT_FAILED);
        Refresh(0);
    }
    ReportCompletion(kMsgRetrieveDone, code_ == 0 ? kSeverityDone : kSeverityFailed, kSource, __LINE__, o_, code_,
                     ctx_.hwndMonitor, ctx_.pidMonitor);
    return last_;
}

bool Retrieve::Open(const char *path)
{
    ULONG action = 0;
    const APIRET rc = DosOpen(path, &hf_, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                              OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
    open_ = rc == NO_ERROR;
    if (!open_)
        hf_ = 0;
    Trace("trying to open", static_cast<int32_t>(rc), path);
    return open_;
}

// Takes the open file's size as the part's: false with the code when it
// cannot be read or the part could not travel in one message.
bool Retrieve::Measure()
{
    FILESTATUS3 fs{};
    if (DosQueryFileInfo(hf_, FIL_STANDARD, &fs, sizeof fs) != NO_ERROR) {
        code_ = LBSRCOD_NOT_FOUND;
        return false;
    }
    if (fs.cbFile > LbsLargestPart()) {
        code_ = LBSRCOD_PART_TOO_LARGE;
        return false;
    }
    o_.ulSize = static_cast<uint32_t>(fs.cbFile);
    return true;
}

void Retrieve::Count(Counter counter) const
{
    LBS_STAGING *staging = LbsStaging(ctx_.pControl);
    const APIRET rc = DosRequestMutexSem(staging->hmtx, SEM_INDEFINITE_WAIT);
    if (rc != NO_ERROR && rc != ERROR_SEM_OWNER_DIED)
        return;
    switch (counter) {
    case kStagedFound: ++staging->ulStagedFound; break;
    case kStagedNotFound: ++staging->ulStagedNotFound; break;
    case kCachedFound: ++staging->ulCachedFound; break;
    case kCachedNotFound: ++staging->ulCachedNotFound; break;
    }
    (void)DosReleaseMutexSem(staging->hmtx);
}

// The staged file under its own name, under its work name, or under its own
// name again: a destage that ends between the first two tries has given the
// name back before the third.
bool Retrieve::OpenStaged()
{
    const std::string moving = std::string(staged_) + kRenaming;
    return Open(staged_) || Open(moving.c_str()) || Open(staged_);
}

void Retrieve::FromCatalogue()
{
    for (int look = 1;; ++look) {
        const int16_t rc = LbsQueryObjectCatalogRetrieve(o_.szObjectName, &row_);
        last_ = static_cast<uint16_t>(rc);
        if (rc == LBS_SQL_NOT_FOUND) {
            code_ = kNotFound;
            return;
        }
        if (rc != 0) {
            code_ = LBSRCOD_SQL_ERROR;
            last_ = LBSRCOD_SQL_ERROR;
            Trace("sql error LBSRCOD_SQL_ERROR", rc);
            return;
        }
        if (row_.chStatus != LBS_OBJ_STAGED && row_.chStatus != LBS_OBJ_RESTAGED)
            break;
        // The row says staged, but the file was not there a moment ago.
        if (OpenStaged()) {
            inStaging_ = true;
            return;
        }
        if (look == kStagedLooks) {
            code_ = LBSRCOD_NOT_FOUND;
            ReportProblem(LBSRCOD_NOT_FOUND, 1, kSource, __LINE__, code_, staged_);
            Trace("could not open LBSRCOD_OBJECT_ACCESS_FAILURE", code_, staged_);
            return;
        }
    }
    switch (row_.chStatus) {
    case LBS_OBJ_ARCHIVED: FromVolume(); break;
    case LBS_OBJ_DISCARDED:
        code_ = kDiscarded;
        Trace("LBSRCOD_OBJECT_DISCARDED", code_);
        break;
    default:
        code_ = kBadStatus;
        Trace("LBSRCOD_INVALID_OBJECT_STATUS", code_);
        break;
    }
}

void Retrieve::FromVolume()
{
    LBS_CONTROL *c = ctx_.pControl;
    volume_ = LbsFindVolumeByID(row_.lVolumeId, c->hmtxVolumeTable, c->ulVolumeCount, LbsVolumeTable(c));
    if (!volume_) {
        code_ = kNoVolume;
        Trace("LBSRCOD_INTERNAL_LOGIC_ERROR", code_);
        return;
    }
    key_.usSize = MNT_VOLKEY_COPY;
    std::memcpy(key_.szLabel, volume_->szLabel, sizeof key_.szLabel);
    key_.ulSerial = volume_->ulSerial;
    key_.usClassId = static_cast<uint16_t>(row_.sStgClassId);
    info_.usSize = MNT_VOLINFO_SIZE;
    bool queried = false;
    uint16_t state = 0;
    if (!(o_.chMode == '2' && o_.chDelivery != '1')) {
        if (!QueryVolume(state)) {
            code_ = kMounterError;
            Trace("LBSRCOD_MOUNTER_ERROR", code_);
            return;
        }
        queried = true;
        const bool available = o_.chMode == '1'   ? state == 8
                               : o_.chMode == '0' ? state == 2 || state == 4 || state == 6 || state == 8
                                                  : true;
        if (!available) {
            code_ = kOffline;
            TellOperator();
        }
    }
    if (o_.chDelivery == '1') {
        replied_ = true;
        last_ = Reply();
        if (last_ != 0) {
            code_ = LBSRCOD_NO_SESSION;
            Trace("LbsSendRetrieveLSReply", last_);
        }
    }
    if (code_ != 0)
        return;
    const LBS_VOLSERVICES mt = Mounter();
    if (!mt.pfnMountVolume) {
        code_ = kMounterError;
        return;
    }
    const uint32_t wait = o_.chMode == '2' && o_.chDelivery == '1' && queried && state == 0
                              ? kStageOnlyMountWait
                              : static_cast<uint32_t>(c->lMountTimeout);
    const uint16_t rc = mt.pfnMountVolume(ctx_.pMountArea, volume_->szLabel, volume_->ulSerial,
                                          static_cast<uint16_t>(row_.sStgClassId), wait, &key_, &info_, &mountId_);
    last_ = rc;
    if (rc == MNT_RC_OPERATOR_CANCELLED) {
        code_ = kMountDeleted;
        Trace("LBSRCOD_MOUNT_DELETED", code_);
        return;
    }
    if (rc != 0) {
        if (wait != 0)
            code_ = kMounterError;
        Trace("LBSRCOD_MOUNTER_ERROR", rc);
        return;
    }
    mounted_ = true;
    Refresh(1);
    // The row read for a retrieve does not carry its name: the order's is the same.
    if (LbsBuildArchivedObjectFileName(static_cast<uint16_t>(row_.sAttributes), o_.szObjectName, info_.szLocation,
                                       c->szVolumeRootPath, static_cast<uint16_t>(row_.sCollectionId), row_.lPathId,
                                       row_.szFileName, archived_) == 0 &&
        Open(archived_)) {
        fromVolume_ = true;
        return;
    }
    code_ = LBSRCOD_NOT_FOUND;
    ReportProblem(LBSRCOD_NOT_FOUND, 1, kSource, __LINE__, code_, archived_);
}

// Asks the mount manager for the volume's state; false when it could not tell.
bool Retrieve::QueryVolume(uint16_t &state)
{
    const LBS_VOLSERVICES mt = Mounter();
    if (!mt.pfnQueryVolume)
        return false;
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    const uint16_t rc = mt.pfnQueryVolume(1, &key_, &info_, 0, &result);
    last_ = rc;
    if (rc != 0 || result.ulRC != 0)
        return false;
    state = info_.usState;
    const bool mounted = state == 4 || state == 6 || state == 8;
    // A volume that is not mounted keeps the free space the table knows.
    if (!mounted)
        std::memcpy(info_.abFree, &volume_->dFreeSpace, sizeof info_.abFree);
    Refresh(mounted ? 1 : 0);
    return true;
}

void Retrieve::Refresh(uint32_t mounted)
{
    (void)LbsUpdateCachedVolumeInfo(ctx_.pControl->hmtxVolumeTable, volume_, volume_->ulSerial, GetDouble(info_.abFree),
                                    0.0, GetDouble(info_.abCapacity), mounted, -1);
}

void Retrieve::TellOperator()
{
    const LBS_VOLSERVICES mt = Mounter();
    const uint16_t rc = mt.pfnNotifyOfflineVolume ? mt.pfnNotifyOfflineVolume(&key_) : MNT_RC_INIT_FAILED;
    if (rc != 0) {
        ReportProblem(LBSRCOD_NO_MEMORY, 1, kSource, __LINE__, rc, "LbsProcessRetrieveOrder", "LbsNotifyOfflineVolume");
        Trace("could not tell the operator", rc);
    }
}

uint16_t Retrieve::Reply()
{
    const uint16_t rc = LbsSendRetrieveLSReply(ctx_.hSession, body_, &o_, code_);
    if (rc != 0)
        Trace("LbsSendRetrieveLSReply", rc);
    return rc;
}

// Brings a part read from a volume into staging, readable and writable (the
// volume holds its copy), so the next retrieve finds it there. A destage
// that has committed but still holds the staged file under its work name
// gives it its name back at its end: a copy made now would stand in the way
// of that rename and count the part twice.
void Retrieve::StageCopy()
{
    LBS_CONTROL *c = ctx_.pControl;
    Trace("need to stage the object", 0);
    if (const std::string moving = std::string(staged_) + kRenaming; Exists(moving)) {
        Trace("staged under its work name", 0, moving);
        inStaging_ = true;
        return;
    }
    const uint16_t rc = LbsCopyObjectToStagingArea(archived_, staged_, row_.dSize, LBS_MODE_READ | LBS_MODE_WRITE,
                                                   static_cast<ULONG>(c->lPurgeTimeout), ctx_.hPurger);
    Trace("LbsCopyObjectToStagingArea", rc);
    if (rc == 0) {
        (void)LbsUpdateCachedStageSpaceUsed(LbsStaging(c), row_.dSize, ctx_.hPurger, c->sPurgeInterval);
        inStaging_ = true;
    }
}

void Retrieve::Close()
{
    if (open_) {
        (void)DosClose(hf_);
        open_ = false;
        Trace("closed file", 0, fromVolume_ ? archived_ : staged_);
    } else if (!inStaging_) {
        const std::string text =
            std::string("File ") + (staged_[0] ? staged_ : "UNKNOWN") + " Open of Stage/Archive failed";
        ReportProblem(kMsgNoFile, code_ == 0 ? 2 : 3, kSource, __LINE__, code_, text.c_str());
        return;
    }
    if (inStaging_) {
        // A file that a destage holds under its work name is dated there: the
        // name comes back with the date.
        const std::string moving = std::string(staged_) + kRenaming;
        if (int32_t rc = LbsUpdateStageFileAccessDate(!Exists(staged_) && Exists(moving) ? moving.c_str() : staged_);
            rc != 0) {
            const std::string text = std::string("UTIME on File ") + staged_ + " Ret " + std::to_string(rc);
            Trace(text.c_str(), rc);
            ReportProblem(kMsgNoFile, 1, kSource, __LINE__, static_cast<uint32_t>(rc), text.c_str());
        }
    }
}

} // namespace

uint16_t LbsProcessRetrieveOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody)
{
    if (!pContext || !pContext->pControl || !pContext->ppDaemon || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    return Retrieve(*pContext, pBody).Run(cbBody);
}

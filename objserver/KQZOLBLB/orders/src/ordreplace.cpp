// The replace order: the target object takes the source object's bytes.
//
// The new content is copied into staging under the target's work name
// (".REN!"), made read-only and dated, and put under the target's staged name
// only with the target's row; the unit of work is committed before the
// answer. A target whose staged file is its only copy (status S or U) keeps
// that copy as ".BAK!" until the library server decides the session's work,
// whatever the file's mode, so no path loses it; any other target's staged
// file is a cached copy of what its volume holds and is simply replaced. The
// target's row as it was, the new staged file, the backup and the old volume
// copy are journalled for the session's end of transaction: "1" removes the
// backup and the old volume copy, "0" puts the old row and content back.
#include "ordwork.h"

#include "kqzlbfile.h"
#include "kqzlbord.h"
#include "kqzlbstage.h"
#include "kqzlbwork.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kqz::lbord;

namespace {

struct Replace {
    const LBS_ORDER_CONTEXT &ctx;
    LBS_CONTROL *control;
    Monitor mon;
    LBS_REPLACE_ORDER o{};
    LBS_OBJECTROW source{}, target{}, oldTarget{};
    std::string sourceFile, staged, work, backup;
    VolumeMount sourceVolume;
    bool backupPath = false, existed = false, renamed = false, copied = false, backedUp = false, inPlace = false;
    uint16_t code = 0;

    explicit Replace(const LBS_ORDER_CONTEXT &c)
        : ctx(c), control(c.pControl), mon{c.hwndMonitor, c.pidMonitor}, sourceVolume(c.pControl, c.pMountArea)
    {
    }
    bool Ok() const { return code == 0; }
    void Fail(uint16_t rc)
    {
        if (code == 0)
            code = rc;
    }
    void FileFailed(const std::string &path)
    {
        Report(kFileAccess, 1, path);
        Fail(kFileAccess);
    }
    void OpenSource();
    void FetchTarget();
    void CopySource();
    void UpdateRow();
    void Undo();
    void JournalOldVolumeCopy();
};

void Replace::OpenSource()
{
    if (int16_t rc = LbsFetchSourceObjectRowReplace(o.szSrcObjectName, &source)) {
        Fail(FetchCode(rc));
        return;
    }
    // The archived file's name may be built from the object's own.
    std::snprintf(source.szObjectName, sizeof source.szObjectName, "%s", o.szSrcObjectName);
    if (source.chStatus == LBS_OBJ_DISCARDED) {
        Fail(kDiscarded);
        return;
    }
    const LBS_COLLECTION *coll =
        LbsFindCollection(o.szSrcCollection, control->usCollectionCount, LbsCollectionTable(control));
    if (!coll) {
        Fail(kNoCollection);
        return;
    }
    sourceFile = StagedPath(control, coll->usCollectionId, o.szSrcObjectName);
    if (Exists(sourceFile))
        return;
    LBS_VOLUME *v = FindVolume(control, source.lVolumeId);
    if (!v) {
        Fail(kNoVolume);
        return;
    }
    if (uint16_t rc = sourceVolume.Mount(v, static_cast<uint16_t>(source.sStgClassId))) {
        Fail(MountCode(rc));
        return;
    }
    sourceFile = sourceVolume.ArchivedPath(source);
    if (!Exists(sourceFile))
        FileFailed(source.szFileName);
}

void Replace::FetchTarget()
{
    if (int16_t rc = LbsFetchTargetObjectRowReplace(o.szTgtObjectName, &target)) {
        Fail(FetchCode(rc, false));
        return;
    }
    std::snprintf(target.szObjectName, sizeof target.szObjectName, "%s", o.szTgtObjectName);
    oldTarget = target;
    if (target.chStatus == LBS_OBJ_DISCARDED) {
        Fail(kDiscarded);
        return;
    }
    const LBS_COLLECTION *coll =
        LbsFindCollection(o.szTgtCollection, control->usCollectionCount, LbsCollectionTable(control));
    if (!coll) {
        Fail(kNoCollection);
        return;
    }
    staged = StagedPath(control, coll->usCollectionId, o.szTgtObjectName);
    if (staged.empty()) {
        Fail(kFileAccess);
        return;
    }
    work = staged + kRenaming;
    backup = staged + kBackup;
    existed = Exists(staged);
    const bool onlyCopy = target.chStatus == LBS_OBJ_STAGED || target.chStatus == LBS_OBJ_RESTAGED;
    if (existed && onlyCopy)
        backupPath = true;
    else if (existed && !Writable(staged))
        Fail(kBadStatus);
}

void Replace::CopySource()
{
    if (LbsCopyObjectToStagingArea(sourceFile.c_str(), work.c_str(), source.dSize, LBS_MODE_READ | LBS_MODE_WRITE,
                                   static_cast<ULONG>(control->lPurgeTimeout), ctx.hPurger) != 0) {
        StagingFailed(mon);
        Fail(kStagingFailed);
        return;
    }
    copied = true;
    if (LbsUpdateStageFileAccessDate(work.c_str()) != 0 || !SetReadOnly(work, true))
        FileFailed(work);
    StopPoint(kStopReplaceCopied);
}

void Replace::UpdateRow()
{
    target.dSize = source.dSize;
    // The library names the content by the part's new change stamp, so that it can
    // still tell whose content this is when the session's answer never reached it;
    // the row's journal puts the old stamp back with the old content.
    std::memset(target.achContentStamp, ' ', sizeof target.achContentStamp);
    std::memcpy(target.achContentStamp, o.szTimestamp, strnlen(o.szTimestamp, sizeof target.achContentStamp));
    if (!backupPath)
        target.chStatus = LBS_OBJ_RESTAGED;
    if (LbsUpdateTargetObjectRowReplace(&target) != 0) {
        Fail(kDatabase);
        return;
    }
    if (!Rename(work, staged)) {
        FileFailed(staged);
        return;
    }
    renamed = false;
    inPlace = true;
}

// After a failure, the unit rolled back: the new content goes, the target's
// only copy comes back from its backup with its mode unchanged.
void Replace::Undo()
{
    if (inPlace)
        (void)Remove(staged);
    else if (renamed || copied)
        (void)Remove(work);
    if (backedUp)
        (void)Rename(backup, staged);
    if (existed && !backupPath)
        ChangeStagingSpace(control, -oldTarget.dSize);
}

// The target's old copy on its volume goes when the session's work is made
// final; the volume is mounted only to name the file.
void Replace::JournalOldVolumeCopy()
{
    if (oldTarget.chStatus != LBS_OBJ_ARCHIVED)
        return;
    LBS_VOLUME *v = FindVolume(control, oldTarget.lVolumeId);
    if (!v)
        return;
    VolumeMount m(control, ctx.pMountArea);
    if (m.Mount(v, static_cast<uint16_t>(oldTarget.sStgClassId)) != 0)
        return;
    const std::string path = m.ArchivedPath(oldTarget);
    if (!path.empty())
        (void)LbsRecordSessionWork(LBS_WORK_DROPFILE, o.szTgtObjectName, path.c_str(), oldTarget.lVolumeId);
}

} // namespace

extern "C" {

uint16_t LbsProcessReplaceOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody)
{
    if (!pContext || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    Replace r(*pContext);
    r.Fail(LbsUnpackReplaceOrder(pContext->hSession, pBody, cbBody, &r.o));
    if (r.Ok() && std::strcmp(r.o.szSrcObjectName, r.o.szTgtObjectName) == 0)
        r.Fail(kSameObject);
    if (r.Ok())
        r.OpenSource();
    if (r.Ok())
        r.FetchTarget();
    // The journal first, so that a crash after any step below is undone by
    // whoever breaks this process's records: the target's row as it was, and
    // the backup put back over the staged name, or the new staged file removed.
    if (r.Ok() && (LbsRecordSessionRow(r.o.szTgtObjectName) != 0 ||
                   LbsRecordSessionWork(r.backupPath ? LBS_WORK_BACKUP : LBS_WORK_NEWFILE, r.o.szTgtObjectName,
                                        (r.backupPath ? r.backup : r.staged).c_str(), 0) != 0))
        r.Fail(kDatabase);
    if (r.Ok() && r.existed) {
        // The backup path keeps the only copy aside; the plain one replaces a cached copy.
        const std::string &aside = r.backupPath ? r.backup : r.work;
        if (!Rename(r.staged, aside))
            r.FileFailed(r.staged);
        else if (r.backupPath)
            r.backedUp = true;
        else
            r.renamed = true;
    }
    if (r.Ok())
        r.CopySource();
    if (r.Ok())
        r.UpdateRow();
    if (r.Ok() && LbsCommitUnitOfWork() != 0)
        r.Fail(kDatabase);
    if (r.Ok())
        StopPoint(kStopReplaceCommitted);
    r.sourceVolume.Dismount();
    if (!r.Ok()) {
        (void)LbsRollbackUnitOfWork();
        r.Undo();
    } else {
        if (r.existed && !r.backupPath)
            ChangeStagingSpace(r.control, -r.oldTarget.dSize);
        ChangeStagingSpace(r.control, r.source.dSize, pContext->hPurger);
        r.JournalOldVolumeCopy();
    }
    uint16_t rc = r.code;
    if (LbsSendReplaceLSReply(pContext->hSession, pBody, r.o.ulReceived, r.code) != 0) {
        rc = kReplyFailed;
        r.Fail(kReplyFailed);
    }
    ReportCompletion(r.mon, kMsgReplace, r.code, r.o.szPatron, r.o.szWorkstation, r.o.szTimestamp);
    return rc;
}

} // extern "C"

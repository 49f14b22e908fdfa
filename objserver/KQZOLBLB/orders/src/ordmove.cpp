// The move between object servers: the move-to order of the library server
// makes this server fetch the object from the source server with a move-from
// order, whose processor (the source side) answers with the object's bytes.
//
// Move-to keeps the bytes as a cached copy (options "0" and "2") or as a
// permanent object of its own catalogue. A cached copy is answered 0 whatever
// the fetch brought (the library server only wants it near); option "2" first
// looks for a cached copy under the target name, the name a move stores it
// under, and answers at once without a session to the source when there is
// one. A permanent object is catalogued and staged and the two committed
// before the answer; a name that already belongs to an object here is
// refused, never replaced. Either is journalled for the session's end of
// transaction, which removes it again on "0".
//
// Move-from changes nothing: it opens the staged file, or mounts the volume
// and opens the archived file, and sends it whole.
#include "ordwork.h"

#include "kqztrace.h"
#include "kqzlbfile.h"
#include "kqzlbord.h"
#include "kqzlbstage.h"
#include "kqzlbtrace.h"
#include "kqzlbwork.h"

#include "kqz/dos_file.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kqz::lbord;

namespace {

constexpr char kCacheOnly = '0', kCacheUnlessThere = '2';

bool Caches(char option)
{
    return option == kCacheOnly || option == kCacheUnlessThere;
}

std::string CachedPath(const LBS_CONTROL *c, const char *timestamp, const char *object)
{
    const LBS_STAGING *s = LbsStaging(c);
    char path[LBS_MAX_PATH + 1] = {};
    if (!s || LbsBuildCachedObjectFileName(s->szPath, timestamp, object, path) != 0)
        return {};
    return path;
}

void TraceError(const char *text)
{
    CmnLogFunc(CMN_COMP_OBJSERVER, "LbsProcessMoveFromOrder", CMN_TRACE_ERROR, 0, __FILE__, __LINE__, nullptr, 0, "%s",
               text);
}

} // namespace

extern "C" {

uint16_t LbsProcessMoveToOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody)
{
    if (!pContext || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    LBS_CONTROL *c = pContext->pControl;
    const Monitor mon{pContext->hwndMonitor, pContext->pidMonitor};
    LBS_MOVETO_ORDER o{};
    uint16_t code = LbsUnpackMoveToOrder(pContext->hSession, pBody, cbBody, &o);
    const bool cache = code == 0 && Caches(o.chOption);
    if (code == 0 && o.chOption == kCacheUnlessThere && Exists(CachedPath(c, o.szTimestamp, o.szTgtObjectName))) {
        (void)LbsSendMoveToLSReply(pContext->hSession, pBody, &o, 0);
        return 0;
    }
    Classes k;
    NewObject created;
    created.name = o.szTgtObjectName;
    if (code == 0 && !cache) {
        code = ResolveClasses(c, o.szTgtCollection, o.szTgtMgmtClass, o.szTgtStorageClass, LBS_STC_ANY, false,
                              std::string("StgCls = ") + o.szTgtStorageClass + "Obj = " + o.szTgtObjectName, k);
        if (code == 0)
            code = created.CheckName(c);
    }
    const uint8_t *data = nullptr;
    void *answer = nullptr;
    ISOSESSION *source = nullptr;
    if (code == 0)
        code = LbsRequestObjectFromServer(pContext->pConn, &o, static_cast<ULONG>(c->lIsoTimeout), &data, &answer,
                                          &source);
    // The bytes that arrived (the fetch checked them against the reply's
    // length), whatever size the order announced.
    double size = 0;
    if (code == 0 && answer)
        size = static_cast<double>(o.ulFetchedSize);
    if (code == 0 && cache) {
        std::string path(LBS_MAX_PATH + 1, '\0');
        const LBS_STAGING *s = LbsStaging(c);
        const std::string cached = CachedPath(c, o.szTimestamp, o.szTgtObjectName);
        // A copy that cannot be kept costs the library server nothing but its nearness.
        if (!cached.empty() && LbsRecordSessionWork(LBS_WORK_NEWFILE, o.szTgtObjectName, cached.c_str(), 0) == 0 &&
            LbsStoreCacheObjectInStagingArea(s->szPath, static_cast<ULONG>(c->lPurgeTimeout), pContext->hPurger,
                                             o.szTgtObjectName, o.szTimestamp, data, size, path.data()) == 0)
            ChangeStagingSpace(c, size, pContext->hPurger);
    } else if (code == 0) {
        created.size = size;
        code = created.Create(c, mon, pContext->hPurger, k, static_cast<int32_t>(o.ulTgtRetention), data, true);
        if (code != 0)
            created.Remove(c);
    }
    if (source || answer)
        (void)LbsTerminatePartnerCommunications(pContext->pConn, source, answer);
    uint16_t rc = code;
    if (LbsSendMoveToLSReply(pContext->hSession, pBody, &o, cache ? 0u : code) != 0) {
        rc = kReplyFailed;
        if (code == 0)
            code = kReplyFailed;
    }
    ReportCompletion(mon, kMsgMove, code, o.szPatron, o.szWorkstation, o.szTimestamp);
    return rc;
}

uint16_t LbsProcessMoveFromOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody)
{
    if (!pContext || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    LBS_CONTROL *c = pContext->pControl;
    const Monitor mon{pContext->hwndMonitor, pContext->pidMonitor};
    if (lLBSTrace)
        (void)XLBSTrace(LBS_TRACE_ENTER, "processing move from remote object server", 0);
    LBS_MOVEFROM_ORDER o{};
    uint16_t code = LbsUnpackMoveFromOrder(pContext->hSession, pBody, cbBody, &o);
    const LBS_COLLECTION *coll =
        code == 0 ? LbsFindCollection(o.szCollection, c->usCollectionCount, LbsCollectionTable(c)) : nullptr;
    if (code == 0 && (!o.szCollection[0] || !coll)) {
        TraceError("invalid collection");
        code = kNoCollection;
    }
    kqz::lbfile::ReadOnlyFile file;
    VolumeMount volume(c, pContext->pMountArea);
    std::string staged;
    bool stagedOpen = false;
    if (code == 0) {
        staged = StagedPath(c, coll->usCollectionId, o.szObjectName);
        stagedOpen = file.Open(staged.c_str());
    }
    if (code == 0 && !stagedOpen) {
        LBS_OBJECTROW row{};
        if (const int16_t rc = LbsQueryObjectCatalogRetrieve(o.szObjectName, &row)) {
            TraceError(rc == LBS_SQL_NOT_FOUND ? "object not found" : "sql error");
            code = rc == LBS_SQL_NOT_FOUND ? kNoObject : kDatabase;
        } else if (row.chStatus == LBS_OBJ_STAGED || row.chStatus == LBS_OBJ_RESTAGED) {
            stagedOpen = file.Open(staged.c_str());
            if (!stagedOpen) {
                Report(kFileAccess, 1, staged);
                code = kFileAccess;
            }
        } else if (row.chStatus == LBS_OBJ_ARCHIVED) {
            std::snprintf(row.szObjectName, sizeof row.szObjectName, "%s", o.szObjectName);
            LBS_VOLUME *v = FindVolume(c, row.lVolumeId);
            if (!v) {
                code = kNoVolume;
            } else if (const uint16_t m = volume.Mount(v, static_cast<uint16_t>(row.sStgClassId))) {
                code = MountCode(m);
            } else if (!file.Open(volume.ArchivedPath(row).c_str())) {
                Report(kFileAccess, 1, row.szFileName);
                code = kFileAccess;
            }
        } else {
            TraceError("invalid object status");
            code = row.chStatus == LBS_OBJ_DISCARDED ? kDiscarded : kBadStatus;
        }
    }
    uint16_t rc = code;
    if (LbsSendMoveFromOSReply(pContext->hSession, pBody, &o, file.h, code) != 0) {
        rc = kReplyFailed;
        if (code == 0)
            code = kReplyFailed;
    }
    file.Close();
    if (stagedOpen)
        (void)LbsUpdateStageFileAccessDate(staged.c_str());
    volume.Dismount();
    ReportCompletion(mon, kMsgMove, code, o.szPatron, o.szWorkstation, o.szTimestamp);
    return rc;
}

} // extern "C"

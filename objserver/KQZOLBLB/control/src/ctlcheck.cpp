/*
 * The functions of the shared control-table access that touch the database:
 * the shutdown write-back of the staging record and the volume table, the
 * start-up checks of the storage-management definitions and the start of the
 * database.
 *
 * The volume write-back copies each entry under the volume-table mutex and
 * writes the copy without it, so no other process waits on the database while
 * it holds the mutex; each entry is a unit of work of its own, so one entry
 * that cannot be written never takes the others with it.
 */
#include "ctlint.h"
#include "dbint.h"
#include "kqzlbdb.h"
#include "kqzlbsms.h"

#include "kqz/dos_sem.h"

#include <cstdlib>
#include <string>

using namespace kqz::lbctl;

namespace {

// The bind file the database's start names when it reports the root.
constexpr const char *kBindFile = "KQZOLBDB.BND";

// The name of a storage class for a report: empty when it cannot be read.
std::string StgClassName(uint16_t id)
{
    LBS_STGCLASSINFO info{};
    std::string name;
    if (LbsQueryStorageClass(static_cast<int16_t>(id), &info) == 0)
        name = info.szName;
    kqz::lbdb::detail::FreeList(info.pszDevMgrs);
    return name;
}

} // namespace

extern "C" {

ULONG LbsTerminateStaging(LBS_STAGING *pStaging)
{
    LBS_CTL_REPORT(9801, kSevDone, "Staging Area");
    if (!pStaging)
        return 1;
    ULONG failed = 0;
    pStaging->ulServerActive = 0;
    if (pStaging->usStagingId != 0 && LbsUpdateStageAreaInfo(pStaging) != 0)
        ++failed;
    if (DosCloseMutexSem(pStaging->hmtx) != NO_ERROR)
        ++failed;
    return failed;
}

ULONG LbsTerminateVolumeTable(HMTX hmtx, LBS_VOLUME *pTable, uint32_t ulCount)
{
    LBS_CTL_REPORT(9801, kSevDone, "Volume Table");
    ULONG failed = 0;
    for (uint32_t i = 0; pTable && i < ulCount; ++i) {
        LBS_VOLUME entry;
        const APIRET lock = DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
        entry = pTable[i];
        if (lock == NO_ERROR || lock == ERROR_SEM_OWNER_DIED)
            (void)DosReleaseMutexSem(hmtx);
        if (LbsUpdateVolumeEntry(&entry) == 0 && LbsCommitUnitOfWork() == 0)
            continue;
        ++failed;
        (void)LbsRollbackUnitOfWork();
    }
    if (DosCloseMutexSem(hmtx) != NO_ERROR)
        ++failed;
    return failed;
}

APIRET LbsValidateStgGrpVolumes(uint16_t usCount, const LBS_STGGROUP *pGroups)
{
    for (uint16_t g = 0; pGroups && g < usCount; ++g)
        if (int16_t rc = LbsQueryInvalidStgGrpVolumes(static_cast<int16_t>(pGroups[g].usStgGroupId), pGroups[g].szName))
            return static_cast<uint16_t>(rc);
    return 0;
}

APIRET LbsValidateMgtClassStgGrp(const LBS_CONTROL *pControl, const LBS_MGTCLASS *pMgtClass,
                                 const LBS_STGGROUP *pStgGroup)
{
    if (!pControl || !pMgtClass || !pStgGroup)
        return LBS_RC_NULL_ARGUMENT;
    const LBS_TRANSITION *trans = LbsTransitions(pControl, pMgtClass);
    LBS_STGCLASS *classes = LbsStgClasses(pControl, pStgGroup);
    // The last transition may name a class that moves objects to another server.
    for (uint16_t i = 0; trans && i + 1 < pMgtClass->usTransitionCount; ++i) {
        const LBS_STGCLASS *cls =
            LbsFindStorageClassByID(trans[i].usStgClassId, pStgGroup->usStgClassCount, classes, LBS_STC_ANY);
        const bool remote =
            cls ? (cls->ulAttributes & LBS_STC_REMOTE) != 0 : (trans[i].ulStgClassAttributes & LBS_STC_REMOTE) != 0;
        if (remote) {
            LBS_CTL_REPORT(LBS_RC_BAD_TRANSITION, kSevOperator, StgClassName(trans[i].usStgClassId), pStgGroup->szName);
            return LBS_RC_BAD_TRANSITION;
        }
    }
    return 0;
}

APIRET LbsValidateCollectionMgtClass(const LBS_CONTROL *pControl)
{
    if (!pControl)
        return LBS_RC_NULL_ARGUMENT;
    const LBS_COLLECTION *cols = LbsCollectionTable(pControl);
    const LBS_STGGROUP *groups = LbsStgGroupTable(pControl);
    for (uint16_t i = 0; cols && i < pControl->usCollectionCount; ++i) {
        const LBS_MGTCLASS *m =
            LbsFindMgtClassByID(cols[i].usMgtClassId, pControl->usMgtClassCount, LbsMgtClassTable(pControl));
        if (!m) {
            LBS_CTL_REPORT(LBS_RC_NO_MGTCLASS, kSevOperator, cols[i].szName,
                           std::to_string(static_cast<int16_t>(cols[i].usMgtClassId)));
            return LBS_RC_NO_MGTCLASS;
        }
        if (cols[i].usStgGroupIndex >= pControl->usStgGroupCount)
            return LBS_RC_INTERNAL;
        if (APIRET rc = LbsValidateMgtClassStgGrp(pControl, m, &groups[cols[i].usStgGroupIndex]))
            return rc;
    }
    return 0;
}

APIRET LbsInitializeDBManager(const char *pszDatabase, const char *pszUserId, const char *pszPassword)
{
    LBS_CTL_REPORT(9800, kSevDone, "Zyra DB Manager");
    if (!pszDatabase)
        return LBS_RC_NULL_ARGUMENT;
    if (LbsStartDBM() != 0)
        return LBS_RC_SQL_FAILED;
    const int16_t rc = LbsStartUsingDB(pszDatabase, pszUserId, pszPassword);
    if (rc != 0)
        return LBS_RC_SQL_FAILED;
    // A database made before the current layout is brought forward before anything reads it.
    if (kqz::lbdb::BringLayoutForward() != 0)
        return LBS_RC_SQL_FAILED;
    const char *root = std::getenv("KQZROOT");
    if (!root || !*root) {
        LBS_CTL_REPORT(LBS_RC_NO_ROOT, kSevOperator);
        return LBS_RC_NO_ROOT;
    }
    LBS_CTL_REPORT(9803, kSevDone, std::to_string(rc), kBindFile, root);
    return 0;
}

APIRET LbsCheckDBInstallationKey(const char *pszDatabase)
{
    const std::string db = pszDatabase ? pszDatabase : "";
    const kqz::lbdb::ObjectKeyCheck k = kqz::lbdb::CheckObjectKey();
    switch (k.verdict) {
    case kqz::lbdb::ObjectKeyVerdict::kMatches:
    case kqz::lbdb::ObjectKeyVerdict::kNotRecorded: return 0;
    case kqz::lbdb::ObjectKeyVerdict::kDiffers:
        LBS_CTL_REPORT(LBS_RC_KEY_DIFFERS, kSevOperator, db);
        return LBS_RC_KEY_DIFFERS;
    case kqz::lbdb::ObjectKeyVerdict::kNoKey:
        LBS_CTL_REPORT(LBS_RC_NO_KEY, kSevOperator, std::to_string(k.code));
        return LBS_RC_NO_KEY;
    case kqz::lbdb::ObjectKeyVerdict::kDatabaseError: break;
    }
    LBS_CTL_REPORT(LBS_RC_SQL_FAILED, kSevOperator, "SELECT BASE_INSTKEY", std::to_string(k.code));
    return LBS_RC_SQL_FAILED;
}

} // extern "C"

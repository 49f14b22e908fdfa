// The cycle's volume lists against the mount manager and the control block
// (migmount.h). A volume is read from the volume table under its mutex and
// used from the copy taken, so no mount waits with the table held.
#include "migmount.h"

#include "kqz/dos_sem.h"
#include "kqzlbstage.h"
#include "kqzlbtrace.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr ULONG kSevOperator = 1, kSevSuspended = 3;

void Report(ULONG msg, ULONG severity, const std::string &a, const std::string &b)
{
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, nullptr, a.c_str(), b.c_str());
}

// A null label gives an empty string, and at most LBS_LABEL_SIZE - 1 characters are read, so a
// field without a terminator is not overrun.
std::string LabelOf(const char *label)
{
    return label ? std::string(label, strnlen(label, LBS_LABEL_SIZE - 1)) : std::string();
}

// A copy of the entry; false when the table's mutex cannot be had.
bool Snapshot(const LBS_CONTROL *c, const LBS_VOLUME *v, LBS_VOLUME &copy)
{
    // ERROR_SEM_OWNER_DIED is taken as ownership like NO_ERROR, so the entry is still copied and
    // the mutex released. With any other code the mutex is not held, and neither the read nor the
    // release may follow.
    const APIRET rc = DosRequestMutexSem(c->hmtxVolumeTable, SEM_INDEFINITE_WAIT);
    if (rc != NO_ERROR && rc != ERROR_SEM_OWNER_DIED)
        return false;
    copy = *v;
    DosReleaseMutexSem(c->hmtxVolumeTable);
    return true;
}

} // namespace

namespace kqz::mig {

std::optional<uint16_t> QueryVolumeState(const char *label, uint32_t serial, uint16_t stgClassId)
{
    MNT_VOLKEY key{};
    key.usSize = MNT_VOLKEY_LENGTH;
    std::snprintf(key.szLabel, sizeof key.szLabel, "%s", LabelOf(label).c_str());
    key.ulSerial = serial;
    key.usClassId = stgClassId;
    MNT_VOLINFO info{};
    info.usSize = MNT_VOLINFO_SIZE;
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    // Failure can show in two places, the call's own return code and the code in the result block.
    // Either one gives no state, so that usState is read only when both are 0.
    if (MntQueryVolume(1, &key, &info, 0, &result) != 0 || result.ulRC != 0)
        return std::nullopt;
    return info.usState;
}

} // namespace kqz::mig

void LbsMarkVolumeUnavailable(const char *pszLabel, uint32_t ulSerial, kqz::mig::CycleVolumes &volumes)
{
    volumes.MarkUnavailable(pszLabel, ulSerial);
}

uint16_t LbsCheckVolumeAvailable(const char *pszLabel, uint32_t ulSerial, uint16_t usStgClassId,
                                 kqz::mig::CycleVolumes &volumes)
{
    // The query is handed over as a callable and not made beforehand, so the mount manager is
    // asked only if CheckAvailable calls it. It runs within this call, which is why capturing the
    // arguments by reference holds.
    const uint16_t rc = volumes.CheckAvailable(
        pszLabel, ulSerial, [&] { return kqz::mig::QueryVolumeState(pszLabel, ulSerial, usStgClassId); });
    if (rc != 0) {
        char id[24];
        std::snprintf(id, sizeof id, " ID = %d", static_cast<int>(usStgClassId));
        Report(LBS_RC_VOLUME_UNAVAILABLE, kSevOperator, LabelOf(pszLabel), id);
    }
    return rc;
}

void LbsCheckToSuspendVolume(LBS_CONTROL *pControl, PID pidMonitor, ULONG hwndMonitor, LBS_VOLUME *pVolume,
                             kqz::mig::CycleVolumes &volumes)
{
    LBS_VOLUME v{};
    if (!pControl || !pVolume || !Snapshot(pControl, pVolume, v))
        return;
    // The count goes by label and serial number from the copy, not by the table entry's address.
    // Below the limit the error is only counted; from the limit on, each further error passes
    // through the status change and both reports again.
    const int16_t count = volumes.CountWriteError(v.szLabel, v.ulSerial);
    if (!kqz::mig::CycleVolumes::Suspends(count))
        return;
    (void)LbsUpdateCachedVolumeStatus(pControl->hmtxVolumeTable, pVolume, LBS_VOL_FULL);
    const std::string label = LabelOf(v.szLabel), errors = std::to_string(count);
    Report(LBS_MSG_VOLUME_SUSPENDED, kSevSuspended, label, errors);
    CmnLogFunc(CMN_COMP_OBJSERVER, "LbsCheckToSuspendVolume", CMN_TRACE_ERROR, 0, __FILE__, __LINE__, nullptr,
               LBS_MSG_VOLUME_SUSPENDED,
               "The system suspended the volume with label %s for storage because the volume had more than %d "
               "write errors.",
               label.c_str(), static_cast<int>(count));
    (void)LbsSendOperatorMsg(static_cast<uint32_t>(hwndMonitor), pidMonitor, LBS_MSG_VOLUME_SUSPENDED, kSevSuspended,
                             label.c_str(), errors.c_str(), nullptr, nullptr);
}

uint16_t LbsMountForMigration(LBS_CONTROL *pControl, MNT_CLIENTAREA *pArea, LBS_VOLUME *pVolume,
                              kqz::mig::CycleVolumes &volumes, uint16_t *pusMountId, MNT_VOLINFO *pInfo)
{
    LBS_VOLUME v{};
    if (!pControl || !pArea || !pVolume || !pusMountId || !pInfo)
        return LBS_RC_NULL_ARGUMENT;
    if (!Snapshot(pControl, pVolume, v))
        return LBS_RC_INTERNAL;
    // This comes before the mount, so a listed volume that is not back returns at once without a
    // mount request to wait for.
    if (uint16_t rc = LbsCheckVolumeAvailable(v.szLabel, v.ulSerial, v.usStgClassId, volumes))
        return rc;
    MNT_VOLKEY key{};
    const uint16_t rc = LbsMountVolume(pArea, v.szLabel, v.ulSerial, v.usStgClassId,
                                       static_cast<uint32_t>(pControl->lMountTimeout), &key, pInfo, pusMountId);
    // A cancelled mount is listed and answered with the same code as a volume already listed, so
    // callers handle one case. Later candidates on this volume then stop at the check above. Other
    // mount codes pass through unchanged and list nothing.
    if (rc == MNT_RC_OPERATOR_CANCELLED) {
        LbsMarkVolumeUnavailable(v.szLabel, v.ulSerial, volumes);
        return LBS_RC_VOLUME_UNAVAILABLE;
    }
    return rc;
}

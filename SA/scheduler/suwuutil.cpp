// The bottom layer of the scheduler: each object's schedule record in the
// configuration server, and the calls of the utilities interface a schedule
// turns into. Everything here runs on the main thread but the reads of the
// timer's refresh.
#include "suprog.h"

#include "kqz/win.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace kqz::su {
namespace {

// Moves schedule records between the configuration server and an object's pSettings, and turns
// them into utilities calls. Scheduling reads an unowned record again, claims it with g.lockKey,
// submits the planned calls and stores the new claim once they are accepted. Postponing goes the
// other way: the server's schedule is cleared first, then the record is freed and the connection
// ended. The connection in hUtil is opened on first need and kept for later calls.
constexpr const char *kSource = "SUWUUTIL";
constexpr APIRET kCnfBusy = 9128, kCnfBusyToo = 9135, kCnfNoList = 9121, kCnfNoElement = 9123;
constexpr int kCnfCalls = 5;
constexpr ULONG kCnfHeader = 72;
constexpr APIRET kTakenMeanwhile = 2177;

bool Busy(APIRET rc)
{
    return rc == kCnfBusy || rc == kCnfBusyToo;
}

// The record as stored: one of another size (or whose size word is not the
// record's) is no record of this program and reads as none stored.
bool TakeStored(const uint8_t *data, UtilSettings *out)
{
    // The read asks for more than a record's length, so a non-zero byte past kSettingsBytes
    // betrays a longer record.
    for (size_t i = kSettingsBytes; i < kSettingsReadLength; ++i)
        if (data[i])
            return false;
    return DecodeSettings(data, kSettingsBytes, out) && out->size == kSettingsBytes;
}

} // namespace

// The caller owns the returned record. Null means the read failed and the message was already
// shown; a missing list or element is no failure and gives the defaults.
UtilSettings *SUReadSettings(const std::string &server, const std::string &listName)
{
    auto rec = std::make_unique<UtilSettings>();
    APIRET rc = 0;
    void *block = nullptr;
    // Busy answers are retried at once, without a pause. If the fifth call is still busy, its code
    // is reported like another error.
    for (int call = 0; call < kCnfCalls; ++call) {
        ULONG count = 0;
        block = nullptr;
        rc = CnfReadData(g.config, kSettingsList, server.c_str(), listName.c_str(), kSettingsReadLength, 0, &count,
                         &block, nullptr);
        if (!Busy(rc))
            break;
    }
    if (rc == 0 && block) {
        // The data starts kCnfHeader bytes into the block. A rejected record is replaced by
        // defaults in memory only; nothing is written back here.
        if (!TakeStored(static_cast<const uint8_t *>(block) + kCnfHeader, rec.get()))
            *rec = NewSettings(listName);
        CnfFree(&block);
        return rec.release();
    }
    if (block)
        CnfFree(&block);
    if (rc == kCnfNoList || rc == kCnfNoElement) {
        *rec = NewSettings(listName);
        return rec.release();
    }
    SUShowMessage(0, rc, kSource, __LINE__);
    return nullptr;
}

APIRET SUWriteSettings(SuObject *obj, const UtilSettings &rec)
{
    const std::string data = EncodeSettings(rec);
    APIRET rc = 0;
    for (int call = 0; call < kCnfCalls; ++call) {
        rc = CnfWriteData(g.config, kSettingsList, obj->szServer, rec.listName.c_str(), data.data(),
                          static_cast<ULONG>(data.size()), 0, nullptr);
        if (!Busy(rc))
            break;
    }
    if (rc != 0)
        SUShowMessage(0, rc, kSource, __LINE__);
    return rc;
}

APIRET SUConnectUtility(PUTILCONNECTION *conn)
{
    const APIRET rc = UtilConnect(conn, "1");
    // A null handle after a failure makes the next use try to connect again.
    if (rc != 0) {
        *conn = nullptr;
        SUShowMessage(0, rc, kSource, __LINE__);
    }
    return rc;
}

APIRET SUScheduleUtility(SuObject *obj, bool startNow)
{
    if (!obj->pSettings)
        return ERROR_INVALID_PARAMETER;
    if (!obj->hUtil)
        if (const APIRET rc = SUConnectUtility(&obj->hUtil); rc != 0)
            return rc;
    UtilSettings &s = *obj->pSettings;
    // Nobody held it when it was read: someone may have taken it since.
    if (s.owner.empty()) {
        if (std::unique_ptr<UtilSettings> again(SUReadSettings(obj->szServer, s.listName)); again) {
            s = *again;
            // An owner equal to g.lockKey is no conflict, so the call goes on.
            if (!s.owner.empty() && s.owner != g.lockKey) {
                obj->flObject = FlagsFromSettings(obj->flObject, s, g.lockKey);
                SUSetObjectState(obj, true);
                SUShowMessage(0, kTakenMeanwhile, kSource, __LINE__);
                return kTakenMeanwhile;
            }
        }
    }
    bool store = false;
    // Taken before the flag is set below: when a start now fails, an object that was already
    // scheduled keeps kScheduled, while a failed scheduling drops it.
    const bool wasScheduled = (obj->flObject & kScheduled) != 0;
    // Set after the second read, which replaces the whole record and with it a mark the caller had
    // set.
    if (!startNow)
        s.active = 1;
    if (s.owner.empty()) {
        s.owner = g.lockKey;
        store = true;
    }
    if (!startNow)
        obj->flObject |= kScheduled;
    const std::vector<ScheduleCall> calls = PlanSchedule(s, startNow);
    const uint32_t cbParm = ParameterLength(s);
    char parm[kParameterLength] = {};
    // The copy stops one byte short of the buffer, so the zero fill leaves a terminator.
    std::memcpy(parm, s.workArea.data(), std::min(s.workArea.size(), sizeof parm - 1));
    for (const ScheduleCall &c : calls) {
        const APIRET rc =
            UtilScheduleExecution(obj->hUtil, obj->szServer, ServerKind(obj->flObject), UtilityKind(obj->flObject),
                                  c.runType, g.server.c_str(), g.user.c_str(), g.password, g.user.c_str(), g.password,
                                  c.scheduleType, c.week, c.day, c.hour, c.minute, c.windowLength, c.restartInterval,
                                  c.stopAtWindowEnd, cbParm, cbParm ? parm : nullptr, static_cast<ULONG>(g.client));
        if (rc != 0) {
            if (!(startNow && wasScheduled))
                obj->flObject &= ~kScheduled;
            explicit_bzero(parm, sizeof parm);
            SUShowMessage(0, rc, kSource, __LINE__);
            return rc;
        }
    }
    explicit_bzero(parm, sizeof parm);
    // A failed write does not change the result, because the server has already accepted the
    // calls.
    if (store)
        (void)SUWriteSettings(obj, s);
    return 0;
}

// Ends the current run only; the record, the flags and the schedule stay as they are.
APIRET SUStopUtility(SuObject *obj)
{
    if (!obj->hUtil)
        if (const APIRET rc = SUConnectUtility(&obj->hUtil); rc != 0)
            return rc;
    const APIRET rc = UtilStopExecution(obj->hUtil, obj->szServer, UtilityKind(obj->flObject));
    if (rc != 0)
        SUShowMessage(0, rc, kSource, __LINE__);
    return rc;
}

void SUChangeSchedule(SuObject *obj, bool resume)
{
    if (!obj->pSettings)
        return;
    UtilSettings &s = *obj->pSettings;
    if (resume) {
        s.active = 1;
        if (SUScheduleUtility(obj, false) == 0) {
            SUSetObjectState(obj, true);
        } else {
            s.active = 0;
            s.owner.clear();
            obj->flObject &= ~kScheduled;
        }
        return;
    }
    if (obj->hUtil) {
        // The stop's result is ignored; the clear below decides whether the schedule may be freed.
        if (s.Running())
            (void)UtilStopExecution(obj->hUtil, obj->szServer, UtilityKind(obj->flObject));
        const APIRET rc = UtilClearScheduledExecutions(obj->hUtil, obj->szServer, UtilityKind(obj->flObject));
        if (rc != 0) {
            // The server still holds the schedule: owner, flags, connection and
            // the active mark stay, so that a run's end does not free it either.
            SUShowMessage(0, rc, kSource, __LINE__);
            return;
        }
    }
    s.active = 0;
    s.owner.clear();
    obj->flObject &= ~kScheduled;
    SUSetObjectState(obj, true);
    (void)SUWriteSettings(obj, s);
    // Ended last, since the stop and the clear need it; the null handle makes the next scheduling
    // connect anew.
    if (obj->hUtil)
        (void)UtilTerminate(obj->hUtil);
    obj->hUtil = nullptr;
}

// Clears before submitting, so that the new plan does not add to the old one. The return code
// tells only whether a connection was made.
APIRET SUApplySchedule(SuObject *obj)
{
    if (!obj->hUtil)
        if (const APIRET rc = SUConnectUtility(&obj->hUtil); rc != 0)
            return rc;
    (void)UtilClearScheduledExecutions(obj->hUtil, obj->szServer, UtilityKind(obj->flObject));
    (void)SUScheduleUtility(obj, false);
    return 0;
}

} // namespace kqz::su

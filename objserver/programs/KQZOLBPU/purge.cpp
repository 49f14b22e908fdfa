// The purger's pass (kqzolbpu.h).
#include "kqzolbpu.h"

#include "kqzolbde.h"

#include "kqz/dos_sem.h"
#include "kqzlbco.h"
#include "kqzlbfile.h"
#include "kqzlbhold.h"
#include "kqzlbproc.h"
#include "kqzlbstage.h"
#include "kqzlbtrace.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Decides whether the staging area must shrink and, if so, deletes staged files in order of last
// access until the stop percentage is reached. Search buffers become one sorted list, and each
// entry is then judged again under the staging mutex, which is held per step and not for the whole
// pass, so the space used can change between two candidates. The start limit flag links the
// passes: it is set at the start percentage and cleared after a walk that reached the stop.
constexpr ULONG kFindAny = 0x0020; // files, archived or not
constexpr const char *kStagedPattern = "*.*.*";

void Trace(const std::string &text)
{
    if (lLBSTrace)
        XLBSTrace(LBS_TRACE_DATA, text.c_str(), 0);
}

// The last access as one key: the packed date (years, month, day from the
// high bits down) above the packed time (hours, minutes, two-second units).
uint32_t AccessKey(const LBS_PURGE_ENTRY &e)
{
    // 28 January 2024 packs to 0x583C and 3 February 2024 to 0x5843, so a plain comparison puts
    // January first. The cast precedes the shift because dates from 0x8000 up would overflow a
    // signed int.
    return static_cast<uint32_t>(e.fdateLastAccess.usDate) << 16 | e.ftimeLastAccess.usTime;
}

bool Writable(const std::string &path)
{
    FILESTATUS3 fs{};
    // A failed query counts as not writable, so a file that has vanished since the listing is
    // passed over.
    return DosQueryPathInfo(path.c_str(), FIL_STANDARD, &fs, sizeof fs) == NO_ERROR && !(fs.attrFile & FILE_READONLY);
}

// After a done pass: space used from the directory, then raised so that the
// staging area's room never exceeds the drive's free space.
void Resynchronize(LBS_STAGING *s)
{
    kqz::lb::MutexHold hold(s->hmtx);
    if (!hold.Held())
        return;
    double used = 0;
    if (LbsSynchronizeStageAreaInfo(s->szPath, &used) == 0)
        s->dSpaceUsed = used;
    char letter = s->szPath[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    FSALLOCATE a{};
    // Drives are numbered from 1 for A, so S is 19. Without a drive letter or an answer from the
    // drive, the figure from the directory stands.
    if (letter < 'A' || letter > 'Z' || s->szPath[1] != ':' ||
        DosQueryFSInfo(static_cast<ULONG>(letter - 'A' + 1), FSIL_ALLOC, &a, sizeof a) != NO_ERROR)
        return;
    const double unit = static_cast<double>(static_cast<uint32_t>(a.cbSector * a.cSectorUnit));
    const double total = unit * a.cUnit;
    const double driveUsed = total - unit * a.cUnitAvail;
    // The same as asking whether the room exceeds the free space. With a drive of 1000 holding 700
    // and an area of 800 using 200, the room is 600 but only 300 are free: 500 > 200, so space
    // used becomes 700 - 1000 + 800 = 500 and the room 300.
    if (driveUsed - s->dSpaceUsed > total - s->dSize)
        s->dSpaceUsed = driveUsed - total + s->dSize;
}

void Answer(HISO *requester)
{
    if (!*requester)
        return;
    if (uint16_t rc = LbsNotifyProcess(*requester, LBS_PURGER_NAME, LBSOPCODE_PURGE))
        Trace("purge requester not answered " + std::to_string(rc));
    *requester = nullptr;
}

} // namespace

// On a failure the entries added so far stay in the list and belong to the caller, who must still
// free it. The name is appended directly, so the staging path has to end with a backslash.
uint16_t LbsAddFilesToPurgeList(const char *pszStagingPath, const void *pRecords, ULONG cRecords,
                                LBS_PURGE_ENTRY **ppHead)
{
    const auto *at = static_cast<const uint8_t *>(pRecords);
    for (ULONG i = 0; i < cRecords; ++i) {
        const auto *rec = reinterpret_cast<const FILEFINDBUF3 *>(at);
        if (!(rec->attrFile & FILE_READONLY)) {
            auto *e = new (std::nothrow) LBS_PURGE_ENTRY{};
            if (!e)
                return LBS_RC_NO_MEMORY;
            try {
                e->path = std::string(pszStagingPath) + rec->achName;
            } catch (const std::bad_alloc &) {
                delete e;
                return LBS_RC_NO_MEMORY;
            }
            e->fdateLastAccess = rec->fdateLastAccess;
            e->ftimeLastAccess = rec->ftimeLastAccess;
            e->ulSize = rec->cbFile > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(rec->cbFile);
            // Before the first entry that is not older.
            LBS_PURGE_ENTRY **link = ppHead;
            while (*link && AccessKey(**link) < AccessKey(*e))
                link = &(*link)->pNext;
            e->pNext = *link;
            *link = e;
        }
        // An offset of 0 marks the last record, whatever the count says. Offsets are in bytes,
        // hence the byte pointer.
        if (rec->oNextEntryOffset == 0)
            break;
        at += rec->oNextEntryOffset;
    }
    return 0;
}

void LbsFreePurgeList(LBS_PURGE_ENTRY **ppHead)
{
    while (*ppHead) {
        std::unique_ptr<LBS_PURGE_ENTRY> e(*ppHead);
        *ppHead = e->pNext;
    }
}

// Space used is read afresh for each candidate because processors may have changed it since the
// last one. Without the mutex the candidate is skipped and *pfDone stays as it was, so the walk
// goes on.
void LbsPurgeObject(LBS_STAGING *pStaging, const LBS_PURGE_ENTRY *pEntry, ULONG *pfDone)
{
    kqz::lb::MutexHold hold(pStaging->hmtx);
    if (!hold.Held()) {
        Trace("purger could not get stage area semaphore");
        return;
    }
    const double stop = pStaging->usPercentStop / 100.0;
    const double ratio = pStaging->dSize > 0 ? pStaging->dSpaceUsed / pStaging->dSize : 0.0;
    // The first test catches an area of size 0 that still has space used, where the ratio is set
    // to 0. Exactly at the stop counts as reached: 700 of 1000 with a stop of 70 deletes nothing
    // more.
    if (pStaging->dSpaceUsed > pStaging->dSize || ratio > stop) {
        if (pEntry->path.find('!') == std::string::npos && Writable(pEntry->path) &&
            LbsDeleteFile(pEntry->path.c_str()) == 0) {
            LbsStopPoint("purged");
            pStaging->dSpaceUsed -= pEntry->ulSize;
        }
    } else {
        *pfDone = 1;
    }
}

void LbsPurgeStagedObjects(const LBS_PURGER_LINKS *pLinks, LBS_CONTROL *pControl, uint32_t ulNeeded, ULONG *pfShutdown,
                           ULONG *pfDisabled, HISO *phRequester, ULONG *pfStartLimit)
{
    LBS_STAGING *s = LbsStaging(pControl);
    double ratio = 0, start = 0, stop = 0;
    {
        kqz::lb::MutexHold hold(s->hmtx);
        if (!hold.Held()) {
            Trace("purger could not get stage area semaphore");
            Answer(phRequester);
            return;
        }
        // A negative figure would pass for an area below its stop, so it is first recomputed from
        // the directory.
        if (s->dSpaceUsed < 0) {
            double used = 0;
            if (LbsSynchronizeStageAreaInfo(s->szPath, &used) == 0)
                s->dSpaceUsed = used;
        }
        ratio = s->dSize > 0 ? s->dSpaceUsed / s->dSize : 0.0;
        start = s->usPercentStart / 100.0;
        stop = s->usPercentStop / 100.0;
        if (ratio >= start)
            *pfStartLimit = 1;
        char text[200];
        std::snprintf(text, sizeof text, "used %.0f size %.0f start %u stop %u ratio %.2f limit %lu", s->dSpaceUsed,
                      s->dSize, s->usPercentStart, s->usPercentStop, ratio * 100,
                      static_cast<unsigned long>(*pfStartLimit));
        Trace(text);
    }
    ULONG done = 0;
    // With a start of 90 and a stop of 70, an area at 89 percent is left alone while the flag is
    // clear, but purged when an earlier pass has set it.
    if (ratio < stop || !*pfStartLimit) {
        done = 1;
        (void)LbsPostMonitorCommand(pLinks->hwndMonitor, LBS_CMD_ACCEPT_REQUESTS);
    } else {
        const ULONG batch = pControl->sBatchSize > 0 ? static_cast<ULONG>(pControl->sBatchSize) : 1u;
        std::vector<FILEFINDBUF3> records;
        try {
            records.resize(batch);
        } catch (const std::bad_alloc &) {
            Trace("not enough memory for file info buffer");
        }
        LBS_PURGE_ENTRY *list = nullptr;
        // Preset so that a missing buffer leads to a walk over an empty list: nothing is deleted,
        // the requester is answered and the destager is asked.
        uint16_t rc = ERROR_NO_MORE_FILES;
        HDIR hdir = 0;
        if (!records.empty()) {
            const std::string pattern = std::string(s->szPath) + kStagedPattern;
            ULONG found = batch;
            rc = LbsFindFiles(pattern.c_str(), kFindAny, records.data(),
                              static_cast<ULONG>(records.size() * sizeof(FILEFINDBUF3)), &found, &hdir);
            while (rc == 0) {
                if (LbsAddFilesToPurgeList(s->szPath, records.data(), found, &list) != 0) {
                    // Out of memory ends the search but not the pass; the entries listed so far
                    // are still purged.
                    rc = ERROR_NO_MORE_FILES;
                    break;
                }
                // The count goes in as the capacity and comes back as the number found, so it is
                // reset before each call.
                found = batch;
                rc = LbsFindFiles(pattern.c_str(), kFindAny, records.data(),
                                  static_cast<ULONG>(records.size() * sizeof(FILEFINDBUF3)), &found, &hdir);
            }
        }
        if (rc == ERROR_NO_MORE_FILES) {
            // done is set by the candidate that finds the stop already reached, not by the
            // deletion that reaches it. A list that runs out first leaves the pass not done.
            for (LBS_PURGE_ENTRY *e = list; e && !done && !*pfShutdown; e = e->pNext) {
                ULONG shutdown = 0;
                HISO from = nullptr;
                (void)LbsCheckForShutdownMessage(pLinks->hEndpoint, LBS_GROUP_PURGER, &shutdown, pfDisabled, &from);
                if (shutdown) {
                    // The closing echo goes to the sender of the shutdown; a
                    // waiting requester is answered first.
                    Answer(phRequester);
                    *pfShutdown = 1;
                    *phRequester = from;
                    break;
                }
                // Goes on rather than leaving the loop, because a later poll in the same walk may
                // bring an enable.
                if (*pfDisabled)
                    continue;
                LbsPurgeObject(s, e, &done);
                // The requester is let go as soon as its bytes fit; the walk itself continues down
                // to the stop.
                if (*phRequester && LbsIsEnoughFreeDiskSpace(s->szPath, ulNeeded))
                    Answer(phRequester);
            }
        }
        if (done) {
            *pfStartLimit = 0;
            Resynchronize(s);
            (void)LbsPostMonitorCommand(pLinks->hwndMonitor, LBS_CMD_ACCEPT_REQUESTS);
        }
        if (hdir)
            (void)LbsFindFilesClose(hdir);
        LbsFreePurgeList(&list);
    }
    // The requester now holds the sender of the shutdown, whom the caller answers when it closes
    // the links.
    if (*pfShutdown)
        return;
    Answer(phRequester);
    // Files still above the stop may be waiting for a copy on a volume; once destaged they turn
    // writable and a later pass can take them.
    if (!done) {
        if (uint16_t rc = LbsNotifyProcess(pLinks->hDestager, LBS_PURGER_NAME, LBSOPCODE_DESTAGE_NOW))
            Trace("destage request not sent " + std::to_string(rc));
    }
}

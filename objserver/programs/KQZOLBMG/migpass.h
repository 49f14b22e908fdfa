/*
 * One migration pass: the catalogue's due objects are read a batch at a time
 * in name order (a resume key continues each batch after the last), each is
 * classified (migclassify.h), the batch is ordered so that work for one
 * target and one source volume lies together, and each candidate is handed
 * to the move of its type. The pass ends when no due object is left, when the
 * cycle's window has run out (checked before each batch and each candidate),
 * when the endpoint's poll between candidates brings a shutdown or a disable,
 * or when the candidate query fails.
 *
 * Units of work. Each candidate's catalogue work is one unit: its row is
 * fetched and claimed, the move commits on success and rolls back on
 * failure, and a candidate left without work (refused, or moving to another
 * object server, which this build does not do) is rolled back, so no claim or
 * unit outlives its candidate.
 *
 * Candidates whose storage class lies on another object server go to the
 * remote move, or without one are answered LBS_RC_ISO_FAILED and stay due;
 * the first LBS_RC_ISO_FAILED or LBS_RC_REMOTE_REFUSED suspends remote
 * candidates for the rest of the pass while local ones go on.
 *
 * The moves themselves are the caller's (MigrationActions), so that a pass
 * can be run over a real catalogue with moves that only record their calls.
 */
#ifndef KQZ_MIGPASS_H
#define KQZ_MIGPASS_H

#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzli.h"
#include "migclassify.h"

#include <stdint.h>

#include <functional>

#define LBS_MSG_CANDIDATES    9855u /* the size of a batch read */
#define LBS_MSG_CLASSIFY_FAIL 9752u /* a candidate that could not be classified */
#define LBS_RC_REMOTE_REFUSED 9793u /* the other object server refused */
#define LBS_MAX_BATCH         1000

/* One candidate of a batch, as the query fills it and the classification
 * completes it. Never leaves the process. */
typedef struct LBS_MIGRATION_RECORD {
    uint32_t fValid; /* 1: to be handled */
    uint8_t bType;   /* kqz::mig::MigrationType */
    LBS_OBJECTROW object;
    int16_t sStgGroupId;
    int16_t sStgGroupPos;
    LBS_MGTCLASS *pMgtClass;
    LBS_TRANSITION *pCurrent;
    LBS_TRANSITION *pTarget;     /* or null */
    uint16_t usRemoteServer;     /* the other object server of a remote move, else 0 */
    uint16_t usNextRemoteServer; /* the next candidate's, set as the pass reaches this one */
} LBS_MIGRATION_RECORD;

namespace kqz::mig {

// A move of one candidate, called with its unit of work open and its row
// fetched and claimed (row: as fetched, the move may change it). It commits
// on success; whatever it leaves open is rolled back after it.
using MigrationAction = std::function<uint16_t(const LBS_MIGRATION_RECORD &candidate, LBS_OBJECTROW &row)>;

struct MigrationActions {
    MigrationAction discard;    // the object was discarded
    MigrationAction mgtClass;   // to the next management class
    MigrationAction stgClass;   // to the next storage class
    MigrationAction stage;      // a periodic copy into staging
    MigrationAction reevaluate; // nothing due: a new action date
    // To another object server; unbound, such a candidate is answered
    // LBS_RC_ISO_FAILED without work.
    MigrationAction remote;
    // Called when the pass ends, so that sessions the remote moves keep open
    // between candidates are ended however the pass stopped.
    std::function<void()> endPass{};
};

// What a pass is given. windowRunOut defaults to the cycle's window of day.
struct MigrationPass {
    LBS_CONTROL *control = nullptr;
    PID pidMonitor = 0;
    ULONG hwndMonitor = 0;
    HISO endpoint = nullptr; // polled between candidates
    int16_t day = 0;         // the migration day of the cycle
    const MigrationActions *actions = nullptr;
    std::function<bool()> windowRunOut;
};

} // namespace kqz::mig

/* One pass (see above). *pfShutdown and *pfDisabled are the loop's flags, set
 * by what the poll takes; a shutdown's sender goes to *phReply. 0 or the
 * candidate query's code. */
uint16_t LbsPerformMigrations(const kqz::mig::MigrationPass &pass, ULONG *pfShutdown, ULONG *pfDisabled, HISO *phReply);

/* Classifies the first count records of the batch in order; a window that
 * has run out sets *pfRunOut and leaves the rest invalid. */
void LbsPreprocessMigrationRecords(const kqz::mig::MigrationPass &pass, LBS_MIGRATION_RECORD *pRecords,
                                   uint16_t usCount, bool *pfRunOut);

/* What is due for one candidate: fills the record's type, storage group,
 * classes and target. 0 or 9884, 9880, 9878, 9879, 9885, 9896; a failure is
 * reported (9752) to the error log and the monitor's window. */
uint16_t LbsDetermineMigrationInfo(LBS_CONTROL *pControl, PID pidMonitor, ULONG hwndMonitor,
                                   LBS_MIGRATION_RECORD *pRecord);

/* Handles one classified candidate in its own unit of work (see above): 0 or
 * a code; LBS_RC_ISO_FAILED for a remote candidate. */
uint16_t LbsMigrateObject(const kqz::mig::MigrationPass &pass, const LBS_MIGRATION_RECORD &record);

#endif

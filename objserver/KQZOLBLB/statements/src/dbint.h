/*
 * What the statement sources of KQZOLBLB share: the result rule (layer code to
 * 16-bit result), the failure report, the read of trimmed text, the trace and
 * the allocation of lists handed to callers.
 */
#ifndef KQZ_LBDB_INT_H
#define KQZ_LBDB_INT_H

#include "kqzlbdb.h"

#include "kqz/sql.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

typedef struct MNT_CLIENTAREA MNT_CLIENTAREA;

namespace kqz::lbdb::detail {

// The layer's code as a statement function's result: a busy or lock time-out and a
// deadlock both answer -911; anything else is cut to 16 bits.
inline int16_t Result(int32_t rc)
{
    if (rc == kqz::sql::kBusy || rc == kqz::sql::kDeadlock)
        return LBS_SQL_TIMEOUT;
    return static_cast<int16_t>(rc);
}

// Reports message 9861 with the statement's word and the SQL code: an error record when
// the code is nonzero, an informational one otherwise.
void ReportStatement(const char *source, int line, const char *word, int32_t sqlcode);
// Reports a numbered message with up to four text inserts.
void ReportMessage(ULONG msg, bool error, const char *source, int line, const char *ins1 = nullptr,
                   const char *ins2 = nullptr, const char *ins3 = nullptr, const char *ins4 = nullptr);
#define LBS_REPORT(word, code) ::kqz::lbdb::detail::ReportStatement(__FILE__, __LINE__, (word), (code))

// Whether the object-server trace is selected, and one trace line when it is.
bool TraceOn();
void Trace(const char *text, const char *value = nullptr);

// A column's text, trailing blanks removed, into a buffer of size bytes.
int32_t GetText(kqz::sql::Query &q, int col, char *out, std::size_t size);
// Exactly width characters (a time stamp or a date), blank-padded, no terminator.
int32_t GetFixed(kqz::sql::Query &q, int col, char *out, std::size_t width);
int32_t GetDouble(kqz::sql::Query &q, int col, double &out);

// Zeroed storage for a list handed to a caller, who frees it with LbsDeallocate.
void *AllocateList(std::size_t bytes);
void FreeList(void *p);

// The highest id that max_id reads (0 when the table has none), read after the one
// staging row was updated: on SQLite that begins the writing unit of work (other writers
// wait), on PostgreSQL it locks the row until the unit ends, so the highest id stays the
// highest until the caller's insert is committed and two processes never take one id.
int32_t HighestIdUnderWriteLock(const kqz::sql::StatementText &max_id, int32_t &highest);

// The table of the installation key's fingerprint (dbkey.cpp), made with the schema and,
// in a database made before it, by the key's first record; one record written, no commit.
inline constexpr const char *kCreateKeyTable = "CREATE TABLE BASE_INSTKEY (INK_FINGERPRINT VARCHAR(127) NOT NULL)";
int32_t WriteKeyRecord(const char *print);

// Removes a file a dead claimer recorded (a path as the drive layer takes it).
bool RemoveClaimedFile(const std::string &path);

// A file of an object that the calling unit of work decides to remove (dbclaim.cpp): its
// size goes back, in the unit, to its volume's row (volumeId 0: staging or unknown, no
// row); the record of the file becomes this process's LBS_CLAIM_REFUNDED one, or one is
// made. Once the unit committed, RunScheduledRemovals gives the size back to the cached
// table (staging's too when toStaging) and removes the file; a rollback forgets them. A
// file that is not there needs nothing. 0 or the SQL code.
int32_t ScheduleRemoval(std::string_view name, const std::string &path, int32_t volumeId, bool toStaging = false);
void RunScheduledRemovals();
void ForgetScheduledRemovals();

// The columns of an object's row as LBS_ROW_COLUMNS reads them, in that order.
#define LBS_ROW_COLUMNS                                                                                            \
    "OBJ_OBJECTNAME, OBJ_COLLECTIONID, OBJ_MGTCLASSID, OBJ_STGCLASSID, OBJ_VOLUMEID, OBJ_PATH, OBJ_FILENAME, "     \
    "OBJ_ATTRIBUTES, OBJ_STATUS, OBJ_SIZE, OBJ_CREATEDATE, OBJ_REFERENCEDDATE, OBJ_ACTIONDATE, OBJ_MGTCLASSDATE, " \
    "OBJ_STGCLASSDATE, OBJ_RETENTION, OBJ_CONTENTSTAMP"
namespace column {
enum Column : unsigned {
    kName = 1u << 0,
    kCollection = 1u << 1,
    kMgtClass = 1u << 2,
    kStgClass = 1u << 3,
    kVolume = 1u << 4,
    kPath = 1u << 5,
    kFileName = 1u << 6,
    kAttributes = 1u << 7,
    kStatus = 1u << 8,
    kSize = 1u << 9,
    kCreated = 1u << 10,
    kReferenced = 1u << 11,
    kActionDate = 1u << 12,
    kMgtDate = 1u << 13,
    kStgDate = 1u << 14,
    kRetention = 1u << 15,
    kContentStamp = 1u << 16,
};
} // namespace column
// Copies the columns of the mask from the current row, read in LBS_ROW_COLUMNS's
// order, into the record (name and file name trimmed); the other fields stay as
// they are. 0 or the first column's failure.
int32_t LbsCopyObjectRow(kqz::sql::Query &q, unsigned mask, LBS_OBJECTROW &row);

// The whole row of an object (dbobject.cpp): 0 or the SQL code (100 for none). PutObjectRow
// replaces the object's row by the record, its time stamps included; no commit.
int32_t ReadObjectRow(const char *name, LBS_OBJECTROW &row);
int32_t PutObjectRow(const LBS_OBJECTROW &row);

// Claim-file records of a process (dbclaim.cpp): one inserted (a duplicate counts as
// done), and a removed file's size given back to its volume's cached free space.
int32_t InsertClaimFile(std::string_view name, int64_t process, const LBS_CLAIMFILE &file);
void GiveVolumeSpaceBack(int32_t volumeId, double size);
// The session work of a process on one object settled (dbwork.cpp): commit or undo,
// then its work records deleted, in the caller's unit. 0 or the SQL code.
// area: the caller's mount area, through which a volume file to remove that
// cannot be reached as it stands is removed with its volume mounted (null:
// only what can be reached is removed).
int32_t SettleWork(std::string_view name, int64_t process, bool commit, MNT_CLIENTAREA *area = nullptr);

// The process's claims end with its unit of work (dbclaim.cpp).
int32_t ReleaseClaims();
bool HoldsClaims();
// Marks the calling thread's new connection as a session of this process, for as long
// as the session lasts (kqzlbdb.h, LbsBreakDeadClaims); nothing on SQLite.
int32_t MarkSession();

// A commit or rollback of the statement functions' own (no claims released).
int16_t CommitOwn(const char *source, int line);
int16_t RollbackOwn(const char *source, int line);
#define LBS_COMMIT()   ::kqz::lbdb::detail::CommitOwn(__FILE__, __LINE__)
#define LBS_ROLLBACK() ::kqz::lbdb::detail::RollbackOwn(__FILE__, __LINE__)

} // namespace kqz::lbdb::detail

#endif

/*
 * The installation key an object-server database was made under (kqzlbdb.h).
 *
 * The object server logs on to its library with the password of its
 * BASE_LIBPATRON row enciphered under the root's installation key, so the
 * database only works with the key of its library. Its creation records the
 * key's fingerprint (never the key) in BASE_INSTKEY, one row, when the root
 * has a key; the monitor compares the record with the root's key at its start
 * and refuses another key or a missing one with the library server's codes,
 * instead of starting to fail every logon later. A database without a record
 * (made before the record existed, or in a root without a key) starts; its
 * administrator records the key with kqzobjdbcreate NAME --record-key.
 */
#include "dbint.h"

#include "kqzcmn.h"

namespace kqz::lbdb {
namespace {

using namespace kqz::sql;

const StatementText kSelectKey("SELECT INK_FINGERPRINT FROM BASE_INSTKEY");
const StatementText kInsertKey("INSERT INTO BASE_INSTKEY (INK_FINGERPRINT) VALUES (?)");

} // namespace

int32_t detail::WriteKeyRecord(const char *print)
{
    Query q(kInsertKey);
    q.BindVarchar(1, print);
    return q.Execute();
}

ObjectKeyCheck CheckObjectKey()
{
    Query q(kSelectKey);
    int32_t rc = q.SelectOne();
    char stored[CMN_KEY_PRINT_SIZE] = {};
    if (rc == kOk || rc == kMoreThanOneRow)
        rc = q.GetVarchar(0, stored, sizeof stored);
    (void)Commit();
    if (rc == kUndefinedObject || rc == kNotFound)
        return {ObjectKeyVerdict::kNotRecorded, rc};
    if (rc != kOk)
        return {ObjectKeyVerdict::kDatabaseError, rc};
    const APIRET key = CmnCheckKeyFingerprint(stored);
    if (key == 0)
        return {ObjectKeyVerdict::kMatches, 0};
    if (key == CMN_KEY_DIFFERS)
        return {ObjectKeyVerdict::kDiffers, 0};
    return {ObjectKeyVerdict::kNoKey, static_cast<int32_t>(key)};
}

int32_t RecordObjectKey(CreateFailure *failure)
{
    CreateFailure local;
    CreateFailure &f = failure ? *failure : local;
    f = CreateFailure{};
    char print[CMN_KEY_PRINT_SIZE] = {};
    if (CmnKeyFingerprint(print, sizeof print) != 0) {
        f = {-1, "key", "the installation key file KQZOCMN.KEY is missing or damaged"};
        return -1;
    }
    const ObjectKeyCheck now = CheckObjectKey();
    if (now.verdict != ObjectKeyVerdict::kNotRecorded) {
        f = {kDuplicateKey, "BASE_INSTKEY", "a key is recorded already"};
        return now.verdict == ObjectKeyVerdict::kDatabaseError ? now.code : kDuplicateKey;
    }
    // A database made before the record existed has no table for it yet.
    int32_t rc = now.code == kUndefinedObject ? ExecuteImmediate(detail::kCreateKeyTable) : kOk;
    if (rc == kOk)
        rc = detail::WriteKeyRecord(print);
    if (rc == kOk)
        rc = Commit();
    if (rc != kOk) {
        f = {rc, "BASE_INSTKEY", LastSqlca().message};
        (void)Rollback();
    }
    return rc;
}

} // namespace kqz::lbdb

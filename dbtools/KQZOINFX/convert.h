/*
 * The object-server database's two size layouts and the conversion between
 * them, on the calling thread's database connection.
 *
 * The earlier layout keeps sizes as whole numbers (the staging area's size in
 * kilobytes, object and volume sizes in bytes, INTEGER) and one staging row
 * without an identifier; the current layout keeps every size in bytes as
 * FLOAT and gives the staging row the identifier STA_ID. Three tables differ:
 * BASE_STAGING, BASE_VOLUMES and BASE_OBJECTS.
 *
 * Each conversion copies the table into a backup table (OLD_ + name when
 * going forward, ORI_ + name going back), makes the table anew in the target
 * layout, copies the rows back and checks them: the count, and the sizes of
 * one row read before and after. References other tables hold to the table,
 * and its indexes, are kept. What a crash leaves: the staging and volume conversions are one
 * unit of work each (committed by the caller); the objects conversion commits
 * its backup first, so a conversion that dies after that point leaves the
 * table as it was and the backup beside it, which the next run in the same
 * direction takes as it is (and one in the other direction drops).
 */
#ifndef KQZ_INFX_CONVERT_H
#define KQZ_INFX_CONVERT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace kqz::infx {

enum class Direction { kForward, kBackward };
enum class Table { kStaging, kVolumes, kObjects };
enum class Layout { kEarlier, kCurrent };

// The CREATE TABLE text of a table in a layout, named with the prefix ("", "OLD_",
// "ORI_") before the table's name.
std::string CreateTableText(Table table, Layout layout, std::string_view prefix = {});

// The layout a table is in: the earlier one only when the database says so (the
// staging row's identifier is missing; the declared type of the size is not FLOAT);
// anything else, a failure included, counts as the current layout.
Layout DetectLayout(Table table);

// A conversion whose rows did not come back as they were (no SQL code to report).
inline constexpr int32_t kCheckFailed = 1;

// One table's conversion: 0, kCheckFailed, or the failing statement's SQL code. The
// staging and volume conversions leave the commit to the caller; the objects
// conversion commits its backup and leaves the rest to the caller.
int32_t ConvertStaging(Direction direction);
int32_t ConvertVolumes(Direction direction);
int32_t ConvertObjects(Direction direction);

// The whole run: each table not yet in the direction's layout is converted (the staging
// and volume tables each committed), an objects table already there has the other
// direction's backup dropped; going forward, the frame's own tables get what later
// layouts added to them (kqzlbdb.h). When anything changed, the schema mark names the
// layout reached and all is committed; else the unit is rolled back.
enum class Outcome { kMigrated, kAlreadyMigrated, kFailed };
struct RunResult {
    Outcome outcome = Outcome::kAlreadyMigrated;
    Table failed = Table::kStaging; // with kFailed: the table whose step failed (kObjects: or a later one)
    int32_t sqlcode = 0;            // with kFailed: the code (kCheckFailed for a check)
};
RunResult Convert(Direction direction);

namespace testing {
// Test seam: while set, called right after the objects conversion has committed its
// backup (a test ends its process there to show what a crash leaves).
using Hook = void (*)();
void SetAfterObjectsBackup(Hook hook);
} // namespace testing

} // namespace kqz::infx

#endif

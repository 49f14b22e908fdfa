/*
 * KQZOINFX [database [/D]]: converts an object server's database between the
 * earlier and the current size layout (see convert.h), forward by default,
 * back with a second argument "/D" ("-D"; only its first two characters
 * count). Without arguments it asks for the database in dialog 2230 and for a
 * confirmation; within an installation the installer's window owns the
 * dialog and the name typed goes into the install pool (KQZODBNAME). Every outcome is shown in a message box; the exit code is 0,
 * 9874 after the usage box and 9893 when the window system cannot start.
 *
 * No user id or password is taken: the database is reached as the object
 * server's settings name it. Without a display the boxes are written to the
 * program's log and can be answered by the setting KQZBOXANSWERS.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert.h"
#include "dialog.h"
#include "kqz/ascii.h"
#include "kqz/sql.h"
#include "kqz/win.h"
#include "kqzvarpool.h"
#include "kqzlbdb.h"

namespace {

namespace sql = kqz::sql;
using kqz::infx::Direction;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 9874;
constexpr int kExitNoWindows = 9893;
// A database that must be restarted after a failure before it can be used.
constexpr int32_t kNeedsRestart = -1015;

// Window ids of the message boxes (the answers an installation may give name them).
constexpr ULONG kBoxUsage = 1;
constexpr ULONG kBoxConfirm = 2;
constexpr ULONG kBoxError = 3;
constexpr ULONG kBoxRestored = 4;
constexpr ULONG kBoxRollbackError = 5;
constexpr ULONG kBoxDone = 6;

constexpr const char *kCaption = "Object Server Database Migration";
constexpr const char *kBindFile = "\\BIND\\KQZOINFX.BND";

// The install variable pool: within an installation the installer's window
// (QJVIOWNER) owns the dialog and the database typed is recorded for the steps
// that follow; outside one the desktop owns it and nothing is recorded.
HWND GetOwner()
{
    return static_cast<HWND>(getowner());
}
void PutVar(const char *name, const char *value)
{
    (void)putvar(name, value);
}

ULONG Box(ULONG id, const char *text, ULONG style)
{
    return WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, kCaption, id, style | MB_MOVEABLE);
}

// The error forms: both roll back first; the first shows the text as an error and says
// whether the database was restored, the second shows it as information and speaks only
// of a rollback that failed.
void ErrorForm(const char *text, bool first)
{
    int32_t rc = sql::Rollback();
    bool restored = rc == sql::kOk || rc == sql::kNoConnection;
    Box(kBoxError, text, MB_OK | (first ? MB_ERROR : MB_INFORMATION));
    if (restored) {
        if (first)
            Box(kBoxRestored, "Your database has been restored to it's original condition", MB_OK | MB_INFORMATION);
    } else {
        Box(kBoxRollbackError,
            "An error in ROLLBACK WORK occured, your database may have been irrepairably damaged, check Kelvo for "
            "details.",
            MB_OK | MB_ERROR);
    }
}

// The database's own start: the trace line names the user id (none here) and never a
// password; a database that must be restarted is opened once more.
int32_t StartUsing(const std::string &name)
{
    std::printf("LbsStartUsingDB puid %d uid %s\n", 0, "");
    std::fflush(stdout);
    sql::Target target;
    if (!kqz::lbdb::ResolveObjectDatabase(name, target))
        return sql::kNoSuchDatabase;
    int32_t rc = kqz::lbdb::StartUsingObjectTarget(target);
    if (rc == kNeedsRestart)
        rc = kqz::lbdb::StartUsingObjectTarget(target);
    return rc;
}

// The database carries the mark of a layout the program knows (what binding the program's
// statements to it proved).
bool CheckSchema(const std::string &name)
{
    sql::Target target;
    if (!kqz::lbdb::ResolveObjectDatabase(name, target))
        return false;
    target.use_mode = 0;
    if (sql::Open(target) != sql::kOk)
        return false;
    int layout = 0;
    bool ok = kqz::lbdb::ReadSchemaMark(layout) == sql::kOk &&
              (layout == LBS_DB_LAYOUT_EARLIER || layout == LBS_DB_LAYOUT_CLAIMPATHS ||
               layout == LBS_DB_LAYOUT_CLAIMKINDS || layout == LBS_DB_LAYOUT_CURRENT);
    sql::Rollback();
    sql::StopUsing();
    return ok;
}

// The second argument chooses the backward direction: "/" or "-", then "d" or "D".
bool IsBackwardOption(const char *arg)
{
    return (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'd' || arg[1] == 'D');
}

int Migrate(const std::string &name, Direction direction)
{
    LbsStartDBM(); // its answer does not matter
    const char *root = std::getenv("KQZROOT");
    if (!root || !*root || !CheckSchema(name)) {
        (void)kBindFile; // the check takes the place of binding the program's statements
        ErrorForm("Could not BIND to Object Server data base.", true);
        return kExitOk;
    }
    if (StartUsing(name) != sql::kOk) {
        ErrorForm("Could not START USING database", true);
        return kExitOk;
    }
    kqz::infx::RunResult r = kqz::infx::Convert(direction);
    if (r.outcome == kqz::infx::Outcome::kFailed) {
        ErrorForm("Error modifying database", r.failed == kqz::infx::Table::kStaging);
        sql::StopUsing();
        return kExitOk;
    }
    sql::StopUsing();
    if (r.outcome == kqz::infx::Outcome::kMigrated)
        Box(kBoxDone, "Migration successful!", MB_OK | MB_INFORMATION);
    else
        Box(kBoxDone, "This data base has already been Migrated", MB_OK | MB_INFORMATION);
    return kExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
    if (!hmq)
        return kExitNoWindows;
    HWND owner = GetOwner();
    int rc = kExitOk;
    std::string name;
    Direction direction = Direction::kForward;
    if (argc > 3 || (argc == 3 && !IsBackwardOption(argv[2]))) {
        Box(kBoxUsage, "Invalid number of arguments.\n\nUsage:\nKQZOINFX DatabaseName ", MB_CANCEL | MB_ERROR);
        rc = kExitUsage;
    } else if (argc >= 2) {
        // Used as typed.
        name = argv[1];
        if (argc == 3)
            direction = Direction::kBackward;
    } else {
        if (!kqz::infx::AskDatabase(owner ? owner : HWND_DESKTOP, name, direction)) {
            name.clear();
        } else {
            if (owner)
                PutVar("KQZODBNAME", name.c_str());
            if (Box(kBoxConfirm, "This migration will modify the existing database.\n\nDo you want to continue?",
                    MB_YESNO | MB_QUERY) != MBID_YES)
                name.clear();
        }
        if (name.empty()) {
            WinDestroyMsgQueue(hmq);
            WinTerminate(hab);
            return kExitOk;
        }
    }
    if (rc == kExitOk)
        rc = Migrate(name, direction);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return rc;
}

/*
 * The database install worker (see kqzdbinst.h).
 *
 * The schema, the default rows and the system classes are the library
 * creation's own (the same routine and class definitions that a library
 * made by the creation tool gets), so an installed library is that library.
 * The manager's waits of the older database are left out: nothing here
 * needs a manager to settle.
 */
#include "kqzdbinst.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "kqz/dos.h"
#include "kqz/instfile.h"
#include "kqz/ixf.h"
#include "kqz/sql.h"
#include "kqz/sqladmin.h"
#include "kqzinstep.h"
#include "kqzinstparse.h"
#include "kqzlibdb.h"
#include "kqzllls.h"

namespace kqz::dbinst {
namespace {

namespace step = kqz::instep;
using Kind = inst::ImportLine::Kind;

// Increments of the progress bar after each step.
constexpr int kStepManagerStart = 1;
constexpr int kStepManagerConfig = 3;
constexpr int kStepCreate = 12;
constexpr int kStepDatabaseConfig = 3;
constexpr int kStepBind = 5;
constexpr int kStepOne = 1;
constexpr int kStepImportList = 10;
// The fixed steps up to the binding add 1 + 3 + 12 + 3 + 5 = 24 points. A run that starts with
// replace set skips the first two and has 20 there.
constexpr int kFull = 100;

// One mebibyte, handed to ReadInstallText as the bound on the import list.
constexpr size_t kImportListLimit = 1u << 20;
constexpr const char *kInitialList = "KQZOINIM.TXT";
constexpr const char *kSampleList = "KQZOINSM.TXT";
constexpr const char *kInitialCommand = "KQZOINIM.CMD";
constexpr const char *kSampleCommand = "KQZOINSM.CMD";
// One name serves both command programs, so Data scans the same file whether or not sample data
// was asked for.
constexpr const char *kCommandResult = "KQZOINIM.TMP";
constexpr const char *kImportMessages = "MSGS.TXT";
constexpr const char *kBindMessages = "KQZOLLDB.MSG";
// The leading '@' marks a list of bind files. BindOwn drops it to look for the file on disk but
// keeps it in the path handed to sql::Bind.
constexpr const char *kCreationBindList = "@KQZOLLDB.BSP";
constexpr const char *kCreationBindFile = "KQZOLLIO.BND";
constexpr const char *kLanguage = "ENU";
constexpr int32_t kAllPrivilegesAcl = 1;

// The reporter, counting the increments of this run.
class Counted {
public:
    explicit Counted(Reporter &r) : r_(r) {}
    void Text(uint32_t message, const std::string &insert) { r_.Text(message, insert); }
    void Increment(int points)
    {
        given += points;
        r_.Increment(points);
    }
    void Error(const InstallParams &p) { r_.Error(p); }
    void AskReplace(InstallParams &p) { r_.AskReplace(p); }
    void Close() { r_.Close(); }
    int given = 0;

private:
    Reporter &r_;
};

// One pass of the install over the caller's parameters. Go sets the order, and Manager, Catalogue
// and Data each report their own failure before returning false, so Go must not report those
// again. The parameters are held by reference and changed on the way: replace, stopManager and
// errorText can differ when Go returns.
class Run {
public:
    Run(InstallParams &p, Reporter &r, bool attended) : p_(p), r_(r), attended_(attended) {}

    // Only the path to kDone closes the reporter. A failure or a question returns without Close,
    // and nothing here drops a database that was already created when a later step failed.
    Outcome Go()
    {
        // With replace already set, the manager phase is skipped. After kAsked the caller starts a
        // second run with replace set, and the first run has been through that phase.
        if (!p_.replace && !Manager())
            return Outcome::kFailed;
        // A normal install leaves the loop on the first pass. When the database exists, one pass
        // drops it and the next creates it. Setting replace after the drop keeps the second pass
        // from telling kTextCreating again.
        for (;;) {
            if (!p_.replace)
                r_.Text(kTextCreating, p_.libraryDb);
            int32_t rc = CreateDatabase(p_);
            if (rc == sql::kOk)
                break;
            if (rc != kExists)
                return Error(kMsgCreate);
            // Reached only for kExists. Attended, the user decides and the run ends as kAsked with
            // the old database untouched. Unattended, control falls through and the old database
            // is dropped without a question.
            if (!p_.replace) {
                r_.Text(kTextExists, p_.libraryDb);
                if (attended_) {
                    r_.AskReplace(p_);
                    return Outcome::kAsked;
                }
            }
            r_.Text(kTextDropping, p_.libraryDb);
            if (DropDatabase(p_) != sql::kOk)
                return Error(kMsgDrop);
            r_.Text(kTextDropped, p_.libraryDb);
            p_.replace = true;
        }
        r_.Increment(kStepCreate);
        r_.Text(kTextConfigDatabase, p_.libraryDb);
        // kConfigWarning counts as success here; other codes besides kOk end the run.
        if (int32_t rc = UpdateDatabaseConfiguration(p_.libraryDb); rc != sql::kOk && rc != kConfigWarning)
            return Error(kMsgDatabaseConfig);
        r_.Increment(kStepDatabaseConfig);
        r_.Text(kTextBinding, p_.libraryDb);
        if (!BindOwn(kCreationBindList))
            return Error(kMsgBind);
        r_.Increment(kStepBind);
        r_.Text(kTextStartUsing, p_.libraryDb);
        if (sql::StartUsing(p_.libraryDb) != sql::kOk)
            return Error(kMsgStartUsing);
        r_.Increment(kStepOne);
        std::string creator;
        // From here to the StopUsing below the database is in use, so failures leave through
        // Stopped. Its argument is evaluated first, which means Error collects the explanation
        // before the rollback runs.
        if (StatusRequest() != sql::kOk)
            return Stopped(Error(kMsgStatusRequest));
        if (AuthorisationName(creator) != sql::kOk)
            return Stopped(Error(kMsgCurrentUser));
        // Catalogue has already told its error, so the plain outcome is passed instead of calling
        // Error a second time.
        if (!Catalogue(creator))
            return Stopped(Outcome::kFailed);
        if (!BindOwn(kCreationBindFile))
            return Stopped(Error(kMsgBind));
        r_.Text(kTextStopUsing, p_.libraryDb);
        if (sql::StopUsing() != sql::kOk)
            return Error(kMsgStopUsing);
        r_.Increment(kStepOne);
        if (!Data())
            return Outcome::kFailed;
        // Stopping the manager does nothing here (see dbops.cpp), so it is not told.
        if (p_.stopManager)
            (void)StopManager();
        // The last step fills the bar, however many tables and rows came before.
        r_.Increment(given_ < kFull - kStepOne ? kFull - given_ : kStepOne);
        r_.Text(kTextFinished, p_.libraryDb);
        r_.Close();
        return Outcome::kDone;
    }

private:
    // Starts the manager, updates its configuration, then stops and starts it again. False means
    // that the error has been reported.
    bool Manager()
    {
        r_.Text(kTextStartManager, " ");
        int32_t rc = StartManager(p_);
        if (rc == kManagerRunning) {
            r_.Text(kTextManagerRunning, " ");
            // A manager that was running before the install is not stopped at the end of it.
            p_.stopManager = false;
        } else if (rc != sql::kOk) {
            Error(kMsgManagerStart);
            return false;
        }
        r_.Increment(kStepManagerStart);
        r_.Text(kTextConfigManager, " ");
        if (UpdateManagerConfiguration() != sql::kOk) {
            Error(kMsgManagerConfig);
            return false;
        }
        r_.Increment(kStepManagerConfig);
        if (StopManager() != sql::kOk) {
            Error(kMsgManagerStop);
            return false;
        }
        if (StartManager(p_) != sql::kOk) {
            Error(kMsgManagerStart);
            return false;
        }
        return true;
    }

    // The schema, the default rows and the system classes, in one run of the creation.
    bool Catalogue(const std::string &creator)
    {
        libdb::CreateSettings s;
        s.label_length = p_.labelLength;
        s.value_length = p_.valueLength;
        s.name_length = p_.nameLength;
        s.directory_length = p_.directoryLength;
        s.creator = creator;
        s.objserver_db = p_.objectDb;
        s.sample_data = p_.sampleData;
        s.public_password = p_.publicPassword;
        s.admin_password = p_.adminPassword;
        bool started = false;
        const auto &catalogue = libdb::CatalogueTables();
        // Called during the creation. A step's point is given when the next table is announced,
        // since only then is the earlier one finished. The lambda captures locals by reference, so
        // it must not be called after this method returns.
        s.on_step = [&](std::string_view table, bool rows) {
            // The catalogue's tables are told; the creation's own records and grants are not.
            if (std::find(catalogue.begin(), catalogue.end(), table) == catalogue.end())
                return;
            if (started)
                r_.Increment(kStepOne);
            started = true;
            r_.Text(rows ? kTextRows : kTextTable, std::string(table));
        };
        libdb::CreateFailure f;
        if (libdb::CreateLibraryDatabase(s, &f) != 0) {
            Report(kMsgStatement, f.step + ": " + f.message);
            return false;
        }
        // Gives the point for the last announced table, which has no successor to trigger it. Five
        // announcements thus give four points inside the callback and one here.
        if (started)
            r_.Increment(kStepOne);
        if (!p_.import)
            return true;
        // The administrator defines them, as in every new library: KQZADMIN's number,
        // the library's language and the all-privileges list.
        auto session = std::make_unique<LS_SESSION_DATA>();
        // make_unique value-initialises the session, and only the two patron numbers are set on
        // top of that.
        session->patron.lUserId = 1;
        session->patron.lPatronNumber = 1;
        int32_t which = 0;
        const APIRET rc = LLsDefineSystemClasses(session.get(), kLanguage, kAllPrivilegesAcl, &which);
        // The definitions are committed here as a unit. A failed commit takes the same way out as
        // a failed definition, and the text then shows 0 as the return code.
        if (rc != 0 || sql::Commit() != sql::kOk) {
            // Explained before the rollback, which is a database call of its own and could replace
            // the error being described.
            std::string why = Explain();
            (void)sql::Rollback();
            Report(kMsgStatement,
                   "the system classes (" + std::to_string(rc) + " at " + std::to_string(which) + "): " + why);
            return false;
        }
        return true;
    }

    // A bind file or list of the install's own in BIND/; the install brings none
    // today, so a missing one is no failure.
    bool BindOwn(const char *name)
    {
        // For "@KQZOLLDB.BSP" the file looked for is BIND/KQZOLLDB.BSP, while the path bound is
        // BIND/@KQZOLLDB.BSP. For "KQZOLLIO.BND" the two are the same.
        const bool list = name[0] == '@';
        const std::string file = p_.root + "/BIND/" + (list ? name + 1 : name);
        if (access(file.c_str(), F_OK) != 0)
            return true;
        if (sql::StartUsing(p_.libraryDb) != sql::kOk)
            return false;
        const std::string path = p_.root + "/BIND/" + name;
        int32_t rc = sql::Bind(path, p_.runDir + "/" + kBindMessages);
        (void)sql::StopUsing();
        return rc == sql::kOk;
    }

    // Runs the import list against the database and then the command program. Every false return
    // has been reported, and the database is opened here anew because Go has stopped using it
    // before the call.
    bool Data()
    {
        // sampleData picks the list here and the command below; the two choices must stay a pair.
        const std::string listPath = p_.root + "/DATA/" + (p_.sampleData ? kSampleList : kInitialList);
        if (!p_.import) {
            // The library's server binds its own packages until its jobber lists the modules.
            libdb::WriteBindList(p_.libraryDb, libdb::BindListText({}));
            return true;
        }
        std::string text;
        if (inst::ReadInstallText(listPath.c_str(), kImportListLimit, false, text) != inst::TextStatus::Ok) {
            Error(kMsgNoImportList);
            return false;
        }
        // Every line is judged before any runs: a malformed one stops the list whole.
        const std::string dataDir = p_.root + "/DATA";
        // Empty lines are skipped and the others keep the order of the list, so a table can be
        // created by one line and filled by a later one.
        std::vector<inst::ImportLine> lines;
        for (const auto &l : inst::SplitImportList(text)) {
            if (l.empty())
                continue;
            lines.push_back(inst::ParseImportLine(l, dataDir.size()));
            if (lines.back().kind == Kind::kMalformed) {
                Report(kMsgImportLine, l);
                return false;
            }
        }
        r_.Text(kTextImporting, p_.libraryDb);
        // The comma reports the error, discards the Outcome and returns false. This start is not
        // told as kTextStartUsing; the importing text stands for it.
        if (sql::StartUsing(p_.libraryDb) != sql::kOk)
            return Error(kMsgStartUsing), false;
        r_.Increment(kStepOne);
        for (const auto &l : lines) {
            if (l.kind == Kind::kStatement) {
                if (sql::ExecuteImmediate(l.statement) != sql::kOk) {
                    // Reported before the rollback, so that Explain still describes the refused
                    // statement.
                    Report(kMsgStatement, l.statement + ": " + Explain());
                    (void)sql::Rollback();
                    (void)sql::StopUsing();
                    return false;
                }
                continue;
            }
            const int32_t rc =
                sql::ixf::Import(dataDir + "/" + l.dataFile, l.action, l.modifier, p_.runDir + "/" + kImportMessages);
            // An import that ends with warnings is accepted; their text goes to MSGS.TXT in the
            // run's folder.
            if (rc != sql::kOk && rc != sql::ixf::kWarnings) {
                Error(kMsgImport);
                (void)sql::Rollback();
                (void)sql::StopUsing();
                return false;
            }
        }
        r_.Increment(kStepImportList);
        r_.Text(kTextStopUsing, p_.libraryDb);
        // The database is released before the command program starts, so that program does not
        // find it held by this process.
        if (sql::StopUsing() != sql::kOk)
            return Error(kMsgStopUsing), false;
        r_.Increment(kStepOne);
        // The command program copies the delivered modules and writes the bind list.
        const std::string result = p_.runDir + "/" + kCommandResult;
        // A result left by an earlier run in the same folder would otherwise be scanned as this
        // one's.
        unlink(result.c_str());
        const std::string program = p_.root + "/BIN/" + (p_.sampleData ? kSampleCommand : kInitialCommand);
        APIRET why = NO_ERROR;
        const int64_t code = step::RunProgram({program, p_.root, p_.libraryDb}, {}, &why);
        const int32_t scan = step::ScanResultFile(result.c_str());
        unlink(result.c_str());
        // Both must be good: a program that exits with 0 but leaves an error in its result file
        // has failed, and so has one with a clean result and a code such as 4.
        if (code != 0 || scan != IN_CMD_OK) {
            Report(kMsgCommand, code == step::kNotStarted ? program + ": not started (" + std::to_string(why) + ")"
                                                          : program + ": " + std::to_string(code));
            return false;
        }
        return true;
    }

    // The way out while the database is in use: undoes the open unit of work, releases the
    // database and hands the outcome through unchanged.
    Outcome Stopped(Outcome o)
    {
        (void)sql::Rollback();
        (void)sql::StopUsing();
        return o;
    }

    // For failures of the database layer, where Explain supplies the detail. Call it before any
    // further database call. Failures with a text of their own go to Report directly.
    Outcome Error(uint32_t message)
    {
        Report(message, Explain());
        return Outcome::kFailed;
    }

    void Report(uint32_t message, const std::string &explanation)
    {
        constexpr size_t kExplanationMax = 511;
        // The explanation is cut to 511 bytes, the message is not. A statement of 600 bytes in the
        // import list therefore pushes the database's own words out of the text.
        p_.errorText = "\n" + step::FetchMessage(message) + "\n" + explanation.substr(0, kExplanationMax);
        r_.Error(p_);
    }

    InstallParams &p_;
    // Must stay declared before given_, which binds to its counter: members are initialised in the
    // order of declaration.
    Counted r_;
    bool attended_;
    int &given_ = r_.given;
};

} // namespace

Outcome RunWorker(InstallParams &p, Reporter &r, bool attended)
{
    return Run(p, r, attended).Go();
}

} // namespace kqz::dbinst

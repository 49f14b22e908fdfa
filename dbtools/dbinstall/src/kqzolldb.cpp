/*
 * KQZOLLDB: the install step that creates the library database.
 *
 *   KQZOLLDB [/ASK] [/NOIMPORT] [/DLL:path]
 *
 * Unattended (QJVINONINTERACT = "YES") every value comes from the install
 * variable pool and is checked before anything is made; the worker creates
 * the database, writes its default rows and system classes, runs the import
 * list and its command program, and the bind command KQZOLLBN follows with
 * the database name and the root. Attended, a person answers two questions
 * and fills the parameter dialog; a status window shows the worker's
 * progress and the bind program KQZOLBND follows.
 *
 * The initial passwords of KQZ$PUBLIC and KQZADMIN come from the owner-only
 * files that KQZPUBLICPWFILE and KQZADMINPWFILE name, or from the settings
 * KQZ_INIT_PUBLIC_PASSWORD and KQZ_INIT_ADMIN_PASSWORD; none is ever an
 * argument or a pool value. KQZLDBPG may name the PostgreSQL connection of
 * the database (else the setting KQZ_LIBDB_PG; KQZ_LIBDB_SCHEMA its schema),
 * never with a password in it.
 *
 * Exit codes: 0; 8961 a value missing or an unknown argument (unattended);
 * 8975 a value, drive or file that is not valid; 8918 the worker failed
 * (unattended: nothing bound); the bind command's own code when it fails,
 * 8955 when it cannot be started; 8962 the step cannot start; 1 attended
 * when a parameter is wrong or the status window cannot be made.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dbinstall.h"
#include "kqz/kqzroot.h"
#include "kqzinstparse.h"
#include "kqzvarpool.h"

namespace {

namespace step = kqz::instep;
using namespace kqz::dbinst;

constexpr int kExitOk = 0;
constexpr int kExitAttendedError = 1;
// Room enough that a value too long for its field is seen whole and refused,
// rather than cut to fit.
constexpr uint32_t kVarBuffer = 256;
constexpr uint32_t kConnectionBuffer = 256;
constexpr uint32_t kPathBuffer = 256;
constexpr size_t kPasswordFileLimit = 4096;
constexpr int kMaxAttendedArguments = 2;

constexpr const char *kDatabaseVariables[] = {"KQZLDBNAME",   "KQZLDBDRIVE", "KQZLDBCOMMENT", "KQZLDBLABELL",
                                              "KQZLDBVALUEL", "KQZLDBNAMEL", "KQZLDBDIRL",    "KQZODBNAME"};
enum { kVarName, kVarDrive, kVarComment, kVarLabel, kVarValue, kVarNameL, kVarDir, kVarObject, kVarCount };

constexpr const char *kPasswordFiles[] = {"KQZPUBLICPWFILE", "KQZADMINPWFILE"};
constexpr const char *kPasswordSettings[] = {"KQZ_INIT_PUBLIC_PASSWORD", "KQZ_INIT_ADMIN_PASSWORD"};
constexpr const char *kBindCommand = "KQZOLLBN";
constexpr const char *kBindProgram = "KQZOLBND";

struct Variables {
    std::string value[kVarCount];
    bool found[kVarCount] = {};
    bool Complete() const
    {
        for (bool f : found)
            if (!f)
                return false;
        return true;
    }
};

bool GetVar(const char *name, std::string &out, uint32_t size = kVarBuffer)
{
    std::string buf(size, '\0');
    uint32_t cb = size;
    if (getvar(name, buf.data(), &cb) == QJV_VAR_MISSING)
        return false;
    out = buf.c_str();
    return true;
}

Variables ReadVariables()
{
    Variables v;
    for (int i = 0; i < kVarCount; ++i)
        v.found[i] = GetVar(kDatabaseVariables[i], v.value[i]);
    return v;
}

// Which arguments were given; false (with the one refused) for anything else.
struct Arguments {
    bool ask = false;
    bool noImport = false;
    std::string refused;
};
bool ReadArguments(int argc, char **argv, Arguments &a)
{
    for (int i = argc - 1; i >= 1; --i) {
        const char *arg = argv[i];
        if (strcasecmp(arg, "/ASK") == 0)
            a.ask = true;
        else if (strcasecmp(arg, "/NOIMPORT") == 0)
            a.noImport = true;
        else if (strncasecmp(arg, "/DLL:", 5) == 0)
            continue; // names the logo module's folder; nothing here uses it
        else {
            a.refused = arg;
            return false;
        }
    }
    return true;
}

// The password of a file the pool names, or of the setting. 0, kMsgIncomplete
// when neither gives one, kMsgInvalid for a file that is missing, empty or not
// the owner's alone.
uint32_t ReadPassword(int which, std::string &out)
{
    std::string file;
    if (GetVar(kPasswordFiles[which], file, kPathBuffer) && !file.empty()) {
        std::string text;
        if (kqz::inst::ReadInstallText(file.c_str(), kPasswordFileLimit, true, text) != kqz::inst::TextStatus::Ok)
            return kMsgInvalid;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (text.empty())
            return kMsgInvalid;
        out = std::move(text);
        return 0;
    }
    const char *setting = std::getenv(kPasswordSettings[which]);
    if (!setting || !*setting)
        return kMsgIncomplete;
    out = setting;
    return 0;
}

// The PostgreSQL connection of the database, when it lives there.
uint32_t ReadConnection(InstallParams &p)
{
    std::string conn;
    if (!GetVar("KQZLDBPG", conn, kConnectionBuffer) || conn.empty()) {
        const char *setting = std::getenv("KQZ_LIBDB_PG");
        conn = setting ? setting : "";
    }
    if (!conn.empty() && !ConnectionWithoutPassword(conn))
        return kMsgInvalid;
    p.pgConnection = conn;
    const char *schema = std::getenv("KQZ_LIBDB_SCHEMA");
    p.pgSchema = schema ? schema : "";
    return 0;
}

// The variables' values into the parameters: 0, or kMsgInvalid for one that
// fails its check (the names as the dialog checks them, the widths within
// the dialog's ranges, a comment that fits).
uint32_t TakeVariables(const step::StepFrame &frame, const Variables &v, InstallParams &p)
{
    const std::string first = step::LoadResourceString(frame, kStrFirstChars);
    const std::string rest = step::LoadResourceString(frame, kStrNameChars);
    p.libraryDb = UpperName(v.value[kVarName]);
    p.objectDb = UpperName(v.value[kVarObject]);
    if (!ValidDatabaseName(p.libraryDb, first, rest) || !ValidDatabaseName(p.objectDb, first, rest) ||
        p.libraryDb == p.objectDb)
        return kMsgInvalid;
    if (v.value[kVarComment].size() > kMaxComment)
        return kMsgInvalid;
    p.comment = v.value[kVarComment];
    p.labelLength = DecimalValue(v.value[kVarLabel]);
    p.valueLength = DecimalValue(v.value[kVarValue]);
    p.nameLength = DecimalValue(v.value[kVarNameL]);
    p.directoryLength = DecimalValue(v.value[kVarDir]);
    if (!kLabelRange.Holds(p.labelLength) || !kValueRange.Holds(p.valueLength) || !kNameRange.Holds(p.nameLength) ||
        !kDirectoryRange.Holds(p.directoryLength))
        return kMsgInvalid;
    if (v.value[kVarDrive].empty() || !UsableDrive(v.value[kVarDrive][0]))
        return kMsgInvalid;
    p.drive = static_cast<char>(v.value[kVarDrive][0] & ~0x20);
    return 0;
}

// The run's own folder under LOG/, made current: the result and message files of its commands.
bool MakeRunFolder(InstallParams &p)
{
    std::string log = p.root + "/LOG";
    mkdir(log.c_str(), 0700);
    std::string tmpl = log + "/KQZOLLDB-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return false;
    p.runDir = buf.data();
    return chdir(p.runDir.c_str()) == 0;
}

// The error log's reports of an unattended run.
class LogReporter final : public Reporter {
public:
    void Text(uint32_t, const std::string &) override {}
    void Increment(int) override {}
    void Error(const InstallParams &p) override { INLogErrorMsg(p.errorText.c_str()); }
    void AskReplace(InstallParams &) override {}
    void Close() override {}
};

int Finish(uint32_t message)
{
    step::RecordMessage(message);
    return static_cast<int>(message);
}

// Starts a program of the root's BIN folder by name: its full code, or
// kNotStarted when it is not there.
int64_t StartNext(const InstallParams &p, const std::vector<std::string> &args)
{
    std::vector<std::string> argv{p.root + "/BIN/" + args[0]};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return step::RunProgram(argv);
}

int Unattended(step::StepFrame &frame, int argc, char **argv, const Variables &v, InstallParams &p)
{
    if (!v.Complete())
        return Finish(kMsgIncomplete);
    if (TakeVariables(frame, v, p) != 0)
        return Finish(kMsgInvalid);
    Arguments a;
    if (!ReadArguments(argc, argv, a))
        return Finish(kMsgIncomplete);
    p.import = !a.noImport;
    for (int i = 0; i < 2; ++i)
        if (uint32_t rc = ReadPassword(i, i == 0 ? p.publicPassword : p.adminPassword); rc != 0)
            return Finish(rc);
    if (ReadConnection(p) != 0)
        return Finish(kMsgInvalid);
    if (!MakeRunFolder(p))
        return Finish(IN_MSG_CANNOT_START);
    NameDatabase(p);
    LogReporter reporter;
    Outcome outcome = Outcome::kFailed;
    std::thread worker([&] { outcome = RunWorker(p, reporter, false); });
    worker.join();
    if (outcome != Outcome::kDone)
        return Finish(kMsgFailed); // a half-made database is not bound: its error stands
    step::RecordMessage(kMsgDone);
    const int64_t code = StartNext(p, {kBindCommand, p.libraryDb, p.root});
    if (code == step::kNotStarted)
        return Finish(kMsgBindFailed);
    return static_cast<int>(code);
}

int Attended(step::StepFrame &frame, int argc, char **argv, const Variables &v, InstallParams &p)
{
    Session s;
    s.frame = &frame;
    s.params = p;
    // The help of the dialogs and the status window.
    s.help = step::CreateStepHelp(frame, HWND_DESKTOP, kHelpTable, kStrHelpTitle);
    if (!s.help)
        step::Beep(1380, 100);
    auto endHelp = [&] {
        if (s.help)
            WinDestroyHelpInstance(s.help);
        s.help = 0;
    };
    Arguments a;
    bool complete = v.Complete();
    if (complete) {
        // Every value given: no question, no dialog, no argument looked at.
        if (TakeVariables(frame, v, s.params) != 0) {
            endHelp();
            return Finish(kMsgInvalid);
        }
    } else {
        if (argc - 1 > kMaxAttendedArguments) {
            step::ShowMessage(frame, frame.owner, kMsgTooManyArguments, kStrParameterTitle, MB_CANCEL | MB_ERROR);
            endHelp();
            return kExitAttendedError;
        }
        if (!ReadArguments(argc, argv, a)) {
            std::string text = step::LoadResourceString(frame, kStrBadParameter) + " \"" + a.refused + "\".\n\n";
            std::string caption = step::LoadResourceString(frame, kStrParameterTitle);
            WinMessageBox(HWND_DESKTOP, frame.owner, text.c_str(), caption.c_str(), kMsgBadArgument,
                          MB_CANCEL | MB_ERROR | MB_MOVEABLE);
            endHelp();
            return kExitAttendedError;
        }
        s.params.import = !a.noImport;
        if (a.ask) {
            step::Beep(1380, 100);
            if (step::ShowMessage(frame, frame.owner, kMsgAskCreate, kStrQuestionTitle, MB_YESNO | MB_QUERY) !=
                MBID_YES) {
                putvar("KQZLDBACTION", "NO");
                endHelp();
                return kExitOk;
            }
            putvar("KQZLDBACTION", "YES");
        }
        step::Beep(1380, 100);
        if (step::ShowMessage(frame, frame.owner, kMsgSampleData, kStrQuestionTitle, MB_YESNO | MB_QUERY) == MBID_YES)
            s.params.sampleData = true;
        s.poolLibrary = v.found[kVarName] ? v.value[kVarName] : "";
        s.poolObject = v.found[kVarObject] ? v.value[kVarObject] : "";
        s.poolDrive = v.found[kVarDrive] ? v.value[kVarDrive] : "";
        s.poolComment = v.found[kVarComment] ? v.value[kVarComment] : "";
        GetVar("QJVIFILEDIR", s.fileDir, kPathBuffer);
        if (!AskParameters(s)) {
            endHelp();
            return kExitOk;
        }
    }
    for (int i = 0; i < 2; ++i)
        if (uint32_t rc = ReadPassword(i, i == 0 ? s.params.publicPassword : s.params.adminPassword); rc != 0) {
            step::ShowMessage(frame, frame.owner, rc, kStrErrorTitle, MB_CANCEL | MB_ERROR);
            endHelp();
            return static_cast<int>(rc);
        }
    if (ReadConnection(s.params) != 0 || !MakeRunFolder(s.params)) {
        step::ShowMessage(frame, frame.owner, kMsgInvalid, kStrErrorTitle, MB_CANCEL | MB_ERROR);
        endHelp();
        return static_cast<int>(kMsgInvalid);
    }
    NameDatabase(s.params);
    const bool ran = RunStatusWindow(s);
    endHelp();
    if (!ran)
        return kExitAttendedError;
    if (s.runState == 0) {
        const int64_t code = StartNext(s.params, {kBindProgram, s.params.libraryDb});
        if (code == step::kNotStarted)
            step::ShowMessage(frame, frame.owner, kMsgBindFailed, kStrErrorTitle, MB_CANCEL | MB_ERROR);
    }
    if (frame.owner != HWND_DESKTOP && !WinIsWindowEnabled(frame.owner)) {
        WinEnableWindow(frame.owner, TRUE);
        WinSetFocus(HWND_DESKTOP, frame.owner);
    }
    return kExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    step::StartOptions options;
    step::StepFrame frame;
    if (uint32_t rc = step::StartStep(options, frame); rc != 0)
        return static_cast<int>(rc);
    Variables v = ReadVariables();
    InstallParams p;
    p.root = KqzRootDir();
    std::string sample;
    p.sampleData = GetVar("KQZSAMPLEDATA", sample) && sample == "YES";
    return frame.nonInteractive ? Unattended(frame, argc, argv, v, p) : Attended(frame, argc, argv, v, p);
}

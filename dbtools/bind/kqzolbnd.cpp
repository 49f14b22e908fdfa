/*
 * KQZOLBND and KQZOOBND: the install step that binds a server's programs to
 * its database. One source, built twice: KQZOLBND for the library server's
 * database (its bind program KQZOLLBN), KQZOOBND, with KQZ_BIND_OBJECT_SERVER,
 * for the object server's (its bind program KQZOLBDB, the object server's
 * schema check).
 *
 *   KQZOLBND [database]      KQZOOBND [database]
 *
 * The database name comes from the pool (KQZLDBNAME, KQZODBNAME), else from
 * the argument, else, with a user, from the name dialog. The bind program is
 * started with the name and the installation folder (QJVIFILEDIR, else this
 * program's folder) as an argument vector, in a fresh owner-only folder of
 * this run under the root's LOG folder, where it writes its result file; the
 * word "ERROR" in it is a failed bind.
 *
 * Exit codes: 0 after a bind (attended: whatever its outcome, the user saw
 * the message) and when the user cancels the name dialog; 8955 (KQZOLBND) or
 * 8957 (KQZOOBND) after a failed bind without a user; 8961 when no name is
 * given; 8975 when the name or the folder is refused; 8962 when the step
 * cannot start.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kqzinstcmd.h"
#include "kqz/ascii.h"
#include "kqzinstep.h"
#include "kqzvarpool.h"

namespace {

namespace step = kqz::instep;

struct Build {
    const char *nameVariable;
    const char *bindProgram;
    const char *resultFile;
    const char *runFolder;
    uint32_t failureMessage;
    const char *missingInsert;
    ULONG failureCaption;
    ULONG waitingDialog;
    ULONG dotLine;
    ULONG helpTitle;
    ULONG nameTitle;
    bool storeEveryName;   // else only a typed name goes back into the pool
    bool recordsBindError; // KQZLBNDERR after a failed attended bind
    bool writesDiagnostic; // the line of what was read, in temp.tmp
};

#ifdef KQZ_BIND_OBJECT_SERVER
constexpr Build kBuild{"KQZODBNAME", "KQZOLBDB", "KQZOOBND.TMP", "KQZOOBND", 8957,  "NC",  8241,
                       8201,         8204,       2247,           8240,       false, false, true};
#else
constexpr Build kBuild{"KQZLDBNAME", "KQZOLLBN", "KQZOLBND.TMP", "KQZOLBND", 8955, "IN", 2221,
                       2201,         2204,       2227,           2220,       true, true, false};
#endif

constexpr int kExitOk = 0;
constexpr int kExitNoName = 8961;
constexpr int kExitRefused = 8975;
constexpr uint32_t kMsgNoName = 8948;
constexpr uint32_t kMsgRefused = 8975;

// Pool values are read into buffers larger than their fields, so that a
// value too long for its field is refused rather than cut into another name.
constexpr uint32_t kNameBuffer = 64;
constexpr uint32_t kFolderBuffer = 256;

void OnBindError()
{
    putvar("KQZLBNDERR", "TRUE");
}

class BindStep {
public:
    explicit BindStep(step::StepFrame &frame) : frame_(frame) {}

    int Run(int argc, char **argv)
    {
        // The folder stays for what the command tells there; an empty one goes.
        return step::RunInRunFolder(frame_, kBuild.runFolder, kBuild.failureCaption, [&] { return Bind(argc, argv); });
    }

private:
    int Bind(int argc, char **argv)
    {
        char name[kNameBuffer] = "";
        uint32_t cb = sizeof name;
        const uint32_t lookup = getvar(kBuild.nameVariable, name, &cb);
        const bool fromPool = lookup == QJV_VAR_IN_POOL && name[0];
        if (kBuild.writesDiagnostic)
            WriteDiagnostic(name, lookup, argc);

        std::string db = fromPool ? name : "";
        bool typed = false;
        if (db.empty()) {
            if (argc > 1) {
                db = argv[1];
            } else if (!frame_.nonInteractive) {
                step::NameDialog dialog;
                dialog.titleString = kBuild.nameTitle;
                dialog.helpTitle = kBuild.helpTitle;
                if (!step::AskDatabaseName(frame_, dialog, db))
                    return kExitOk;
                typed = true;
            }
        }
        if (db.empty()) {
            if (frame_.nonInteractive)
                step::RecordMessage(kMsgNoName);
            return kExitNoName;
        }
        if (kBuild.storeEveryName || typed)
            db = kqz::AsciiUpper(db);
        if (!step::IsDatabaseName(frame_, db)) {
            step::TellMessage(frame_, kMsgRefused, kBuild.failureCaption);
            return kExitRefused;
        }
        if (kBuild.storeEveryName || typed)
            putvar(kBuild.nameVariable, db.c_str());

        char folder[kFolderBuffer] = "";
        cb = sizeof folder;
        std::string dir =
            getvar("QJVIFILEDIR", folder, &cb) == QJV_VAR_IN_POOL && folder[0] ? std::string(folder) : frame_.ownDir;
        if (!kqz::instcmd::IsInstallationFolder(dir)) {
            step::TellMessage(frame_, kMsgRefused, kBuild.failureCaption);
            return kExitRefused;
        }
        std::vector<std::string> command{kBuild.bindProgram, db, dir};

        if (!frame_.nonInteractive) {
            step::WaitingRun run;
            run.dialog = kBuild.waitingDialog;
            run.dotLine = kBuild.dotLine;
            run.helpTitle = kBuild.helpTitle;
            run.failureMessage = kBuild.failureMessage;
            run.missingInsert = kBuild.missingInsert;
            run.failureCaption = kBuild.failureCaption;
            run.command = command;
            run.resultFile = kBuild.resultFile;
            if (kBuild.recordsBindError)
                run.onError = OnBindError;
            if (uint32_t rc = step::RunInteractiveEUI(frame_, run))
                return static_cast<int>(rc);
            if (frame_.owner != HWND_DESKTOP) {
                if (HWND first = WinQueryWindow(frame_.owner, QW_TOP))
                    WinSetFocus(HWND_DESKTOP, first);
            }
            return kExitOk;
        }
        if (step::CallCmdFile(command, kBuild.resultFile) != IN_CMD_OK) {
            step::RecordMessage(kBuild.failureMessage);
            return static_cast<int>(kBuild.failureMessage);
        }
        return kExitOk;
    }

    // What the step read, for whoever follows an installation: the name, the
    // lookup's result, the number of arguments and the program's folder.
    void WriteDiagnostic(const char *name, uint32_t lookup, int argc)
    {
        if (FILE *f = std::fopen("temp.tmp", "w")) {
            std::fprintf(f, "%s %u %d %s\n", name, lookup, argc, frame_.ownDir.c_str());
            std::fclose(f);
        }
    }

    step::StepFrame &frame_;
};

} // namespace

int main(int argc, char **argv)
{
    step::StartOptions options;
    step::StepFrame frame;
    if (uint32_t rc = step::StartStep(options, frame))
        return static_cast<int>(rc);
    return BindStep(frame).Run(argc, argv);
}

/*
 * DBVERIFY: the install step that verifies the library server's database.
 * It runs the verification program kqzoinmk in a fresh owner-only folder of
 * this run under the root's LOG folder, judges the report KQZOINVR.RJP by the
 * word "ERROR", and on success gathers the verification's log kqzoinvr.log
 * and the installation's text (DATA/kqzoinvr.txt) into kqzoinvr.err there.
 *
 * Required pool values (the pool's own, not empty): KQZLDBNAME, QJVIFILEDIR
 * (the root; the verification gets it followed by "/LIB") and KQZSQLPATH.
 *
 * Exit codes: 0 after a verification (attended: whatever its outcome, the
 * user saw it); 8951 after a failed verification without a user; 8948, 8949
 * or 8958 when KQZLDBNAME, QJVIFILEDIR or KQZSQLPATH is missing; 8975 when
 * one of them is refused; 8962 when the step cannot start.
 */
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kqzinstcmd.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqzinstep.h"
#include "kqzvarpool.h"

namespace {

namespace step = kqz::instep;

constexpr int kExitOk = 0;
constexpr int kExitRefused = 8975;
constexpr uint32_t kMsgNoName = 8948;
constexpr uint32_t kMsgNoRoot = 8949;
constexpr uint32_t kMsgNoSqlPath = 8958;
constexpr uint32_t kMsgNoReport = 8959;
constexpr uint32_t kMsgFailed = 8951;
constexpr uint32_t kMsgReportError = 8962;
constexpr uint32_t kMsgRefused = 8975;
constexpr ULONG kStrErrorCaption = 5002;
constexpr ULONG kStrHelpTitle = 5003;
constexpr ULONG kStrFailedCaption = 5004;
constexpr ULONG kDialog = 5020;
constexpr ULONG kDotLine = 5023;
constexpr ULONG kHelpTable = 5020;
constexpr uint32_t kTickMs = 2000;
constexpr uint32_t kMaxDots = 25;
constexpr uint32_t kBlankWidth = 15;

constexpr const char *kProgram = "kqzoinmk";
constexpr const char *kVerb = "kqzoinvv";
constexpr const char *kReport = "KQZOINVR.RJP";
constexpr const char *kLog = "kqzoinvr.log";
constexpr const char *kText = "kqzoinvr.txt";
constexpr const char *kGathered = "kqzoinvr.err";
constexpr size_t kMaxPath = 98;
constexpr uint32_t kBuffer = 256;

// The installation's text, found before the worker starts.
std::string g_textFile;

bool AppendFile(int out, const std::string &path)
{
    kqz::InstFileStatus why = kqz::InstFileStatus::Ok;
    int in = kqz::OpenInstallationFile(path.c_str(), nullptr, &why);
    if (in < 0)
        return false;
    char buf[4096];
    bool ok = true;
    for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;)
        ok = write(out, buf, static_cast<size_t>(n)) == n && ok;
    close(in);
    return ok;
}

// The verification's log followed by the installation's text, in one file.
void Gather()
{
    unlink(kGathered);
    int out = open(kGathered, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0)
        return;
    AppendFile(out, kLog);
    if (!g_textFile.empty())
        AppendFile(out, g_textFile);
    close(out);
}

class VerifyStep {
public:
    explicit VerifyStep(step::StepFrame &frame) : frame_(frame) {}

    int Run()
    {
        // The folder stays for what the command tells there; an empty one goes.
        return step::RunInRunFolder(frame_, "DBVERIFY", kStrErrorCaption, [&] { return Verify(); });
    }

private:
    // A required value of the pool itself; empty when it gives none.
    std::string Required(const char *name)
    {
        char buf[kBuffer] = "";
        uint32_t cb = sizeof buf;
        return getvar(name, buf, &cb) == QJV_VAR_IN_POOL ? std::string(buf) : std::string();
    }

    int Verify()
    {
        const std::string db = Required("KQZLDBNAME");
        if (db.empty()) {
            step::TellMessage(frame_, kMsgNoName, kStrErrorCaption);
            return static_cast<int>(kMsgNoName);
        }
        const std::string root = Required("QJVIFILEDIR");
        if (root.empty()) {
            step::TellMessage(frame_, kMsgNoRoot, kStrErrorCaption);
            return static_cast<int>(kMsgNoRoot);
        }
        const std::string sqlPath = Required("KQZSQLPATH");
        if (sqlPath.empty()) {
            step::TellMessage(frame_, kMsgNoSqlPath, kStrErrorCaption);
            return static_cast<int>(kMsgNoSqlPath);
        }
        if (!step::IsDatabaseName(frame_, db) || !kqz::instcmd::IsInstallationFolder(root) ||
            sqlPath.size() > kMaxPath) {
            step::TellMessage(frame_, kMsgRefused, kStrErrorCaption);
            return kExitRefused;
        }
        char text[CCHMAXPATH];
        g_textFile = KqzFindRootFile("DATA", kText, text, sizeof text) == NO_ERROR ? text : "";
        std::vector<std::string> command{kProgram, kVerb, db, root + "/LIB", sqlPath};

        if (!frame_.nonInteractive) {
            step::WaitingRun run;
            run.dialog = kDialog;
            run.dotLine = kDotLine;
            run.helpTable = kHelpTable;
            run.helpTitle = kStrHelpTitle;
            run.failureMessage = kMsgFailed;
            run.failureCaption = kStrFailedCaption;
            run.missingMessage = kMsgNoReport;
            run.missingCaption = kStrErrorCaption;
            run.tickMs = kTickMs;
            run.maxDots = kMaxDots;
            run.blankWidth = kBlankWidth;
            run.keepOnError = true;
            run.onSuccess = Gather;
            run.closable = true;
            run.command = command;
            run.resultFile = kReport;
            return static_cast<int>(step::RunInteractiveEUI(frame_, run));
        }

        unlink(kReport); // a report of an earlier run does not speak for this one
        step::RunProgram(command);
        bool failed = false;
        const int32_t scan = step::ScanResultFile(kReport);
        if (scan == IN_CMD_NO_RESULT_FILE) {
            failed = true;
            step::RecordMessage(kMsgNoReport);
        } else {
            Gather();
            unlink(kReport);
            if (scan == IN_CMD_ERROR_FOUND) {
                failed = true;
                step::RecordMessage(kMsgReportError);
            }
        }
        if (!failed)
            return kExitOk;
        step::RecordMessage(kMsgFailed);
        return static_cast<int>(kMsgFailed);
    }

    step::StepFrame &frame_;
};

} // namespace

int main()
{
    step::StartOptions options;
    step::StepFrame frame;
    if (uint32_t rc = step::StartStep(options, frame))
        return static_cast<int>(rc);
    return VerifyStep(frame).Run();
}

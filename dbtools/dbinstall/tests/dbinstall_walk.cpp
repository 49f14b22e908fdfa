// The attended database install, walked as a person would, offscreen: the two
// questions, the parameter dialog and its refusals, the status window while
// the worker runs, the replace question, and a failing step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "kqzvarpool.h"
#include "dbinstkit.h"
#include "runkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;
namespace sql = kqz::sql;

// OpenBox polls for about the same time, 400 rounds of 50 ms, so boxes and windows get equal
// patience.
constexpr ULONG kWaitMs = 20000;
constexpr const char *kLibrary = "LIBDB";
// Dialog 257 and the status window.
constexpr ULONG kDialog = 257;
constexpr ULONG kLibraryField = 264, kDriveField = 265, kCommentField = 266, kObjectField = 267;
constexpr ULONG kLabelSpin = 275, kCreate = 263;
constexpr ULONG kStatusText = 998, kStatusBar = 999;
constexpr ULONG kErrorBox = 106;

// A lookup that fails comes back as 0, and the callers hand the result on without testing it.
HWND Control(HWND dlg, ULONG id)
{
    HWND c = 0;
    return WinDrvControl(dlg, id, &c) == NO_ERROR ? c : 0;
}

// The record starts zeroed and the return code is dropped, so a caller cannot tell a failed query
// from a real answer. The loop that watches the status window therefore queries directly.
WDRVINFO Info(HWND h)
{
    WDRVINFO info{};
    WinDrvQueryWindow(h, &info);
    return info;
}

// The open box of this id, waiting a while for it; other boxes are passed over.
WDRVBOX OpenBox(ULONG id)
{
    for (int i = 0; i < 400; ++i) {
        WDRVBOX got[16];
        ULONG n = 0;
        if (WinDrvQueryBoxes(got, 16, &n) == NO_ERROR)
            for (ULONG k = 0; k < n; ++k) {
                // Box ids come up again from run to run (4676 is answered three times in one
                // test), so an entry that is no longer open must not match.
                if (!got[k].fDialog && got[k].idWindow == id && got[k].hwnd && got[k].fOpen)
                    return got[k];
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The wait ran out: hwnd is 0, which is what callers test for.
    return WDRVBOX{};
}

// False means either that the box never opened in time or that the driver refused the answer.
bool Answer(ULONG box, ULONG button)
{
    WDRVBOX b = OpenBox(box);
    return b.hwnd && WinDrvAnswerBox(b.hwnd, button) == NO_ERROR;
}

// Replaces a field's text by typing, as a person would.
void Retype(HWND field, const std::string &text)
{
    // Twelve backspaces from the end empty a field of up to twelve characters; the front of a
    // longer text would stay and the new text would be added to it. A failing ASSERT here leaves
    // only this helper, and the test that called it goes on.
    ASSERT_EQ(WinDrvType(field, "{End}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}"),
              NO_ERROR);
    if (!text.empty()) {
        ASSERT_EQ(WinDrvType(field, text.c_str()), NO_ERROR);
    }
}

void Click(HWND h)
{
    ASSERT_EQ(WinDrvClick(h, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
}

// Each test gets a fresh root and, on PostgreSQL, a schema of its own. The test and the program it
// starts share the variable pool: putvar prepares values for the program, and Pool reads back what
// it stored. Processes started but not yet waited for are kept in running.
class Walk : public ::testing::TestWithParam<sql::Backend> {
protected:
    void SetUp() override
    {
        root = kit::FreshFolder("kqzdbiwalk");
        for (const char *d : {"BIN", "DLL", "LOG", "DATA", "BIND", "SYSTEM", "DRIVES/C"})
            fs::create_directories(root + "/" + d);
        setenv("KQZROOT", root.c_str(), 1);
        // The skip leaves SetUp here and the test body does not run, but TearDown still does. Drop
        // copes with that, since schema is still empty and it returns early.
        if (!db.Choose(GetParam(), "kqzdbiw")) {
            GTEST_SKIP() << "KQZ_TEST_PG not set: no PostgreSQL server";
        }
        kit::CopyProgram(KQZ_KQZOLLDB, root + "/BIN/KQZOLLDB");
        for (const char *next : {"KQZOLBND", "KQZOINIM.CMD"})
            kit::CopyProgram(KQZ_NEXTSTEP, root + "/BIN/" + next);
        kit::WriteAll(root + "/DATA/KQZOINIM.TXT", "'CREATE TABLE KQZTESTMARK (N INTEGER)'\n");
        kit::WriteAll(root + "/SYSTEM/PUBLIC.PWD", "public1\n");
        kit::WriteAll(root + "/SYSTEM/ADMIN.PWD", "admin1\n");
        putvar("QJVIERRORLOG", (root + "/LOG/QJVINSTS.OUT").c_str());
        putvar("KQZPUBLICPWFILE", (root + "/SYSTEM/PUBLIC.PWD").c_str());
        putvar("KQZADMINPWFILE", (root + "/SYSTEM/ADMIN.PWD").c_str());
    }
    void TearDown() override
    {
        for (PID pid : running) {
            DosKillProcess(DKP_PROCESSTREE, pid);
            Wait(pid);
        }
        db.Drop();
        // Both cleanup calls come before unsetenv, so they still run with this test's KQZROOT.
        QjvReleaseCreatedPool();
        KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The path of the program goes to DosExecPgm separately, so args holds the arguments alone.
    // Entries in extra come last, after the driver switch, the root and the database settings.
    // Returns 0 when the program could not be started.
    PID Start(const std::vector<std::string> &args, std::vector<std::string> extra = {})
    {
        std::vector<std::string> e{"KQZWINDRIVER=1", "KQZROOT=" + root};
        e.insert(e.end(), db.env.begin(), db.env.end());
        e.insert(e.end(), extra.begin(), extra.end());
        // The two arrays point into the strings of args and e, so e has to be complete before the
        // first c_str is taken; a later insert could move the strings.
        std::vector<const char *> argv, envp;
        for (auto &a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        for (auto &v : e)
            envp.push_back(v.c_str());
        envp.push_back(nullptr);
        char failed[260] = "";
        RESULTCODES res{};
        if (DosExecPgm(failed, sizeof failed, EXEC_ASYNC, argv.data(), envp.data(), &res,
                       (root + "/BIN/KQZOLLDB").c_str()) != NO_ERROR)
            return 0;
        // With EXEC_ASYNC the call returns while the program runs, and codeTerminate carries its
        // process id instead of an end code.
        running.push_back(static_cast<PID>(res.codeTerminate));
        return running.back();
    }
    int64_t Wait(PID pid)
    {
        std::erase(running, pid);
        return kit::WaitFor(pid);
    }
    // Any result other than QJV_VAR_IN_POOL reads as "(none)", which keeps a variable that is not
    // there apart from one that is empty.
    std::string Pool(const char *name)
    {
        char buf[256];
        uint32_t cb = sizeof buf;
        return getvar(name, buf, &cb) == QJV_VAR_IN_POOL ? std::string(buf) : std::string("(none)");
    }
    // Gives 8 when the catalogue is filled and -1 when the table cannot be read at all, so -1 is
    // the sign that no database was made.
    int Classes() { return db.Count("SELECT COUNT(*) FROM QDTCLASSDEFS WHERE CLASSID BETWEEN 1 AND 8"); }
    HWND Dialog()
    {
        HWND h = 0;
        return WinDrvFindWindow(0, nullptr, kDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &h) == NO_ERROR ? h : 0;
    }
    bool BindRan() { return fs::exists(root + "/LOG/KQZOLBND.ran"); }

    kqz::dbinstkit::LibraryDatabase db;
    std::string root;
    std::vector<PID> running;
};

TEST_P(Walk, InstallDatabase)
{
    // The questions: create it now (Yes), sample data (No).
    PID pid = Start({"/ASK"}, {"KQZTEST_SLEEP_MS=3000"});
    ASSERT_NE(pid, 0u);
    ASSERT_TRUE(Answer(8905, MBID_YES));
    ASSERT_TRUE(Answer(4676, MBID_NO));
    HWND dlg = Dialog();
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Pool("KQZLDBACTION"), "YES");
    HWND library = Control(dlg, kLibraryField), object = Control(dlg, kObjectField);
    HWND drive = Control(dlg, kDriveField), create = Control(dlg, kCreate);
    EXPECT_EQ(std::string(Info(library).szText), "LIBDB") << "the module's default name";

    // Create stays disabled while the library name is empty.
    Retype(library, "");
    EXPECT_FALSE(Info(create).fEnabled);

    // The dialog's refusals, each with its box, the dialog staying.
    Retype(library, "1lib");
    EXPECT_TRUE(Info(create).fEnabled);
    Click(create);
    ASSERT_TRUE(Answer(8980, MBID_CANCEL));
    // A valid library name replaces the refused one first, so that the equal names are the only
    // thing left to object to. Typed in small letters, the name is in the pool as LIBDB.
    Retype(library, "libdb");
    Retype(object, "libdb");
    Click(create);
    ASSERT_TRUE(Answer(8981, MBID_CANCEL));
    EXPECT_EQ(Pool("KQZLDBNAME"), "LIBDB") << "stored before the names were compared";
    Retype(object, "objdb");
    // SetUp makes only DRIVES/C under the root, so b is refused and c is accepted.
    Retype(drive, "b");
    Click(create);
    ASSERT_TRUE(Answer(8976, MBID_CANCEL));
    Retype(drive, "c");
    Retype(Control(dlg, kCommentField), "walk library");

    // A width outside its limits keeps the focus, and Create is ignored meanwhile.
    HWND label = Control(dlg, kLabelSpin);
    Retype(label, "99");
    EXPECT_EQ(std::string(Info(label).szText), "99");
    ASSERT_EQ(WinDrvType(label, "{Tab}"), NO_ERROR);
    Click(create);
    // That nothing happened cannot be polled for, so the click gets a fixed time to take effect
    // before the dialog is looked at.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Info(dlg).fVisible) << "the dialog is still up";
    Retype(label, "40");
    ASSERT_EQ(WinDrvType(label, "{Tab}"), NO_ERROR);
    Click(create);

    // The status window while the import's command runs.
    HWND status = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "WC_STATUS", WDRV_ANY_ID, nullptr, 0, kWaitMs, &status), NO_ERROR);
    HWND texts = Control(status, kStatusText), barWindow = Control(status, kStatusBar);
    // What the text field shows while the worker runs (the driver reads its first 1023 characters).
    std::string seen, bar;
    // Forty samples 50 ms apart cover about 2 seconds; the loop stops early once the text field
    // can no longer be queried.
    for (int i = 0; i < 40; ++i) {
        WDRVINFO now{};
        if (WinDrvQueryWindow(texts, &now) != NO_ERROR)
            break;
        // Keeps the longest text seen, so a shorter one read later does not replace it.
        if (std::strlen(now.szText) >= seen.size())
            seen = now.szText;
        bar = Info(barWindow).szText;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::vector<std::string> first{"Starting the database manager.",
                                         "Configuring the database manager.",
                                         "Creating the library database LIBDB.",
                                         "Configuring the library database LIBDB.",
                                         "Binding the install program to the library database LIBDB.",
                                         "Starting to use the library database LIBDB.",
                                         "Creating table "};
    // Each search starts behind the previous match, so the lines must appear in this order, though
    // others may stand between them.
    size_t at = 0;
    for (const auto &line : first) {
        size_t found = seen.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << seen;
        at = found + line.size();
    }
    EXPECT_NE(bar, "") << "the bar has moved";
    EXPECT_EQ(seen.find("IN:"), std::string::npos) << "shown without the prefix";

    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Classes(), 8);
    EXPECT_EQ(Pool("KQZODBNAME"), "OBJDB");
    // The bind program follows with the database's name.
    EXPECT_EQ(kit::ReadAll(root + "/LOG/KQZOLBND.ran"), "LIBDB\n");

    // Again on the same root: the database exists; No keeps it and binds nothing.
    fs::remove(root + "/LOG/KQZOLBND.ran");
    pid = Start({});
    ASSERT_TRUE(Answer(4676, MBID_NO));
    dlg = Dialog();
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(std::string(Info(Control(dlg, kLibraryField)).szText), "LIBDB") << "the pool's name";
    Click(Control(dlg, kCreate));
    ASSERT_TRUE(Answer(8917, MBID_NO));
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Pool("KQZLDBACTION"), "NO");
    EXPECT_FALSE(BindRan());
    EXPECT_EQ(Classes(), 8);

    // Yes replaces it; a failing step shows its error, then 8918, and binds nothing.
    kit::WriteAll(root + "/DATA/KQZOINIM.TXT", "'DROP TABLE KQZNOSUCH'\n");
    pid = Start({});
    ASSERT_TRUE(Answer(4676, MBID_NO));
    dlg = Dialog();
    ASSERT_NE(dlg, 0u);
    Click(Control(dlg, kCreate));
    ASSERT_TRUE(Answer(8917, MBID_YES));
    // OpenBox is used here rather than Answer because the text has to be read before the box is
    // answered.
    WDRVBOX error = OpenBox(kErrorBox);
    ASSERT_NE(error.hwnd, 0u);
    EXPECT_NE(std::string(error.szText).find("KQZNOSUCH"), std::string::npos) << error.szText;
    ASSERT_EQ(WinDrvAnswerBox(error.hwnd, MBID_CANCEL), NO_ERROR);
    ASSERT_TRUE(Answer(8918, MBID_CANCEL));
    // The run ends with 0 even after the failed step; the boxes are what report it.
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_FALSE(BindRan());
}

// Arguments a person gave wrongly end the run at once; a complete set of values
// asks nothing, shows no dialog and takes no argument into account.
TEST_P(Walk, InstallDatabaseArgumentsAndACompleteSet)
{
    PID pid = Start({"/ASK", "/NOIMPORT", "/DLL:x"});
    ASSERT_TRUE(Answer(8920, MBID_CANCEL));
    EXPECT_EQ(Wait(pid), 1);
    pid = Start({"/FAST"});
    WDRVBOX bad = OpenBox(8919);
    ASSERT_NE(bad.hwnd, 0u);
    EXPECT_NE(std::string(bad.szText).find("\"/FAST\""), std::string::npos) << bad.szText;
    ASSERT_EQ(WinDrvAnswerBox(bad.hwnd, MBID_CANCEL), NO_ERROR);
    EXPECT_EQ(Wait(pid), 1);
    EXPECT_EQ(Classes(), -1) << "nothing made";

    // No to the first question, and Cancel in the dialog: nothing is made, and the pool says so.
    pid = Start({"/ask"});
    ASSERT_TRUE(Answer(8905, MBID_NO));
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Pool("KQZLDBACTION"), "NO");
    // Without this reset, the NO expected after the cancelled dialog could be left over from the
    // run above.
    putvar("KQZLDBACTION", nullptr);
    pid = Start({});
    ASSERT_TRUE(Answer(4676, MBID_YES));
    HWND dlg = Dialog();
    ASSERT_NE(dlg, 0u);
    Click(Control(dlg, DID_CANCEL));
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Pool("KQZLDBACTION"), "NO");
    EXPECT_EQ(Classes(), -1) << "nothing made";
    EXPECT_FALSE(BindRan());

    // Only the first element spells out std::pair; that fixes the element type for the bare braces
    // after it. KQZLDBACTION is not set here and still holds NO from the cancelled run, which does
    // not keep the database from being made.
    for (auto [n, v] : {std::pair{"KQZLDBNAME", "LIBDB"},
                        {"KQZLDBDRIVE", "C"},
                        {"KQZLDBCOMMENT", "set"},
                        {"KQZLDBLABELL", "50"},
                        {"KQZLDBVALUEL", "100"},
                        {"KQZLDBNAMEL", "80"},
                        {"KQZLDBDIRL", "120"},
                        {"KQZODBNAME", "OBJDB"}})
        ASSERT_EQ(putvar(n, v), 1);
    // /FAST alone ended a run with 1 above; here the same argument must make no difference.
    pid = Start({"/NOIMPORT", "/FAST", "/X"});
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Classes(), 8) << "/NOIMPORT was not looked at";
    EXPECT_EQ(kit::ReadAll(root + "/LOG/KQZOLBND.ran"), "LIBDB\n");
    WDRVBOX got[16];
    ULONG n = 0;
    ASSERT_EQ(WinDrvQueryBoxes(got, 16, &n), NO_ERROR);
    for (ULONG i = 0; i < n; ++i)
        EXPECT_TRUE(got[i].idWindow != 4676 && got[i].idWindow != kDialog) << got[i].idWindow;
}

std::string BackendName(const ::testing::TestParamInfo<sql::Backend> &info)
{
    return info.param == sql::Backend::kSQLite ? "SQLite" : "PostgreSQL";
}

// The empty first argument gives the suite no prefix, so the names read like
// Walk.InstallDatabase/SQLite. Each test runs once per backend.
INSTANTIATE_TEST_SUITE_P(, Walk, ::testing::Values(sql::Backend::kSQLite, sql::Backend::kPostgres), BackendName);

} // namespace

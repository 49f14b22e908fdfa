// The step frame and the language and launcher programs, run as programs on
// fresh roots: where a step's messages go, when it counts as unattended,
// how it ends when it cannot start, how commands and their result files are
// judged; what KQZORDIN and KQZOINLG store; and what QINSTALL starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqzinstep.h"
#include "kqzvarpool.h"
#include "runkit.h"

namespace {

namespace fs = std::filesystem;
namespace step = kqz::instep;

using kqz::runkit::CopyProgram;
using kqz::runkit::Ran;
using kqz::runkit::ReadAll;
using kqz::runkit::WriteAll;

// Each test has a root of its own; programs run through the kernel layer so
// that their whole exit code is seen.
class Steps : public ::testing::Test {
protected:
    // Settings of the shell that runs the tests would reach the started programs through the
    // environment, so those the steps read are cleared here and each test sets only what it means
    // to.
    void SetUp() override
    {
        char tmpl[] = "/tmp/kqzsteps-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        for (const char *d : {"BIN", "DLL", "LOG"})
            fs::create_directories(root + "/" + d);
        // The programs a test starts inherit this, and so work on the test's own root.
        setenv("KQZROOT", root.c_str(), 1);
        unsetenv("QJVIERRORLOG");
        unsetenv("QJVINONINTERACT");
        unsetenv("KQZLANGUAGE");
        unsetenv("KQZLANGINST");
        setenv("KQZBOXANSWERS", "", 1);
    }
    void TearDown() override
    {
        // The pool and the root's namespace are released while KQZROOT still names this root; the
        // variable and the folder go after them.
        QjvReleaseCreatedPool();
        KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The root doubles as the scratch folder: out.txt and err.txt there are overwritten by each
    // run.
    Ran Run(const std::string &program, const std::vector<std::string> &args, std::vector<std::string> env = {})
    {
        return kqz::runkit::Run(program, args, env, root);
    }

    // The value only counts when the pool itself holds it. A variable found just in the
    // environment gives nullopt, while one stored empty in the pool gives an empty string; several
    // tests below depend on that difference.
    std::optional<std::string> Pool(const char *name)
    {
        char buf[1024];
        uint32_t cb = sizeof buf;
        if (getvar(name, buf, &cb) != QJV_VAR_IN_POOL)
            return std::nullopt;
        return std::string(buf);
    }

    std::string root;
};

// The same message is logged under five settings, and the test program prints the mode it found,
// so both the mode and the place of the log can be read from one run.
TEST_F(Steps, WhereMessagesGoAndWhetherAUserIsPresent)
{
    std::string stepProgram = root + "/BIN/KQZTSTEP";
    CopyProgram(KQZ_TESTSTEP, stepProgram);
    std::string elsewhere = root + "/LOG/named.log";
    // Only the exact word YES in the pool makes the step unattended. The log's name is also taken
    // from the pool alone: unset, empty or only in the environment, it falls back to QJVINSTS.OUT
    // beside the program.
    struct Case {
        const char *what;
        std::optional<std::string> poolMode; // QJVINONINTERACT in the pool
        std::optional<std::string> poolLog;  // QJVIERRORLOG in the pool
        std::optional<std::string> envLog;   // QJVIERRORLOG in the environment only
        const char *wantMode;
        std::string wantLog; // where message 8962 went
    } cases[] = {
        {"exact YES, log from the pool", "YES", elsewhere, std::nullopt, "unattended", elsewhere},
        {"log only in the environment", "YES", std::nullopt, elsewhere, "unattended", root + "/BIN/QJVINSTS.OUT"},
        {"empty log in the pool", "YES", "", std::nullopt, "unattended", root + "/BIN/QJVINSTS.OUT"},
        {"yes in lower case", "yes", std::nullopt, std::nullopt, "interactive", root + "/BIN/QJVINSTS.OUT"},
        {"nothing said", std::nullopt, std::nullopt, std::nullopt, "interactive", root + "/BIN/QJVINSTS.OUT"},
    };
    for (const auto &c : cases) {
        // Both possible logs are removed first, so that a message found afterwards was written by
        // this case.
        fs::remove(elsewhere);
        fs::remove(root + "/BIN/QJVINSTS.OUT");
        // A null value takes the variable out of the pool, which also undoes what the case before
        // had stored.
        putvar("QJVINONINTERACT", c.poolMode ? c.poolMode->c_str() : nullptr);
        putvar("QJVIERRORLOG", c.poolLog ? c.poolLog->c_str() : nullptr);
        std::vector<std::string> env;
        // This goes to the started program only; the pool never sees it, which is what the second
        // case is about.
        if (c.envLog)
            env.push_back("QJVIERRORLOG=" + *c.envLog);
        Ran r = Run(stepProgram, {"KQZOINRS", "log", "8962"}, env);
        EXPECT_EQ(r.code, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, std::string("mode ") + c.wantMode + "\n") << c.what;
        std::string log = ReadAll(c.wantLog);
        EXPECT_NE(log.find("KQZ8962E: IN:"), std::string::npos) << c.what << ": " << log;
        // When the default log is expected, the named one must not have been created as well, even
        // if the environment pointed at it.
        if (c.wantLog != elsewhere) {
            EXPECT_FALSE(fs::exists(elsewhere)) << c.what;
        }
        struct stat st {};
        ASSERT_EQ(stat(c.wantLog.c_str(), &st), 0);
        // The mask 0077 picks the group and other permission bits; with mode 0600 the result is 0,
        // with 0644 it would be 044.
        EXPECT_EQ(st.st_mode & 0077, 0u) << c.what << ": the log is the owner's alone";
    }
}

// The resource name given does not exist, so the step fails before it gets to its own command:
// message 8901 is never logged and no mode is printed. The exit code is 8962 with or without a
// user, but only the unattended run leaves the message in the log.
TEST_F(Steps, AStepThatCannotStartBeepsAndEndsWith8962)
{
    std::string stepProgram = root + "/BIN/KQZTSTEP";
    CopyProgram(KQZ_TESTSTEP, stepProgram);
    std::string log = root + "/BIN/QJVINSTS.OUT";
    for (bool unattended : {false, true}) {
        // The log is removed before each round, because the attended round passes only if the file
        // does not exist afterwards.
        fs::remove(log);
        putvar("QJVINONINTERACT", unattended ? "YES" : nullptr);
        Ran r = Run(stepProgram, {"NOSUCHRS", "log", "8901"});
        EXPECT_EQ(r.code, 8962) << unattended;
        EXPECT_EQ(r.out, "") << "it ends before anything else";
        EXPECT_NE(r.err.find('\a'), std::string::npos) << "the beep";
        EXPECT_EQ(r.err.find("message box"), std::string::npos) << "no box: " << r.err;
        std::string text = ReadAll(log);
        if (unattended) {
            EXPECT_NE(text.find("KQZ8962E"), std::string::npos) << text;
        } else {
            EXPECT_FALSE(fs::exists(log)) << text;
        }
    }
}

TEST_F(Steps, LongMessagesAreCutTo255Characters)
{
    // The message file found first is the root's: one with a long text.
    fs::copy_file(KQZ_LONG_MESSAGES, root + "/KQZOINMS.MSG");
    putvar("QJVIERRORLOG", (root + "/LOG/cut.log").c_str());
    // The text is fetched in this process first and then compared with what the started program
    // logs, so the cut is checked on both ways through the code.
    std::string text = step::FetchMessage(8999);
    EXPECT_EQ(text.size(), 255u);
    // The heading of 14 characters counts towards the 255, which leaves 241 for the message
    // itself.
    EXPECT_EQ(text.substr(0, 14), "KQZ8999E: IN: ");
    std::string stepProgram = root + "/BIN/KQZTSTEP";
    CopyProgram(KQZ_TESTSTEP, stepProgram);
    putvar("QJVINONINTERACT", "YES");
    EXPECT_EQ(Run(stepProgram, {"-", "log", "8999"}).code, 0);
    // The whole file must equal the text, so the log holds the cut message and nothing more, not
    // even a line end.
    EXPECT_EQ(ReadAll(root + "/LOG/cut.log"), text);
}

// First the reading of a result file is checked by itself, then the running of a command together
// with its file, and last a step's exit code.
TEST_F(Steps, ResultFilesAndCommands)
{
    std::string file = root + "/LOG/result.tmp";
    // Only ERROR as a whole word in capitals, set off by white space or the ends of the file,
    // counts as a failure. ERRORS, xERROR and "ERROR:" are other words; a tab before it or a
    // carriage return after it does not hide it, nor does a missing line end.
    struct Case {
        const char *text;
        int32_t want;
    } cases[] = {
        {"", IN_CMD_OK},
        {"bind complete\n", IN_CMD_OK},
        {"ERRORS 0\n", IN_CMD_OK},
        {"error in line 3\n", IN_CMD_OK},
        {"xERROR ERROR: Error\n", IN_CMD_OK},
        {"statement 4 ERROR\n", IN_CMD_ERROR_FOUND},
        {"ERROR", IN_CMD_ERROR_FOUND},
        {"\tERROR\r\n", IN_CMD_ERROR_FOUND},
    };
    for (const auto &c : cases) {
        WriteAll(file, c.text);
        EXPECT_EQ(step::ScanResultFile(file.c_str()), c.want) << c.text;
    }
    // A word far past the buffer is read in parts and never overruns it.
    WriteAll(file, std::string(100000, 'A') + " ok");
    EXPECT_EQ(step::ScanResultFile(file.c_str()), IN_CMD_OK);
    // A missing file has a result of its own, so a command that reported nothing is not taken for
    // one that went well.
    EXPECT_EQ(step::ScanResultFile((root + "/none").c_str()), IN_CMD_NO_RESULT_FILE);
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so
    // a plain open would hang the test.
    mkfifo((root + "/fifo").c_str(), 0600);
    EXPECT_EQ(step::ScanResultFile((root + "/fifo").c_str()), IN_CMD_NO_RESULT_FILE) << "never waits on a FIFO";

    // The command is an argument vector: a name with shell characters is one argument.
    std::string source = root + "/LOG/src.txt";
    WriteAll(source, "line 1 ERROR\n");
    // If this name went through a shell, the semicolon and the $( ) would run touch and leave
    // files called pwned or pwned2. As one argument it is merely the name cp writes to, and the
    // ERROR copied there is found.
    std::string odd = root + "/LOG/res;touch pwned $(touch pwned2)";
    EXPECT_EQ(step::CallCmdFile({"/bin/cp", source, odd}, odd.c_str()), IN_CMD_ERROR_FOUND);
    EXPECT_FALSE(fs::exists(odd)) << "the result file is deleted after reading";
    for (const char *made : {"/LOG/pwned", "/LOG/pwned2", "/BIN/pwned", "/pwned"})
        EXPECT_FALSE(fs::exists(root + made)) << made;
    WriteAll(source, "all bound\n");
    EXPECT_EQ(step::CallCmdFile({"/bin/cp", source, file}, file.c_str()), IN_CMD_OK);
    // A result file left by an earlier run does not speak for a command that wrote none.
    WriteAll(file, "ERROR\n");
    // Had the old file been read, its ERROR would have given IN_CMD_ERROR_FOUND; the result
    // expected here shows that it is no longer there when the command has ended.
    EXPECT_EQ(step::CallCmdFile({"/bin/true"}, file.c_str()), IN_CMD_NO_RESULT_FILE);
    // A program that cannot be started is reported in the same way as one that wrote no file.
    EXPECT_EQ(step::CallCmdFile({"/no/such/program"}, file.c_str()), IN_CMD_NO_RESULT_FILE);

    // A step's own full code reaches its starter, negative ones too.
    std::string stepProgram = root + "/BIN/KQZTSTEP";
    CopyProgram(KQZ_TESTSTEP, stepProgram);
    putvar("QJVINONINTERACT", "YES");
    // An ordinary exit status keeps only the low 8 bits, so 8962 would arrive as 2 (8962 - 35 *
    // 256). Getting it whole shows that the kernel layer carries the full code.
    EXPECT_EQ(Run(stepProgram, {"NOSUCHRS"}).code, 8962);
}

// No root is needed for this, so it is a plain test with a message queue and a button of its own.
TEST(StepFrame, GreyingAButton)
{
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, 0u);
    HWND b = WinCreateWindow(HWND_DESKTOP, WC_BUTTON, "Create", WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 60, 20, HWND_DESKTOP,
                             HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(b, 0u);
    // Each state is asked for twice in a row: the second call must change nothing, which a
    // function that merely toggled the style bits would fail. Greying also takes the tab stop
    // away, and ungreying gives it back.
    struct Case {
        BOOL grey;
        bool disabled, tabstop;
    } cases[] = {{TRUE, true, false}, {TRUE, true, false}, {FALSE, false, true}, {FALSE, false, true}};
    for (const auto &c : cases) {
        INGreyButton(b, c.grey);
        ULONG style = WinQueryWindowULong(b, QWL_STYLE);
        EXPECT_EQ((style & WS_DISABLED) != 0, c.disabled) << c.grey;
        EXPECT_EQ((style & WS_TABSTOP) != 0, c.tabstop) << c.grey;
        EXPECT_EQ(WinIsWindowEnabled(b) != FALSE, !c.disabled) << c.grey;
    }
    INGreyButton(0, TRUE); // nothing happens for no window
    WinDestroyWindow(b);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// The program under test stores the run date, and works out the installed and running languages
// from the pool and from the record file it is given.
TEST_F(Steps, RunDateAndEarlierLanguages)
{
    std::string ini = root + "/kqzoinst.ini";
    // A language already in the pool is kept when there is no record. With a record, a held
    // KQZLANGINST wins over Install_lang, and a long value is cut to its three-letter code, as
    // DEUTSCH to DEU. A record that names no language stores empty values, not NONE, and does not
    // count as an earlier installation.
    struct Case {
        const char *what;
        std::optional<std::string> record; // the INI file given as the argument
        std::vector<std::pair<const char *, const char *>> held;
        int64_t code;
        // Only the names listed are compared, so a case says nothing about those it leaves out.
        std::map<std::string, std::optional<std::string>> want;
    } cases[] = {
        {"no argument, nothing held",
         std::nullopt,
         {},
         0,
         {{"KQZLANGINST", "NONE"}, {"KQZLANGUAGE", "NONE"}, {"PREVINST", "NO"}}},
        {"no argument, language held",
         std::nullopt,
         {{"KQZLANGUAGE", "ESP"}},
         0,
         {{"KQZLANGINST", "NONE"}, {"KQZLANGUAGE", "ESP"}}},
        {"earlier installation",
         "[Quillmere INSTALL]\nInstall_lang=DEUTSCH\nRun_lang=FRA\n",
         {},
         0,
         {{"KQZLANGINST", "DEU"}, {"KQZLANGUAGE", "FRA"}, {"PREVINST", "YES"}}},
        {"earlier installation, image language held",
         "[Quillmere INSTALL]\nInstall_lang=DEU\nRun_lang=FRA\n",
         {{"KQZLANGINST", "ITA"}},
         0,
         {{"KQZLANGINST", "ITA"}, {"KQZLANGUAGE", "FRA"}, {"PREVINST", "YES"}}},
        {"record without languages",
         "[Quillmere INSTALL]\nVRM=020311\n",
         {},
         0,
         {{"KQZLANGINST", ""}, {"KQZLANGUAGE", ""}, {"PREVINST", "NO"}}},
        {"record that is a folder", std::nullopt, {}, 5, {{"PREVINST", "NO"}}},
    };
    for (const auto &c : cases) {
        // The pool outlives each run, so what the case before stored has to go, or it would count
        // as held.
        for (const char *n : {"KQZLANGINST", "KQZLANGUAGE", "PREVINST", "KQZCURDATE"})
            putvar(n, nullptr);
        for (const auto &[n, v] : c.held)
            putvar(n, v);
        std::vector<std::string> args;
        // One case makes a folder of this name, which is why remove_all is used; it also accepts
        // that nothing is there.
        fs::remove_all(ini);
        if (c.record) {
            WriteAll(ini, *c.record);
            args.push_back(ini);
        } else if (c.code == 5) {
            fs::create_directory(ini);
            args.push_back(ini);
        }
        Ran r = Run(KQZ_KQZORDIN, args);
        EXPECT_EQ(r.code, c.code) << c.what;
        for (const auto &[n, v] : c.want)
            EXPECT_EQ(Pool(n.c_str()), v) << c.what << ": " << n;
        // The date is stored even when the record cannot be read and the program ends with 5. It
        // has the form 2001/02/03-04:05:06, with each part padded with zeros.
        auto date = Pool("KQZCURDATE");
        ASSERT_TRUE(date) << c.what;
        EXPECT_TRUE(std::regex_match(*date, std::regex(R"(\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d)"))) << *date;
    }
    // A language held only in the environment counts as held, and stays out of the pool.
    for (const char *n : {"KQZLANGINST", "KQZLANGUAGE"})
        putvar(n, nullptr);
    fs::remove_all(ini);
    Ran r = Run(KQZ_KQZORDIN, {}, {"KQZLANGUAGE=PTB"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Pool("KQZLANGINST"), "NONE");
    // Had the language not counted as held, NONE would be in the pool, as in the first case. Had
    // it been copied, PTB would be there.
    EXPECT_EQ(Pool("KQZLANGUAGE"), std::nullopt);
}

TEST_F(Steps, TheLanguageStepTakesTheImagesLanguage)
{
    // The code is looked for in the name of the source folder; where none is found, or no source
    // is set, ENU is taken.
    struct Case {
        std::optional<std::string> source;
        const char *want;
    } cases[] = {
        {"/images/quillmere/FRA", "FRA"}, {"/images/quillmere/ENU", "ENU"},
        {"/images/xDEUxFRA", "FRA"}, // the first code of the table that the name holds
        {"/images/fra", "ENU"},      // letter case counts
        {"/images/none", "ENU"},          {std::nullopt, "ENU"},
    };
    for (const auto &c : cases) {
        // With no source the variable is taken out of the pool, so the folder of the case before
        // cannot be found again.
        putvar("QJVISOURCEDIR", c.source ? c.source->c_str() : nullptr);
        for (const char *n : {"KQZLANGINST", "KQZLANGUAGE", "KQZASKLANG"})
            putvar(n, nullptr);
        // Unattended the dialog is cancelled; the language stands all the same.
        Ran r = Run(KQZ_KQZOINLG, {}, {"KQZBOXANSWERS="});
        EXPECT_EQ(r.code, 0) << r.err;
        // The image's language is stored both as the one installed and as the one to run in.
        EXPECT_EQ(Pool("KQZLANGINST"), c.want) << (c.source ? *c.source : "none");
        EXPECT_EQ(Pool("KQZLANGUAGE"), c.want);
        EXPECT_EQ(Pool("KQZASKLANG"), "NO");
    }
}

TEST_F(Steps, DesktopTitlesAndAStepThatFails)
{
    putvar("QJVIFILEDIR", root.c_str()); // the pool stands, as the installer keeps it
    // One run has to store all the titles; the checks below only read the pool.
    Ran r = Run(KQZ_KQZOINLS, {});
    EXPECT_EQ(r.code, 0) << r.err;
    const char *names[] = {"KQZTOPFOLDER",  "KQZUTILFOLDER", "KQZSHUTICON",   "KQZISOICON",   "KQZLMICON",
                           "KQZLMRICON",    "KQZNTGICON",    "KQZSAICON",     "KQZDBICON",    "KQZSCUICON",
                           "KQZLSICON",     "KQZLSDBICON",   "KQZLSBINDICON", "KQZLSVERICON", "KQZOSICON",
                           "KQZOSDBICON",   "KQZOSBINDICON", "KQZOSSMSICON",  "KQZDMICON",    "KQZOSRCICON",
                           "KQZCSICON",     "KQZCSRFICON",   "KQZDAICON",     "KQZFAXICON",   "KQZCLEANICON",
                           "KQZOSMIGRICON", "KQZLSMIGRICON", "KQZNGP1",       "KQZNGP2"};
    // Presence and length are checked name by name, and the count makes sure that none of the 29
    // is stored empty, which the check inside the loop would let pass.
    int stored = 0;
    for (const char *n : names) {
        auto v = Pool(n);
        stored += v && !v->empty();
        EXPECT_TRUE(v && v->size() <= 99) << n;
    }
    EXPECT_EQ(stored, 29);
    EXPECT_EQ(Pool("KQZTOPFOLDER"), "Quillmere ");
    // The ^ marks that divide a title into lines are stored as they are, and accented letters must
    // come through unchanged.
    EXPECT_EQ(Pool("KQZSHUTICON"), "Arrêt de^Quillmere");
    EXPECT_EQ(Pool("KQZLSMIGRICON"), "Base de données^du serveur de bibliothèque^Migration");
    EXPECT_EQ(Pool("KQZNGP2"), "Nom du noeud ou alias");
    // The longest of them is whole, not cut.
    EXPECT_EQ(Pool("KQZOSSMSICON"),
              "Serveur de la fonction^Gestion automatique de l'archivage^du serveur d'objets pour Zyra");

    EXPECT_EQ(Run(KQZ_KQZOINCD, {}).code, -512) << "its whole code reaches its starter";
    // This time the program is started without the kernel layer, as a shell would do it. The low 8
    // bits of -512 are all zero, so a plain exit with that code would look like success; the
    // program must end with some other status here.
    pid_t pid = fork();
    if (pid == 0) {
        execl(KQZ_KQZOINCD, KQZ_KQZOINCD, static_cast<char *>(nullptr));
        // _exit keeps the child from running the test program's own exit handlers and flushing its
        // copied buffers if the program cannot be started.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0) << "a shell sees a failure";
}

// The step compares the pool's package name with the record in the SYSTEM folder, and stores the
// outcome in KQZPACKAGE. Without a record it writes a new one under the name KQZOINCK.TMP.
TEST_F(Steps, ThePackageRecord)
{
    std::string system = root + "/SYSTEM", log = root + "/LOG/step.log";
    // The comparison is exact, so a record with a line end does not match. A mismatch stops an
    // installation with 8940 but only warns on an unattended removal, which ends with 0. Here yes
    // and Yes count as unattended too, unlike in the step frame, where only YES does.
    struct Case {
        const char *what;
        std::optional<std::string> record; // SYSTEM/KQZOINCK.DAT
        std::optional<std::string> package, action;
        const char *mode;
        int64_t code;
        // nullopt means that the variable must not be in the pool at all: where the record or the
        // name is missing nothing was compared, so neither MATCH nor NOMATCH is stored.
        std::optional<std::string> result; // KQZPACKAGE
        const char *logged;                // a message in the error log, or a box shown
        std::optional<std::string> newRecord;
    } cases[] = {
        {"a match", "PKG1", "PKG1", std::nullopt, "YES", 0, "MATCH", nullptr, std::nullopt},
        {"removal without match", "PKG1", "PKG2", "DELETE", "yes", 0, "NOMATCH", "KQZ8960W", std::nullopt},
        {"another package", "PKG1", "PKG2", "INSTALL", "Yes", 8940, "NOMATCH", "KQZ8940E", std::nullopt},
        {"a record with a line end", "PKG1\n", "PKG1", std::nullopt, "YES", 8940, "NOMATCH", "KQZ8940E", std::nullopt},
        {"no package name", "PKG1", std::nullopt, std::nullopt, "YES", 8940, std::nullopt, "KQZ8938E", std::nullopt},
        {"no record yet", std::nullopt, "PKG1", std::nullopt, "YES", 0, std::nullopt, nullptr, "PKG1"},
        {"no record and no name", std::nullopt, std::nullopt, std::nullopt, "YES", 8962, std::nullopt, "KQZ8939E",
         std::nullopt},
        {"attended removal without match", "PKG1", "PKG2", "DELETE", nullptr, 24, "NOMATCH",
         "message box 8960 \"Quillmere - Error\"", std::nullopt},
        {"attended, no record and no name", std::nullopt, std::nullopt, std::nullopt, nullptr, 8962, std::nullopt,
         "message box 8939", std::nullopt},
    };
    for (const auto &c : cases) {
        // Without a record the whole SYSTEM folder is absent, so in the case "no record yet" the
        // step has to create the folder as well as the file.
        fs::remove_all(system);
        fs::remove(log);
        if (c.record) {
            fs::create_directories(system);
            WriteAll(system + "/KQZOINCK.DAT", *c.record);
        }
        putvar("QJVIERRORLOG", log.c_str());
        putvar("QJVINONINTERACT", c.mode);
        putvar("QJVIPKGNAME", c.package ? c.package->c_str() : nullptr);
        putvar("QJVIACTION", c.action ? c.action->c_str() : nullptr);
        // The result of the case before is cleared, or a case that stores nothing would seem to
        // have stored it.
        putvar("KQZPACKAGE", nullptr);
        // A name only in the environment is not the pool's.
        Ran r = Run(KQZ_KQZODLPH, {}, {"QJVIPKGNAME=PKG1"});
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
        EXPECT_EQ(Pool("KQZPACKAGE"), c.result) << c.what;
        // Unattended messages go to the log and attended ones show up as a box on the error
        // output, so the two are joined and searched together.
        std::string said = ReadAll(log) + r.err;
        if (c.logged) {
            EXPECT_NE(said.find(c.logged), std::string::npos) << c.what << ": " << said;
        } else {
            // A case that names no message must leave the log empty or absent; ReadAll gives an
            // empty string for both.
            EXPECT_EQ(ReadAll(log), "") << c.what;
        }
        if (c.newRecord) {
            EXPECT_EQ(ReadAll(system + "/KQZOINCK.TMP"), *c.newRecord) << c.what;
            struct stat st {};
            ASSERT_EQ(stat((system + "/KQZOINCK.TMP").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0077, 0u);
        } else {
            // The new record appears only when there was none and a package name is known; in the
            // other cases no such file may be left.
            EXPECT_FALSE(fs::exists(system + "/KQZOINCK.TMP")) << c.what;
        }
        if (c.record) {
            EXPECT_EQ(ReadAll(system + "/KQZOINCK.DAT"), *c.record) << c.what << ": the record is never changed";
        }
    }
}

// An installation image: the launcher in BIN with the stand-in installer
// beside it, and the language folders given.
class Launcher : public Steps {
protected:
    // The languages decide which folders the image offers, and so which /S: source the launcher
    // can pass on.
    void MakeImage(const std::vector<std::string> &languages)
    {
        image = root + "/image";
        fs::create_directories(image + "/BIN");
        for (const auto &l : languages)
            fs::create_directories(image + "/" + l);
        CopyProgram(KQZ_QINSTALL, image + "/BIN/QINSTALL");
        CopyProgram(KQZ_FAKEINST, image + "/BIN/QJVINST");
    }
    // What the stand-in installer was started with: its arguments and the pool's values.
    std::vector<std::string> Started()
    {
        // If the installer was never started the file does not exist, and the list is empty; the
        // tests take an empty list to mean just that.
        std::vector<std::string> lines;
        std::ifstream in(image + "/BIN/started.txt");
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    std::string image;
};

TEST_F(Launcher, NewInstallationsAndUpdates)
{
    MakeImage({"ENU", "DEU"});
    // The earlier installation gets a folder of its own, apart from the test's root, so that the
    // image and the response file do not lie inside it.
    std::string target = root + "/target";
    fs::create_directories(target);
    // This record has both languages and the features but no level; each case adds its own VRM
    // line, which still falls in the INSTALL section because it comes directly after.
    const std::string full = "[Quillmere INSTALL]\nRun_lang=FRA\nInstall_lang=DEU\nFeature_Name=SERVER CLIENT\n";
    struct Case {
        const char *what;
        bool withRoot;
        std::optional<std::string> record;
        std::string answers;
        // Order matters, since the whole list is compared. A complete record at 020311 leads to an
        // update with /A:U and the recorded features, while one with an update at 020400 gets the
        // target and the response file instead. In both, the source is the folder of Install_lang,
        // and Run_lang goes to the pool.
        std::vector<std::string> want; // started.txt, or empty for nothing started
        const char *box;               // a box the launcher showed
    } cases[] = {
        {"no root: the language is asked",
         false,
         std::nullopt,
         "101=OK",
         {"arg /S:" + image + "/ENU", "arg /R:" + root + "/resp file"},
         nullptr},
        {"no root, the dialog cancelled", false, std::nullopt, "", {}, nullptr},
        {"complete record at 020311",
         true,
         full + "VRM=020311\n",
         "",
         {"arg /S:" + image + "/DEU", "arg /A:U", "arg /P=\"SERVER CLIENT\"", "arg /T:" + target,
          "pool KQZLANGUAGE=FRA", "pool KQZLANGINST=DEU", "pool PREVINST=YES", "pool QJVIFILEDIR=" + target},
         nullptr},
        {"update at 020400 applied",
         true,
         full + "VRM=020311\n[Quillmere UPDATE]\nVRM=020400\n",
         "",
         {"arg /S:" + image + "/DEU", "arg /T=" + target, "arg /R:" + root + "/resp file", "pool KQZLANGUAGE=FRA",
          "pool KQZLANGINST=DEU", "pool PREVINST=YES", "pool QJVIFILEDIR=" + target},
         nullptr},
        {"level not accepted",
         true,
         full + "VRM=030000\n",
         "",
         {},
         "A previous version of the Quillmere was detected, but the version is not correct."},
        {"root without a record", true, std::nullopt, "", {}, "Could not find kqzoinst.ini file."},
    };
    for (const auto &c : cases) {
        // The files of the case before are removed, so that an old started.txt cannot pass for a
        // new start, nor an old record for this case's.
        fs::remove(image + "/BIN/started.txt");
        fs::remove(target + "/kqzoinst.ini");
        if (c.record)
            WriteAll(target + "/kqzoinst.ini", *c.record);
        // The answer 101=OK confirms the language dialog; with no answer given the dialog is
        // cancelled, and nothing is started.
        std::vector<std::string> env{"KQZBOXANSWERS=" + c.answers};
        if (c.withRoot)
            setenv("KQZROOT", target.c_str(), 1);
        else
            unsetenv("KQZROOT");
        std::vector<std::string> args;
        // The response file is passed when there is no record, and in the update case, which is
        // picked by the first letter of its description. Rewording a description so that it
        // begins, or no longer begins, with u changes the arguments. The space in the file's name
        // shows that it stays one argument.
        if (!c.record || c.what[0] == 'u')
            args.push_back("/R:" + root + "/resp file");
        Ran r = Run(image + "/BIN/QINSTALL", args, env);
        // TearDown clears the namespace of the test's root only, so that of the target is removed
        // here, while KQZROOT still names it.
        if (c.withRoot)
            KqzRemoveRootNamespace();
        setenv("KQZROOT", root.c_str(), 1);
        // The launcher ends with 0 even when the dialog was cancelled or it refused to go on, so
        // only the list and the box tell the cases apart.
        EXPECT_EQ(r.code, 0) << c.what << ": " << r.err;
        EXPECT_EQ(Started(), c.want) << c.what << ": " << r.err;
        if (c.withRoot && c.record) {
            EXPECT_EQ(r.err.find("dialog 101"), std::string::npos) << c.what << ": the language was known";
        }
        if (c.box) {
            EXPECT_NE(r.err.find(c.box), std::string::npos) << c.what << ": " << r.err;
            EXPECT_NE(r.err.find("\"Install Error\""), std::string::npos) << r.err;
        }
    }
}

TEST_F(Launcher, ASecondCopyEndsAtOnce)
{
    MakeImage({"ENU"});
    HEV held = 0;
    // The test holds the semaphore under the launcher's own name and so plays the part of a first
    // copy still running.
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\QM_LANG_INST_TASK_SEM", &held, 0, FALSE), NO_ERROR);
    // The dialog would be answered with OK, so nothing but the semaphore can keep the installer
    // from being started.
    Ran r = Run(image + "/BIN/QINSTALL", {}, {"KQZBOXANSWERS=101=OK"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "") << "it shows nothing";
    EXPECT_TRUE(Started().empty());
    // An event semaphore goes away when its last handle is closed. If it stayed open, the run
    // below would end with 1 as well.
    DosCloseEventSem(held);
    // Once the first has ended, the next one runs.
    fs::remove_all(root + "/kqzoinst.ini");
    // KQZROOT names the test's own root here, so the record has to lie there for the launcher to
    // find it.
    WriteAll(root + "/kqzoinst.ini", "[Quillmere INSTALL]\nRun_lang=ENU\n");
    r = Run(image + "/BIN/QINSTALL", {}, {"KQZBOXANSWERS=101=OK"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(Started().empty());
}

} // namespace

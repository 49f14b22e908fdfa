// The settings dump and copy programs run as an administrator would run them,
// against the kit's library and configuration server, on users whose
// settings a client saved; their full exit codes come through the kernel
// layer's wait and what they wrote is read back from the configuration server.
#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzsettool.h"
#include "lowusers.h"
#include "syslogon.h"

#include "kqzlm.h"

#include "kqz/dos_proc.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace kqz::aucf;
using kqz::syskit::kAdmin;
using kqz::syskit::kLibrary;

constexpr USHORT kLogonNumber = 25064;
const std::string kSettings = std::string(kSettingsStem) + kLibrary;
constexpr const char *kUser = "U1";
constexpr const char *kUserPassword = "U1PASS";
constexpr const char *kPlain = "PLAIN";

struct Ran {
    ULONG code = 0;
    std::string err;
    std::string out;
};

std::string Slurp(const std::string &path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class SettingsTools : public kqz::syskit::LogonSystemTest {
protected:
    SettingsTools()
    {
        options_.objectServer = false;
        options_.indexClass = false;
    }

    void SetUp() override
    {
        LogonSystemTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        Logon("KQZOIMG");
        USERINFOSTRUCT admin{};
        ASSERT_TRUE(kqz::syskit::AdminRecord(h, &admin));
        // U1 saves settings through the client's own store.
        SIMSESSION *u1 = kqz::syskit::AddUserLikeAdmin(h, admin, kUser, kUserPassword);
        ASSERT_NE(u1, nullptr);
        ASSERT_EQ(Qx3InitAuCnf(u1, kUser, 0, 0, kLogonNumber, kLibrary), 0) << system_.Logs();
        RCSTRUCT rc{};
        const ULONG on = 1;
        ASSERT_EQ(AuCnfPutVal(u1, AUCF_GROUP_USER, AUCF_SCALE, nullptr, nullptr, &on, sizeof on, &rc), 0);
        const char basket[] = "WB42";
        ASSERT_EQ(
            AuCnfPutVal(u1, AUCF_GROUP_USER, AUCF_CURRENT_WORKBASKET, nullptr, nullptr, basket, sizeof basket, &rc), 0);
        ASSERT_EQ(Qx3TermAuCnf(kUser), 0);
        RCSTRUCT f{};
        ZarUdiLogoff(u1, nullptr, &f);
        // A user without administration of users.
        SIMSESSION *plain = kqz::syskit::AddUserLikeAdmin(h, admin, kPlain, "PLAINPW", "USERPRIVS");
        ASSERT_NE(plain, nullptr);
        ZarUdiLogoff(plain, nullptr, &f);
        passwordFile_ = system_.root() + "/admin.pw";
        WriteFile(passwordFile_, system_.adminPassword() + "\n", 0600);
        ASSERT_EQ(CnfLogon(nullptr, "TESTOWNR", 0, &owner_), 0u);
    }
    void TearDown() override
    {
        if (owner_)
            CnfLogoff(owner_);
        LogonSystemTest::TearDown();
    }

    static void WriteFile(const std::string &path, const std::string &text, mode_t mode)
    {
        unlink(path.c_str());
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        fchmod(fd, mode);
        close(fd);
    }

    Ran RunProgram(const char *program, const std::vector<std::string> &args, const std::string &input = "")
    {
        const std::string inPath = system_.root() + "/LOG/tool.in";
        WriteFile(inPath, input, 0600);
        const std::string errPath = system_.root() + "/LOG/tool.err", outPath = system_.root() + "/LOG/tool.out";
        std::vector<const char *> argv;
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        std::fflush(stdout);
        std::fflush(stderr);
        const int savedErr = dup(2), savedOut = dup(1), savedIn = dup(0);
        const int in = open(inPath.c_str(), O_RDONLY);
        dup2(in, 0);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        dup2(out, 1);
        RESULTCODES res{};
        char obj[256] = {};
        const APIRET r = DosExecPgm(obj, sizeof obj, EXEC_SYNC, argv.data(), nullptr, &res, program);
        dup2(savedErr, 2);
        dup2(savedOut, 1);
        dup2(savedIn, 0);
        close(savedIn);
        close(in);
        close(savedErr);
        close(savedOut);
        close(err);
        close(out);
        EXPECT_EQ(r, 0u) << program;
        EXPECT_EQ(res.codeTerminate, TC_EXIT) << program;
        return Ran{res.codeResult, Slurp(errPath), Slurp(outPath)};
    }
    Ran Dump(const std::vector<std::string> &args)
    {
        std::vector<std::string> all{"-U", kAdmin, "-P", passwordFile_, "-L", kLibrary};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(KQZODBCD_PATH, all);
    }
    Ran Copy(const std::vector<std::string> &args)
    {
        std::vector<std::string> all{"-U", kAdmin, "-P", passwordFile_};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(KQZOAUCP_PATH, all);
    }
    std::string DumpFile(const std::string &user) { return Slurp(system_.root() + "/LOG/" + user + ".CNF"); }

    void Put(const std::string &list, const std::string &group, const std::string &item,
             const std::vector<uint8_t> &data)
    {
        EXPECT_EQ(CnfWriteData(owner_, list.c_str(), group.c_str(), item.c_str(), data.data(),
                               static_cast<ULONG>(data.size()), 0, nullptr),
                  0u);
    }
    uint32_t Get(const std::string &list, const std::string &group, const std::string &item, size_t n,
                 std::vector<uint8_t> *out)
    {
        ULONG count = 0;
        void *records = nullptr;
        const uint32_t r = CnfReadData(owner_, list.c_str(), group.c_str(), item.c_str(), static_cast<ULONG>(n), 0,
                                       &count, &records, nullptr);
        out->clear();
        if (r == 0 && count == 1) {
            const auto *p = static_cast<const uint8_t *>(records) + sizeof(CNFRECORD);
            out->assign(p, p + n);
        }
        CnfFree(&records);
        return r;
    }
    // A user whose main record announces window data and an attribute
    // entry, beside the records the client wrote.
    void AddRecords(const std::string &user, uint16_t viewWin)
    {
        MainRec m = DefaultMainRec();
        m.workBasketId = "WBX";
        m.viewWinSize = viewWin;
        Put(user, kMainRecGroup, kSettings, Encode(m));
        std::vector<uint8_t> win(viewWin, 'a');
        if (viewWin > 5)
            win[5] = 10;
        if (viewWin)
            Put(user, kSettings, kViewWinDataItem, win);
        Put(user, kSettings, kClassDataItem, Encode(std::vector<ClassData>{{7, 8, "F1"}, {9, 0, "F2"}}));
        const std::string value = "000031000001000003000005hello";
        Put(user, kSettings, kAttributeDataItem,
            Encode(std::vector<AttributeData>{{26, static_cast<uint16_t>(value.size() + 1)},
                                              {300, static_cast<uint16_t>(value.size() + 1)}}));
        for (const char *item : {"1a", "12c"})
            Put(user, kSettings, item, std::vector<uint8_t>(value.begin(), value.end() + 1));
    }

    std::string passwordFile_;
    LSTSESSION *owner_ = nullptr;
};

TEST_P(SettingsTools, DumpWritesEveryRecordAndDecodesTheMainRecords)
{
    AddRecords("U3", 130);
    const Ran r = Dump({"U3"});
    EXPECT_EQ(r.code, 0u) << r.err;
    const std::string f = DumpFile("U3");
    EXPECT_NE(r.out.find("Output written to"), std::string::npos);
    EXPECT_NE(f.find("Pair  1: "), std::string::npos) << f;
    EXPECT_NE(f.find("Main Record data for " + kSettings + ":\n"), std::string::npos) << f;
    EXPECT_NE(f.find("Current workbasket ID = [WBX]\n"), std::string::npos) << f;
    EXPECT_NE(f.find("View Window Data: 00000000; Size: 130\n"), std::string::npos) << f;
    const std::string line(64, 'a');
    EXPECT_NE(f.find(line.substr(0, 5) + "." + line.substr(6) + "\n" + line + "\naa\n"), std::string::npos) << f;
    // Entry 26's values come from item 1a.
    EXPECT_NE(f.find("Field 1 of 2: ID: 26\n   Update: FALSE; Size: 30; Data: 0\n   Length = 30/31; Count = 1\n"
                     "   Attribute  3: Length =  5; Value = [hello]\n"),
              std::string::npos)
        << f;
    EXPECT_NE(f.find("   Attribute  3: Length =  5; Value = [hello]\n"), std::string::npos) << f;
    EXPECT_NE(f.find("Field 2 of 2: ID:  9\n   Folder add class: 0; Index form order = [F2]\n"), std::string::npos)
        << f;
    EXPECT_NE(f.find("View Data:\n   [This element was not found on the server]\n"), std::string::npos) << f;
    EXPECT_NE(f.find("Internal window save struct 50:\n"), std::string::npos) << f;

    // The records a client saved.
    EXPECT_EQ(Dump({kUser}).code, 0u);
    const std::string u1 = DumpFile(kUser);
    EXPECT_NE(u1.find("Scale            = TRUE \n"), std::string::npos) << u1;
    EXPECT_NE(u1.find("Current workbasket ID = [WB42]\n"), std::string::npos) << u1;
    EXPECT_NE(u1.find("Attribute Data:\n   [This element was not found on the server]\n\nClass Data:"),
              std::string::npos)
        << u1;
}

TEST_P(SettingsTools, DumpRefusals)
{
    const std::string groupReadable = system_.root() + "/group.pw";
    WriteFile(groupReadable, system_.adminPassword() + "\n", 0640);
    const std::string plainFile = system_.root() + "/plain.pw";
    WriteFile(plainFile, "PLAINPW\n", 0600);
    Put("EMPTY1", "G", "I", {1});
    Put("EMPTY1", "G", "I", {});
    struct Case {
        std::vector<std::string> args;
        ULONG code;
        const char *err; // on standard error
        bool file;       // the output file is there
    };
    const std::string longId(40, 'A');
    const Case cases[] = {
        {{"-U", kAdmin, "-P", system_.adminPassword(), "-L", kLibrary, kUser}, ULONG(-1), "password file", false},
        {{"-U", kAdmin, "-P", groupReadable, "-L", kLibrary, kUser}, ULONG(-1), "nobody else", false},
        {{"-U", kPlain, "-P", plainFile, "-L", kLibrary, kUser}, ULONG(-1), "may not read", false},
        {{"-U", kAdmin, "-P", passwordFile_, "-L", kLibrary, "NOLIST"},
         ULONG(-3),
         "KQZ9121A: CnfQueryData: The list was not found",
         false},
        {{"-U", kAdmin, "-P", passwordFile_, "-L", kLibrary, "-X"}, 0, "Usage: ", false},
        {{"-U", kAdmin, "-P", passwordFile_, "-L", kLibrary, longId}, ULONG(-1), "not a user ID", false},
        {{"-U", kAdmin, "-P", passwordFile_, "-L", kLibrary, "U1/../X"}, ULONG(-1), "not a user ID", false},
        {{"-U", kAdmin, "-P", passwordFile_, "-L", kLibrary, "1234"}, ULONG(-3), "CnfQueryData", false},
        {{"-U", kAdmin, "-P", passwordFile_, "-L", kLibrary, "EMPTY1"}, 0, "", true},
        {{"-U", kAdmin, "-L", kLibrary, kUser}, ULONG(-1), "-P", false},
    };
    for (const Case &c : cases) {
        const std::string user = c.args.back();
        unlink((system_.root() + "/LOG/" + user + ".CNF").c_str());
        const Ran r = RunProgram(KQZODBCD_PATH, c.args);
        EXPECT_EQ(r.code, c.code) << user << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << user << ": " << r.err;
        EXPECT_EQ(r.err.find(system_.adminPassword()), std::string::npos) << "a password is never shown";
        EXPECT_EQ(access((system_.root() + "/LOG/" + user + ".CNF").c_str(), F_OK) == 0, c.file) << user;
    }
    EXPECT_EQ(DumpFile("EMPTY1"), "") << "an empty list gives an empty file";

    // The root decides the output path: none, or one making it longer than
    // 259 characters, is refused before a file is opened.
    const std::string root = system_.root();
    struct Root {
        const char *value;
        const char *err;
    };
    const std::string longRoot = root + "/" + std::string(250, 'r');
    for (const Root &c :
         {Root{"", "KQZROOT environment variable is not set"}, Root{longRoot.c_str(), "longer than 259 characters"}}) {
        if (*c.value)
            setenv("KQZROOT", c.value, 1);
        else
            unsetenv("KQZROOT");
        const Ran r = Dump({kUser});
        setenv("KQZROOT", root.c_str(), 1);
        EXPECT_EQ(r.code, ULONG(-1)) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST_P(SettingsTools, CopyGivesTheDestinationTheSourcesSettings)
{
    AddRecords("U4", 0);
    const Ran r = Copy({"U4", "U5", kLibrary});
    EXPECT_EQ(r.code, 0u) << r.err;
    EXPECT_NE(r.out.find("settings: copied from U4 to U5"), std::string::npos);
    std::vector<uint8_t> got;
    ASSERT_EQ(Get("U5", kMainRecGroup, kSettings, kMainRecLen, &got), 0u);
    EXPECT_EQ(DecodeMainRec(got)->workBasketId, "WBX");
    EXPECT_EQ(Get("U5", kSettings, "12C", 30, &got), 0u) << "entry 300's values";
    EXPECT_EQ(Get("U5", kSettings, kClassDataItem, 2 * kClassDataLen, &got), 0u);
    EXPECT_EQ(DecodeClassData(got)->size(), 2u);
    EXPECT_EQ(Get("U5", kSettings, kViewWinDataItem, 1, &got), LM_RC_NO_ELEMENT) << "a size of 0 copies none";
    EXPECT_EQ(Get("U5", kSettings, kViewDataItem, kViewDataLen, &got), LM_RC_NO_ELEMENT);

    // What a client saved reaches a new user, with the password from
    // standard input; the source has no class entries, so none are copied.
    const Ran c =
        RunProgram(KQZOAUCP_PATH, {"-U", kAdmin, "-P", "-", kUser, "U7", kLibrary}, system_.adminPassword() + "\n");
    EXPECT_EQ(c.code, 0u) << c.err;
    ASSERT_EQ(Get("U7", kMainRecGroup, kSettings, kMainRecLen, &got), 0u);
    EXPECT_EQ(DecodeMainRec(got)->scale, 1u);
    EXPECT_EQ(DecodeMainRec(got)->workBasketId, "WB42");
    EXPECT_EQ(Get("U7", kSettings, kClassDataItem, kClassDataLen, &got), LM_RC_NO_ELEMENT);
}

// A value text whose count runs past it ends only that dump: the line of
// the exception, a fresh configuration session, and the dumps after it.
TEST_P(SettingsTools, ADumpThatRunsOutsideItsRecordEndsAloneAndTheRunGoesOn)
{
    AddRecords("U8", 0);
    const std::string broken = "000031000009";
    Put("U8", kSettings, "1a", std::vector<uint8_t>(broken.begin(), broken.end() + 1));
    const Ran r = Dump({"U8"});
    EXPECT_EQ(r.code, 0u) << r.err;
    const std::string f = DumpFile("U8");
    EXPECT_NE(f.find("   [Exception C0000005 was generated]\n\nClass Data:\nField 1 of 2"), std::string::npos) << f;
    EXPECT_NE(f.find("Internal window save struct 50:"), std::string::npos) << f;
}

TEST_P(SettingsTools, CopyRefusals)
{
    struct Case {
        std::vector<std::string> args;
        ULONG code;
        const char *err;
    };
    const Case cases[] = {
        {{"U1", "U2"}, ULONG(-2), "  e.g. "},
        {{"U1", "U2", "LIBSYS123"}, 5433, "no settings"},
        {{"U1", "U2", "LIBRARYSERVERNAMEOF19"}, 5433, "no settings"},
        {{"NOSUCH", "U2", kLibrary}, ULONG(-1), "CnfReadData"},
    };
    for (const Case &c : cases) {
        const Ran r = Copy(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    const Ran cmd = RunProgram(KQZOAUCP_PATH, {"-U", kAdmin, "-P", system_.adminPassword(), "U1", "U6", kLibrary});
    EXPECT_EQ(cmd.code, ULONG(-1)) << cmd.err;
    std::vector<uint8_t> got;
    EXPECT_NE(Get("U6", kMainRecGroup, kSettings, kMainRecLen, &got), 0u) << "nothing was copied";
}

// From another machine only the ticket gives the programs their rights: the
// administrator's copies a client's settings into the administrator's own
// list, where that administrator's client then finds them; a plain user's
// logon gets no dump.
TEST_P(SettingsTools, FromAWorkstationTheAdministratorsTicketDecides)
{
    kqz::syskit::Workstation ws;
    std::string why;
    ASSERT_TRUE(ws.Start(system_.root(), &why, "/tmp", {{"KQZ_CAPI_PASSWORD", system_.adminPassword()}})) << why;
    const std::string pw = ws.root() + "/admin.pw";
    WriteFile(pw, system_.adminPassword() + "\n", 0600);
    const std::string plainPw = ws.root() + "/plain.pw";
    WriteFile(plainPw, "PLAINPW\n", 0600);
    const std::string log = ws.root() + "/LOG/tools.log";
    EXPECT_EQ(ws.Run(KQZOAUCP_PATH, {"-U", kAdmin, "-P", pw, kUser, kAdmin, kLibrary}, log, 120), 0) << Slurp(log);
    EXPECT_NE(ws.Run(KQZODBCD_PATH, {"-U", kPlain, "-P", plainPw, "-L", kLibrary, kUser}, log, 120), 0);
    EXPECT_NE(access((ws.root() + "/LOG/U1.CNF").c_str(), F_OK), 0) << "the plain user dumped nothing";
    EXPECT_EQ(ws.Run(KQZODBCD_PATH, {"-U", kAdmin, "-P", pw, "-L", kLibrary, kUser}, log, 120), 0) << Slurp(log);
    EXPECT_NE(Slurp(ws.root() + "/LOG/U1.CNF").find("Current workbasket ID = [WB42]"), std::string::npos);
    const std::string probe = ws.root() + "/LOG/probe.log";
    EXPECT_EQ(ws.Run(KQZAUCF_PROBE, {kLibrary, "ticket"}, probe, 120), 0) << ws.Logs();
    EXPECT_NE(Slurp(probe).find("probe: init 0 get 0 scale 1 "), std::string::npos) << Slurp(probe);
    ws.Stop();
}

// The configuration server refusing the ticket: the session fetches a fresh
// one once and presents it; refused again, it gives up with the server's code.
namespace refusals {
int fetched = 0, presented = 0, refuse = 0;
LONG Get(SIMSESSION *s, CNFTICKET *t, RCSTRUCT *rc)
{
    ++fetched;
    return Qx3GetConfigTicket(s, t, rc);
}
APIRET Present(LSTSESSION *s, const CNFTICKET *t)
{
    ++presented;
    if (refuse > 0) {
        --refuse;
        return LM_RC_BAD_TICKET;
    }
    return CnfPresentTicket(s, t);
}
} // namespace refusals

TEST_P(SettingsTools, ARefusedTicketIsFetchedAnewOnce)
{
    struct Case {
        int refusals;
        APIRET open;
        int fetched, presented;
    };
    const Case cases[] = {{0, 0, 1, 1}, {1, 0, 2, 2}, {2, LM_RC_BAD_TICKET, 2, 2}};
    for (const Case &c : cases) {
        refusals::fetched = refusals::presented = 0;
        refusals::refuse = c.refusals;
        kqz::settool::AdminSession s({refusals::Get, refusals::Present});
        kqz::settool::AdminOptions o{kAdmin, passwordFile_, kLibrary};
        ASSERT_TRUE(s.LogOn(o, kLibrary, "test"));
        EXPECT_EQ(s.Open(nullptr, "TICKETS"), c.open) << c.refusals;
        EXPECT_EQ(refusals::fetched, c.fetched) << c.refusals;
        EXPECT_EQ(refusals::presented, c.presented) << c.refusals;
        if (c.open == 0) {
            std::vector<uint8_t> got;
            EXPECT_EQ(s.Read(kUser, kMainRecGroup, kSettings, kMainRecLen, &got), 0u);
            s.Close();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SettingsTools, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace

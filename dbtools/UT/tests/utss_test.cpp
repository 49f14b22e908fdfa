// The utilities sub-server as the isolator starts it from its network-table line, with
// its stop program, over a new library database on each backend.
#include "utclient.h"
#include "uttest.h"

#include "kqz/dos_proc.h"
#include "kqzsem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

constexpr ULONG kFailed = 8069;
const std::string kSubServer = std::string(kLibrary) + ".REXE";

class UtssTest : public UtDbTest {
protected:
    void SetUp() override
    {
        UtDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("KQZLITESTRETRYMS", "50", 1);
        std::ofstream(root + "/KQZOLINT.TBL") << "# the utilities sub-servers of two servers\n"
                                              << kSubServer << " LOCAL QUEUE - - START=KQZOUTSS\n"
                                              << "OTHER.REXE LOCAL QUEUE - - START=KQZOUTSS\n";
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            client.Close();
            Run("KQZOUTSK", {kSubServer});
            Run("KQZOUTSK", {"OTHER.REXE"});
            EXPECT_EQ(RunProgram("KQZOLIIK"), 0);
        }
        unsetenv("KQZUTSSALLOW");
        UtDbTest::TearDown();
    }

    UTILISOMSG Db(const std::string &line, UtClient &c)
    {
        UTILISOMSG reply{};
        EXPECT_EQ(c.Command(UTIL_ISO_DBCOMMAND, line, reply), 0u) << line;
        EXPECT_EQ(reply.usType, UTIL_ISO_DBCOMMAND_REP);
        return reply;
    }
    UTILISOMSG Db(const std::string &line) { return Db(line, client); }
    std::string SubServerLog() const
    {
        std::string text;
        for (const auto &f : fs::directory_iterator(fs::path(root) / "LOG"))
            if (f.path().filename().string().starts_with("SS")) {
                std::ifstream in(f.path());
                text.append(std::istreambuf_iterator<char>(in), {});
            }
        return text;
    }
    static int Occurrences(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }
    // Whether the sub-server of the name has ended (its run mutex is free), waiting a while.
    static bool Ended(const std::string &name)
    {
        for (int i = 0; i < 200; ++i) {
            HMTX m = 0;
            APIRET rc = SemOpenMtxSem(("\\SEM32\\" + name).c_str(), &m);
            if (rc == NO_ERROR) {
                rc = SemMtxSemRequest(m, 0, nullptr);
                if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED)
                    SemMtxSemClear(m, nullptr);
            }
            SemMtxSemClose(m);
            if (rc == ERROR_SEM_NOT_FOUND || rc == ERROR_SEM_OWNER_DIED || rc == NO_ERROR)
                return true;
            DosSleep(50);
        }
        return false;
    }

    UtClient client;
};

INSTANTIATE_TEST_SUITE_P(Backends, UtssTest, KQZ_DB_BACKENDS, BackendName);

TEST_P(UtssTest, DatabaseCommandsAreAnsweredByTheProgramsOutcome)
{
    ASSERT_EQ(client.Open(kSubServer), 0u);
    const std::string db = "KQZOUTDB.EXE " + std::string(kLibrary) + " ";
    UTILISOMSG r = Db(db + "count");
    EXPECT_EQ(r.ulReturnCode, 0u);
    EXPECT_EQ(r.usCount, registered);
    EXPECT_EQ(r.ulValue, 0u);
    OnlyDue("QDTCNTL");
    r = Db(db + "runstats");
    EXPECT_EQ(r.ulReturnCode, 0u);
    EXPECT_EQ(r.usCount, 0u);
    EXPECT_EQ(r.ulValue, 0u);
    EXPECT_EQ(Kinds()["QDTCNTL"], 3);
    // Nothing left: 20000 is "nothing left", for runstats and count alike.
    for (const char *verb : {"runstats", "count"}) {
        r = Db(db + verb);
        EXPECT_EQ(r.ulReturnCode, 0u) << verb;
        EXPECT_EQ(r.usCount, 0u) << verb;
        EXPECT_EQ(r.ulValue, 1u) << verb;
    }
    // The server word may carry its network's qualifier; trailing blanks do not count.
    r = Db("KQZOUTDB.EXE NET1." + std::string(kLibrary) + " bind     ");
    EXPECT_EQ(UtClient::ExitCodeOf(r), 0u);
    EXPECT_EQ(Kinds()["QDTCNTL"], 1);

    // Type 1 answers with the exit code itself.
    UTILISOMSG plain{};
    ASSERT_EQ(client.Command(UTIL_ISO_COMMAND, db + "count", plain), 0u);
    EXPECT_EQ(plain.usType, UTIL_ISO_COMMAND_REPLY);
    EXPECT_EQ(plain.ulReturnCode, 20000u + registered);

    UTILISOMSG ask{}, now{};
    ask.usType = UTIL_ISO_TIME;
    ASSERT_EQ(client.Request(ask, now), 0u);
    EXPECT_EQ(now.usType, UTIL_ISO_TIME_REPLY);
    EXPECT_LE(now.alTime[4], 11);  // month from 0
    EXPECT_GE(now.alTime[5], 125); // years since 1900
    EXPECT_GE(now.alTime[3], 1);
    EXPECT_NE(SubServerLog().find("Utilities Sub-Server: started"), std::string::npos);
}

// The statistics cycle as scripts/run asks for it: a line per reply, on past a table
// that fails, ending with the cycle's last runstats, count and bind.
TEST_P(UtssTest, StatisticsCycleClientPrintsEveryReply)
{
    Exec("UPDATE QDTQDTABLES SET TABLENAME = 'KQZT.QDTNOSUCHTABLE' WHERE TABLENAME = 'KQZT.QDTCNTL'");
    std::string out;
    FILE *p = popen((std::string(KQZUTCYCLE) + " " + kLibrary).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, p))
        out += line;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_EQ(Occurrences(out, "utility runstats exit 0\n"), registered - 1) << out;
    EXPECT_EQ(Occurrences(out, "utility runstats exit 8069\n"), 1) << out;
    EXPECT_TRUE(out.ends_with("utility runstats exit 20000\nutility count exit 20000\nutility bind exit 0\n")) << out;
    for (const auto &[table, kind] : Kinds())
        EXPECT_EQ(kind, 1) << table;
}

TEST_P(UtssTest, CommandLinesOtherThanOwnDatabaseCommandsAreRefused)
{
    fs::create_directories(fs::path(root) / "WORK");
    ASSERT_EQ(client.Open(kSubServer), 0u);
    const std::string lib = kLibrary;
    struct Case {
        std::string line;
        bool runs; // the program runs (and refuses its own arguments)
    } cases[] = {
        {"/bin/sh -c true", false},
        {"KQZOUTDB.EXE; " + lib + " count", false},
        {"KQZOUTDB.EXE OTHERSRV count", false},
        {"KQZOUTDB.EXE " + lib + " reorg " + root + "/WORK/../WORK", false},
        {"KQZOUTDB.EXE " + lib + " reorg " + root + "/NOWORK", false},
        {"KQZOUTDB.EXE " + lib + " reorg WORK", false},
        {"KQZOUTDB.EXE " + lib + " count ; rm -rf /", false},
        {"KQZOUTDB.EXE " + lib + " count`true`", false},
        {std::string(UTIL_CMDLINE_LEN, 'K'), false},
        {"KQZOUTDB.EXE " + lib + " Count", true},
        // An object server's database passes the same checks.
        {"KQZOUTDB.EXE -o OTHERSRV count", false},
        {"KQZOUTDB.EXE -o " + lib + " reorg " + root + "/WORK/../WORK", false},
        {"KQZOUTDB.EXE -o " + lib + " count ; rm -rf /", false},
        {"KQZOUTDB.EXE -o " + lib + " Count", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 60));
        int before = Occurrences(SubServerLog(), "ERROR - Bad RExec Request");
        fs::remove(fs::path(root) / "LOG" / "KQZFFLOG.LOG");
        UTILISOMSG r = Db(c.line);
        EXPECT_EQ(r.ulReturnCode, kFailed);
        EXPECT_EQ(r.usCount, 0u);
        EXPECT_EQ(r.ulValue, 0u);
        EXPECT_EQ(Occurrences(SubServerLog(), "ERROR - Bad RExec Request"), before + (c.runs ? 0 : 1));
        std::vector<Report> reports = Reports();
        if (c.runs) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].number, 8070u);
            EXPECT_EQ(reports[0].inserts[0], c.line);
        } else {
            EXPECT_TRUE(reports.empty());
        }
    }
    // A work area that exists is run.
    OnlyDue("QDTCNTL");
    EXPECT_EQ(UtClient::ExitCodeOf(Db("KQZOUTDB.EXE " + lib + " reorg " + root + "/WORK")), 0u);
    EXPECT_EQ(Kinds()["QDTCNTL"], 3);
    // A second sub-server serves its own server only.
    UtClient other;
    ASSERT_EQ(other.Open("OTHER.REXE"), 0u);
    EXPECT_EQ(Db("KQZOUTDB.EXE " + lib + " count", other).ulReturnCode, kFailed);
    EXPECT_EQ(UtClient::ExitCodeOf(Db("KQZOUTDB.EXE " + lib + " count")), 20000u);
}

TEST_P(UtssTest, WorkstationsOffTheAllowListAreRefused)
{
    setenv("KQZUTSSALLOW", "KQZNET.ELSEWHER, KQZNET.OTHER", 1); // the isolator starts after this
    ASSERT_EQ(client.Open(kSubServer), 0u);
    EXPECT_EQ(Db("KQZOUTDB.EXE " + std::string(kLibrary) + " count").ulReturnCode, kFailed);
    EXPECT_NE(SubServerLog().find("is not allowed"), std::string::npos) << SubServerLog();
    // Its own machine may still stop it.
    EXPECT_EQ(Run("KQZOUTSK", {kSubServer}).code, 0u);
    EXPECT_TRUE(Ended(kSubServer));
}

TEST_P(UtssTest, MessagesThatAreNoRequestsAreHandled)
{
    ASSERT_EQ(client.Open(kSubServer), 0u);
    // A reply type as a request is reported and dropped; the sub-server serves on.
    UTILISOMSG wrong{};
    wrong.usType = UTIL_ISO_DBCOMMAND_REP;
    ASSERT_EQ(client.Send(wrong), 0u);
    UTILISOMSG ask{}, now{};
    ask.usType = UTIL_ISO_TIME;
    EXPECT_EQ(client.Request(ask, now), 0u);
    EXPECT_EQ(now.usType, UTIL_ISO_TIME_REPLY);
    std::vector<unsigned long> numbers = ReportNumbers();
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 8004ul), numbers.end());
    EXPECT_NE(SubServerLog().find("invalid message type: 6"), std::string::npos);
    // So is a message of the utilities' code that is not a whole request.
    auto *raw = static_cast<unsigned char *>(IsoAllocMsg(client.Session(), UTIL_ISO_CODE, 20));
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(IsoSend(client.Session(), 0, 20, raw, ISO_SEND_WHOLE), 0u);
    EXPECT_EQ(client.Request(ask, now), 0u);
    EXPECT_EQ(now.usType, UTIL_ISO_TIME_REPLY);
    // A whole request under a code of the isolator's notices is no request
    // either, and ends no session: the next request on it is answered.
    for (uint16_t code :
         {ISO_MSG_ENDCLIENT, ISO_MSG_DEFENDCLIENT, ISO_MSG_INITCLIENT, ISO_MSG_LOSTCLIENT, ISO_MSG_LOSTSERVER}) {
        SCOPED_TRACE(code);
        void *m = nullptr;
        ASSERT_EQ(UtilBuildIsoMsg(client.Session(), &ask, &m), 0u);
        static_cast<ISOMSGHDR *>(m)->usCode = code;
        ASSERT_EQ(UtilSendIsoMsg(client.Session(), m), 0u);
        EXPECT_EQ(client.Request(ask, now, 10000), 0u);
        EXPECT_EQ(now.usType, UTIL_ISO_TIME_REPLY);
    }
    // A type-7 request ends it with 0; the stop program then finds it gone.
    UTILISOMSG stop{};
    stop.usType = UTIL_ISO_STOP;
    ASSERT_EQ(client.Send(stop), 0u);
    EXPECT_TRUE(Ended(kSubServer));
    client.Close();
    Outcome o = Run("KQZOUTSK", {kSubServer});
    EXPECT_TRUE(o.code == 0 || o.code == ISO_RC_NOT_REACHED) << o.code;
}

TEST_P(UtssTest, SubServerArgumentsAndItsStopProgram)
{
    EXPECT_EQ(Run("KQZOUTSS", {}).code, UTIL_RC_SS_ARGS);
    EXPECT_EQ(Run("KQZOUTSS", {kSubServer, "X"}).code, UTIL_RC_SS_ARGS);
    EXPECT_EQ(Run("KQZOUTSK", {}).code, 1u);
    EXPECT_EQ(Run("KQZOUTSK", {"A", "R", "X"}).code, 1u);
    EXPECT_EQ(Run("KQZOUTSK", {"NOSUCH.REXE"}).code, static_cast<unsigned long>(ISO_RC_NOT_REACHED));

    ASSERT_EQ(client.Open(kSubServer), 0u);
    UTILISOMSG ask{}, now{};
    ask.usType = UTIL_ISO_TIME;
    ASSERT_EQ(client.Request(ask, now), 0u);
    // A second sub-server of the name cannot take the run mutex and ends at once.
    Outcome second = Run("KQZOUTSS", {kSubServer});
    EXPECT_EQ(second.terminate, TC_EXIT);
    EXPECT_NE(second.code, 0u);
    EXPECT_NE(second.code, UTIL_RC_SS_ARGS);
    // The stop program ends the running one and waits for it (the name in any case).
    EXPECT_EQ(Run("KQZOUTSK", {"libsrv1.rexe"}).code, 0u);
    EXPECT_TRUE(Ended(kSubServer));
    EXPECT_NE(client.Request(ask, now, 5000), 0u);
}

} // namespace

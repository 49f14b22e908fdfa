// Reorganisation and statistics of the library's database as a run of the
// utilities server drives them: the step function on a library session of the
// test, the sub-server that the isolator starts, the database utility program
// on the library's database, and the usage records the step leaves in the
// library, read back through the library's usage query. On SQLite and
// PostgreSQL.
#include "syskit.h"
#include "utrun.h"

#include "kqz/bytes.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzprb.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;

constexpr const char *kServer = "LIBSYS";
// The library's usage query: by usage code and server name, oldest first.
constexpr uint16_t kUsageQuery = 28;
constexpr size_t kUsageRowMessage = 28; // 32-bit message number
constexpr size_t kUsageRowText = 32;    // 16-bit length word, then the text
constexpr size_t kLengthWord = 2;
constexpr int32_t kSmallInt = 500, kVarchar = 448;
constexpr uint32_t kUsageRows = 1000;
constexpr ULONG kPrbNoSession = 8021;

struct Usage {
    uint32_t message;
    std::string text;
    bool operator==(const Usage &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Usage &u)
{
    return os << u.message << " \"" << u.text << "\"";
}

class UtilDbStep : public SystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        options_.indexClass = false;
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(UtlPrbStrt("KQZUTSRV", &level), 0u);
        prbStarted = true;
        // As a run thread opens its session: the execution's first user.
        uint16_t rc = LibStartSession("", "", "", "", 0, 0, &session, 0);
        if (rc == 0)
            rc = LibChooseLibrary(session, kLibrary, "UTSYS", kAdmin, system_.adminPassword().c_str(), 0, nullptr, 0,
                                  nullptr, nullptr);
        if (rc == 0)
            rc = LibConnectLibrary(session, LC_CONNECT_PRIORITY);
        ASSERT_EQ(rc, 0);
        due = system_.LibraryNumber("SELECT COUNT(*) FROM QDTQDTABLES WHERE TABLEKIND = 1");
        ASSERT_GT(due, 1);
        ASSERT_EQ(due, system_.LibraryNumber("SELECT COUNT(*) FROM QDTQDTABLES"));
    }
    void TearDown() override
    {
        if (session) {
            (void)LibDisconnectLibrary(session);
            (void)LibEndSession(session);
        }
        if (prbStarted)
            (void)UtlPrbStop();
        SystemTest::TearDown();
    }

    static UTILEXECUTION Execution(int16_t kind, const char *server = kServer, const std::string &parm = {},
                                   ULONG cbParm = 0)
    {
        UTILEXECUTION e{};
        e.ulKindCode = kind == UTIL_REORG ? UTIL_KIND_CODE_REORG : UTIL_KIND_CODE_STATS;
        e.request.sUtilKind = kind;
        std::strncpy(e.request.szServer, server, sizeof e.request.szServer - 1);
        std::strncpy(e.request.achParm, parm.c_str(), sizeof e.request.achParm - 1);
        e.request.cbParm = cbParm;
        return e;
    }

    // Calls the step as the run loop does until it is done or fails; with
    // stopAt, the call after that many is made with the stop flag.
    struct Run {
        APIRET rc = 0;
        int calls = 0;
        bool stateLeft = false;
    };
    Run Steps(UTILEXECUTION &exec, int stopAt = -1)
    {
        Run r;
        void *state = nullptr;
        do {
            const BOOL32 stop = r.calls == stopAt;
            ++r.calls;
            r.rc = UtilDBStep(nullptr, session, &state, &exec, stop);
        } while (r.rc == 0 && state && r.calls <= due + 1);
        r.stateLeft = state != nullptr;
        return r;
    }

    // The usage records of a kind for a server, oldest first, as the library's
    // usage query gives them.
    std::vector<Usage> Trail(ULONG kindCode, const char *server = kServer)
    {
        ATTRVALUELIST v[2]{};
        v[0].lAttrType = kSmallInt;
        v[0].sLength = 2;
        v[0].value.sValue = static_cast<int16_t>(kindCode);
        v[1].lAttrType = kVarchar;
        v[1].sLength = -1;
        v[1].value.pszValue = server;
        std::vector<Usage> out;
        EXPECT_EQ(LibStatQuery(session, kUsageQuery, kUsageRows, 0, 0, 2, v), 0);
        DOCSSRESPONSEINFO info;
        void *reply = nullptr;
        EXPECT_EQ(UtilSubmitOrder(session, UTIL_ORDER_TIMEOUT, &info, &reply, 0, nullptr), 0u);
        if (!reply)
            return out;
        int32_t lib = 0, sql = 0;
        uint16_t cols = 0, rowLength = 0, rows = 0;
        const void *pCols = nullptr, *pRows = nullptr;
        EXPECT_EQ(LibGetQueryReplyInfo(static_cast<LSTELEMHANDLE *>(reply), 1, &lib, &sql, 0, nullptr, &cols, &pCols,
                                       &rowLength, &rows, &pRows),
                  0);
        for (uint16_t i = 0; i < rows; ++i) {
            const auto *row = static_cast<const uint8_t *>(pRows) + size_t{i} * rowLength;
            // The length word counts itself.
            const uint16_t word = kqz::bytes::GetLe16(row + kUsageRowText);
            const size_t cb = word > kLengthWord ? word - kLengthWord : 0;
            out.push_back({kqz::bytes::GetLe32(row + kUsageRowMessage),
                           std::string(reinterpret_cast<const char *>(row + kUsageRowText + kLengthWord), cb)});
        }
        (void)LibFreeItemPart(session, LIB_PART_FREE_FORCE, static_cast<LSTELEMHANDLE *>(reply));
        return out;
    }
    // The message numbers of the problem reports filed under the root.
    std::vector<unsigned long> Reports() const
    {
        std::vector<unsigned long> out;
        std::ifstream in(fs::path(system_.root()) / "LOG" / PRB_LOG_FILE);
        for (std::string line; std::getline(in, line);) {
            const size_t a = line.find('|'), b = line.find('|', a + 1), c = line.find('|', b + 1);
            if (c != std::string::npos)
                out.push_back(std::stoul(line.substr(b + 1, c - b - 1)));
        }
        return out;
    }
    int64_t Due() { return system_.LibraryNumber("SELECT COUNT(*) FROM QDTQDTABLES WHERE TABLEKIND = 1"); }
    static std::string Counted(int64_t passes, int64_t total)
    {
        return " " + std::to_string(passes) + " " + std::to_string(total) + " ";
    }

    PLIBSESSION session = nullptr;
    ULONG level = 1;
    bool prbStarted = false;
    int64_t due = 0;
};

INSTANTIATE_TEST_SUITE_P(Backends, UtilDbStep, KQZ_SYSTEM_BACKENDS, BackendCaseName);

TEST_P(UtilDbStep, StatisticsGoTableByTableThenCountAndBindAndAStopCountsAtOnce)
{
    // A whole run: one table a call, the last call finds none left; the count
    // then finds every table done and the rebind makes them all due again.
    UTILEXECUTION stats = Execution(UTIL_STATS);
    Run r = Steps(stats);
    EXPECT_EQ(r.rc, 0u);
    EXPECT_FALSE(r.stateLeft);
    EXPECT_EQ(r.calls, due + 1);
    EXPECT_EQ(Due(), due) << "rebound";
    EXPECT_EQ(Trail(UTIL_KIND_CODE_STATS),
              (std::vector<Usage>{{UTIL_USAGE_COUNTED, Counted(due, due)}, {UTIL_USAGE_BOUND, " "}}));

    // A stop after the first table: count and rebind at once, the tables not
    // reached counted as still to do.
    r = Steps(stats, 1);
    EXPECT_EQ(r.rc, 0u);
    EXPECT_FALSE(r.stateLeft);
    EXPECT_EQ(r.calls, 2);
    EXPECT_EQ(Due(), due);
    const std::vector<Usage> trail = Trail(UTIL_KIND_CODE_STATS);
    ASSERT_EQ(trail.size(), 4u);
    EXPECT_EQ(trail[2], (Usage{UTIL_USAGE_COUNTED, Counted(1, due)}));
    EXPECT_EQ(trail[3], (Usage{UTIL_USAGE_BOUND, " "}));
    // A stop before any table counts nothing done.
    r = Steps(stats, 0);
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(Trail(UTIL_KIND_CODE_STATS).at(4), (Usage{UTIL_USAGE_COUNTED, Counted(0, due)}));
}

TEST_P(UtilDbStep, ReorganisationTakesItsWorkAreaOnlyWhenItsLengthIsGiven)
{
    const std::string area = system_.root() + "/WORK";
    struct Case {
        const char *name;
        std::string parm;
        ULONG cbParm;
        APIRET rc;
    } cases[] = {
        // Length 0: "default", whatever the field holds.
        {"LengthZero", "no/such/area", 0, 0},
        {"ExistingAbsoluteArea", area, static_cast<ULONG>(area.size()), 0},
        // The sub-server refuses any other work area: the program's failure.
        {"MissingArea", area + "/missing", static_cast<ULONG>(area.size() + 8), UTIL_RC_RUN_FAILED},
        {"RelativeArea", "WORK", 4, UTIL_RC_RUN_FAILED},
    };
    int failures = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UTILEXECUTION reorg = Execution(UTIL_REORG, kServer, c.parm, c.cbParm);
        const Run r = Steps(reorg, 1);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_FALSE(r.stateLeft);
        const std::vector<Usage> trail = Trail(UTIL_KIND_CODE_REORG);
        ASSERT_FALSE(trail.empty());
        if (c.rc == 0) {
            // One table reorganised, then counted and rebound.
            ASSERT_GE(trail.size(), 2u);
            EXPECT_EQ(trail[trail.size() - 2], (Usage{UTIL_USAGE_COUNTED, Counted(1, due)}));
            EXPECT_EQ(trail.back(), (Usage{UTIL_USAGE_BOUND, " "}));
        } else {
            ++failures;
            EXPECT_EQ(trail.back(), (Usage{UTIL_RC_RUN_FAILED, " "}));
        }
    }
    size_t failed = 0;
    for (const Usage &u : Trail(UTIL_KIND_CODE_REORG))
        failed += u.message == UTIL_RC_RUN_FAILED;
    EXPECT_EQ(failed, static_cast<size_t>(failures));
}

TEST_P(UtilDbStep, WithoutASubServerToReachTheFailureIsReportedAndRecorded)
{
    // No network-table line names this server's sub-server.
    UTILEXECUTION stats = Execution(UTIL_STATS, "NOSUCH");
    const Run r = Steps(stats);
    EXPECT_NE(r.rc, 0u);
    EXPECT_EQ(r.calls, 1);
    EXPECT_FALSE(r.stateLeft);
    EXPECT_EQ(Trail(UTIL_KIND_CODE_STATS, "NOSUCH"), (std::vector<Usage>{{UTIL_USAGE_COMMAND_LOST, " "}}));
    const std::vector<unsigned long> reports = Reports();
    EXPECT_NE(std::find(reports.begin(), reports.end(), kPrbNoSession), reports.end());
    EXPECT_TRUE(Trail(UTIL_KIND_CODE_STATS).empty()) << "nothing recorded for the library's own server";
}

} // namespace
} // namespace kqz::syskit

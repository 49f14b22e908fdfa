// Who may read and write what on the configuration server, against the
// kit's running server: sessions from a workstation root of the same machine
// (another machine, to the server), each with the ticket the test sealed
// under the kit's configuration key, and the owner's session of the kit's
// own root. Every request of every session against every kind of record is
// answered as the rules say, and a refused one leaves the store as it was.
#include "syskit.h"

#include "kqzcnftk.h"
#include "kqzli.h"
#include "kqzlm.h"
#include "lmproto.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using kqz::syskit::System;
using kqz::syskit::Workstation;

constexpr const char *kLibrary = kqz::syskit::kLibrary;

// One session of the workstation: the agent program, driven over pipes.
class Agent {
public:
    Agent() = default;
    ~Agent() { Stop(); }
    Agent(const Agent &) = delete;
    Agent &operator=(const Agent &) = delete;

    // Starts it under the workstation's root, logged on as name: its logon's code.
    std::string Start(const Workstation &ws, const std::string &name)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return "no pipes";
        const std::vector<std::string> env = ws.Environment();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
            for (const std::string &e : env) {
                const size_t eq = e.find('=');
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            execl(CNF_AGENT, CNF_AGENT, kqz::syskit::kConfigServer, name.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        return Line();
    }
    // One request line; its answer line.
    std::string Ask(const std::string &line)
    {
        if (!to_ || std::fprintf(to_, "%s\n", line.c_str()) < 0 || std::fflush(to_) != 0)
            return "(no agent)";
        return Line();
    }
    void Stop()
    {
        if (to_)
            std::fclose(to_);
        if (from_)
            std::fclose(from_);
        to_ = from_ = nullptr;
        if (pid_ > 0) {
            int status = 0;
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (kill(pid_, 0) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        pid_ = -1;
    }

private:
    std::string Line()
    {
        char buf[256];
        if (!from_ || !std::fgets(buf, sizeof buf, from_))
            return "(no answer)";
        std::string s = buf;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }
    pid_t pid_ = -1;
    FILE *to_ = nullptr;
    FILE *from_ = nullptr;
};

std::string Hex(const CNFTICKET &t)
{
    std::string out;
    char b[3];
    for (uint8_t byte : t.abTicket) {
        std::snprintf(b, sizeof b, "%02X", byte);
        out += b;
    }
    return out;
}

// An element of the store, as the test reads the server's file.
struct Row {
    std::string list, group, item, data, creator;
    bool operator==(const Row &) const = default;
};
struct Content {
    std::vector<std::string> lists;
    std::vector<Row> rows;
    bool operator==(const Content &) const = default;
};

std::string Describe(const Content &c)
{
    std::string out;
    for (const Row &r : c.rows)
        out += "  " + r.list + " " + r.group + "." + r.item + " = " + r.data + " (" + r.creator + ")\n";
    return out;
}

class CnfRights : public kqz::syskit::SystemTest {
protected:
    // Who the sessions are: none, an expired ticket, a plain user, a user
    // administrator, a content-class administrator, a utilities
    // administrator; then the owner's local session.
    enum Who { kNone, kExpired, kUserA, kUserB, kUserC, kUserD, kLocal, kWhoCount };

    CnfRights()
    {
        options_.objectServer = false;
        options_.indexClass = false;
    }
    void SetUp() override
    {
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::string key = system_.ConfigKey();
        ASSERT_EQ(key.size(), CNF_KEY_SIZE);
        std::memcpy(key_, key.data(), sizeof key_);
        ISOCONNECTION *conn = nullptr;
        ASSERT_EQ(IsoConnect("CNFRIGHTS", &conn), 0u);
        char ws[ISO_WSID_LEN] = {};
        ASSERT_EQ(IsoGetWorkStationID(conn, ws), 0u);
        IsoDisconnect(conn);
        wsid_ = ws;
        std::string why;
        ASSERT_TRUE(ws_.Start(system_.root(), &why)) << why << "\n" << ws_.Logs();
        ASSERT_EQ(CnfLogon(kqz::syskit::kConfigServer, "OWNER", 0, &local_), 0u);
    }
    void TearDown() override
    {
        for (Agent &a : agents_)
            a.Stop();
        if (local_)
            CnfLogoff(local_);
        if (HasFailure())
            std::cerr << ws_.Logs();
        ws_.Stop();
        SystemTest::TearDown();
    }

    // A ticket of the workstation for a user of the library.
    CNFTICKET Ticket(const char *user, uint32_t rights, int64_t life = 900, const char *ws = nullptr)
    {
        CNFTICKETFIELDS f{};
        std::snprintf(f.szLibrary, sizeof f.szLibrary, "%s", kLibrary);
        std::snprintf(f.szUserId, sizeof f.szUserId, "%s", user);
        std::snprintf(f.szWorkstation, sizeof f.szWorkstation, "%s", ws ? ws : wsid_.c_str());
        f.flRights = rights;
        f.ullIssued = static_cast<uint64_t>(std::time(nullptr));
        f.ullExpires = f.ullIssued + life;
        CNFTICKET t{};
        EXPECT_EQ(CnfSealTicket(&f, key_, &t), 0u);
        return t;
    }
    // A session of the workstation, logged on, with the ticket presented
    // (its code in *presented).
    Agent &Session(const char *name, const CNFTICKET *ticket = nullptr, std::string *presented = nullptr)
    {
        Agent &a = agents_.emplace_back();
        EXPECT_EQ(a.Start(ws_, name), "ready 0") << name;
        if (ticket) {
            const std::string rc = a.Ask("903 " + Hex(*ticket));
            if (presented)
                *presented = rc;
            else
                EXPECT_EQ(rc, "0") << name << " presents its ticket";
        }
        return a;
    }

    // The store as its file holds it now.
    Content Read() const
    {
        Content c;
        sqlite3 *db = nullptr;
        const std::string path = system_.root() + "/LSTMGR/" + kqz::syskit::kConfigServer + ".DB";
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            ADD_FAILURE() << "the store cannot be read";
            return c;
        }
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM lists ORDER BY name", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            c.lists.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "SELECT list, grp, item, data, creator FROM elements ORDER BY list, grp, item", -1, &st,
                           nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto text = [&](int i) {
                const void *p = sqlite3_column_blob(st, i);
                return p ? std::string(static_cast<const char *>(p), sqlite3_column_bytes(st, i)) : std::string();
            };
            c.rows.push_back({text(0), text(1), text(2), text(3), text(4)});
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return c;
    }

    // Puts every list back as the content holds it: an element without a
    // creator through the owner's session, one with a creator through the
    // session of that creator.
    void Restore(const Content &to, const std::map<std::string, Agent *> &creators)
    {
        const Content now = Read();
        std::vector<std::string> lists = now.lists;
        lists.insert(lists.end(), to.lists.begin(), to.lists.end());
        for (const std::string &list : lists) {
            auto rowsOf = [&](const Content &c) {
                std::vector<Row> out;
                for (const Row &r : c.rows)
                    if (r.list == list)
                        out.push_back(r);
                return out;
            };
            const bool had = std::find(now.lists.begin(), now.lists.end(), list) != now.lists.end();
            const bool wants = std::find(to.lists.begin(), to.lists.end(), list) != to.lists.end();
            if (had == wants && rowsOf(now) == rowsOf(to))
                continue;
            if (had)
                CnfWriteData(local_, list.c_str(), nullptr, nullptr, nullptr, 0, 0, nullptr);
            for (const Row &r : rowsOf(to)) {
                if (r.creator.empty()) {
                    ASSERT_EQ(CnfWriteData(local_, r.list.c_str(), r.group.c_str(), r.item.c_str(), r.data.data(),
                                           static_cast<ULONG>(r.data.size()), 0, nullptr),
                              0u);
                } else {
                    ASSERT_EQ(
                        creators.at(r.creator)->Ask("910 " + r.list + " " + r.group + " " + r.item + " " + r.data),
                        "0");
                }
            }
        }
        ASSERT_EQ(Read(), to) << "the store could not be put back";
    }

    Workstation ws_;
    std::string wsid_;
    uint8_t key_[CNF_KEY_SIZE] = {};
    LSTSESSION *local_ = nullptr;
    std::deque<Agent> agents_;
};

// What a session's request answers: o 0, x 9140, t 9141 (the ticket that
// would allow it has expired), L 9121 (no such list, to this session), I 9123,
// and for an enumeration the count of what it shows (its code 0).
APIRET CodeOf(char c)
{
    switch (c) {
    case 'o': return 0;
    case 'x': return LM_RC_NOT_AUTHORISED;
    case 't': return LM_RC_BAD_TICKET;
    case 'L': return LM_RC_NO_LIST;
    case 'I': return LM_RC_NO_ELEMENT;
    default: return 0;
    }
}
std::string Expected(char c)
{
    if (c >= '0' && c <= '9')
        return std::string("0 ") + c;
    return std::to_string(CodeOf(c));
}

TEST_P(CnfRights, EverySessionMayDoWhatItsTicketAllowsAndNothingElse)
{
    // The tickets: A a plain user, B a user administrator (0x1), C a
    // content-class administrator (0x2), D a utilities administrator (0x4);
    // the expired one is A's with every right, presented while it was good.
    const CNFTICKET expiring = Ticket("USERA", CNF_RIGHT_USERS | CNF_RIGHT_CLASSES | CNF_RIGHT_UTILITIES, 2);
    const auto expires = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    const CNFTICKET a = Ticket("USERA", 0), b = Ticket("USERB", CNF_RIGHT_USERS),
                    c = Ticket("USERC", CNF_RIGHT_CLASSES), d = Ticket("USERD", CNF_RIGHT_UTILITIES);
    Agent *sessions[kWhoCount] = {&Session("NOBODY"),
                                  &Session("EXPIRED", &expiring),
                                  &Session("USERA", &a),
                                  &Session("USERB", &b),
                                  &Session("USERC", &c),
                                  &Session("USERD", &d),
                                  nullptr};
    ASSERT_FALSE(HasFailure());

    // The store: A's settings and private search, B's settings, a public
    // search A made, the default handlers and a workstation's (beside a
    // record of that list that is nobody's to read but a user
    // administrator's), a utility schedule and a server name.
    const std::string pub = std::string(LM_PUBLIC_SEARCH_GROUP) + kLibrary;
    const std::string other = "LIBOTHER", otherPub = LM_PUBLIC_SEARCH_GROUP + other;
    const std::string settings = std::string("CNF_VARIABLE_DATA_FOR_") + kLibrary;
    const std::string wsList = "KQZNET.WSONE";
    struct Element {
        std::string list, group, item;
    };
    const Element aMain{"USERA", "MAIN_REC", settings}, aSearch{"USERA", "CNF_PRV_SRCH_DATA_FOR_LIBSYS", "MINE"},
        bMain{"USERB", "MAIN_REC", settings}, pubA{kLibrary, pub, "SHARED"}, newPub{other, otherPub, "NEWSRCH"},
        dflt{LM_DEFAULT_LIST, LM_HANDLER_GROUP, "TIFF"}, wsHandler{wsList, LM_HANDLER_GROUP, "TIFF"},
        wsOther{wsList, "SETTINGS", "LAYOUT"}, schedule{LM_SCHEDULE_LIST, kLibrary, "DBSTATS"},
        name{LM_NAME_LIST, LM_NAME_GROUP, "FARSRV"};
    for (const auto &[e, data] : std::vector<std::pair<Element, std::string>>{{aMain, "a-main"},
                                                                              {aSearch, "a-search"},
                                                                              {bMain, "b-main"},
                                                                              {dflt, "dflt-h"},
                                                                              {wsHandler, "ws-h"},
                                                                              {wsOther, "ws-set"},
                                                                              {schedule, "sched"},
                                                                              {name, "KQZOSKAL"}})
        ASSERT_EQ(CnfWriteData(local_, e.list.c_str(), e.group.c_str(), e.item.c_str(), data.data(),
                               static_cast<ULONG>(data.size()), 0, nullptr),
                  0u);
    ASSERT_EQ(sessions[kUserA]->Ask("910 " + pubA.list + " " + pubA.group + " " + pubA.item + " pub-a"), "0");
    const Content baseline = Read();
    ASSERT_EQ(baseline.rows.size(), 9u);
    const std::map<std::string, Agent *> creators = {{std::string("LIBSYS  USERA"), sessions[kUserA]}};
    ASSERT_NE(Describe(baseline).find("(LIBSYS  USERA)"), std::string::npos) << Describe(baseline);

    // The answers, a character per session: none, expired, A, B, C, D, the owner.
    enum Op { kRead, kWrite, kRemove, kRemoveGroup, kDestroy, kEnumerate };
    struct Case {
        const char *what;
        Element e;
        const char *answers[6]; // by Op
    } cases[] = {
        {"A's settings", aMain, {"xtooxxo", "xtooxxo", "xtooxxo", "LtooLLo", "LtooLLo", "Lt22LL2"}},
        {"A's private search", aSearch, {"xtooxxo", "xtooxxo", "xtooxxo", "LtooLLo", "LtooLLo", "Lt22LL2"}},
        {"B's settings", bMain, {"xtxoxxo", "xtxoxxo", "xtxoxxo", "LtLoLLo", "LtLoLLo", "LtL1LL1"}},
        // Replaced by A who made it, by B the user administrator, never by C.
        {"a public search A made", pubA, {"ooooooo", "xtooxxo", "xtooxxo", "xtooxxo", "xtooxxo", "1111111"}},
        {"a new public search of another library",
         newPub,
         {"LLLLLLL", "xxxxxxo", "xxxxxxL", "LLLLLLL", "LLLLLLL", "LLLLLLL"}},
        {"the default handler", dflt, {"ooooooo", "xtxxoxo", "xtxxoxo", "xtxxoxo", "xtxxoxo", "1111111"}},
        // The workstation's list holds a record only B may read: nobody else
        // sees it there, and only a session that may write both records
        // destroys the list.
        {"a workstation's handler", wsHandler, {"ooooooo", "xtxxoxo", "xtxxoxo", "xtxxoxo", "xtxxxxo", "1t12112"}},
        {"a utility schedule", schedule, {"ooooooo", "xtxxxoo", "xtxxxoo", "xtxxxoo", "xtxxxoo", "1111111"}},
        {"a server name", name, {"ooooooo", "ooooooo", "ooooooo", "ooooooo", "ooooooo", "1111111"}},
    };
    const char *names = "xtxoxxo";

    auto request = [](Op op, const Element &e) {
        switch (op) {
        case kRead: return "912 " + e.list + " " + e.group + "." + e.item;
        case kWrite: return "910 " + e.list + " " + e.group + " " + e.item + " changed";
        case kRemove: return "913 " + e.list + " " + e.group + " " + e.item;
        case kRemoveGroup: return "914 " + e.list + " " + e.group;
        case kDestroy: return "915 " + e.list;
        case kEnumerate: return "916 " + e.list;
        }
        return std::string();
    };
    // The owner's session asks through its own calls.
    auto local = [&](Op op, const Element &e) -> std::string {
        const char *l = e.list.c_str(), *g = e.group.c_str(), *i = e.item.c_str();
        ULONG n = 0;
        void *recs = nullptr;
        APIRET rc = 0;
        switch (op) {
        case kRead: rc = CnfReadData(local_, l, g, i, 16, 0, &n, &recs, nullptr); break;
        case kWrite: rc = CnfWriteData(local_, l, g, i, "changed", 7, 0, nullptr); break;
        case kRemove: rc = CnfWriteData(local_, l, g, i, nullptr, 0, 0, nullptr); break;
        case kRemoveGroup: rc = CnfWriteData(local_, l, g, nullptr, nullptr, 0, 0, nullptr); break;
        case kDestroy: rc = CnfWriteData(local_, l, nullptr, nullptr, nullptr, 0, 0, nullptr); break;
        case kEnumerate:
            rc = CnfQueryData(local_, l, "ALL", nullptr, &n, &recs);
            CnfFree(&recs);
            return rc == 0 ? "0 " + std::to_string(n) : std::to_string(rc);
        }
        CnfFree(&recs);
        return std::to_string(rc);
    };

    // Each session in turn; the expired one last, once its ticket has expired.
    for (int who : {kNone, kUserA, kUserB, kUserC, kUserD, kLocal, kExpired}) {
        if (who == kExpired)
            std::this_thread::sleep_until(expires);
        for (const Case &cs : cases) {
            for (Op op : {kRead, kWrite, kRemove, kRemoveGroup, kDestroy, kEnumerate}) {
                const std::string want = Expected(cs.answers[op][who]);
                const std::string got = who == kLocal ? local(op, cs.e) : sessions[who]->Ask(request(op, cs.e));
                EXPECT_EQ(got, want) << cs.what << ", " << request(op, cs.e) << ", session " << who;
                // A read of the element's group by enumeration answers as the read.
                if (op == kRead && who != kLocal) {
                    const std::string group = sessions[who]->Ask("916 " + cs.e.list + " " + cs.e.group);
                    EXPECT_EQ(group.substr(0, group.find(' ')), want)
                        << cs.what << ", 916 " << cs.e.list << " " << cs.e.group << ", session " << who;
                }
                const Content after = Read();
                const APIRET code = CodeOf(cs.answers[op][who]);
                if (code == LM_RC_NOT_AUTHORISED || code == LM_RC_BAD_TICKET) {
                    EXPECT_EQ(after, baseline) << "a refused request changed the store: " << cs.what << ", "
                                               << request(op, cs.e) << ", session " << who << "\n"
                                               << Describe(after);
                }
                if (!(after == baseline))
                    Restore(baseline, creators);
            }
        }
        // Every list's name, to those who may have them.
        const std::string want =
            names[who] == 'o' ? "0 " + std::to_string(baseline.lists.size()) : Expected(names[who]);
        if (who == kLocal) {
            void *answer = nullptr;
            ULONG cb = 0;
            EXPECT_EQ(LstLCRequest(local_, kqz::lm::proto::kLists, nullptr, 0, &answer, &cb), 0u);
            std::free(answer);
        } else {
            EXPECT_EQ(sessions[who]->Ask("917"), want) << "the names of the lists, session " << who;
        }
    }
    // A refusal leaves a line in the server's log, without the data.
    std::ifstream in(system_.root() + "/LOG/KQZOLMLM.log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("not authorised: request 912, list USERB, group MAIN_REC"), std::string::npos);
    EXPECT_NE(log.str().find("ticket of USERA"), std::string::npos);
    EXPECT_NE(log.str().find("no ticket"), std::string::npos);
    EXPECT_EQ(log.str().find("changed"), std::string::npos) << "no data in the log";
    EXPECT_EQ(log.str().find("b-main"), std::string::npos) << "no data in the log";
}

// A ticket that fails its check leaves the session with what it had: an
// expired one, one of another workstation, one changed after its seal. A
// fresh ticket then replaces the one a session holds.
TEST_P(CnfRights, ATicketThatFailsItsCheckChangesNothingAndAFreshOneReplacesTheOld)
{
    ASSERT_EQ(CnfWriteData(local_, "USERA", "MAIN_REC", "S", "a", 1, 0, nullptr), 0u);
    ASSERT_EQ(CnfWriteData(local_, "USERB", "MAIN_REC", "S", "b", 1, 0, nullptr), 0u);
    const CNFTICKET expired = Ticket("USERA", CNF_RIGHT_USERS, -1), elsewhere = Ticket("USERA", 0, 900, "KQZNET.ELSE");
    CNFTICKET forged = Ticket("USERA", 0);
    forged.abTicket[CNF_TK_OFF_RIGHTS] |= CNF_RIGHT_USERS;
    for (const CNFTICKET *t : {&expired, &elsewhere, const_cast<const CNFTICKET *>(&forged)}) {
        std::string presented;
        Agent &s = Session("TRIER", t, &presented);
        EXPECT_EQ(presented, "9141");
        EXPECT_EQ(s.Ask("912 USERA MAIN_REC.S"), "9140") << "no ticket was taken";
        s.Stop();
    }
    const CNFTICKET a = Ticket("USERA", 0), b = Ticket("USERB", 0);
    Agent &s = Session("CHANGER", &a);
    EXPECT_EQ(s.Ask("912 USERA MAIN_REC.S"), "0");
    EXPECT_EQ(s.Ask("912 USERB MAIN_REC.S"), "9140");
    EXPECT_EQ(s.Ask("903 " + Hex(b)), "0");
    EXPECT_EQ(s.Ask("912 USERA MAIN_REC.S"), "9140");
    EXPECT_EQ(s.Ask("912 USERB MAIN_REC.S"), "0");
    // A ticket that fails after a good one: the good one stays.
    EXPECT_EQ(s.Ask("903 " + Hex(expired)), "9141");
    EXPECT_EQ(s.Ask("912 USERB MAIN_REC.S"), "0");
    // The owner's session may stop the server; another machine's may not.
    EXPECT_EQ(s.Ask("999"), "9140");
}

INSTANTIATE_TEST_SUITE_P(Backends, CnfRights, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace

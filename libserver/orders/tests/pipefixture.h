// The fixtures of the order-processing tests over a fresh library database:
// a session with the server's tables loaded (Pipe), a second session and the
// connect order (ConnectOrder), and patrons, groups and access lists for the
// evaluation of privileges (Eval).
#ifndef KQZ_PIPEFIXTURE_H
#define KQZ_PIPEFIXTURE_H

#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzlli.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "kqzmem.h"
#include "orderstest.h"

#include "kqz/dos.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace kqz::pipetest {

using namespace kqz::sql;
using namespace kqz::orderstest;

constexpr const char *kServer = "LSPIPE";
constexpr const char *kDb = "KQZLIB";

// A date n days from today, by the C library's own normalisation.
inline std::string TodayPlus(int n)
{
    // The day is added to the calendar field, not to the seconds, and may leave the month: 30
    // January plus 5 is 35 January, which mktime turns into 4 February. A negative n gives a past
    // date the same way.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_mday += n;
    // Noon, with tm_isdst left to the library, keeps a one-hour daylight-saving shift from moving
    // the result to a neighbouring day.
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

class Pipe : public LibraryTest {
protected:
    Pipe() : LibraryTest(kDb, kServer) {}
    void SetUp() override
    {
        LibraryTest::SetUp();
        // A fatal assertion or skip in the base SetUp only returns from that function, so it has
        // to be tested here. Derived fixtures repeat the test, since s is still null after an
        // early return.
        if (IsSkipped() || HasFatalFailure())
            return;
        session_ = BlankSession();
        // s only borrows the session; session_ owns it and frees it with the fixture.
        s = session_.get();
        ASSERT_NO_FATAL_FAILURE(LoadTables(s, kServer));
        // Set after the load, so the tests run with these limits whatever the load left in
        // control.
        s->control.sMaxFailedLogons = 3;
        s->control.sPasswordDuration = 365;
        s->control.sRestrictLogons = 0;
        std::strcpy(s->szDatabase, kDb);
    }
    // The session as the library's first patron, in English, under access list 1:
    // what the definition orders run as.
    void AsFirstPatron()
    {
        s->patron.lUserId = 1;
        s->patron.lPatronNumber = 1;
        s->patron.lAccessListCode = 1;
        s->control.lAccessListCode = 1;
        s->control.sAccessListChoice = 0;
        // Copies exactly three characters and no terminator.
        std::memcpy(s->control.achLanguageCode, "ENU", 3);
    }
    APIRET Logon(const std::string &order)
    {
        // Cleared first, so the return code compared below cannot be left over from an earlier
        // logon.
        std::memset(reply_, 0, sizeof reply_);
        const APIRET rc = LLsProcessConnectLib(s, order.data(), reply_);
        EXPECT_EQ(kqz::ls::reply::ReturnCode(reply_), rc);
        return rc;
    }
    // The count as the database has it (tables off) and as shared memory has it.
    void FailedLogons(const char *patron, int16_t *db, int16_t *mem)
    {
        int32_t id, mgr, acl, owner;
        int16_t priv, sec, isec, os, coll, type;
        char pw[8], date[10];
        *mem = -1;
        // A patron that the lookup does not find gives -1 in mem, even if the call had already
        // written to it.
        if (LLiSelectPatronByName(s, patron, &id, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os, &coll, &type, date,
                                  mem) != 0)
            *mem = -1;
        // With the tables off the lookup has to go to the database. The check that follows is an
        // EXPECT, not an ASSERT, so a failure still reaches the line that turns the tables on
        // again.
        LLiEnableInMemoryTables(0);
        *db = -1;
        EXPECT_EQ(LdbSelectPatronConnOrdrInfo(s, patron, &id, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os, &coll,
                                              &type, date, db),
                  0);
        LLiEnableInMemoryTables(1);
    }
    std::string ChangeDate(const char *patron)
    {
        int32_t id, mgr, acl, owner;
        int16_t priv, sec, isec, os, coll, type, failed;
        char pw[8], date[10];
        LLiEnableInMemoryTables(0);
        EXPECT_EQ(LdbSelectPatronConnOrdrInfo(s, patron, &id, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os, &coll,
                                              &type, date, &failed),
                  0);
        LLiEnableInMemoryTables(1);
        // The length is given because date has room for the ten characters of a date but not for a
        // terminator.
        return std::string(date, 10);
    }
    std::unique_ptr<LS_SESSION_DATA> session_;
    LS_SESSION_DATA *s = nullptr;
    uint8_t reply_[181];
};

// The order is taken by value, so one base order can yield several variants and stays unchanged
// itself.
inline std::string Action(std::string order, char action)
{
    order[LS_CONN_ACTION] = action;
    return order;
}

inline int Count(uint32_t head)
{
    // Walks a chain of offsets in which the first 32-bit word of an entry is the offset of the
    // next and 0 ends it. An empty chain gives 0. The cap keeps a chain that loops from hanging
    // the test, so 1000 means 1000 or more.
    int n = 0;
    for (uint32_t o = head; o != 0 && n < 1000; ++n)
        o = *static_cast<uint32_t *>(MemPointer(o));
    return n;
}

class ConnectOrder : public Pipe {
protected:
    void SetUp() override
    {
        Pipe::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Copied once the tables are loaded and the limits set. Later changes to s do not reach
        // two unless a test copies them.
        other_ = std::make_unique<LS_SESSION_DATA>();
        *other_ = *s;
        two = other_.get();
    }
    APIRET Order(LS_SESSION_DATA *session, const std::string &order)
    {
        // The non-zero fill keeps an unwritten return code from passing as 0.
        std::memset(out_, 0xEE, sizeof out_);
        void *end = nullptr;
        const APIRET rc = LLsProcessConnectOrder(session, order.data(), out_, &end);
        EXPECT_EQ(end, out_ + LS_CONNECT_REPLY_LENGTH);
        EXPECT_EQ(kqz::ls::reply::ReturnCode(out_), rc);
        return rc;
    }
    std::unique_ptr<LS_SESSION_DATA> other_;
    LS_SESSION_DATA *two = nullptr;
    // The eight spare bytes put the expected end of the reply inside the array.
    uint8_t out_[LS_CONNECT_REPLY_LENGTH + 8];
};

class Eval : public ConnectOrder {
protected:
    void SetUp() override
    {
        ConnectOrder::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Definitions 10 and 11 hold one privilege each and 12 holds both plus 65, so a test can
        // tell which definition an access list entry granted.
        ASSERT_EQ(InsertPrivDef(s, 10, {63}, "DESCRIBE", "d"), 0);
        ASSERT_EQ(InsertPrivDef(s, 11, {64}, "DESCRIBE0", "d"), 0);
        ASSERT_EQ(InsertPrivDef(s, 12, {63, 64, 65}, "DESCRIBEALL", "d"), 0);
        ASSERT_EQ(LdbInsertNewACLCode(s, 50, "ACL50"), 0);
        ASSERT_EQ(LdbInsertPatrons(s, 5, "GROUPA", "        ", 0, 0, 0, 0, 0, 0, 0, 0, 1, "9999-12-31"), 0);
        // Makes patron 1 a member of group 5, so entries for the group can bear on that patron.
        ASSERT_EQ(LdbInsertPatronGroup(s, 1, 5), 0);
        // Items governed by list 50 (access mode 2, usable), owned by patron 0.
        ASSERT_EQ(Item("DOC1", 50, 0x12, 0), 0);
        ASSERT_EQ(LdbCommit(), 0);
        s->control.fPublicAccess = 1;
        s->control.fOwnerEnabled = 0;
        ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
        // The switches were set on s after two was copied, so control is copied again; the rest of
        // two stays as it was before the connect order.
        two->control = s->control;
    }
    static int32_t Item(const char *id, int32_t acl, int16_t flags, int32_t owner)
    {
        // Does not commit; the caller does, as SetUp does after DOC1.
        return LdbInsertItems(nullptr, id, "Top Folder", 1, owner, 0, acl, 0, 0, nullptr, nullptr,
                              "2026-01-01-00.00.00.000000", 0, flags, "doc");
    }
    void AclEntry(int32_t user, int16_t kind, int16_t code)
    {
        // Entries go to list 50, the one that governs DOC1. A failed insert returns before the
        // commit, and only from this helper.
        ASSERT_EQ(LdbInsertNewACLRecord(s, 50, user, kind, code), 0);
        ASSERT_EQ(LdbCommit(), 0);
    }
    APIRET Check(LS_SESSION_DATA *session, const char *item, uint16_t priv, char action = '1',
                 int32_t *decided = nullptr)
    {
        // Starts at -1, so a caller that gets -1 in decided knows the evaluation set no decision.
        // The privilege set lands in the member privs, where the next Check overwrites it.
        int32_t d = -1, sql = 0, acl = 0;
        int16_t sec, uf, flags;
        char owner[26];
        const APIRET rc =
            LLsEvalItemPrivileges(session, item, priv, 0, 0, 0, kqz::ls::Wire(kqz::ls::OrderCode::kDescribe), action,
                                  &d, owner, &sec, &uf, &flags, &acl, privs, &sql);
        if (decided)
            *decided = d;
        return rc;
    }
    int Cached(int32_t acl, int32_t *publicOnly)
    {
        // Stays 0 unless the lookup reports a hit; the privilege set itself is dropped.
        int32_t found = 0;
        uint8_t set[50];
        LLsFindEvalPrivileges(s, acl, nullptr, publicOnly, &found, set);
        return found;
    }
    uint8_t privs[50];
};

// A fixture whose session is driven through the order pipeline, with an
// isolator connection for the reply buffers: Run gives one request's replies.
template <typename Base>
class ThroughPipeline : public Base {
protected:
    void SetUp() override
    {
        // Base is a template parameter, so inherited members need this-> to be found.
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        setenv("KQZLITESTRETRYMS", "50", 1);
        ASSERT_EQ(IsoConnect("LSP.PIPE", &conn_), 0u);
        this->s->hIsoConnection = conn_;
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that stopped early, when conn_ may be null and list_
        // still zeroed. Replies are freed while the connection still exists, and the isolator
        // stops after the disconnect.
        FreeReplies(conn_, list_);
        if (conn_)
            IsoDisconnect(conn_);
        StopIsolator();
        Base::TearDown();
    }
    std::vector<Reply> Run(const std::vector<std::string> &orders)
    {
        // Releases the previous request's buffers before list_ is filled again, so a test can call
        // Run repeatedly.
        FreeReplies(conn_, list_);
        body_ = Block(orders);
        EXPECT_EQ(LLsProcessOrder(this->s, body_.data(), static_cast<uint32_t>(body_.size()), list_), 0u);
        return ReadReplies(list_);
    }
    ISOCONNECTION *conn_ = nullptr;
    std::string body_;
    LS_REPLY_BUFFER list_[LS_REPLY_BUFFER_ENTRIES] = {};
};

} // namespace kqz::pipetest

#endif

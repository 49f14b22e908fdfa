// The fixture of the document-part tests (parts_test.cpp, discard_test.cpp,
// partattr_test.cpp, objinfo_test.cpp): a fresh library database with the
// server's tables, the administrator logged on through the pipeline, two
// items, and the object server and the request daemon's object endpoint as
// stand-in processes on the test's isolator, with the reads of what the
// parts' rows hold and what the object server was sent.
//
// The stand-ins stay here for what the real programs cannot show: these
// tests run the library server's handlers in their own process, whose
// orders the real request daemon would never serve (it hands a part only to
// a store it forwarded itself), and they read what the library server sent
// (each order's fields, how often it asked) from the stand-in's record, or
// plan the stand-in's wrong answers: busy and refusing codes, another reply
// code or order number, an end in the middle of an order. Every path of a
// part through a sound object server runs against the real object server and
// request daemon in the library server's documents_system_test.cpp.
// CatalogueOnly starts no stand-in: its tests reach no object server.
#ifndef KQZ_PARTSFIXTURE_H
#define KQZ_PARTSFIXTURE_H

#include "kqzcmn.h"
#include "kqzldb.h"
#include "kqzllcm.h"
#include "kqzllpart.h"
#include "kqzllreply.h"
#include "orderstest.h"
#include "standinkit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kqz::partstest {

using namespace kqz::sql;
using namespace kqz::orderstest;
namespace part = kqz::ls::part;

constexpr const char *kServer = "LSDOCS";
constexpr const char *kDb = "KQZLIB";
constexpr const char *kObjServer = "OBJSRVR2"; // object server 1 of a fresh library
constexpr const char *kDoc = "A1234567B7654321";
constexpr const char *kDoc2 = "C1234567D7654321";

inline std::string Bytes(std::size_t n, char seed)
{
    std::string b(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<char>(seed + i * 7 % 251);
    return b;
}

struct Row {
    int32_t length = -1;
    std::string changed, location;
    int16_t os = -1, coll = -1, flags = -1;
};

class Documents : public LibraryTest {
protected:
    explicit Documents(bool objectServer = true) : LibraryTest(kDb, kServer, true), objectServer_(objectServer) {}
    void SetUp() override
    {
        LibraryTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        session_ = BlankSession();
        s = session_.get();
        std::strcpy(s->szDatabase, kDb);
        ASSERT_NO_FATAL_FAILURE(LoadTables(s, kServer));
        s->control.sRestrictLogons = 0;
        s->control.lObjServTimeout = 20000;
        ASSERT_EQ(IsoConnect("LST.CHILD", &conn_), 0u);
        s->hIsoConnection = conn_;
        if (objectServer_) {
            ASSERT_TRUE(standIns_.Start(root, OS_STANDIN, DAEMON_STANDIN, kObjServer));
        }
        auto r = Run({Connect("KQZADMIN", kAdminPw, "W1")});
        ASSERT_EQ(r.size(), 1u);
        ASSERT_EQ(r[0].rc, 0);
        for (const char *id : {kDoc, kDoc2})
            ASSERT_EQ(LdbInsertItems(s, id, "Top Folder", 1, 0, 0, 1, 0, 0, nullptr, nullptr,
                                     "2026-01-01-00.00.00.000000", 0, 0x12, "doc"),
                      0);
        ASSERT_EQ(LdbCommit(), 0);
    }
    void TearDown() override
    {
        // What the stand-ins saw explains most failures.
        if (HasFailure())
            std::fprintf(stderr, "%s\n", standIns_.Logs().c_str());
        if (s)
            LLsEndObjServSessions(s);
        FreeReplies(conn_, list_);
        standIns_.Stop();
        if (conn_)
            IsoDisconnect(conn_);
        StopIsolator();
        LibraryTest::TearDown();
    }
    std::vector<Reply> Run(const std::vector<std::string> &orders)
    {
        FreeReplies(conn_, list_);
        std::string body = Block(orders);
        EXPECT_EQ(LLsProcessOrder(s, body.data(), static_cast<uint32_t>(body.size()), list_), 0u);
        return ReadReplies(list_);
    }
    Reply One(const std::string &order)
    {
        auto r = Run({order});
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? Reply{} : r[0];
    }
    int32_t Commit(char how = '1') { return One(EndTransaction(how)).rc; }
    // The object server's own name for part 1 of an item's "TIFF" representation.
    static int32_t NameForeign(const char *item, const char *name)
    {
        Query q(StatementText("INSERT INTO QDTFOREIGNPARTSNMS (ITEMID, REPTYPE, PARTNUM, FOREIGNNAME) "
                              "VALUES (?, ?, ?, ?)"));
        q.BindChar(1, item, 16);
        q.BindChar(2, "TIFF", 8);
        q.BindInt(3, 1);
        q.BindChar(4, name, 44);
        return q.Execute();
    }
    // Part 1 of an item's stored "TIFF" representation becomes known to its
    // object server by a name of the server's own, and its row is marked so.
    void KnownByForeignName(const char *item, const char *name)
    {
        ASSERT_EQ(NameForeign(item, name), 0);
        Row row;
        ASSERT_TRUE(ReadRow(item, "TIFF", row));
        ASSERT_EQ(LdbUpdatePartsFlagsAndChanged(s, item, "TIFF    ", 1, row.changed.c_str(),
                                                part::kFlagManaged | part::kFlagForeignName),
                  0);
        ASSERT_EQ(LdbCommit(), 0);
    }
    // A second session of the server on the same connection, not logged on.
    std::unique_ptr<LS_SESSION_DATA> OtherSession() const
    {
        auto other = BlankSession();
        other->control = s->control;
        std::memcpy(other->achTablePrefix, s->achTablePrefix, sizeof other->achTablePrefix);
        other->hIsoConnection = s->hIsoConnection;
        std::strcpy(other->szDatabase, kDb);
        return other;
    }
    // A store of a part whose bytes the daemon holds under the key.
    part::Store Part(const char *item, const std::string &bytes, const std::string &rep = "tiff", int32_t n = 1)
    {
        part::Store v;
        v.item = item;
        v.rep = rep;
        v.part = n;
        v.key = "KEY" + std::string(item).substr(0, 4) + std::to_string(n) + std::to_string(++keys_);
        v.length = static_cast<int32_t>(bytes.size());
        if (objectServer_)
            standIns_.Give(v.key, bytes);
        return v;
    }
    part::Retrieve Get(const char *item, const std::string &rep = "TIFF", char type = '1')
    {
        part::Retrieve v;
        v.item = item;
        v.rep = rep;
        v.type = type;
        return v;
    }
    bool ReadRow(const char *item, const char *rep, Row &r, int32_t n = 1)
    {
        char changed[27] = {}, loc[100] = {};
        char repPad[9] = "        ";
        std::memcpy(repPad, rep, std::min<std::size_t>(std::strlen(rep), 8));
        if (LdbSelectParts4(s, item, repPad, n, &r.length, changed, &r.os, &r.coll, &r.flags, loc) != 0)
            return false;
        r.changed.assign(changed, 26);
        r.location = loc;
        return true;
    }
    std::vector<std::string> OsOrders(const std::string &code = {}) { return standIns_.Orders(code); }
    void Plan(const std::vector<std::string> &lines) { standIns_.Plan(lines); }
    static std::string Blob(const char *item, const char *rep, int32_t n = 1)
    {
        char blob[45];
        EXPECT_EQ(LLsGenerateBlobName(item, rep, static_cast<uint32_t>(n), 0, blob), 0u);
        return blob;
    }
    std::string Object(const char *item, const char *rep) { return standIns_.Object(Blob(item, rep)); }
    // The bytes the daemon was sent for a part (its key: the blob name's first 41 characters).
    std::string Delivered(const char *item, const char *rep)
    {
        return standIns_.Received(Blob(item, rep).substr(0, 41));
    }

    std::unique_ptr<LS_SESSION_DATA> session_;
    LS_SESSION_DATA *s = nullptr;
    ISOCONNECTION *conn_ = nullptr;
    LS_REPLY_BUFFER list_[LS_REPLY_BUFFER_ENTRIES] = {};
    kqz::standin::StandIns standIns_;
    int keys_ = 0;
    const bool objectServer_;
};

// The orders that reach no object server, with none running: an order that
// tried would fail.
class CatalogueOnly : public Documents {
protected:
    CatalogueOnly() : Documents(false) {}
};

} // namespace kqz::partstest

#endif

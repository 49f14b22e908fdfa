/*
 * Builds client orders as byte strings, splits reply buffers back into Reply values, and puts a
 * library database, shared memory tables and isolator endpoints under a test. The order builders
 * fill in length and code, and Block then stamps running numbers on copies of them.
 * LibraryTest::SetUp creates the database first and the tables after it, and TearDown goes the
 * other way. CreateTables leaves handle_ and tables_ behind and AttachTables needs both, so a
 * child process can attach only after the tables exist. OpenClient and Serve are the two ends of
 * an endpoint in different processes.
 */
#include "orderstest.h"
#include "kqzllevent.h"
#include "kqzllreply.h"

#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzlli.h"
#include "kqzmem.h"

#include "kqz/dos.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

using namespace kqz::sql;

namespace kqz::orderstest {

std::string Enciphered(const char *clear)
{
    // The result is eight raw bytes that may include zeros, so the string is built with an
    // explicit length. Connect replaces exactly eight bytes with it.
    uint8_t v[8] = {};
    EXPECT_EQ(kqz::libdb::EncipherPassword(clear, v), 0);
    return std::string(reinterpret_cast<char *>(v), 8);
}

std::string Connect(const char *patron, const char *clear, const char *ws, const char *fresh, char action)
{
    std::string o(LS_CONN_LENGTH, ' ');
    LsWriteOrderHeader(o.data(), LS_CONN_LENGTH, 1, kqz::ls::Wire(kqz::ls::OrderCode::kConnect));
    o[LS_CONN_ACTION] = action;
    o.replace(LS_CONN_PATRON, std::strlen(patron), patron);
    o.replace(LS_CONN_PASSWORD, 8, Enciphered(clear));
    o[LS_CONN_CHANGE_FLAG] = fresh ? '1' : '0';
    if (fresh)
        o.replace(LS_CONN_NEW_PASSWORD, 8, Enciphered(fresh));
    // The length 4 is given because the bytes hold zeros. Without it the string would end after
    // the 7, and the replace would shorten the order by three bytes and shift the workstation.
    o.replace(LS_CONN_VALUE2, 4, std::string("\x07\0\0\0", 4));
    o[LS_CONN_REP_FLAG] = '0';
    o.replace(LS_CONN_WORKSTATION, std::strlen(ws), ws);
    return o;
}

std::string EndTransaction(char commit)
{
    std::string o(11, '\0');
    LsWriteOrderHeader(o.data(), 11, 0, kqz::ls::Wire(kqz::ls::OrderCode::kEndTrans));
    o[10] = commit;
    return o;
}

std::string Describe(const char *item)
{
    std::string o(32, '\0');
    LsWriteOrderHeader(o.data(), 32, 0, kqz::ls::Wire(kqz::ls::OrderCode::kDescribe));
    o[10] = '1';
    // The name is blank-padded to 16. A longer one makes the unsigned count wrap, and std::string
    // throws.
    o.replace(11, 16, std::string(item) + std::string(16 - std::strlen(item), ' '));
    o[29] = 2;
    return o;
}

std::string Coded(uint16_t code, uint32_t length)
{
    std::string o(length, '\0');
    LsWriteOrderHeader(o.data(), length, 0, code);
    return o;
}

std::string Block(const std::vector<std::string> &orders)
{
    std::string b;
    uint16_t n = 0;
    // Taken by value, so the caller's orders keep their own numbers.
    for (std::string o : orders) {
        ++n;
        std::memcpy(o.data() + 4, &n, 2);
        b += o;
    }
    return b;
}

// Clears the set first, so a call replaces earlier grants. Privilege 10 goes to byte 1 as 0x80 >>
// 2 = 0x20; the 50 bytes take numbers 0 to 399.
void Grant(uint8_t *bits, std::initializer_list<int> privs)
{
    std::memset(bits, 0, 50);
    for (int n : privs)
        bits[n / 8] |= static_cast<uint8_t>(0x80u >> (n % 8));
}

int32_t InsertPrivDef(LS_SESSION_DATA *s, int16_t code, std::initializer_list<int> privs, const char *name,
                      const char *description)
{
    uint8_t bits[50];
    Grant(bits, privs);
    return LdbInsertNewPrivDef(s, code, bits, name, description);
}

std::unique_ptr<LS_SESSION_DATA> BlankSession()
{
    auto s = std::make_unique<LS_SESSION_DATA>();
    std::memset(s.get(), 0, sizeof *s);
    return s;
}

std::vector<Reply> ReadReplies(const LS_REPLY_BUFFER *list)
{
    std::vector<Reply> out;
    // Entry 0 holds the number of buffers in cbSize; the buffers themselves start at entry 1.
    for (uint32_t i = 1; i <= list[0].cbSize && i < LS_REPLY_BUFFER_ENTRIES; ++i) {
        const auto *b = static_cast<const uint8_t *>(list[i].pBuffer);
        // The first buffer starts with the isolator's message header.
        for (uint32_t at = i == 1 ? sizeof(ISOMSGHDR) : 0; at + sizeof(LS_ORDER_HEADER) <= list[i].cbSize;) {
            LS_ORDER_HEADER h;
            LsReadOrderHeader(b + at, &h);
            // A length below the header, such as 0, would keep the walk from moving on. Only this
            // buffer is given up.
            if (h.ulLength < sizeof h)
                break;
            Reply r;
            r.code = h.usCode;
            r.number = h.usOrderNum;
            r.rc = static_cast<int32_t>(kqz::ls::reply::ReturnCode(b + at));
            r.osResult = kqz::ls::reply::ObjServResult(b + at);
            // A reply may announce more than this buffer holds; the copy stops at the buffer's
            // end.
            r.bytes.assign(reinterpret_cast<const char *>(b + at), std::min<uint32_t>(h.ulLength, list[i].cbSize - at));
            if (h.usCode == kqz::ls::Wire(kqz::ls::ReplyCode::kUnfinished)) {
                const kqz::ls::reply::Unfinished u = kqz::ls::reply::DecodeUnfinished(b + at);
                r.failedNo = u.failedNum;
                r.failedCode = u.failedCode;
                r.unanswered = u.ownCode;
            }
            out.push_back(r);
            at += h.ulLength;
        }
    }
    return out;
}

void FreeReplies(ISOCONNECTION *conn, LS_REPLY_BUFFER *list)
{
    // Looks at all entries, not just the counted ones. An entry that repeats the first buffer is
    // skipped, so it is not freed twice.
    for (uint32_t i = 1; i < LS_REPLY_BUFFER_ENTRIES; ++i)
        if (list[i].pBuffer && (i == 1 || list[i].pBuffer != list[1].pBuffer))
            IsoFreeMsg(conn, list[i].pBuffer);
    std::memset(list, 0, sizeof(LS_REPLY_BUFFER) * LS_REPLY_BUFFER_ENTRIES);
}

LS_ACTIVE_USER *ActiveUser(const char *patron)
{
    const auto *d = reinterpret_cast<const uint8_t *>(LLiGetMemTable(LS_TABLE_ACTVUSER));
    if (!d)
        return nullptr;
    // The table keeps an offset, not an address, because processes may map the group at different
    // places. MemPointer turns it into an address of this process.
    uint32_t off;
    std::memcpy(&off, d + 4, 4);
    PSSTSYMBOL sym = nullptr;
    if (SstLookupSymbol(static_cast<PSSTTABLE>(MemPointer(off)), patron, &sym) != 0 || !sym)
        return nullptr;
    return static_cast<LS_ACTIVE_USER *>(SST_DATA(sym));
}

LS_ACTIVE_WORKSTATION *Workstation(const LS_ACTIVE_USER *e, const char *ws)
{
    // The chain is linked by offsets and ends at 0. A null user entry starts at 0 and so finds
    // nothing.
    for (uint32_t o = e ? static_cast<uint32_t>(e->ulWorkstations) : 0; o != 0;) {
        auto *w = static_cast<LS_ACTIVE_WORKSTATION *>(MemPointer(o));
        if (!w)
            break;
        if (std::strcmp(w->szName, ws) == 0)
            return w;
        o = w->ulNext;
    }
    return nullptr;
}

void StopIsolator()
{
    (void)RunProgram("KQZOLIIK");
}

APIRET OpenClient(ISOCONNECTION *conn, const char *endpoint, ISOSESSION **session)
{
    APIRET rc = ISO_RC_NOT_IN_TABLE;
    // Up to 400 tries, 25 ms apart, give the server about 10 seconds. Only "not in table" is
    // retried; another code returns at once.
    for (int i = 0; i < 400 && rc == ISO_RC_NOT_IN_TABLE; ++i) {
        rc = IsoInitClient(conn, endpoint, ISO_EP_QUEUE, 0, 0, 0, session);
        if (rc == ISO_RC_NOT_IN_TABLE)
            DosSleep(25);
    }
    return rc;
}

int StartServer(const char *connection, const char *endpoint, ISOCONNECTION **conn, ISOSERVER **server)
{
    *conn = nullptr;
    *server = nullptr;
    if (IsoConnect(connection, conn) != NO_ERROR)
        return 100;
    if (IsoInitServer(*conn, endpoint, 0, 0, ISO_EP_QUEUE, 0, 0, 0, server) != NO_ERROR)
        return 101;
    return 0;
}

int Serve(const char *connection, const char *endpoint, bool lostEnds,
          const std::function<int(uint16_t code, uint16_t event, ULONG cb)> &take)
{
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *server = nullptr;
    if (int rc = StartServer(connection, endpoint, &conn, &server))
        return rc;
    // 40 timeouts of 500 ms make the 20 seconds. The count adds up over the whole run; a message
    // does not reset it.
    for (int idle = 0; idle < 40;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const APIRET rc = IsoReceive(server, 500, &msg, &cb, &from);
        if (rc == ISO_RC_TIMEOUT) {
            ++idle;
            continue;
        }
        if (rc == ISO_RC_CLIENT_LOST && lostEnds)
            break;
        if (rc != NO_ERROR)
            return 102;
        const auto *b = static_cast<const uint8_t *>(msg);
        uint16_t code, event;
        std::memcpy(&code, b + 4, 2);
        // An end message goes to IsoDefEndClientProc instead of IsoFreeMsg, and `take` does not
        // see it.
        if (code == ISO_MSG_ENDCLIENT || code == ISO_MSG_DEFENDCLIENT) {
            IsoDefEndClientProc(server, msg);
            break;
        }
        // Decoded before the message is freed, since b points into it.
        event = kqz::ls::event::DecodeLogonEvent(b, cb); // a job message keeps its code in the same place
        IsoFreeMsg(server, msg);
        const int taken = take(code, event, cb);
        if (taken == 1)
            break;
        if (taken != 0)
            return taken;
    }
    IsoEndServer(conn, server);
    IsoDisconnect(conn);
    return 0;
}

void LibraryTest::SetUp()
{
    DbTest::SetUp();
    // A fatal failure or skip in the base only leaves the base's SetUp, so it has to be checked
    // here.
    if (IsSkipped() || HasFatalFailure())
        return;
    if (quickRetry_)
        setenv("KQZLITESTRETRYMS", "50", 1);
    ASSERT_NO_FATAL_FAILURE(CreateLibrary(db_));
    if (server_) {
        ASSERT_NO_FATAL_FAILURE(CreateTables(server_));
    }
}

void LibraryTest::TearDown()
{
    // GoogleTest calls TearDown even after a failed or skipped SetUp, so this can run with no
    // tables created.
    if (server_)
        DropTables();
    ForgetLibrary(db_);
    DbTest::TearDown();
}

void LibraryTest::CreateLibrary(const char *db)
{
    ::mkdir((root + "/DB").c_str(), 0700);
    // The name must be tied to its PostgreSQL connection before the database is opened by that
    // name.
    if (!target.pg_conninfo.empty())
        SetDatabaseConnection(db, target.pg_conninfo, target.pg_schema);
    ASSERT_EQ(kqz::libdb::StartUsingNewDatabase(db), kOk);
    kqz::libdb::CreateSettings cs;
    cs.public_password = kPublicPw;
    cs.admin_password = kAdminPw;
    kqz::libdb::CreateFailure failure;
    ASSERT_EQ(kqz::libdb::CreateLibraryDatabase(cs, &failure), 0) << failure.message;
}

void LibraryTest::ForgetLibrary(const char *db)
{
    if (!target.pg_conninfo.empty())
        SetDatabaseConnection(db, "");
}

void LibraryTest::CreateTables(const char *server)
{
    // The 0 asks for a new handle. The group has to be created, joined and selected before the
    // tables can be made in it.
    handle_ = MemInitialize(0);
    ASSERT_NE(handle_, 0u);
    ASSERT_EQ(MemDefineMemoryGroup(MEM_GROUP_CREATE, server, 1u << 20), 0u);
    ASSERT_EQ(MemDefineMemoryUser(MEM_USER_JOIN), 0u);
    ASSERT_EQ(MemSelectMemoryGroup(server), 0u);
    ASSERT_EQ(LLiCreateMemoryTables(server, &tables_), 0);
}

void LibraryTest::LoadTables(LS_SESSION_DATA *s, const char *server)
{
    LLI_CONTROL_DATA control{};
    uint16_t a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(LLsLoadMemoryTables(s, server, "OKVCONFIG", &control, s->achTablePrefix, &a, &b, &c, &d), 0);
    // The two control types are copied as bytes, so their sizes must agree.
    static_assert(sizeof control == sizeof s->control);
    std::memcpy(&s->control, &control, sizeof control);
}

void LibraryTest::DropTables()
{
    LLiDetachMemoryTables();
    LLiEnableInMemoryTables(1);
    while (MemTerminate() == 0) {
    }
}

int LibraryTest::AttachTables(const char *server, const char *db)
{
    ::mmap(nullptr, 256u << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // Passing the handle from CreateTables must give the same handle back; anything else counts as
    // a failure.
    if (MemInitialize(handle_) != handle_)
        return 80;
    if (MemDefineMemoryUser(MEM_USER_JOIN) != 0)
        return 81;
    if (MemSelectMemoryGroup(server) != 0)
        return 82;
    if (LLiAttachMemoryTables(server, tables_) != 0)
        return 83;
    return StartUsing(db) == kOk ? 0 : 84;
}

} // namespace kqz::orderstest

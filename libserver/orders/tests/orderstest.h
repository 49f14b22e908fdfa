// What the order-processing tests share: the orders a client sends, the
// reading of reply buffers, a library database with the server's in-memory
// tables under a fixture, and small isolator servers that stand in for the
// main program's endpoints in a child process.
#ifndef KQZ_ORDERSTEST_H
#define KQZ_ORDERSTEST_H

#include "kqzllcodes.h"
#include "kqzllls.h"
#include "sqltest.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kqz::orderstest {

constexpr const char *kAdminPw = "admin";
constexpr const char *kPublicPw = "public";

// --- Orders in this machine's own form -------------------------------------------

std::string Enciphered(const char *clear);
// A connect order; `fresh` asks for a new password.
std::string Connect(const char *patron, const char *clear, const char *ws = "W1", const char *fresh = nullptr,
                    char action = '0');
std::string EndTransaction(char commit = '1');
// Describe an item, with an empty description: its length word only.
std::string Describe(const char *item = "DOC1");
// An order of nothing but its header and zeros.
std::string Coded(uint16_t code, uint32_t length = 12);
// The orders one after the other, numbered from 1.
std::string Block(const std::vector<std::string> &orders);

// Sets the privilege bits of a 50-byte set, the first privilege in the high bit.
void Grant(uint8_t *bits, std::initializer_list<int> privs);
// Defines a privilege set of these privileges: the database layer's code.
int32_t InsertPrivDef(LS_SESSION_DATA *s, int16_t code, std::initializer_list<int> privs, const char *name,
                      const char *description);
// A session block of no server yet, all zero.
std::unique_ptr<LS_SESSION_DATA> BlankSession();

// --- Replies ---------------------------------------------------------------------

struct Reply {
    uint16_t code = 0, number = 0;
    int32_t rc = 0;
    int32_t osResult = 0;                                  // an object server's result (at 56)
    uint16_t failedNo = 0, failedCode = 0, unanswered = 0; // of an unfinished reply
    std::string bytes;                                     // the whole reply, own form
};
// The replies of a pipeline's reply buffers, in order.
std::vector<Reply> ReadReplies(const LS_REPLY_BUFFER *list);
// Gives the reply buffers back to the isolator and clears the list.
void FreeReplies(ISOCONNECTION *conn, LS_REPLY_BUFFER *list);

// --- The server's shared tables ---------------------------------------------------

// The active-users entry of a patron as any process of the server finds it.
LS_ACTIVE_USER *ActiveUser(const char *patron);
LS_ACTIVE_WORKSTATION *Workstation(const LS_ACTIVE_USER *e, const char *ws);

// --- The isolator ---------------------------------------------------------------

// Ends the isolator the test started, so that the next test meets none.
void StopIsolator();
// Opens a client session to an endpoint, waiting for a server in a child
// process to register it: 0 or the isolator's code.
APIRET OpenClient(ISOCONNECTION *conn, const char *endpoint, ISOSESSION **session);
// Registers a queue endpoint on a connection of its own: 0, 100 when the
// connection fails, 101 when the endpoint does.
int StartServer(const char *connection, const char *endpoint, ISOCONNECTION **conn, ISOSERVER **server);
// Serves an endpoint (in a child process) until its client ends, sends the
// test's end mark, or 20 idle seconds pass; a lost client ends it when
// `lostEnds`, else it is a failure (102). `take` sees every other message:
// its isolator code, the two bytes at 16 (event or job) and its size, and
// answers 0 to go on, 1 at the end mark, or a failure code (103 and up).
// 0 or the failure code.
int Serve(const char *connection, const char *endpoint, bool lostEnds,
          const std::function<int(uint16_t code, uint16_t event, ULONG cb)> &take);

// --- A library database with the server's tables ---------------------------------

// Each test gets a fresh library database of the name `db` and, with a
// `server`, that server's memory group with its catalogue tables (handle_,
// tables_); `quickRetry` makes the database layer retry locks every 50 ms.
class LibraryTest : public DbTest {
protected:
    explicit LibraryTest(const char *db, const char *server = nullptr, bool quickRetry = false)
        : db_(db), server_(server), quickRetry_(quickRetry)
    {
    }
    void SetUp() override;
    void TearDown() override;
    // A fresh library database of the name, reached by name as a child
    // processor reaches it.
    void CreateLibrary(const char *db);
    void ForgetLibrary(const char *db);
    // The server's memory group with its catalogue tables (handle_, tables_).
    void CreateTables(const char *server);
    // Loads the tables for a session and gives it the control row.
    void LoadTables(LS_SESSION_DATA *s, const char *server);
    void DropTables();
    // What a child processor does to reach its server's tables and database;
    // the reserved range makes it map the group at another address than its
    // parent. 0, or 80 and up for the step that failed.
    int AttachTables(const char *server, const char *db);

    const char *const db_;
    const char *const server_;
    const bool quickRetry_;
    ULONG handle_ = 0;
    ULONG tables_ = 0;
};

} // namespace kqz::orderstest

#endif

// The child order processor's test kit, shared by its tests, the driver tool
// and the benchmark:
//  - MainStandIn plays the library server's main program as far as a child
//    needs it: the shared memory group with the catalogue tables, the start
//    endpoint <server>PRODINIT, the consumer <server>CONS, the jobber
//    <server>JOBBER, and the public endpoint <server>, whose session requests
//    it hands to a ready child with IsoPassInitClient;
//  - request blocks of a client (connect, end transaction) and their replies;
//  - a client in a process of its own, driven over pipes, that reaches the
//    server through the isolator either with the isolator library or as a
//    partner on another platform speaking the isolator programs' TCP frames;
//  - the fixture of the tests that run orders through such clients.
#ifndef KQZ_CHKIT_H
#define KQZ_CHKIT_H

#include "kqzli.h"
#include "kqzllsec.h"
#include "orderstest.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kqz::chkit {

// What the consumer heard: the event code (at 16), the sender's name (at 20),
// the message's size and bytes.
struct Event {
    uint16_t code = 0;
    std::string name;
    std::vector<uint8_t> bytes;
};

// The main program's shared memory: the group named like the server (this
// process its creator) with the catalogue tables loaded from the database the
// calling thread uses, with the control row of the configuration id. 0 or the
// failing code; *group and *tables are what the start handshake hands on.
int CreateServerTables(const std::string &server, const std::string &configId, unsigned long *group,
                       unsigned long *tables);
// Hands every message a queue endpoint receives to `take` until stop is set.
void ReceiveUntil(ISOSERVER *srv, const std::atomic<bool> &stop,
                  const std::function<void(void *msg, ULONG cb, HISO from)> &take);

class MainStandIn {
public:
    MainStandIn() = default;
    ~MainStandIn();
    MainStandIn(const MainStandIn &) = delete;
    MainStandIn &operator=(const MainStandIn &) = delete;

    // Creates the memory group and the catalogue tables of the server (loaded
    // from the database the calling thread uses, with the control row of the
    // configuration id) and registers the endpoints. 0 or the failing code.
    int Start(const std::string &server, const std::string &configId = "OKVCONFIG");
    // Starts KQZOLLCH for a child name and runs the start handshake: the start
    // result the child sent (10000 ready, 10001 failed), or 0 when it sent none
    // before it ended or 30 s passed. *pid gets the process id.
    int StartChild(const std::string &child, pid_t *pid, const char *program = "KQZOLLCH");
    // Sends the shutdown request (10003) to a child and waits for its
    // acknowledgement and its end: the exit status, or -1.
    int Shutdown(const std::string &child);
    // Sends a 60-byte event of the given code to a child, as the main program's
    // notices go: 0 or the isolator's code.
    int Notify(const std::string &child, uint16_t code);
    // Waits for a child process to end: its exit status, or -1 after the wait.
    int WaitExit(const std::string &child, int ms = 30000);
    // Ends everything: remaining children are shut down, endpoints ended.
    void Stop();

    // The consumer's events so far, and a wait for the n-th event of a code
    // (from a child name, or any when empty).
    std::vector<Event> Events();
    bool WaitEvent(uint16_t code, size_t n = 1, const std::string &child = {}, int ms = 30000);
    size_t Count(uint16_t code, const std::string &child = {});

private:
    struct Child {
        pid_t pid = 0;
        ISOSESSION *session = nullptr;
        bool ready = false;
        bool busy = false;
        bool failed = false;
        int startResult = 0;
        bool exited = false;
        int status = -1;
    };
    void ProdLoop();
    void ConsumerLoop();
    void JobberLoop();
    void PublicLoop();
    // Hands every message an endpoint receives to `take` until Stop.
    void Receive(ISOSERVER *srv, const std::function<void(void *msg, ULONG cb, HISO from)> &take);

    std::string server_;
    ISOCONNECTION *conn_ = nullptr;
    ISOSERVER *prod_ = nullptr, *cons_ = nullptr, *jobber_ = nullptr, *public_ = nullptr;
    unsigned long group_ = 0, tables_ = 0;
    bool memory_ = false;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, Child> children_;
    std::vector<std::string> readyOrder_;
    std::vector<Event> events_;
};

// An attribute-definition order that adds an attribute in the library's own
// language, and one that adds a root index class with the top folder's access
// list and its attributes, each with its flag (1: may be empty).
std::string AttributeOrder(int16_t type, int32_t minimum, int32_t maximum, const std::string &name);
std::string RootClassOrder(const std::string &name, const std::vector<std::pair<int16_t, int16_t>> &attrs);

// A view-search order in own form with its item-id, view-row, joined or
// text-only option and compile option. A node's values: CHAR characters, or
// INTEGER numbers (two for BETWEEN), or for IN and NOT IN the list's text.
struct SearchNode {
    uint16_t op = 0;
    int16_t attr = 0;
    std::string text;
    std::vector<int32_t> numbers;
};
std::string ViewSearchOrder(int16_t view, const std::vector<SearchNode> &nodes, uint16_t option, uint16_t compile,
                            int32_t maxRows = 100);
// A static-query order with its parameters (each an SQL type and its value's
// bytes as the order carries them), and a query order of a text (own form,
// character results).
struct QueryParam {
    uint16_t type = 0;
    std::string bytes;
};
std::string StaticQueryOrder(int32_t number, int32_t maxRows, const std::vector<QueryParam> &params = {});
std::string DynamicQueryOrder(const std::string &text, int32_t maxRows);

// Request blocks in this machine's own form: the orders one after the other,
// numbered from 1.
std::string ConnectOrder(const char *patron, const char *clearPassword, const char *workstation = "W1",
                         const char *newPassword = nullptr, char action = '0');
std::string EndTransactionOrder(char commit = '1');
std::string Block(const std::vector<std::string> &orders);
// A whole user definition for a define-patron order: its password, its
// privilege set, object server 1 of the default rows ("OBJSRVR2") with its
// collection 1, the default access list, and itself as its items' owner.
kqz::ls::sec::PatronOrder UserDefinition(const std::string &name, const std::string &privSet,
                                         const char *clearPassword);
// The patron the object servers log on as, which the default rows lack: the
// privilege set "LBOSPRIVS", which holds update part location (never allowed
// to the public patron, whatever its set holds).
constexpr const char *kObjServerPatron = "KQZOBJSV";
constexpr const char *kObjServerPassword = "objsv";
kqz::ls::sec::PatronOrder ObjectServerPatron();

// One reply of a reply block.
struct Reply {
    uint16_t code = 0;
    uint16_t number = 0;
    int32_t rc = 0;
    std::string bytes; // the whole reply, own form
};
// The replies of a reply message (with its isolator header); false when the
// lengths do not add up.
bool Replies(const std::string &message, std::vector<Reply> &out);

// A client of a server straight through this process's isolator library (no
// process of its own, no library client): one request block sent on its
// session, the replies of the answer read.
class DirectClient {
public:
    // The isolator connection's name; one of its own unless given.
    explicit DirectClient(std::string name = {});
    ~DirectClient();
    DirectClient(const DirectClient &) = delete;
    DirectClient &operator=(const DirectClient &) = delete;
    // Opens a session to the server's endpoint, waiting for it at most waitMs.
    bool Open(const char *server, unsigned long waitMs = 60000);
    void Close();
    bool open() const { return session_ != nullptr; }
    // The open session, for a test that writes its own messages on it.
    ISOSESSION *session() const { return session_; }
    // Sends the block (own form) and reads the replies of its answer; false
    // when none came in waitMs or its lengths do not add up.
    bool Exchange(const std::string &block, std::vector<Reply> &replies, unsigned long waitMs = 60000);
    // Sends the block as a message of the isolator code given, without
    // waiting for any answer: false when it could not be sent.
    bool Send(uint16_t isoCode, const std::string &block);

private:
    std::string name_;
    ISOCONNECTION *conn_ = nullptr;
    ISOSESSION *session_ = nullptr;
};

// The partner description of a client that keeps its numbers in the other
// byte order.
HISO SwappedPartner();
// Converts a request block between own form and a partner's wire form (and
// the reply message body back); 0 or the conversion's code.
uint32_t RequestToWire(std::string &block, HISO partner);
uint32_t ReplyFromWire(std::string &message, HISO partner);

// A client in a process of its own. Open starts it (the driver tool's client
// mode, fds 3 and 4 its pipes); the process opens a session to the server and then, for each Exchange, sends one request
// message (code 768) and hands back the whole reply message.
class ClientProcess {
public:
    enum class Kind {
        Library, // the isolator library of this machine
        Swapped, // a big-endian partner over TCP to the isolator program's port
    };
    ClientProcess() = default;
    ~ClientProcess();
    ClientProcess(const ClientProcess &) = delete;
    ClientProcess &operator=(const ClientProcess &) = delete;
    // 0 when the session is open, else the code the process met.
    int Open(const std::string &server, Kind kind = Kind::Library, uint16_t port = 0,
             const std::string &workstation = "W1");
    // Sends the block (own form; converted for a swapped partner) and returns
    // the reply message in own form; false when none came.
    bool Exchange(const std::string &block, std::string &reply, int *pError = nullptr);
    // Sends a 60-byte application message (code 256) that is not a request,
    // carrying the event code given (none when 0), and waits for no answer: 0
    // or the isolator's code (library clients only).
    int Poke(uint16_t event = 0);
    // Ends the session and the process: its exit status.
    int Close();
    // Kills the process without ending the session.
    void Kill();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    int to_ = -1, from_ = -1;
    Kind kind_ = Kind::Library;
};

// The client process's side: opens the session and serves Exchange requests
// read from fd in, answering on fd out, until the parent closes. Its status.
int RunClient(ClientProcess::Kind kind, const std::string &server, uint16_t port, const std::string &workstation,
              int in, int out);

// The network table line that offers a server to other machines on a port.
std::string OfferLine(const std::string &name, uint16_t port);

// A library database named like its server, a fresh installation key, the
// main program's stand-in and child processors, which reach the same
// database (on PostgreSQL through KQZ_LIBDB_PG and KQZ_LIBDB_SCHEMA). The
// settings a test gives its children (KQZTABLEWAIT, KQZLOGONTIMEOUT) are
// taken back at its end.
class ServerTest : public orderstest::LibraryTest {
protected:
    explicit ServerTest(const char *server) : LibraryTest(server, nullptr, true), name_(server) {}
    void SetUp() override;
    void TearDown() override;
    // The main program's part: tables, endpoints and the started children
    // "00000000", ... (fatal failures when one does not start).
    void StartServer(int children);
    static std::string ChildName(int i);
    // One request block from a client: its replies.
    std::vector<Reply> Exchange(ClientProcess &c, const std::vector<std::string> &orders);
    // Opens the client's session and logs the administrator on from the
    // workstation, committed (fatal failures when refused).
    void LogOn(ClientProcess &c, const char *ws = "W1");

    MainStandIn main_;
    const char *const name_;
};

} // namespace kqz::chkit

#endif

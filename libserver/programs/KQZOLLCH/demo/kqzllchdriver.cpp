// The child order processor's driver, until the library server's main program
// exists:
//
//   kqzllchdriver serve SERVER [CHILDREN]   plays the main program of SERVER
//       (its database is the one named SERVER) with CHILDREN (1) children
//       "00000000", ...; prints "ready" when they are, and runs until SIGTERM
//       or SIGINT, then shuts them down.
//   kqzllchdriver logon SERVER               a client: logs on as KQZADMIN with
//       the password in KQZ_INIT_ADMIN_PASSWORD from workstation W1 and ends
//       the transaction; prints the replies.
//   kqzllchdriver admin SERVER               a client as KQZADMIN (password as for
//       logon) sends the administration demo's orders, then user U1 and the
//       administrator try an order each that is refused; prints one line
//       "order <code> reply <reply code> rc <return code>" per reply.
//   kqzllchdriver client library|swapped SERVER PORT WORKSTATION
//       the client process of the tests, driven over fds 3 and 4.
//
// A database on PostgreSQL is named by KQZ_LIBDB_PG (and KQZ_LIBDB_SCHEMA).
#include "chkit.h"

#include "kqzfield.h"
#include "kqzlibdb.h"
#include "kqzllchmsg.h"
#include "kqzlladmin.h"
#include "kqzllls.h"
#include "kqzllreply.h"

#include "kqz/proglog.h"
#include "kqz/sql.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace chkit = kqz::chkit;
namespace {

constexpr kqz::ProgramLog kLog("kqzllchdriver");

int Usage()
{
    kLog.Error("usage: kqzllchdriver serve SERVER [CHILDREN] | logon SERVER | admin SERVER | "
               "client library|swapped SERVER PORT WORKSTATION");
    return 2;
}

int Serve(const std::string &server, int children)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // Blocked before any thread starts, so that only the wait below takes them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (const char *pg = std::getenv("KQZ_LIBDB_PG"); pg && *pg) {
        const char *schema = std::getenv("KQZ_LIBDB_SCHEMA");
        kqz::sql::SetDatabaseConnection(server, pg, schema ? schema : "");
    }
    if (int32_t rc = kqz::sql::StartUsing(server)) {
        kLog.Error("cannot use database %s: %d %s", server.c_str(), rc, kqz::sql::LastSqlca().message.c_str());
        return 1;
    }
    chkit::MainStandIn main;
    if (int rc = main.Start(server)) {
        kLog.Error("the server's tables and endpoints could not be made: %d", rc);
        return 1;
    }
    kqz::sql::StopUsing();
    for (int i = 0; i < children; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%08d", i);
        pid_t pid = 0;
        const int result = main.StartChild(name, &pid);
        kLog.Info("child %s (process %d) start result %d", name, static_cast<int>(pid), result);
        if (result != kqz::llch::kEvStart || !main.WaitEvent(kqz::llch::kEvReady, 1, name, 30000)) {
            kLog.Error("child %s did not start", name);
            main.Stop();
            return 1;
        }
    }
    kLog.Info("ready");
    for (;;) {
        timespec tick{0, 200 * 1000 * 1000};
        if (sigtimedwait(&set, nullptr, &tick) > 0)
            break;
    }
    main.Stop();
    for (const chkit::Event &e : main.Events())
        kLog.Info("the consumer heard %u from %s", e.code, e.name.c_str());
    return 0;
}

// A client session to the server through the isolator: one request block
// out, the replies back.
class Client {
public:
    explicit Client(const std::string &server)
    {
        static int n = 0;
        if (APIRET rc = IsoConnect(("ADMIN" + std::to_string(getpid()) + "." + std::to_string(++n)).c_str(), &conn_)) {
            kLog.Error("no isolator: %u", rc);
            conn_ = nullptr;
            return;
        }
        if (APIRET rc = IsoInitClient(conn_, server.c_str(), ISO_EP_QUEUE, 0, 0, 0, &session_)) {
            kLog.Error("server %s not reached: %u", server.c_str(), rc);
            session_ = nullptr;
        }
    }
    ~Client()
    {
        if (session_)
            IsoEndClient(conn_, session_);
        if (conn_)
            IsoDisconnect(conn_);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    bool Ok() const { return session_ != nullptr; }
    // False when nothing came back or the reply message does not add up.
    bool Exchange(const std::vector<std::string> &orders, std::vector<chkit::Reply> &replies)
    {
        const std::string block = chkit::Block(orders);
        const ULONG cb = static_cast<ULONG>(sizeof(ISOMSGHDR) + block.size());
        auto *m = static_cast<char *>(IsoAllocMsg(session_, ISO_MSG_DATA, cb));
        if (!m)
            return false;
        std::memcpy(m + sizeof(ISOMSGHDR), block.data(), block.size());
        if (IsoSend(session_, 0, cb, m, ISO_SEND_WHOLE) != NO_ERROR) {
            IsoFreeMsg(session_, m);
            return false;
        }
        void *r = nullptr;
        ULONG rcb = 0;
        if (IsoReceive(session_, 60000, &r, &rcb, nullptr) != NO_ERROR || !r)
            return false;
        const bool ok = chkit::Replies(std::string(static_cast<char *>(r), rcb), replies);
        if (!ok)
            kLog.Info("a reply message of %lu bytes that does not add up", static_cast<unsigned long>(rcb));
        IsoFreeMsg(session_, r);
        return ok;
    }

private:
    ISOCONNECTION *conn_ = nullptr;
    ISOSESSION *session_ = nullptr;
};

std::string AdminConnect(const char *pw)
{
    std::string connect = chkit::ConnectOrder("KQZADMIN", pw, "W1");
    connect.replace(LS_CONN_CLIENT_LEVEL, 4, "C210");
    return connect;
}

int Logon(const std::string &server)
{
    const char *pw = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (!pw || !*pw) {
        kLog.Error("KQZ_INIT_ADMIN_PASSWORD is not set");
        return 2;
    }
    Client client(server);
    std::vector<chkit::Reply> replies;
    if (!client.Ok() || !client.Exchange({AdminConnect(pw), chkit::EndTransactionOrder('1')}, replies)) {
        kLog.Info("no reply");
        return 1;
    }
    for (const chkit::Reply &x : replies) {
        std::string line = "reply " + std::to_string(x.code) + " to order " + std::to_string(x.number) +
                           ": return code " + std::to_string(x.rc);
        if (x.code == LS_CONNECT_REPLY_CODE && x.bytes.size() >= LS_CONNECT_REPLY_LENGTH)
            line += ", logon time stamp " + kqz::ls::reply::ConnectTimestamp(x.bytes.data()) + ", client level " +
                    kqz::ls::reply::ConnectClientLevel(x.bytes.data());
        kLog.Info("%s", line.c_str());
    }
    return 0;
}

// ---- the administration demo ---------------------------------------------------

namespace own = kqz::ls::admin;

std::string Order(kqz::ls::OrderCode code, uint32_t bodyLength)
{
    std::string o(own::kBody + bodyLength, ' ');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, kqz::ls::Wire(code));
    return o;
}
void Put(std::string &o, uint32_t at, const std::string &v)
{
    o.replace(own::kBody + at, v.size(), v);
}
void PutShort(std::string &o, uint32_t at, int16_t v)
{
    kqz::field::Put16(reinterpret_cast<uint8_t *>(o.data()) + own::kBody + at, static_cast<uint16_t>(v));
}
// A variable text: its length word (counting itself), the characters, a zero byte.
void PutVar(std::string &o, uint32_t at, const std::string &v)
{
    PutShort(o, at, static_cast<int16_t>(v.size() + 2));
    Put(o, at + 2, v);
    o[own::kBody + at + 2 + v.size()] = '\0';
}

// The define-privileges order: the action, the set's name, a character not
// read, 400 privilege characters, a character not read, the description.
enum PrivAt : uint32_t { kPvAction = 0, kPvName = 1, kPvBits = 28, kPvDescr = 429, kPvEnd = 683 };
std::string DefinePrivileges(const std::string &name, const std::string &bits, const std::string &descr)
{
    std::string o = Order(kqz::ls::OrderCode::kDefPrivs, kPvEnd);
    Put(o, kPvAction, "0");
    Put(o, kPvName, name);
    Put(o, kPvBits, bits);
    Put(o, kPvDescr, descr);
    return o;
}

// The define-patron and patron-group orders' common record.
enum PatronAt : uint32_t {
    kPtAction = 0,
    kPtType = 1,
    kPtNamed = 2,
    kPtName = 3,
    kPtGroup = 29,
    kPtReset = 55,
    kPtRename = 56,
    kPtPasswordFlag = 83,
    kPtPassword = 84,
    kPtObjServFlag = 92,
    kPtObjServ = 93,
    kPtPrivsFlag = 119,
    kPtPrivs = 120,
    kPtOwnerFlag = 146,
    kPtOwner = 147,
    kPtSecurityFlag = 173,
    kPtSecurity = 174,
    kPtItemSecurityFlag = 176,
    kPtItemSecurity = 177,
    kPtAclFlag = 179,
    kPtAcl = 180,
    kPtCollFlag = 196,
    kPtColl = 197,
    kPtEnd = 241,
};
std::string Patron(kqz::ls::OrderCode code, char type, const std::string &name)
{
    std::string o = Order(code, kPtEnd);
    Put(o, kPtAction, "0");
    Put(o, kPtType, std::string(1, type));
    Put(o, kPtNamed, "1");
    Put(o, kPtName, name);
    for (uint32_t flag : {kPtReset, kPtRename, kPtPasswordFlag, kPtObjServFlag, kPtPrivsFlag, kPtOwnerFlag,
                          kPtSecurityFlag, kPtItemSecurityFlag, kPtAclFlag, kPtCollFlag})
        Put(o, flag, "0");
    return o;
}
std::string DefineUser(const std::string &name, const char *clearPassword)
{
    std::string o = Patron(kqz::ls::OrderCode::kDefPatron, '0', name);
    uint8_t pw[8] = {};
    (void)kqz::libdb::EncipherPassword(clearPassword, pw);
    Put(o, kPtPasswordFlag, "1");
    Put(o, kPtPassword, std::string(reinterpret_cast<char *>(pw), 8));
    Put(o, kPtObjServFlag, "1");
    Put(o, kPtObjServ, "OBJSRVR2");
    Put(o, kPtCollFlag, "1");
    Put(o, kPtColl, "WXN.CLLCT001");
    Put(o, kPtPrivsFlag, "1");
    Put(o, kPtPrivs, "USERPRIVS");
    Put(o, kPtOwnerFlag, "1");
    Put(o, kPtOwner, name);
    Put(o, kPtSecurityFlag, "1");
    PutShort(o, kPtSecurity, 0);
    Put(o, kPtItemSecurityFlag, "1");
    PutShort(o, kPtItemSecurity, 0);
    Put(o, kPtAclFlag, "1");
    Put(o, kPtAcl, "ALLPRIVILEGESACL");
    return o;
}
std::string Membership(const std::string &user, const std::string &group)
{
    std::string o = Patron(kqz::ls::OrderCode::kDefGroup, '0', user);
    Put(o, kPtGroup, group);
    return o;
}

// The set-access-list order.
enum AclAt : uint32_t {
    kAcAction = 0,
    kAcName = 1,
    kAcObject = 27,
    kAcView = 28,
    kAcItem = 30,
    kAcKind = 46,
    kAcPrivs = 48,
    kAcEnd = 74
};
std::string AccessEntry(const std::string &user, const std::string &item, const std::string &privs)
{
    std::string o = Order(kqz::ls::OrderCode::kSetAcl, kAcEnd);
    Put(o, kAcAction, "0");
    Put(o, kAcName, user);
    Put(o, kAcObject, "1");
    PutShort(o, kAcView, 0);
    Put(o, kAcItem, item);
    PutShort(o, kAcKind, 3);
    Put(o, kAcPrivs, privs);
    return o;
}

// The national-language and keyword orders.
enum NlsAt : uint32_t { kNlAction = 0, kNlLanguage = 1, kNlName = 4, kKwClass = 4, kKwCode = 6, kKwText = 8 };
std::string DefineLanguage(const std::string &code, const std::string &name)
{
    std::string o = Order(kqz::ls::OrderCode::kDefNlsLanguage, kNlName + 2 + static_cast<uint32_t>(name.size()) + 1);
    Put(o, kNlAction, "0");
    Put(o, kNlLanguage, code);
    PutVar(o, kNlName, name);
    return o;
}
std::string DefineKeyword(const std::string &language, int16_t cls, int16_t code, const std::string &text)
{
    std::string o = Order(kqz::ls::OrderCode::kDefNlsKeyword, kKwText + 2 + static_cast<uint32_t>(text.size()) + 1);
    Put(o, kNlAction, "0");
    Put(o, kNlLanguage, language);
    PutShort(o, kKwClass, cls);
    PutShort(o, kKwCode, code);
    PutVar(o, kKwText, text);
    return o;
}

// One line per reply: the code of the order it answers, its own code and return code.
bool Show(Client &c, const std::vector<std::string> &orders)
{
    std::vector<chkit::Reply> replies;
    if (!c.Exchange(orders, replies)) {
        kLog.Error("no reply");
        return false;
    }
    for (const chkit::Reply &r : replies) {
        LS_ORDER_HEADER h{};
        if (r.number >= 1 && r.number <= orders.size())
            LsReadOrderHeader(orders[r.number - 1].data(), &h);
        std::printf("order %u reply %u rc %d\n", h.usCode, r.code, r.rc);
    }
    std::fflush(stdout);
    return true;
}

// The administrator defines a privilege set, a user and a group with the user
// in it, an access-list entry, a control row, an object server with a
// collection, a language and a keyword, each as a request block of its own;
// then the new user tries to define a patron, and the administrator to change
// the default control row.
int Admin(const std::string &server)
{
    const char *pw = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (!pw || !*pw) {
        kLog.Error("KQZ_INIT_ADMIN_PASSWORD is not set");
        return 2;
    }
    // The new user's password is made up here and shown nowhere.
    std::random_device random;
    const std::string userPw = "u" + std::to_string(random() % 100000000u);
    const std::string endTx = chkit::EndTransactionOrder('1');
    Client admin(server);
    if (!admin.Ok() || !Show(admin, {AdminConnect(pw), endTx}))
        return 1;

    own::ObjServer os;
    os.name = "OBJSRVR3";
    os.connType = "T";
    os.inetAddr = "127.0.0.1";
    os.port = 7001;
    const std::string someBits = std::string(45, '0') + "1" + std::string(354, '0');
    const std::vector<std::string> definitions = {
        DefinePrivileges("DEMOPRIVS", someBits, "DEMO PRIVILEGES"),
        DefineUser("U1", userPw.c_str()),
        Patron(kqz::ls::OrderCode::kDefPatron, '1', "G1"),
        Membership("U1", "G1"),
        AccessEntry("U1", "ALLPRIVILEGESACL", "USERPRIVS"),
        own::EncodeControl(LS_ACTION_ADD, "CFG2", {}),
        own::EncodeDefObjServer(os),
        own::EncodeDefCollection(LS_ACTION_ADD, "OBJSRVR3", "ARCHIVE"),
        DefineLanguage("DEU", "GERMAN"),
        DefineKeyword("DEU", 4, 1, "Archiv"),
    };
    for (const std::string &order : definitions)
        if (!Show(admin, {order, endTx}))
            return 1;

    Client user(server);
    if (!user.Ok() ||
        !Show(user, {chkit::ConnectOrder("U1", userPw.c_str(), "W2"), DefineUser("U2", userPw.c_str()), endTx}))
        return 1;
    return Show(admin, {own::EncodeControl(LS_ACTION_CHANGE, "OKVCONFIG", {{own::kCtRowLimit, 100}}), endTx}) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return Usage();
    const std::string mode = argv[1];
    if (mode == "serve")
        return Serve(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 1);
    if (mode == "logon")
        return Logon(argv[2]);
    if (mode == "admin")
        return Admin(argv[2]);
    if (mode == "client" && argc >= 6) {
        const auto kind = std::strcmp(argv[2], "swapped") == 0 ? chkit::ClientProcess::Kind::Swapped
                                                               : chkit::ClientProcess::Kind::Library;
        return chkit::RunClient(kind, argv[3], static_cast<uint16_t>(std::atoi(argv[4])), argv[5], 3, 4);
    }
    return Usage();
}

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
//   kqzllchdriver classes SERVER             a client as KQZADMIN (password as for
//       logon) defines two attributes and an index class and ends its session;
//       waits for the server's jobber to build the class's module and prints
//       "module <name> status <status>"; then stores an item and sets its
//       values through the class's view, one line "order <code> reply <reply
//       code> rc <return code>" per reply, and prints the item's attribute row.
//   kqzllchdriver client library|swapped SERVER PORT WORKSTATION
//       the client process of the tests, driven over fds 3 and 4.
//
// A database on PostgreSQL is named by KQZ_LIBDB_PG (and KQZ_LIBDB_SCHEMA).
#include "kqzlibdbplace.h"
#include "chkit.h"

#include "kqzllchmsg.h"
#include "kqzlladmin.h"
#include "kqzlldefs.h"
#include "kqzllitem.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "kqzllsec.h"

#include "kqz/proglog.h"
#include "kqz/sql.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace chkit = kqz::chkit;
namespace {

constexpr kqz::ProgramLog kLog("kqzllchdriver");

int Usage()
{
    kLog.Error("usage: kqzllchdriver serve SERVER [CHILDREN] | logon SERVER | admin SERVER | classes SERVER | "
               "query SERVER | client library|swapped SERVER PORT WORKSTATION");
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
    (void)kqz::libdb::UseLibraryPlace(server);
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

// The administrator's password from the installation's setting, with the
// library's PostgreSQL connection when the environment names one; null (and
// an error logged) without the password.
const char *AdminSettings(const std::string &server)
{
    const char *pw = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (!pw || !*pw) {
        kLog.Error("KQZ_INIT_ADMIN_PASSWORD is not set");
        return nullptr;
    }
    (void)kqz::libdb::UseLibraryPlace(server);
    return pw;
}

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
        if (x.code == kqz::ls::Wire(kqz::ls::ReplyCode::kConnect) && x.bytes.size() >= LS_CONNECT_REPLY_LENGTH)
            line += ", logon time stamp " + kqz::ls::reply::ConnectTimestamp(x.bytes.data()) + ", client level " +
                    kqz::ls::reply::ConnectClientLevel(x.bytes.data());
        kLog.Info("%s", line.c_str());
    }
    return 0;
}

// ---- the administration demo ---------------------------------------------------

namespace own = kqz::ls::admin;
namespace sec = kqz::ls::sec;

// A whole user definition with the default rows' object server, collection
// 1 and access list.
std::string DefineUser(const std::string &name, const std::string &clearPassword)
{
    return sec::EncodePatronOrder(chkit::UserDefinition(name, "USERPRIVS", clearPassword.c_str()));
}

std::string DefineGroup(const std::string &name)
{
    sec::PatronOrder g;
    g.type = '1';
    g.user = name;
    return sec::EncodePatronOrder(g);
}

std::string Membership(const std::string &user, const std::string &group)
{
    sec::PatronOrder m;
    m.user = user;
    m.group = group;
    return sec::EncodePatronOrder(m, kqz::ls::OrderCode::kDefGroup);
}

// A user's entry in the list of an access-list item.
std::string AccessEntry(const std::string &user, const std::string &item, const std::string &privs)
{
    sec::AclOrder a;
    a.name = user;
    a.itemId = item;
    a.privSet = privs;
    return sec::EncodeAclOrder(a);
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
// in it, the patron the object servers log on as (the default rows have none,
// and the public patron may not repoint parts), an access-list entry, a control row, an object server with a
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
    // The new user's password is made up here and shown nowhere; a password
    // has at most eight characters.
    std::random_device random;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%07u", static_cast<unsigned>(random() % 10000000u));
    const std::string userPw = std::string("u") + digits;
    std::snprintf(digits, sizeof digits, "%07u", static_cast<unsigned>(random() % 10000000u));
    const std::string objServerPw = std::string("o") + digits;
    const std::string endTx = chkit::EndTransactionOrder('1');
    Client admin(server);
    if (!admin.Ok() || !Show(admin, {AdminConnect(pw), endTx}))
        return 1;

    own::ObjServer os;
    os.name = "OBJSRVR3";
    os.connType = "T";
    os.inetAddr = "127.0.0.1";
    os.port = 7001;
    const std::string someBits = std::string(45, '0') + "1";
    const std::vector<std::string> definitions = {
        sec::EncodePrivsOrder({LS_ACTION_ADD, "DEMOPRIVS", someBits, "DEMO PRIVILEGES"}),
        DefineUser("U1", userPw),
        sec::EncodePatronOrder(chkit::UserDefinition(chkit::kObjServerPatron, "LBOSPRIVS", objServerPw.c_str())),
        DefineGroup("G1"),
        Membership("U1", "G1"),
        AccessEntry("U1", "ALLPRIVILEGESACL", "USERPRIVS"),
        own::EncodeControl(LS_ACTION_ADD, "CFG2", {}),
        own::EncodeDefObjServer(os),
        own::EncodeDefCollection(LS_ACTION_ADD, "OBJSRVR3", "ARCHIVE"),
        own::EncodeDefNlsLanguage(LS_ACTION_ADD, "DEU", "GERMAN"),
        own::EncodeDefNlsKeyword(LS_ACTION_ADD, "DEU", 4, 1, "Archiv"),
    };
    for (const std::string &order : definitions)
        if (!Show(admin, {order, endTx}))
            return 1;

    // The user logs on in a request of its own: an order refused in the same
    // transaction batch would take the logon back with it.
    Client user(server);
    if (!user.Ok() || !Show(user, {chkit::ConnectOrder("U1", userPw.c_str(), "W2"), endTx}) ||
        !Show(user, {DefineUser("U2", userPw), endTx}))
        return 1;
    return Show(admin, {own::EncodeControl(LS_ACTION_CHANGE, "OKVCONFIG", {{own::kCtRowLimit, 100}}), endTx}) ? 0 : 1;
}

// ---- index classes -----------------------------------------------------------

namespace item = kqz::ls::item;

// The number an add gave, from the 16-bit field behind the generic reply; 0 when
// the order failed.
int16_t Added(Client &c, const std::string &order, const std::string &endTx)
{
    std::vector<chkit::Reply> replies;
    if (!c.Exchange({order, endTx}, replies) || replies.empty())
        return 0;
    const chkit::Reply &r = replies.front();
    LS_ORDER_HEADER h{};
    LsReadOrderHeader(order.data(), &h);
    std::printf("order %u reply %u rc %d\n", h.usCode, r.code, r.rc);
    std::fflush(stdout);
    if (r.rc != 0 || r.bytes.size() < LS_GENERIC_REPLY_LENGTH + sizeof(int16_t))
        return 0;
    return static_cast<int16_t>(
        kqz::field::Get16(reinterpret_cast<const uint8_t *>(r.bytes.data()) + LS_GENERIC_REPLY_LENGTH));
}

// The class's module as its bookkeeping has it, once the jobber has settled it
// (status neither requested nor in progress), within five minutes.
bool WaitForModule(int16_t cls, std::string &name, int16_t &status)
{
    static const kqz::sql::StatementText kModule("SELECT DLLNAME, DLLSTATUS FROM QDTCLASSDEFS WHERE CLASSID = ?");
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    do {
        {
            kqz::sql::Query q(kModule);
            q.BindInt(1, cls);
            char dll[8];
            if (q.SelectOne() == 0 && q.GetChar(0, dll, sizeof dll) == 0 && q.GetSmall(1, status) == 0) {
                name.assign(dll, strnlen(dll, sizeof dll));
                if (status >= 0 && status != 7376)
                    return true;
            }
        }
        (void)kqz::sql::Rollback();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// The item's row of the class's attribute table: its id and each column, NULL
// as "NULL".
void ShowRow(int16_t cls, const std::string &id, const std::vector<int16_t> &attrs)
{
    char table[16];
    std::snprintf(table, sizeof table, "AVT%05d", cls);
    std::vector<kqz::sql::ColumnDescription> described;
    // Every text here is ours: the table and column names are formatted numbers,
    // the item id a bound value.
    std::string text = "SELECT ITEMID";
    for (int16_t attr : attrs) {
        char column[24];
        std::snprintf(column, sizeof column, ", ATTRIBUTE%05d", attr);
        text += column;
    }
    text += std::string(" FROM ") + table + " WHERE ITEMID = ?";
    if (kqz::sql::PrepareDynamic(text, described) != 0) {
        std::printf("row: none (%d)\n", kqz::sql::LastSqlca().sqlcode);
        return;
    }
    kqz::sql::Query q(kqz::sql::kDynamic);
    q.BindChar(1, id, item::kIdWidth);
    if (q.SelectOne() != 0) {
        std::printf("row: none\n");
        return;
    }
    std::string line = "row " + std::string(table) + ":";
    for (int c = 0; c < q.Columns(); ++c) {
        char value[256] = {};
        int16_t indicator = 0;
        q.GetVarchar(c, value, sizeof value, &indicator);
        line += " ";
        line += indicator < 0 ? "NULL" : kqz::sql::TrimChar(value);
    }
    std::printf("%s\n", line.c_str());
}

int Classes(const std::string &server)
{
    const char *pw = AdminSettings(server);
    if (!pw)
        return 2;
    const std::string endTx = chkit::EndTransactionOrder('1');
    int16_t cls = 0, title = 0, subject = 0;
    {
        Client admin(server);
        if (!admin.Ok() || !Show(admin, {AdminConnect(pw), endTx}))
            return 1;
        title = Added(admin, chkit::AttributeOrder(452, 1, 20, "Title"), endTx);
        subject = Added(admin, chkit::AttributeOrder(448, 0, 40, "Subject"), endTx);
        if (title == 0 || subject == 0)
            return 1;
        cls = Added(admin, chkit::RootClassOrder("C1", {{title, 0}, {subject, 1}}), endTx);
        if (cls == 0)
            return 1;
    } // the session ends: the server hands the class's module to its jobber
    if (int32_t rc = kqz::sql::StartUsing(server)) {
        kLog.Error("cannot use database %s: %d", server.c_str(), rc);
        return 1;
    }
    std::string module;
    int16_t status = -1;
    if (!WaitForModule(cls, module, status)) {
        std::printf("module %s status %d (not settled)\n", module.c_str(), status);
        return 1;
    }
    std::printf("module %s status %d\n", module.c_str(), status);
    std::fflush(stdout);

    Client admin(server);
    item::StoreItem doc;
    doc.item = "RUNITEM000000001";
    doc.nameFlag = '1';
    doc.name = "a classified item";
    item::SetValues values;
    values.item = doc.item;
    values.view = cls;
    item::SetValue titleValue, subjectValue;
    titleValue.attr = title;
    titleValue.type = 452;
    titleValue.text = "Annual report";
    subjectValue.attr = subject;
    subjectValue.type = 448;
    subjectValue.text = "Finance";
    values.values = {titleValue, subjectValue};
    if (!admin.Ok() || !Show(admin, {AdminConnect(pw), endTx}) ||
        !Show(admin, {item::EncodeStoreItem(doc), item::EncodeSetValues(values), endTx}))
        return 1;
    ShowRow(cls, doc.item, {title, subject});
    (void)kqz::sql::StopUsing();
    return status == 0 ? 0 : 1;
}

// The view's module as its bookkeeping has it once the jobber has settled a
// build (a name and a status other than in progress), within five minutes of
// searches: each round runs search() first.
bool WaitForViewModule(int16_t view, const std::function<void()> &search, std::string &name, int16_t &status)
{
    static const kqz::sql::StatementText kModule("SELECT DLLNAME, DLLSTATUS FROM QDTVIEWDEFS WHERE VIEWID = ?");
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    do {
        search();
        {
            kqz::sql::Query q(kModule);
            q.BindInt(1, view);
            char dll[8];
            if (q.SelectOne() == 0 && q.GetChar(0, dll, sizeof dll) == 0 && q.GetSmall(1, status) == 0) {
                name = kqz::sql::TrimChar(std::string_view(dll, sizeof dll));
                // 1: no module yet; -1 asked for; 7376 being built.
                if (status == 0 || (status > 1 && status != 7376))
                    return true;
            }
        }
        (void)kqz::sql::Rollback();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// Queries through the running server: a class of one attribute and twenty
// items with values, then a static query, a query and a view search again and
// again until the jobber has built the view's module, and the search's text.
int Query(const std::string &server)
{
    const char *pw = AdminSettings(server);
    if (!pw)
        return 2;
    const std::string endTx = chkit::EndTransactionOrder('1');
    int16_t cls = 0, attr = 0;
    {
        Client admin(server);
        if (!admin.Ok() || !Show(admin, {AdminConnect(pw), endTx}))
            return 1;
        attr = Added(admin, chkit::AttributeOrder(452, 1, 16, "Name"), endTx);
        if (attr == 0 || (cls = Added(admin, chkit::RootClassOrder("Q1", {{attr, 0}}), endTx)) == 0)
            return 1;
    }
    if (int32_t rc = kqz::sql::StartUsing(server)) {
        kLog.Error("cannot use database %s: %d", server.c_str(), rc);
        return 1;
    }
    std::string module;
    int16_t status = -1;
    if (!WaitForModule(cls, module, status) || status != 0)
        return 1;
    {
        Client admin(server);
        std::vector<std::string> orders{AdminConnect(pw)};
        for (int i = 1; i <= 20; ++i) {
            char id[20], value[16];
            std::snprintf(id, sizeof id, "QRYITEM%09d", i);
            std::snprintf(value, sizeof value, "Item%02d", i);
            item::StoreItem doc;
            doc.item = id;
            doc.nameFlag = '1';
            doc.name = value;
            item::SetValues values;
            values.item = id;
            values.view = cls;
            item::SetValue v;
            v.attr = attr;
            v.type = 452;
            v.text = value;
            values.values = {v};
            orders.push_back(item::EncodeStoreItem(doc));
            orders.push_back(item::EncodeSetValues(values));
        }
        orders.push_back(endTx);
        if (!admin.Ok() || !Show(admin, orders))
            return 1;
    }
    // Compile option 3: each search counts; the one that reaches the threshold asks for the module.
    const std::vector<chkit::SearchNode> byName{{1, attr, "Item07", {}}};
    const auto round = [&] {
        Client c(server);
        if (c.Ok())
            (void)Show(c, {AdminConnect(pw), chkit::StaticQueryOrder(46, 10),
                           chkit::DynamicQueryOrder("SELECT ITEMID, ITEMNAME FROM QDTITEMS", 10),
                           chkit::ViewSearchOrder(cls, byName, 1, 3), endTx});
    };
    const bool settled = WaitForViewModule(cls, round, module, status);
    std::printf("module %s status %d%s\n", module.c_str(), status, settled ? "" : " (not settled)");
    Client c(server);
    std::vector<chkit::Reply> replies;
    if (!c.Ok() || !c.Exchange({AdminConnect(pw), chkit::ViewSearchOrder(cls, byName, 4, 1)}, replies) ||
        replies.size() != 2)
        return 1;
    // The search's text behind its field's length word.
    constexpr size_t kTextAt = 156, kTextWidth = 400;
    const std::string &b = replies[1].bytes;
    const std::string text = b.size() >= kTextAt + kTextWidth ? kqz::sql::TrimChar(b.substr(kTextAt, kTextWidth)) : "";
    std::printf("order 1965 reply %u rc %d text \"%s\"\n", replies[1].code, replies[1].rc, text.c_str());
    (void)kqz::sql::StopUsing();
    return settled && status == 0 && text == "Static Search" ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (kqz::RefusedUser(kLog))
        return 1;
    if (argc < 3)
        return Usage();
    const std::string mode = argv[1];
    if (mode == "serve")
        return Serve(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 1);
    if (mode == "logon")
        return Logon(argv[2]);
    if (mode == "admin")
        return Admin(argv[2]);
    if (mode == "classes")
        return Classes(argv[2]);
    if (mode == "query")
        return Query(argv[2]);
    if (mode == "client" && argc >= 6) {
        const auto kind = std::strcmp(argv[2], "swapped") == 0 ? chkit::ClientProcess::Kind::Swapped
                                                               : chkit::ClientProcess::Kind::Library;
        return chkit::RunClient(kind, argv[3], static_cast<uint16_t>(std::atoi(argv[4])), argv[5], 3, 4);
    }
    return Usage();
}

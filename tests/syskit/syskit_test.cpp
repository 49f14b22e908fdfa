// The kit itself: the system it starts takes a logon from a bare isolator
// client, refuses a wrong password, offers the object server's endpoint,
// holds the kit's index class with its module built, takes a second library
// with its own object server beside it, runs the configuration server, takes
// a workstation root whose clients reach its servers over TCP, and leaves no
// process and no root behind when it stops.
#include "syskit.h"

#include "kqzli.h"
#include "kqzlm.h"

#include <signal.h>

#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kqz::syskit {
namespace {

namespace chkit = kqz::chkit;

using SystemKit = SystemTest;

// The command names of a process's children.
std::vector<std::string> ChildCommands(pid_t parent)
{
    std::vector<std::string> out;
    DIR *d = opendir("/proc");
    while (dirent *e = d ? readdir(d) : nullptr) {
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(in, line))
            continue;
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z')
            out.push_back(line.substr(open + 1, close - open - 1));
    }
    if (d)
        closedir(d);
    return out;
}

// The library server's code for a wrong password at logon.
constexpr int32_t kWrongPassword = 7051;

// The code of a connect of the administrator with this password to a library.
int32_t ConnectCode(const char *library, const std::string &password)
{
    BareClient client;
    if (!client.Open(library))
        return -1;
    std::vector<chkit::Reply> replies;
    if (!client.Exchange(
            chkit::Block({chkit::ConnectOrder(kAdmin, password.c_str(), "W1"), chkit::EndTransactionOrder('1')}),
            replies) ||
        replies.empty())
        return -1;
    return replies[0].rc;
}

TEST_P(SystemKit, StartsAnswersALogonAndStops)
{
    struct Case {
        const char *what;
        std::string password;
        int32_t rc;
    };
    // Passwords are 8 characters: the wrong one differs within them.
    std::string wrong = system_.adminPassword();
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    const Case cases[] = {
        {"the administrator's password", system_.adminPassword(), 0},
        {"a wrong password", wrong, kWrongPassword},
        {"the public patron's password for the administrator", system_.publicPassword(), kWrongPassword},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConnectCode(kLibrary, c.password), c.rc);
    }
    // The library server runs its processors, the object server its family.
    const std::vector<std::string> processors = ChildCommands(system_.libraryPid());
    EXPECT_EQ(std::count(processors.begin(), processors.end(), "KQZOLLCH"), Options{}.processors);
    const std::vector<std::string> family = ChildCommands(system_.monitorPid());
    for (const char *program : {"KQZOLBPR", "KQZOLBMT", "KQZOLBDE", "KQZOLBPU"})
        EXPECT_NE(std::find(family.begin(), family.end(), program), family.end()) << program;
    // The object server takes sessions on its public endpoint; no daemon runs yet.
    BareClient objectServer;
    EXPECT_TRUE(objectServer.Open(kObjEndpoint));
    objectServer.Close();
    EXPECT_TRUE(system_.Daemons().empty());
    EXPECT_TRUE(std::filesystem::is_directory(system_.StagingDir()));
    // The library holds the kit's class: its own view shows every attribute,
    // each of its type, and its module is built.
    const IndexClass &cls = system_.indexClass();
    ASSERT_GT(cls.id, 0);
    EXPECT_EQ(cls.view, cls.id);
    std::string attrs;
    for (size_t i = 0; i < kClassAttributeCount; ++i) {
        SCOPED_TRACE(kClassAttributes[i].name);
        EXPECT_EQ(system_.LibraryNumber("SELECT SQLTYPE FROM QDTATTRDEFS WHERE ATTRIBUTEID = " +
                                        std::to_string(cls.attrs[i])),
                  kClassAttributes[i].type);
        attrs += (i ? ", " : "") + std::to_string(cls.attrs[i]);
    }
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTVIEWATTRS WHERE VIEWID = " + std::to_string(cls.view) +
                                    " AND ATTRIBUTEID IN (" + attrs + ")"),
              static_cast<int64_t>(kClassAttributeCount));
    EXPECT_EQ(system_.LibraryNumber("SELECT DLLSTATUS FROM QDTCLASSDEFS WHERE CLASSID = " + std::to_string(cls.id)), 0);
    // Every class of the library has its module built, in this root's own
    // module folder, and the bind list names each of them there (a list
    // naming another root's files would bind those).
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTCLASSDEFS WHERE CLASSID > 0 AND DLLSTATUS <> 0"), 0);
    const std::string moduleDir = system_.root() + "/" + kLibrary + "/DLL/";
    std::ifstream bindList(system_.root() + "/BIND/" + kLibrary + ".BSP");
    std::vector<std::string> listed;
    for (std::string line; std::getline(bindList, line);)
        if (line.size() > 4 && line.compare(line.size() - 4, 4, ".BND") == 0)
            listed.push_back(line.substr(line[0] == '+' ? 1 : 0));
    const int64_t classes = system_.LibraryNumber("SELECT COUNT(*) FROM QDTCLASSDEFS WHERE CLASSID > 0");
    EXPECT_GT(classes, 1);
    EXPECT_EQ(static_cast<int64_t>(listed.size()), classes);
    for (const std::string &file : listed) {
        EXPECT_EQ(file.rfind(moduleDir, 0), 0u) << file;
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
        const std::string module = file.substr(0, file.size() - 4) + ".so";
        EXPECT_TRUE(std::filesystem::exists(module)) << module;
    }

    // A second library beside it, under names its caller gives (the kit's
    // own second names are the C programs' tests'): its own database
    // (neither administrator's password opens the other's library), its own
    // object server, logs and staging area, and a stop that leaves the first
    // one serving.
    {
        static constexpr LibraryNames kNames{"LIBKIT2", "OBJKIT2", "NET.OBJKIT2"};
        Options beside;
        beside.pg = options_.pg;
        beside.indexClass = false;
        beside.beside = system_.root();
        beside.besideNames = kNames;
        System second;
        std::string why;
        ASSERT_TRUE(second.Start(beside, &why)) << why << "\n" << second.Logs();
        EXPECT_EQ(second.root(), system_.root());
        EXPECT_STREQ(second.names().library, kNames.library);
        EXPECT_EQ(ConnectCode(kNames.library, second.adminPassword()), 0);
        EXPECT_EQ(ConnectCode(kNames.library, system_.adminPassword()), kWrongPassword);
        EXPECT_EQ(ConnectCode(kLibrary, second.adminPassword()), kWrongPassword);
        BareClient objects;
        EXPECT_TRUE(objects.Open(kNames.objEndpoint));
        objects.Close();
        for (const char *log : {"KQZOLLMN.log", "KQZOLBMN.log"})
            EXPECT_TRUE(std::filesystem::exists(system_.root() + "/LOG/" + kNames.library + "." + log)) << log;
        EXPECT_TRUE(std::filesystem::is_directory(second.StagingDir()));
        EXPECT_NE(second.StagingDir(), system_.StagingDir());
        const pid_t library = second.libraryPid(), monitor = second.monitorPid();
        const std::vector<std::string> family = ChildCommands(monitor);
        EXPECT_NE(std::find(family.begin(), family.end(), "KQZOLBPR"), family.end());
        second.Stop();
        for (pid_t pid : {library, monitor})
            EXPECT_NE(kill(pid, 0), 0) << pid;
        // The wrong passwords above have locked the administrator out of
        // the first library: an order without a logon shows it serving.
        BareClient first;
        std::vector<chkit::Reply> replies;
        ASSERT_TRUE(first.Open(kLibrary));
        EXPECT_TRUE(first.Exchange(chkit::Block({chkit::EndTransactionOrder('1')}), replies));
        EXPECT_EQ(replies.size(), 1u);
        EXPECT_TRUE(std::filesystem::is_directory(system_.root()));
    }

    const std::string root = system_.root();
    const pid_t library = system_.libraryPid(), monitor = system_.monitorPid();
    system_.Stop();
    EXPECT_FALSE(std::filesystem::exists(root));
    for (pid_t pid : {system_.libraryPid(), system_.monitorPid()})
        EXPECT_EQ(pid, -1);
    for (pid_t pid : {library, monitor})
        EXPECT_NE(kill(pid, 0), 0) << pid;
}

INSTANTIATE_TEST_SUITE_P(Backends, SystemKit, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// The kit's configuration server and a workstation beside the system: the
// workstation holds copies of the network and installation keys (never the
// configuration key), its clients log on to the library server and reach the
// configuration server, which takes them for another machine's (no ticket:
// public rights), while a session of the kit's own root is the owner's.
class SystemKitWorkstation : public SystemTest {
protected:
    SystemKitWorkstation()
    {
        options_.objectServer = false;
        options_.indexClass = false;
    }
};

TEST_P(SystemKitWorkstation, ReachesTheSystemsServersAsAnotherMachine)
{
    ASSERT_GT(system_.port(), 0);
    ASSERT_GT(system_.configServerPid(), 0);
    struct stat st {};
    ASSERT_EQ(stat((system_.root() + "/KQZCNF.KEY").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(system_.ConfigKey().size(), 32u);

    Workstation ws;
    std::string why;
    ASSERT_TRUE(ws.Start(system_.root(), &why, "/tmp", {{"KQZ_INIT_ADMIN_PASSWORD", system_.adminPassword()}}))
        << why << "\n"
        << ws.Logs();
    const std::string wsRoot = ws.root();
    for (const char *key : {"KQZNET.KEY", "KQZOCMN.KEY"}) {
        ASSERT_EQ(stat((wsRoot + "/" + key).c_str(), &st), 0) << key;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
        std::ifstream a(wsRoot + "/" + key), b(system_.root() + "/" + key);
        std::stringstream sa, sb;
        sa << a.rdbuf();
        sb << b.rdbuf();
        EXPECT_EQ(sa.str(), sb.str()) << key;
    }
    EXPECT_FALSE(std::filesystem::exists(wsRoot + "/KQZCNF.KEY"));

    const std::string log = wsRoot + "/LOG/client.log";
    EXPECT_EQ(ws.Run("kqzllchdriver", {"logon", kLibrary}, log), 0) << ws.Logs();
    auto output = [&] {
        std::ifstream in(log);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    EXPECT_EQ(ws.Run("kqzlmdemo", {"write", "NAMELIST", "NAMESERVER", "FARSRV", "KQZOSKAL"}, log), 0) << output();
    EXPECT_NE(ws.Run("kqzlmdemo", {"write", "DEMOUSER", "SETTINGS", "GREETING", "hello"}, log), 0);
    EXPECT_NE(output().find("DEMOUSER SETTINGS.GREETING: 9140"), std::string::npos) << output();
    // The owner's session of the system's own root.
    LSTSESSION *s = nullptr;
    ASSERT_EQ(CnfLogon(kConfigServer, "OWNER", 0, &s), 0u);
    EXPECT_EQ(CnfWriteData(s, "DEMOUSER", "SETTINGS", "GREETING", "hello", 5, 0, nullptr), 0u);
    EXPECT_EQ(CnfLogoff(s), 0u);

    ws.Stop();
    EXPECT_TRUE(ws.root().empty());
    EXPECT_FALSE(std::filesystem::exists(wsRoot));
}

// The name server runs beside the configuration server and names the library
// server with its type: the isolator's own list has no types for its servers,
// so a server list of the root shows the type only through it. Both list
// managers end with the system.
TEST_P(SystemKitWorkstation, NameServerGivesTheLibraryServersType)
{
    ASSERT_GT(system_.nameServerPid(), 0);
    ISOCONNECTION *conn = nullptr;
    ASSERT_EQ(IsoConnect("KITNAMES", &conn), 0u);
    ULONG count = 0;
    void *list = nullptr;
    ASSERT_EQ(IsoListServers(conn, &count, &list), 0u);
    IsoDisconnect(conn);
    std::map<std::string, std::string> types;
    for (ULONG i = 0; i < count; ++i) {
        const kqz::li::ServerEntry e = kqz::li::DecodeServerEntry(static_cast<const ISOSERVERENTRY *>(list) + i);
        types[e.name] = e.type;
    }
    std::free(list);
    ASSERT_EQ(types.count(kLibrary), 1u);
    EXPECT_EQ(types[kLibrary], kLibraryServerType);
    EXPECT_EQ(types.count(kNameServer), 1u);

    const pid_t config = system_.configServerPid(), names = system_.nameServerPid();
    system_.Stop();
    EXPECT_NE(kill(config, 0), 0);
    EXPECT_NE(kill(names, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SystemKitWorkstation, ::testing::Values(kqz::sql::Backend::kSQLite),
                         BackendCaseName);

// A second library needs a running system's root: none, and nothing starts.
TEST(SystemKitBeside, RefusesARootWithoutASystem)
{
    const std::string missing = std::filesystem::temp_directory_path() / ("kqzsys-none-" + RandomText(8));
    Options beside;
    beside.beside = missing;
    System second;
    std::string why;
    EXPECT_FALSE(second.Start(beside, &why));
    EXPECT_NE(why.find(missing), std::string::npos) << why;
    EXPECT_TRUE(second.root().empty());
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
} // namespace kqz::syskit

/*
 * The servers a root holds and the processes that run under it (see
 * kqzsystem.h). The databases are only read: no use mode is taken, so a
 * look while the servers run disturbs none of them.
 */
#include "kqzsystem.h"

#include "kqz/sql.h"
#include "kqzlibdbplace.h"
#include "kqzlbdb.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace kqz::sysctl {
namespace {

constexpr const char *kNetworkKey = "KQZNET.KEY";
constexpr const char *kConfigKey = "KQZCNF.KEY";
constexpr const char *kNetworkTable = "KQZOLINT.TBL";
constexpr const char *kConfigServer = "KQZOCSVR";
constexpr const char *kNameServer = "KQZONSVR";
constexpr const char *kDaemonEndpoint = "KQZODAOS";
constexpr const char *kDatabaseExt = ".db";
constexpr const char *kServerPlaceExt = ".pg";
constexpr const char *kObjectDatabaseExt = ".osdb";
constexpr const char *kBindListExt = ".BSP";
// The library server's settings that put its database on PostgreSQL.
constexpr const char *kLibraryPg = "KQZ_LIBDB_PG";
constexpr size_t kShortNameMax = 8;
constexpr size_t kFileLimit = 1u << 20;

constexpr const char *kIsolator = "KQZOLIIS";
constexpr const char *kListManager = "KQZOLMLM";
constexpr const char *kLibraryMain = "KQZOLLMN";
constexpr const char *kMonitor = "KQZOLBMN";
constexpr const char *kDaemon = "KQZODAMN";

// The catalogue a library database holds, and an object database's configurations.
constexpr const char *kLibraryProbe = "SELECT COUNT(*) FROM QDTCNTL";
constexpr const char *kObjectServers =
    "SELECT OBJSERVNAME FROM QDTOBJECTSERVER WHERE OBJSERVCODE > 0 ORDER BY OBJSERVCODE";
constexpr const char *kVolumes = "SELECT VOL_LABEL FROM BASE_VOLUMES ORDER BY VOL_VOLUMEID";
// The system classes every library is made with.
constexpr int kSystemClasses = 8;
// An object server's configuration: the one marked active (it runs, or ran
// when the server last ended abnormally), else the monitor's default one,
// else the first by name.
constexpr const char *kConfigs = "SELECT CTL_CONFIGID FROM BASE_CONTROL ORDER BY CASE WHEN CTL_ACTIVE = 'Y' THEN 0 "
                                 "WHEN TRIM(CTL_CONFIGID) = 'OKVCONFIG' THEN 1 ELSE 2 END, CTL_CONFIGID";

bool IsFile(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(std::string s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t first = 0;
    while (first < s.size() && std::isspace(static_cast<unsigned char>(s[first])))
        ++first;
    return s.substr(first);
}

bool SameName(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A database name as the server takes it: letters and digits, at most eight.
bool PlainName(const std::string &name)
{
    return !name.empty() && name.size() <= kShortNameMax &&
           std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Reads a file of a process or of the root without blocking on it, bounded.
std::string ReadBounded(const std::string &path)
{
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return out;
    char buf[8192];
    while (out.size() < kFileLimit) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

std::vector<std::string> SplitNul(const std::string &text)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The first column of every row of a query on a database, as text; the query
// runs on a thread of its own, which holds no other database.
std::vector<std::string> Texts(const kqz::sql::Target &target, const char *text)
{
    std::vector<std::string> out;
    std::thread([&] {
        if (kqz::sql::Open(target) != kqz::sql::kOk)
            return;
        std::vector<kqz::sql::ColumnDescription> cols;
        if (kqz::sql::PrepareDynamic(text, cols) == kqz::sql::kOk) {
            kqz::sql::Query q(kqz::sql::kDynamic);
            if (q.Open() == kqz::sql::kOk) {
                char value[256];
                int16_t null = 0;
                while (q.Fetch() == kqz::sql::kOk)
                    if (q.GetVarchar(0, value, sizeof value, &null) == kqz::sql::kOk && null >= 0)
                        out.push_back(Trim(value));
                q.Close();
            }
        }
        (void)kqz::sql::Rollback();
        (void)kqz::sql::StopUsing();
    }).join();
    return out;
}

// Whether the root's network table has a line for the name.
bool TableNames(const std::string &root, const char *name)
{
    std::istringstream lines(ReadBounded(root + "/" + kNetworkTable));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        if (words >> first && SameName(first, name))
            return true;
    }
    return false;
}

// The files of one kind of a folder of the root (the database files of its
// DB folder, the bind lists of its BIND folder), by the names they carry.
std::vector<std::string> NamesIn(const std::string &root, const std::string &folder, const char *suffix)
{
    std::vector<std::string> out;
    DIR *d = opendir((root + "/" + folder).c_str());
    while (dirent *e = d ? readdir(d) : nullptr) {
        const std::string file = e->d_name;
        const size_t ext = std::strlen(suffix);
        if (file.size() <= ext || file.compare(file.size() - ext, ext, suffix) != 0)
            continue;
        const std::string name = file.substr(0, file.size() - ext);
        if (PlainName(name) && IsFile(root + "/" + folder + "/" + file))
            out.push_back(name);
    }
    if (d)
        closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// Where a library server of that name finds its database: on PostgreSQL when
// its settings name a connection (kqzsystem's own, which the servers it
// starts inherit), else the SQLite file of the root's DB folder.
kqz::sql::Target LibraryPlace(const std::string &root, const std::string &name)
{
    kqz::sql::Target t;
    if (const std::optional<kqz::libdb::ServerPlace> place = kqz::libdb::FindServerPlace(root, name)) {
        t.pg_conninfo = place->connection;
        t.pg_schema = place->schema;
    } else {
        t.sqlite_path = root + "/DB/" + name + kDatabaseExt;
    }
    return t;
}

// An object server's database as its monitor finds it, or nothing: on
// SQLite the file of the root's DB folder must be there.
std::optional<kqz::sql::Target> ObjectPlace(const std::string &root, const std::string &name)
{
    kqz::sql::Target t;
    if (!kqz::lbdb::ResolveObjectDatabase(name, t))
        return std::nullopt;
    if (t.pg_conninfo.empty()) {
        t.sqlite_path = root + "/DB/" + name + kObjectDatabaseExt;
        if (!IsFile(t.sqlite_path))
            return std::nullopt;
    }
    return t;
}

// One database is served once, under the first name that finds it.
std::string PlaceKey(const kqz::sql::Target &t)
{
    return t.pg_conninfo.empty() ? t.sqlite_path : t.pg_conninfo + '\n' + t.pg_schema;
}

std::string ShortName(const std::string &publicName)
{
    const size_t dot = publicName.rfind('.');
    return dot == std::string::npos ? publicName : publicName.substr(dot + 1);
}

} // namespace

std::vector<Server> Discover(const std::string &root, std::string *why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    std::vector<Server> out;
    if (!IsFile(root + "/" + kNetworkKey)) {
        *why = "the root holds no network key " + std::string(kNetworkKey);
        return out;
    }
    out.push_back({Kind::kIsolator, kIsolator, kIsolator, {}, {}, {}});
    if (IsFile(root + "/" + kConfigKey)) {
        out.push_back({Kind::kConfigServer, kConfigServer, kListManager, {kConfigServer}, {}, {}});
        out.push_back({Kind::kNameServer, kNameServer, kListManager, {kNameServer}, {}, {}});
    }

    const char *pg = std::getenv(kLibraryPg);
    const bool onPostgres = pg && *pg;
    // On PostgreSQL the database holds no name of its own: the root's bind
    // lists name the libraries it was made with.
    // The root records the libraries the installation made on a server.
    std::vector<std::string> libraries =
        onPostgres ? NamesIn(root, "BIND", kBindListExt) : NamesIn(root, "DB", kDatabaseExt);
    if (!onPostgres) {
        for (const std::string &recorded : NamesIn(root, "DB", kServerPlaceExt))
            if (std::find(libraries.begin(), libraries.end(), recorded) == libraries.end())
                libraries.push_back(recorded);
        std::sort(libraries.begin(), libraries.end());
    }
    const std::vector<std::string> databases = NamesIn(root, "DB", kObjectDatabaseExt);
    std::vector<Server> objectServers;
    std::vector<std::string> served, servedObjects;
    for (const std::string &name : libraries) {
        const kqz::sql::Target place = LibraryPlace(root, name);
        if (std::find(served.begin(), served.end(), PlaceKey(place)) != served.end() ||
            Texts(place, kLibraryProbe).empty())
            continue;
        served.push_back(PlaceKey(place));
        out.push_back({Kind::kLibraryServer, name, kLibraryMain, {name}, {}, {}});
        for (const std::string &publicName : Texts(place, kObjectServers)) {
            std::string database = ShortName(publicName);
            // A file's name stands as the root holds it.
            const auto held = std::find_if(databases.begin(), databases.end(),
                                           [&](const std::string &d) { return SameName(d, database); });
            if (held != databases.end())
                database = *held;
            const std::optional<kqz::sql::Target> objects = ObjectPlace(root, database);
            // One monitor per object database, under the first name a library gives it.
            if (!objects ||
                std::find(servedObjects.begin(), servedObjects.end(), PlaceKey(*objects)) != servedObjects.end())
                continue;
            const std::vector<std::string> configs = Texts(*objects, kConfigs);
            if (configs.empty())
                continue;
            servedObjects.push_back(PlaceKey(*objects));
            objectServers.push_back({Kind::kObjectServer,
                                     publicName,
                                     kMonitor,
                                     {publicName, configs.front()},
                                     database,
                                     Texts(*objects, kVolumes)});
        }
    }
    if (std::none_of(out.begin(), out.end(), [](const Server &s) { return s.kind == Kind::kLibraryServer; })) {
        *why = onPostgres ? "no library database that a bind list of the root's BIND folder names is on the "
                            "PostgreSQL server of " +
                                std::string(kLibraryPg)
                          : "the root holds no library database in its DB folder";
        out.clear();
        return out;
    }
    out.insert(out.end(), objectServers.begin(), objectServers.end());
    if (TableNames(root, kDaemonEndpoint))
        out.push_back({Kind::kRequestDaemon, kDaemon, kDaemon, {}, {}, {}});
    return out;
}

// A process's parent, 0 when it cannot be read.
pid_t ParentOf(pid_t pid)
{
    const std::string stat = ReadBounded("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size())
        return 0;
    return static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
}

std::vector<Process> ProcessesOfRoot(const std::string &root)
{
    std::vector<Process> out;
    const std::string mark = "KQZROOT=" + root;
    // This process and those that started it (a shell whose settings name
    // the root, say) run no part of the system.
    std::vector<pid_t> own{getpid()};
    for (pid_t p = ParentOf(getpid()); p > 1 && own.size() < 64; p = ParentOf(p))
        own.push_back(p);
    DIR *d = opendir("/proc");
    while (dirent *e = d ? readdir(d) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0 || std::find(own.begin(), own.end(), pid) != own.end())
            continue;
        const std::string dir = "/proc/" + std::string(e->d_name);
        const std::vector<std::string> env = SplitNul(ReadBounded(dir + "/environ"));
        if (std::find(env.begin(), env.end(), mark) == env.end())
            continue;
        // A process that has ended but is not yet reaped runs nothing.
        const std::string stat = ReadBounded(dir + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size() || stat[close + 2] == 'Z')
            continue;
        std::vector<std::string> argv = SplitNul(ReadBounded(dir + "/cmdline"));
        if (argv.empty())
            continue;
        const size_t slash = argv[0].rfind('/');
        // After the command: the state, then the parent's id.
        const pid_t parent = static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
        Process p{pid, parent, slash == std::string::npos ? argv[0] : argv[0].substr(slash + 1), {}};
        p.args.assign(argv.begin() + 1, argv.end());
        out.push_back(std::move(p));
    }
    if (d)
        closedir(d);
    std::sort(out.begin(), out.end(), [](const Process &a, const Process &b) { return a.pid < b.pid; });
    return out;
}

pid_t RunningPid(const Server &server, const std::vector<Process> &processes)
{
    for (const Process &p : processes) {
        if (p.program != server.program)
            continue;
        switch (server.kind) {
        case Kind::kIsolator:
            // Its key maker is a short run of the same program.
            if (p.args.empty())
                return p.pid;
            break;
        case Kind::kRequestDaemon: return p.pid;
        default:
            if (!p.args.empty() && SameName(p.args[0], server.args[0]))
                return p.pid;
            break;
        }
    }
    return -1;
}

std::string Describe(const Server &server)
{
    switch (server.kind) {
    case Kind::kIsolator: return "isolator";
    case Kind::kConfigServer: return "configuration server " + server.name;
    case Kind::kNameServer: return "name server " + server.name;
    case Kind::kLibraryServer: return "library server " + server.name;
    case Kind::kObjectServer: {
        std::string out = "object server " + server.name;
        for (size_t i = 0; i < server.volumes.size(); ++i)
            out +=
                (i == 0 ? (server.volumes.size() == 1 ? " with volume " : " with volumes ") : ", ") + server.volumes[i];
        return out;
    }
    case Kind::kRequestDaemon: return "request daemon";
    }
    return server.name;
}

int SystemClassesOf(const std::string &root, const std::string &library)
{
    const std::string sql =
        "SELECT CLASSTABLENAME FROM QDTCLASSDEFS WHERE CLASSID BETWEEN 1 AND " + std::to_string(kSystemClasses);
    return static_cast<int>(Texts(LibraryPlace(root, library), sql.c_str()).size());
}

} // namespace kqz::sysctl

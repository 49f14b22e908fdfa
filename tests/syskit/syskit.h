// The whole system as real processes under a fresh installation root: the
// isolator, a library server (KQZOLLMN with its children) on a library database
// made by the database tools, and an object server (its monitor KQZOLBMN with
// processors, mounter, destager and purger) with one fixed-disk volume and its
// staging area under the root, and the configuration server (KQZOLMLM,
// KQZOCSVR) with the root's configuration key. No request daemon is started:
// the first library session of a client starts one, and the kit ends any
// that runs under its root when it stops. The library holds an index class
// whose module its jobber has built, so that a client's new items take
// attribute values. A second library with an object server of its own may
// stand beside a running system, under its root (Options::beside), for the
// tests, tools and benchmarks that move items from one library to another.
//
// The system's isolator offers the library server, the object server and the
// configuration server over TCP on loopback, at a port chosen free when the
// system starts (System::port()), so that a workstation root (Workstation,
// below) on the same machine reaches them as a workstation of the network
// would: its sessions are from another machine to the servers. The system's
// network table also names the request daemon of a workstation root, at a
// second port (System::workstationPort()), so that the object server fetches
// and delivers the parts of the workstation's clients over TCP as well.
//
// System is the plain part (benchmarks and tools use it); SystemTest is the
// GoogleTest fixture over it, one case per database backend
// (Backends/<Suite>.<Case>/SQLite and /PostgreSQL).
#ifndef KQZ_SYSKIT_H
#define KQZ_SYSKIT_H

#include "chkit.h"
#include "kqz/defcoll.h"

#include "kqz/sql.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kqz::syskit {

// The library server and its database.
inline constexpr const char *kLibrary = "LIBSYS";
// The library server's utilities sub-server, which the isolator starts on
// demand: it runs the database utility program on the library's database.
inline constexpr const char *kUtilSubServer = "LIBSYS.REXE";
// The object server's own utilities sub-server (its database's reorganisation and statistics).
inline constexpr const char *kObjUtilSubServer = "OBJSYS.REXE";
// The object server: its database and short name, its public endpoint and configuration.
inline constexpr const char *kObjServer = "OBJSYS";
inline constexpr const char *kObjEndpoint = "NET.OBJSYS";
inline constexpr const char *kObjConfig = "CFG1";
// The library's collection that its parts go to; the object server keeps it.
inline constexpr const char *kCollection = kqz::kDefaultCollection;
// The built-in administrator, and the public patron, whose password is everyone's.
inline constexpr const char *kAdmin = "KQZADMIN";
inline constexpr const char *kPublic = "KQZ$PUBLIC";
// The configuration server of the kit's root.
inline constexpr const char *kConfigServer = "KQZOCSVR";
// The name server of the kit's root (a second list manager): its list names
// the kit's library server with the type text a library server of this
// platform goes by, which server lists and logon dialogs read.
inline constexpr const char *kNameServer = "KQZONSVR";
inline constexpr const char *kNameList = "NAMELIST";
inline constexpr const char *kNameGroup = "NAMESERVER";
inline constexpr const char *kLibraryServerType = "KQZLSZYR";
// Where the object server stages what it is sent, on the host (drive S:).
inline constexpr const char *kStagingDir = "DRIVES/S/STAGE";

// The names of one library of the system and of its object server. The
// first library has the names above; a system started beside another one
// (Options::beside) is the second library, with its object server, under
// the other's root, and takes kSecondLibrary's names unless its caller
// gives others (Options::besideNames).
struct LibraryNames {
    const char *library;     // the library server and its database
    const char *objServer;   // the object server's database and short name
    const char *objEndpoint; // its public endpoint
};
inline constexpr LibraryNames kFirstLibrary{kLibrary, kObjServer, kObjEndpoint};
inline constexpr LibraryNames kSecondLibrary{"LIBSYS2", "OBJSYS2", "NET.OBJSYS2"};

// The attributes of the kit's index class, one of each kind of value, in the
// order of the class's own view. The values a client sets through the library
// client come in character form (dates and times too); the integer is there
// for the orders that take numbers.
struct ClassAttribute {
    const char *name;
    int16_t type;
    int32_t min, max;
    bool required;
};
inline constexpr ClassAttribute kClassAttributes[] = {
    {"Title", kqz::sql::kTypeVarchar, 1, 40, true},       // every item of the class names one
    {"Code", kqz::sql::kTypeChar, 1, 8, false},           // a fixed-width text of up to 8
    {"Filed on", kqz::sql::kTypeDate, 10, 10, false},     // yyyy-mm-dd
    {"Filed at", kqz::sql::kTypeTime, 8, 8, false},       // hh.mm.ss
    {"Stamped", kqz::sql::kTypeTimestamp, 26, 26, false}, // yyyy-mm-dd-hh.mm.ss.uuuuuu
    {"Pages", kqz::sql::kTypeInteger, 4, 4, false},       // a number, sent as one
};
inline constexpr size_t kClassAttributeCount = std::size(kClassAttributes);
// Indexes into kClassAttributes (and IndexClass::attrs).
enum ClassAttributeIndex : size_t { kTitle, kCode, kFiledOn, kFiledAt, kStamped, kPages };
// The class's name in the library's language.
inline constexpr const char *kClassName = "Filed documents";

// The numbers the library server gave the kit's class, its own view and its
// attributes (0 while the system has none).
struct IndexClass {
    int16_t id = 0;
    int16_t view = 0;
    std::array<int16_t, kClassAttributeCount> attrs{};
    // The class's attribute table and the column of one of its attributes,
    // for statements of a test on the library database.
    std::string Table() const;
    std::string Column(size_t attribute) const;
};

class System;

struct Options {
    // The library server's child processors.
    int processors = 2;
    // The object server's processors: one serves one library-server session
    // at a time, so the system takes at least as many as `processors`.
    int objectProcessors = 2;
    // Without it only the isolator and the library server run.
    bool objectServer = true;
    // The configuration server KQZOLMLM, started under the root once the
    // root's configuration key KQZCNF.KEY is made (KQZOLMLM -makekey); the
    // library server of the root seals its tickets with the same file.
    // Without it no key is made either: the library server answers a ticket
    // order 7790.
    bool configServer = true;
    // The configuration server starts without a key (configServer only):
    // it answers every presented ticket 9142 and gives sessions of other
    // machines public rights only. The library server still has none either.
    bool configWithoutKey = false;
    // The name server KQZONSVR (with configServer), started beside the
    // configuration server, its list naming the library server.
    bool nameServer = true;
    // The public patron holds the ordinary users' privilege set (USERPRIVS)
    // instead of the one a library is made with, LBOSPRIVS, which grants the
    // object servers' update of a part's location and nothing else, so that
    // none of the catalogue queries of a logon through the client interface
    // passes (6260); the library client does not let a client change that
    // patron, so the kit sets it on the database: as in a library whose
    // anonymous users may look around. Its password is still everyone's.
    bool publicMayLogOn = false;
    // Without it the library holds no class of the kit's (and nothing waits
    // for the jobber's build).
    bool indexClass = true;
    // A PostgreSQL connection (empty: SQLite in the root's DB folder); both
    // databases then live in schemas of their own, dropped at the end.
    std::string pg;
    // The folder the fresh root is made in.
    std::string parent = "/tmp";
    // Statements run on the library database once it is made, before the
    // library server starts: a server reads its control row only when it
    // starts, so a test's control parameters are set here. A copy of a
    // template (fromTemplate) runs them on its copy of the database.
    std::vector<std::string> librarySql;
    // Statements run on the object server's database once it is made, before
    // the object server starts (its staging area's size, say).
    std::vector<std::string> objectSql;
    // Lines added to the root's network table before the isolator starts, such
    // as a server offered to other machines ("LIBSYS LOCAL TCPIP - port"),
    // after the kit's own: a line of a server the kit offers replaces its.
    std::vector<std::string> networkTable;
    // Settings given to the servers' processes (name=value) before they start.
    std::vector<std::pair<std::string, std::string>> env;
    // Without it the root's network table holds networkTable's lines alone,
    // not the kit's own (which offer the request daemon's object endpoint as a
    // queue of this machine and have the isolator start the utilities
    // sub-server): for a test that offers the endpoint otherwise.
    bool kitNetworkTable = true;
    // The root of a running system to stand beside (System::root(), or
    // KQZROOT in a process the system's starter ran): this one is then the
    // second library with its own object server, databases (on this one's
    // backend) and passwords, under that root and its isolator (parent is
    // not used). Clients of the root reach both libraries. It is stopped
    // before the system it stands beside, which stops the request daemon.
    std::string beside;
    // The second library's names when it stands beside another system: the
    // texts must outlive the system (constants, or the program's arguments).
    LibraryNames besideNames = kSecondLibrary;
    // Stop kills the system's processes rather than asking each server to
    // shut down, which takes the object server a second or more (its
    // monitor ends its children one by one): for the end of a test, which
    // reads nothing of a shutdown. The root and the schemas go as ever.
    bool killAtStop = false;
    // Stop leaves the root in place (its processes stopped, its shared
    // objects gone): a template that later systems start from.
    bool keepRoot = false;
    // With keepRoot, the databases on PostgreSQL stay too: the caller drops
    // their schemas (DatabaseSettings names them, DropDatabaseSchema).
    bool keepDatabases = false;
    // A root that an earlier system left (keepRoot): the system starts its
    // servers on a fresh copy of it (modes kept), with the passwords the
    // template keeps, instead of making new databases. SQLite only; the kit's
    // index class is not known to such a system (indexClass() is empty).
    std::string fromTemplate;
};

class System {
public:
    System() = default;
    ~System() { Stop(); }
    System(const System &) = delete;
    System &operator=(const System &) = delete;

    // Makes a fresh root (KQZROOT names it from now on), the databases and the
    // root's network table, and starts the servers. False with *why when a
    // step failed; Stop takes down whatever started.
    bool Start(const Options &options, std::string *why);
    // Stops every process of the system (a request daemon under the root
    // too), drops the PostgreSQL schemas and removes the root. Safe twice.
    void Stop();

    const std::string &root() const { return root_; }
    // The library's and its object server's names.
    const LibraryNames &names() const { return names_; }
    // The random passwords the library was created with (never fixed ones).
    const std::string &adminPassword() const { return adminPw_; }
    const std::string &publicPassword() const { return publicPw_; }
    // The object server's staging folder on the host.
    std::string StagingDir() const;
    // The files staged there now (the part files the object server holds).
    std::vector<std::string> StagedFiles() const;
    // A process id of the library server's main program and of the monitor.
    pid_t libraryPid() const { return library_; }
    pid_t monitorPid() const { return monitor_; }
    // The configuration server's process (-1 when none runs).
    pid_t configServerPid() const { return config_; }
    // The name server's process (-1 when none runs).
    pid_t nameServerPid() const { return nameServer_; }
    // The TCP port of loopback at which the root's isolator offers the
    // library server, the object server and the configuration server to
    // other roots of this machine (0 before Start, without the kit's network
    // table, and for a system that stands beside another: it shares that
    // one's).
    uint16_t port() const { return port_; }
    // The TCP port at which a workstation root offers its request daemon's
    // object endpoint, as the system's network table names it for the object
    // server (0 when port() is): one workstation root at a time takes it.
    uint16_t workstationPort() const { return workstationPort_; }
    // Keeps the library's passwords, and the caller's own secrets of it (a
    // user's password, say), in the root for a system that starts from it
    // as a template: an owner-only file of the root, which only the kit
    // reads. False when it cannot be written.
    bool KeepSecrets(const std::vector<std::pair<std::string, std::string>> &extra) const;
    // A secret the template this system started from kept (empty when none).
    std::string Secret(const std::string &name) const;
    // The settings (name=value) that put the servers' databases where this
    // system made them (empty values on SQLite, which name no server).
    std::vector<std::string> DatabaseSettings() const;

    // The root's configuration key (empty when the root has none): for a
    // test that seals tickets as the library server would.
    std::string ConfigKey() const;
    // The kit's index class, built and ready for values once Start returned.
    const IndexClass &indexClass() const { return class_; }
    // Stops the object server (its monitor and children) as an operator does
    // and starts it again, its processes with these settings in place of the
    // options' own: false with *why when it did not come up. The recovery of
    // its start runs as after any stop.
    bool RestartObjectServer(const std::vector<std::pair<std::string, std::string>> &env, std::string *why);
    // The request daemons that run under this root now.
    std::vector<pid_t> Daemons() const;
    // The processes of this root that run the program now (its children
    // KQZOLLCH, say, or the object server's processors KQZOLBPR).
    std::vector<pid_t> ProcessesOf(const std::string &program) const;
    // Starts the request daemon with these arguments (as a client's first
    // session would start it, but with options): its process id, -1 when it
    // was not started or did not take clients within the bound.
    pid_t StartDaemon(const std::vector<std::string> &args);
    // Stops the request daemon with its stop program: the program's exit code.
    int StopDaemon();
    // The end of a log of the root's LOG folder, for a failing test's output.
    std::string Logs() const;
    // Stops the object server as its operator would (its stop program) and
    // waits for the end of its monitor and of the monitor's children: false
    // when they did not end in time. The library server and the request
    // daemon keep running.
    bool StopObjectServer();
    // Starts the object server's monitor (again, after StopObjectServer):
    // false with *why (its log) when it did not come up, at once when the
    // monitor ended meanwhile.
    bool StartObjectServer(std::string *why);
    // The object server's monitor ends abnormally (it is killed) and an
    // operator brings the server back: once the monitor's children have
    // ended after it, the recovery program runs unattended, and the monitor
    // starts again. False with *why when a step failed: the children did not
    // end, the recovery did not succeed, or the server did not come up.
    bool KillMonitorAndRecover(std::string *why);

    // Runs a statement on the library database from a thread of its own (the
    // caller's thread keeps its own database): the database's code.
    int32_t LibrarySql(const std::string &text) const;
    // The same on the object server's database (-1 when the system has none).
    int32_t ObjectSql(const std::string &text) const;
    // One number the library database answers, -1 when none.
    int64_t LibraryNumber(const std::string &text) const;
    // One number the object server's database answers, -1 when none.
    int64_t ObjectNumber(const std::string &text) const;
    // The first column of every row a query answers, as text, on the
    // library database and on the object server's (empty when none).
    std::vector<std::string> LibraryTexts(const std::string &text) const;
    std::vector<std::string> ObjectTexts(const std::string &text) const;

private:
    bool MakeDatabases(std::string *why);
    bool StartIsolator(std::string *why);
    bool StartLibraryServer(std::string *why);
    bool StartConfigServer(std::string *why);
    bool StartNameServer(std::string *why);
    // Runs statements on the library database before its server starts.
    bool RunLibrarySetup(const std::vector<std::string> &statements, std::string *why) const;
    // Start's steps for a copy of a template root.
    bool StartFromTemplate(std::string *why);
    // Starts one list manager under a name and waits until it serves.
    pid_t StartListManager(const char *name, std::string *why);
    // The root's network table: the local servers, and the offers to other roots at port_.
    void WriteNetworkTable();
    bool DefineIndexClass(std::string *why);
    pid_t Spawn(const std::string &program, const std::vector<std::string> &args, const std::string &log);
    // Whether this system stands beside another one.
    bool Beside() const { return !options_.beside.empty(); }
    // A log of the root's LOG folder; a second library's logs are named after it.
    std::string LogPath(const char *name) const;

    Options options_;
    LibraryNames names_ = kFirstLibrary;
    std::string root_, adminPw_, publicPw_, libSchema_, objSchema_;
    pid_t library_ = -1, monitor_ = -1, config_ = -1, nameServer_ = -1;
    uint16_t port_ = 0, workstationPort_ = 0;
    std::vector<pid_t> started_, daemons_;
    bool isolator_ = false;
    IndexClass class_;
    std::vector<std::pair<std::string, std::string>> secrets_;
};

// A client of a server straight through the isolator (no library client, no
// daemon): one request block sent, its reply message's replies read.
using BareClient = kqz::chkit::DirectClient;

// A workstation root: a second installation root on the same machine, as a
// workstation of the system's network would have it. It holds copies of the
// system root's network key KQZNET.KEY and installation key KQZOCMN.KEY
// (owner-only, as an administrator copies them; never the configuration
// key), its own isolator, and a network table that reaches every server the
// system's root offers over TCP at 127.0.0.1 and the port of that offer
// (System::port()); its clients start a request daemon of their own from its
// BIN folder (the build's KQZODAMN), whose object endpoint it offers over TCP
// where the system's table looks for it (System::workstationPort()), so that
// the system's object server stores and retrieves the parts of its clients.
// Only one workstation root at a time can offer it there: the isolator of a
// second one does not start. To every server of the system, a session from
// here comes from another machine; the workstation id is the machine's, as
// for every root of it.
//
// The kit's own process stays a client of the system's root: the programs
// and processes that are clients of the workstation run with its KQZROOT
// (Spawn, Run, Environment).
class Workstation {
public:
    Workstation() = default;
    ~Workstation() { Stop(); }
    Workstation(const Workstation &) = delete;
    Workstation &operator=(const Workstation &) = delete;

    // Makes the root in the folder parent beside the system whose root is
    // systemRoot (System::root(), or KQZROOT of a process the kit's starter
    // ran), and starts its isolator. env: settings every process of the
    // workstation gets (name=value). False with *why when a step failed.
    bool Start(const std::string &systemRoot, std::string *why, const std::string &parent = "/tmp",
               const std::vector<std::pair<std::string, std::string>> &env = {});
    // Stops its request daemon and isolator, whatever else runs under its
    // root, and removes the root. Safe twice.
    void Stop();

    const std::string &root() const { return root_; }
    // What a process of the workstation runs with: KQZROOT and Start's env,
    // as "name=value".
    std::vector<std::string> Environment() const;
    // Starts a program (a path, or a name of the build's programs) as a
    // client of the workstation, its output appended to log (the standard
    // streams of this process when empty): its process id, or -1.
    pid_t Spawn(const std::string &program, const std::vector<std::string> &args, const std::string &log);
    // Runs it to its end within seconds: its exit status, -1 when it did not
    // end in time (it is killed).
    int Run(const std::string &program, const std::vector<std::string> &args, const std::string &log,
            int seconds = 300);
    // The end of the workstation's logs, for a failing test's output.
    std::string Logs() const;

private:
    std::string root_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::vector<pid_t> started_;
    bool isolator_ = false;
};

// Drops a schema of the PostgreSQL server with the reader role a library made there.
void DropDatabaseSchema(const std::string &pg, const std::string &schema);

// A fresh random text of letters and digits from the kernel's random source.
std::string RandomText(size_t n);

// The fixture: a system per test on the backend of the test's parameter,
// killed at its end (Options::killAtStop). A derived class may change
// options_ before SystemTest::SetUp runs. PostgreSQL cases skip without
// KQZ_TEST_PG.
class SystemTest : public ::testing::TestWithParam<kqz::sql::Backend> {
protected:
    SystemTest() { options_.killAtStop = true; }
    void SetUp() override;
    void TearDown() override;

    Options options_;
    System system_;
};

std::string BackendCaseName(const ::testing::TestParamInfo<kqz::sql::Backend> &info);

} // namespace kqz::syskit

#define KQZ_SYSTEM_BACKENDS ::testing::Values(kqz::sql::Backend::kSQLite, kqz::sql::Backend::kPostgres)

#endif

/*
 * What a root runs as a whole system, found from what the root holds, and
 * the processes of the root that run now.
 *
 * How the servers of a root are found (in the order they start):
 *
 *   - the isolator KQZOLIIS: on every root, which must hold its network
 *     key KQZNET.KEY;
 *   - the configuration server KQZOCSVR (KQZOLMLM): on a root that holds
 *     the configuration key KQZCNF.KEY;
 *   - the name server KQZONSVR (a second KQZOLMLM) beside it, whose list
 *     "NAMELIST" the start fills with the root's library servers and their
 *     type text, which server lists and logon dialogs read;
 *   - a library server (KQZOLLMN) for each library database of the root:
 *     a file DB/<name>.db that holds the library catalogue, in name order;
 *     when the library server's settings KQZ_LIBDB_PG (and KQZ_LIBDB_SCHEMA)
 *     put its database on PostgreSQL, for each name whose bind list
 *     BIND/<name>.BSP the root holds and whose database there holds the
 *     catalogue (one server per database, under the first name);
 *   - an object server (its monitor KQZOLBMN) for each object-server row
 *     of a library whose public name ends in a short name (after its last
 *     dot) whose object database DB/<short>.osdb is in the root, or is on
 *     PostgreSQL where the object server's settings KQZ_OBJDB_PG and
 *     KQZ_OBJDB_SCHEMA put it (one monitor per database, under the first
 *     name a library gives it); it runs the configuration of that database
 *     marked active, else the monitor's default OKVCONFIG, else the first
 *     by name;
 *   - the request daemon KQZODAMN: on a root whose network table
 *     KQZOLINT.TBL names its object endpoint KQZODAOS.
 *
 * Nothing else is read: a root made by the installation or by the
 * database creation tools is found the same way. The settings are those of
 * the calling process, which the servers it starts inherit: a root made on
 * PostgreSQL is started, stopped and listed with the settings it was made
 * with.
 */
#ifndef KQZ_SYSTEM_H
#define KQZ_SYSTEM_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace kqz::sysctl {

enum class Kind { kIsolator, kConfigServer, kNameServer, kLibraryServer, kObjectServer, kRequestDaemon };

// One server of the system: what it is called, the program that runs it
// and its arguments.
struct Server {
    Kind kind;
    std::string name;    // the server's own name (the library's, the object server's public name)
    std::string program; // in the root's BIN folder
    std::vector<std::string> args;
    // An object server's database (its short name), which its stop program
    // names, and the labels of its volumes.
    std::string database;
    std::vector<std::string> volumes;
};

// The servers of the root in the order they start; why says what is
// missing when the root cannot run as a system (empty list).
std::vector<Server> Discover(const std::string &root, std::string *why);

// A process whose settings name the root (KQZROOT): its id, its parent's,
// its program's name and its arguments (after the program). The calling
// process and the processes that started it are none of them.
struct Process {
    pid_t pid;
    pid_t parent;
    std::string program;
    std::vector<std::string> args;
};
std::vector<Process> ProcessesOfRoot(const std::string &root);

// The main process of a server among them, -1 when it does not run.
pid_t RunningPid(const Server &server, const std::vector<Process> &processes);

// How many of the system classes a library database holds.
int SystemClassesOf(const std::string &root, const std::string &library);

// What the status lists a server as: "library server LIBSRV1", "object server
// OBJSRV1 with volume VOL1", say.
std::string Describe(const Server &server);

} // namespace kqz::sysctl

#endif

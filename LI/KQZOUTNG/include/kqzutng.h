/*
 * Network table generation (KQZOUTNG): the network table KQZOLINT.TBL of one
 * node of a network configuration file (KQZOUTNC), without windows.
 *
 * The node is found by its nickname, or by its fully qualified name: the
 * network name, a point and the nickname (a node without a network name is
 * found by the nickname alone). Names are compared without case.
 *
 * What its table holds, one line per server (the isolator's table format):
 *   - LOCAL: the node's own servers (library, object, list manager server,
 *     and KQZOCSVR when it is a configuration server), offered over TCP/IP on
 *     the node's port when it has TCP/IP and over APPC when it has peer
 *     networking (a TCPIP line and an APPC line of the name for a node with
 *     both, which the isolator joins), else as queues of this machine.
 *   - REMOTE: every server of the nodes its relations reach: the nodes a
 *     relation names with it (in either place), and for a client also, through
 *     its configuration server, that server's library and list manager
 *     servers and the object servers of those library servers. Each over the
 *     protocol both nodes have, TCP/IP first (the partner's host and port),
 *     else APPC (the partner's node name as partner LU, and the mode of the
 *     server's kind: KQZOKAL library, KQZOSRCL object, KQZOLMCL list manager
 *     and configuration server). A server both nodes cannot reach alike gets
 *     no line.
 *   - Every line of the old table whose server the file does not name (the
 *     request daemon's KQZODAOS, a sub-server LIBSRV1.REXE, comments) is kept
 *     as it stands, first and in its order; the generated lines follow.
 * The table is written beside the old one and renamed over it, so a failure
 * leaves the old table as it was.
 *
 * Codes (message numbers of KQZOINMS.MSG): 0; 8005 the node is not in the
 * file; 8006 the table cannot be read or written; the codes of NetConfigRead
 * for a file that cannot be read (8000, 8018, 9206, 9207, 9208).
 */
#ifndef KQZUTNG_H
#define KQZUTNG_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kqzutnc.h"

namespace kqz::netgen {

inline constexpr uint32_t kRcOk = 0;
inline constexpr uint32_t kRcNodeNotFound = 8005;
inline constexpr uint32_t kRcTableFailed = 8006;
// Wrong arguments of the program.
inline constexpr uint32_t kRcUsage = 8961;

inline constexpr const char *kTableName = "KQZOLINT.TBL";
inline constexpr const char *kConfigServerName = "KQZOCSVR";
// The isolator reads no larger table.
inline constexpr size_t kMaxTableBytes = 1u << 20;

// A configuration as read from its file, detached from the interface's own.
struct Config {
    std::vector<NODESTRUCT> nodes;
    std::vector<CSRELATIONSTRUCT> clientToCs;
    std::vector<LSTOCSSTRUCT> lsToCs;
    std::vector<LMTOCSSTRUCT> lmToCs;
    std::vector<OSTOLSSTRUCT> osToLs;
};

// Reads the file through NetConfigRead and copies it out; the interface's
// configuration is empty again afterwards. 0 or NetConfigRead's code.
uint32_t LoadConfig(const char *file, Config &out);

// The node of that name, or null.
const NODESTRUCT *FindNode(const Config &config, std::string_view name);

struct Entry {
    std::string name;
    bool local = true;
    const char *type = "QUEUE"; // QUEUE, TCPIP or APPC
    std::string host;           // host or partner LU; empty: "-"
    std::string port;           // port or mode; empty: "-"
};
// One line of the table, without its end.
std::string FormatEntry(const Entry &e);

// The node's entries, LOCAL first, each name once (a local one twice when
// it is offered over both protocols).
std::vector<Entry> TableEntries(const Config &config, const NODESTRUCT &node);
// Whether the entries offer a server to other machines.
bool OffersServers(const std::vector<Entry> &entries);
// Names compared without case, as the isolator compares them.
struct NoCaseHash {
    size_t operator()(std::string_view s) const;
};
struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const;
};
using NameSet = std::unordered_set<std::string_view, NoCaseHash, NoCaseEqual>;

// Every server name the file names; the views are into config's records.
NameSet NamedServers(const Config &config);
// Whether the file names a server of that name.
bool NamesServer(const Config &config, std::string_view name);

// The new table: the old one's lines whose server is not named, then the entries.
std::string MergeTable(std::string_view oldTable, const std::vector<Entry> &entries,
                       const std::function<bool(std::string_view)> &named);

// The whole generation into tablePath. *entries (may be null): how many
// lines were generated.
uint32_t GenerateTable(const char *file, const char *node, const std::string &tablePath, size_t *entries = nullptr);

} // namespace kqz::netgen

#endif

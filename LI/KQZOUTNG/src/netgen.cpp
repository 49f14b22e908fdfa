// Network table generation (see kqzutng.h).
#include "kqzutng.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <set>
#include <unordered_set>

#include "kqz/ascii.h"
#include "kqz/instfile.h"

namespace kqz::netgen {
namespace {

// These go into the last column of a REMOTE line over APPC, where a TCP/IP line has the port.
constexpr const char *kModeLibrary = "KQZOKAL";
constexpr const char *kModeObject = "KQZOSRCL";
constexpr const char *kModeListManager = "KQZOLMCL";
// What the isolator takes of a line's words, with their ends.
constexpr size_t kNameLen = 36, kHostLen = 65, kPortLen = 18;

// A word the table can hold as one: a blank or '#' would make another line of it.
bool Word(const std::string &w, size_t cap)
{
    // The cap counts the terminating zero, so a name of 35 characters fits in kNameLen and one of
    // 36 does not. An empty word passes, since FormatEntry writes "-" for an empty host or port.
    return w.size() < cap && w.find_first_of(" \t\r\n\v\f#") == std::string::npos;
}

// A line the isolator reads as it was meant; a name a file may hold but the
// table cannot (a hand-made or damaged file) gets no line.
bool Writable(const Entry &e)
{
    return !e.name.empty() && e.name != "-" && Word(e.name, kNameLen) && Word(e.host, kHostLen) &&
           Word(e.port, kPortLen);
}

// A text field of a record: the interface keeps a zero byte inside each, but
// a record of another source is read no further than its field.
template <size_t N>
std::string Field(const char (&f)[N])
{
    return std::string(f, strnlen(f, N));
}

// Like Field, but without a copy: the view points into the record, so the record must outlive
// every set or map keyed by it.
template <size_t N>
std::string_view View(const char (&f)[N])
{
    return std::string_view(f, strnlen(f, N));
}

// Folds a name for std::set, which orders by bytes and would otherwise hold "LibSrv1" and
// "LIBSRV1" as two names.
std::string Upper(std::string_view s)
{
    return AsciiUpper(std::string(s));
}

// PROTOCOL_SOCKETS_KQZNETCF satisfies both this test and HasAppc, which is how a node comes to
// have both protocols.
bool HasTcp(const NODESTRUCT &n)
{
    return n.Protocol == PROTOCOL_SOCKETS || n.Protocol == PROTOCOL_SOCKETS_KQZNETCF;
}

bool HasAppc(const NODESTRUCT &n)
{
    return n.Protocol == PROTOCOL_APPC || n.Protocol == PROTOCOL_KQZNETCF || n.Protocol == PROTOCOL_SOCKETS_KQZNETCF;
}

struct Server {
    std::string name;
    const char *mode;
};

// The node's servers in a fixed order.
std::vector<Server> ServersOf(const NODESTRUCT &n)
{
    // The order matters to TableEntries: when two servers of a node share a name, the first one
    // here keeps it.
    std::vector<Server> out;
    if (n.szLibServerName[0])
        out.push_back({Field(n.szLibServerName), kModeLibrary});
    if (n.szObjServerName[0])
        out.push_back({Field(n.szObjServerName), kModeObject});
    if (n.szLstServerName[0])
        out.push_back({Field(n.szLstServerName), kModeListManager});
    if (n.fConfigServer)
        out.push_back({kConfigServerName, kModeListManager});
    return out;
}

// Copies the records by value and then frees the interface's list, so nothing in out depends on
// the interface afterwards. Only NC_RC_NO_MEMORY counts as a failure; after any other code the
// count decides, and a count of 0 leaves out empty.
template <class T>
uint32_t CopyList(APIRET (*list)(T ***, uint16_t *), std::vector<T> &out)
{
    T **items = nullptr;
    uint16_t count = 0;
    const APIRET rc = list(&items, &count);
    if (rc == NC_RC_NO_MEMORY)
        return rc;
    out.reserve(count);
    for (uint16_t i = 0; i < count; ++i)
        out.push_back(*items[i]);
    NetConfigFree(items, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

// The nodes the node's relations reach, in the order they are first met.
std::vector<const NODESTRUCT *> Reached(const Config &c, const NODESTRUCT &node)
{
    const NoCaseEqual same;
    // Nicknames first: a configuration holds far more nodes than one node reaches.
    std::vector<std::string_view> order;
    // Holds the node itself from the start, so a relation of a node with itself, such as HUB's
    // library server with its own configuration server, adds nothing to the order.
    NameSet met;
    const std::string_view self = View(node.szNickName);
    met.insert(self);
    auto add = [&](std::string_view nick) {
        if (met.insert(nick).second)
            order.push_back(nick);
    };
    // Configuration servers the node is a client of. It stays empty for a node that is no client,
    // and the second step below is then skipped.
    NameSet ownCs;
    for (const auto &r : c.clientToCs) {
        if (same(View(r.szClientNickName), self)) {
            add(View(r.szCSNickName));
            ownCs.insert(View(r.szCSNickName));
        } else if (same(View(r.szCSNickName), self)) {
            add(View(r.szClientNickName));
        }
    }
    for (const auto &r : c.lsToCs)
        if (same(View(r.szLSNickName), self))
            add(View(r.szCSNickName));
        else if (same(View(r.szCSNickName), self))
            add(View(r.szLSNickName));
    for (const auto &r : c.lmToCs)
        if (same(View(r.szLMNickName), self))
            add(View(r.szCSNickName));
        else if (same(View(r.szCSNickName), self))
            add(View(r.szLMNickName));
    for (const auto &r : c.osToLs)
        if (same(View(r.szOSNickName), self))
            add(View(r.szLSNickName));
        else if (same(View(r.szLSNickName), self))
            add(View(r.szOSNickName));
    if (!ownCs.empty()) {
        // A client reaches what its configuration server serves it: the library
        // and list manager servers of that server, and their object servers.
        NameSet libraries;
        // The library servers must be collected before the osToLs pass, which looks them up. For
        // DESK, a client of HUB, this finds HUB as library server, and the last pass then adds
        // STORE, whose object server belongs to HUB.
        for (const auto &r : c.lsToCs)
            if (ownCs.count(View(r.szCSNickName))) {
                add(View(r.szLSNickName));
                libraries.insert(View(r.szLSNickName));
            }
        for (const auto &r : c.lmToCs)
            if (ownCs.count(View(r.szCSNickName)))
                add(View(r.szLMNickName));
        for (const auto &r : c.osToLs)
            if (libraries.count(View(r.szLSNickName)))
                add(View(r.szOSNickName));
    }
    // Then the nodes of those nicknames, in one pass.
    std::unordered_map<std::string_view, const NODESTRUCT *, NoCaseHash, NoCaseEqual> found;
    // Each wanted nickname starts with a null pointer. The first node of that nickname fills it
    // and later duplicates are passed over; a nickname no node has stays null and is dropped from
    // the result.
    found.reserve(order.size());
    for (std::string_view nick : order)
        found.emplace(nick, nullptr);
    for (const NODESTRUCT &n : c.nodes)
        if (auto it = found.find(View(n.szNickName)); it != found.end() && !it->second)
            it->second = &n;
    std::vector<const NODESTRUCT *> out;
    out.reserve(order.size());
    // Walks the order list and not the map, whose iteration order is unspecified, so the same file
    // gives the same table each time.
    for (std::string_view nick : order)
        if (const NODESTRUCT *n = found[nick])
            out.push_back(n);
    return out;
}

} // namespace

// Letters are folded before they are mixed in, because an unordered set needs names that
// NoCaseEqual finds equal to have equal hashes: "libsrv1" and "LIBSRV1" must fall in the same
// bucket.
size_t NoCaseHash::operator()(std::string_view s) const
{
    uint64_t h = 14695981039346656037ull;
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(AsciiUpper(c))) * 1099511628211ull;
    return static_cast<size_t>(h);
}

// The sizes are compared first: the views need not end in a zero byte, and equal sizes keep
// strncasecmp inside both.
bool NoCaseEqual::operator()(std::string_view a, std::string_view b) const
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Works through the interface's one shared configuration, so whatever it held before the call is
// lost. On failure out is left empty, never partly filled.
uint32_t LoadConfig(const char *file, Config &out)
{
    out = Config{};
    uint32_t rc = NetConfigRead(file);
    if (rc == 0) {
        PNODESTRUCT *nodes = nullptr;
        uint16_t count = 0;
        rc = NetConfigListNodes(&nodes, &count);
        // A file without nodes is a valid, empty configuration and no failure; a later FindNode
        // then finds nothing.
        if (rc == 0 || rc == NC_RC_NO_NODES) {
            rc = 0;
            out.nodes.reserve(count);
            // Oldest first, as they were described.
            for (uint16_t i = count; i > 0; --i)
                out.nodes.push_back(*nodes[i - 1]);
        }
        NetConfigFree(nodes, nullptr, nullptr, nullptr, nullptr);
        // The braced list is built in full before the loop runs, so all four relation lists are
        // copied even when one fails. The first nonzero code, in the order written, is the one
        // returned.
        for (uint32_t r :
             {rc, CopyList(NetConfigListClientToCSRelations, out.clientToCs),
              CopyList(NetConfigListLSToCSRelations, out.lsToCs), CopyList(NetConfigListLMToCSRelations, out.lmToCs),
              CopyList(NetConfigListOSToLSRelations, out.osToLs)})
            if (r && !rc)
                rc = r;
        // Relations oldest first too.
        std::reverse(out.clientToCs.begin(), out.clientToCs.end());
        std::reverse(out.lsToCs.begin(), out.lsToCs.end());
        std::reverse(out.lmToCs.begin(), out.lmToCs.end());
        std::reverse(out.osToLs.begin(), out.osToLs.end());
    }
    // Safe to empty only here, after the records were copied by value; it also runs when the read
    // failed.
    NetConfigDeleteALL();
    if (rc)
        out = Config{};
    return rc;
}

// The whole name is tried as a nickname first, so a nickname that itself holds a point is still
// found, and it wins over a qualified match. The pointer returned is into config.nodes and lasts
// only as long as that vector is unchanged.
const NODESTRUCT *FindNode(const Config &config, std::string_view name)
{
    const NoCaseEqual same;
    for (const NODESTRUCT &n : config.nodes)
        if (same(View(n.szNickName), name))
            return &n;
    // The last point splits the name, so the network part may hold points itself: "A.B.HUB" gives
    // "A.B" and "HUB".
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return nullptr;
    const std::string_view net = name.substr(0, dot), nick = name.substr(dot + 1);
    for (const NODESTRUCT &n : config.nodes) {
        if (!same(View(n.szNickName), nick))
            continue;
        // A nickname match in another network does not end the search. "NET2.HUB" passes over the
        // HUB of NET1 and, with no other HUB, ends in null.
        const std::string_view own = View(n.szNetName);
        if (own.empty() || same(own, net))
            return &n;
    }
    return nullptr;
}

// The "-" keeps five words on each line whatever is empty, for example "LIBSRV1 LOCAL TCPIP -
// 23788" or "OBJSRV2 REMOTE APPC STORELU KQZOSRCL".
std::string FormatEntry(const Entry &e)
{
    auto word = [](const std::string &s) { return s.empty() ? std::string("-") : s; };
    return e.name + (e.local ? " LOCAL " : " REMOTE ") + e.type + " " + word(e.host) + " " + word(e.port);
}

// Local servers are entered before remote ones, so a partner's server with the name of a local one
// gets no line, and among partners the one reached first keeps the name. HUB with its four servers
// over both protocols gives eight LOCAL lines, and STORE's OBJSRV2 makes nine.
std::vector<Entry> TableEntries(const Config &config, const NODESTRUCT &node)
{
    std::vector<Entry> out;
    std::set<std::string> seen;
    // Writable is tested before the name is recorded, so an entry that cannot be written does not
    // take the name from a later one that can.
    auto push = [&](Entry e) {
        if (Writable(e) && seen.insert(Upper(e.name)).second)
            out.push_back(std::move(e));
    };
    for (const Server &s : ServersOf(node)) {
        Entry e;
        e.name = s.name;
        if (HasTcp(node)) {
            e.type = "TCPIP";
            e.port = Field(node.szPort);
        } else if (HasAppc(node)) {
            e.type = "APPC";
        }
        // Must be worked out before push, which records the name and would make the test fail. The
        // second line then goes straight into out, because push would refuse it as a duplicate.
        const bool both = HasTcp(node) && HasAppc(node) && Writable(e) && !seen.count(Upper(e.name));
        push(e);
        // Offered over APPC too: a second line of the name, which the
        // isolator joins to the first.
        if (both) {
            e.type = "APPC";
            e.port.clear();
            out.push_back(std::move(e));
        }
    }
    for (const NODESTRUCT *partner : Reached(config, node)) {
        const std::string host = Field(partner->szHostname), port = Field(partner->szPort);
        const std::string lu = Field(partner->szNodeName);
        // A protocol counts only when the partner's address for it is filled in, so two nodes with
        // both protocols fall back to APPC when the partner's host or port is blank.
        const bool tcp = HasTcp(node) && HasTcp(*partner) && !host.empty() && !port.empty();
        const bool appc = HasAppc(node) && HasAppc(*partner) && !lu.empty();
        if (!tcp && !appc)
            continue;
        for (const Server &s : ServersOf(*partner)) {
            Entry e;
            e.name = s.name;
            e.local = false;
            if (tcp) {
                e.type = "TCPIP";
                e.host = host;
                e.port = port;
            } else {
                e.type = "APPC";
                e.host = lu;
                e.port = s.mode;
            }
            push(std::move(e));
        }
    }
    return out;
}

bool OffersServers(const std::vector<Entry> &entries)
{
    // A REMOTE line or a local queue offers nothing to another machine. The type is a plain C
    // string, so its text is compared and not its pointer.
    return std::any_of(entries.begin(), entries.end(),
                       [](const Entry &e) { return e.local && std::strcmp(e.type, "QUEUE") != 0; });
}

// Builds a set for callers with many names to look up; NamesServer answers for a single name by a
// scan without building one.
NameSet NamedServers(const Config &config)
{
    NameSet out;
    out.reserve(config.nodes.size() * 3 + 1);
    for (const NODESTRUCT &n : config.nodes) {
        for (std::string_view name : {View(n.szLibServerName), View(n.szObjServerName), View(n.szLstServerName)})
            if (!name.empty())
                out.insert(name);
        if (n.fConfigServer)
            out.insert(kConfigServerName);
    }
    return out;
}

bool NamesServer(const Config &config, std::string_view name)
{
    const NoCaseEqual same;
    // The configuration server has no name field in a node; its name counts as named only when
    // some node has the flag set.
    if (same(name, kConfigServerName))
        return std::any_of(config.nodes.begin(), config.nodes.end(),
                           [](const NODESTRUCT &n) { return n.fConfigServer; });
    // An empty name would equal the blank field of a node without that server, so the caller must
    // pass a real word, as MergeTable does.
    for (const NODESTRUCT &n : config.nodes)
        if (same(View(n.szLibServerName), name) || same(View(n.szObjServerName), name) ||
            same(View(n.szLstServerName), name))
            return true;
    return false;
}

std::string MergeTable(std::string_view oldTable, const std::vector<Entry> &entries,
                       const std::function<bool(std::string_view)> &named)
{
    std::string out;
    out.reserve(oldTable.size() + entries.size() * 48);
    size_t at = 0;
    while (at < oldTable.size()) {
        size_t end = oldTable.find('\n', at);
        // A last line without an end is taken up to the end of the text and gets its newline
        // below; at then lies past the size and the loop stops.
        if (end == std::string_view::npos)
            end = oldTable.size();
        const std::string_view line = oldTable.substr(at, end - at);
        at = end + 1;
        // The first word before any comment names the line's server.
        std::string_view content = line.substr(0, line.find('#'));
        // The carriage return counts as a blank, so a bare name before a CRLF end is still
        // recognised, while a kept line retains its carriage return.
        const size_t b = content.find_first_not_of(" \t\r");
        std::string_view first;
        if (b != std::string_view::npos)
            first = content.substr(b, content.find_first_of(" \t\r", b) - b);
        // The whole first word is judged, so LIBSRV1.REXE is not taken for LIBSRV1. Blank and
        // comment lines have no first word and are kept without asking named.
        if (!first.empty() && named(first))
            continue;
        out.append(line);
        out += '\n';
    }
    for (const Entry &e : entries) {
        out += FormatEntry(e);
        out += '\n';
    }
    return out;
}

namespace {

// A missing table is no failure: the text stays empty and the mode is 0600, so a first table is
// readable by its owner only. Any other trouble, a table above kMaxTableBytes included, stops the
// generation before anything is written.
uint32_t ReadOldTable(const std::string &path, std::string &text, mode_t &mode)
{
    std::vector<uint8_t> bytes;
    struct stat st {};
    mode = 0600;
    kqz::InstFileStatus why = kqz::InstFileStatus::Ok;
    const int fd = kqz::OpenInstallationFile(path.c_str(), &st, &why);
    if (fd < 0)
        return why == kqz::InstFileStatus::NotFound ? kRcOk : kRcTableFailed;
    mode = st.st_mode & 07777;
    why = kqz::ReadOpenedInstallationFile(fd, kMaxTableBytes, bytes);
    close(fd);
    if (why != kqz::InstFileStatus::Ok)
        return kRcTableFailed;
    text.assign(bytes.begin(), bytes.end());
    return kRcOk;
}

uint32_t WriteOver(const std::string &path, const std::string &text, mode_t mode)
{
    // The temporary file lies in the table's own folder because rename cannot cross file systems;
    // the process number keeps two runs at once from sharing it.
    const std::string temp = path + ".~" + std::to_string(getpid());
    // Removes what an ended process of the same number may have left; O_EXCL below would otherwise
    // fail on it.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return kRcTableFailed;
    // The mode given to open is narrowed by the umask, so the old table's mode is set explicitly
    // here.
    bool ok = fchmod(fd, mode) == 0;
    // A write may take only part of the text, so the loop goes on from what was done. An
    // interrupted write is repeated; any other error, or a write of nothing, ends the loop as a
    // failure.
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // Renamed whole over the old one, a table is never seen half written; it
    // is not flushed to the disk first, as the installation lays its files.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        // The old table has not been touched at this point, so removing the temporary file undoes
        // everything.
        unlink(temp.c_str());
        return kRcTableFailed;
    }
    return kRcOk;
}

} // namespace

// Everything that can fail before the write (the file, the node, the old table) is done first, and
// *entries stays 0 unless the table was replaced.
uint32_t GenerateTable(const char *file, const char *node, const std::string &tablePath, size_t *entries)
{
    if (entries)
        *entries = 0;
    Config config;
    if (uint32_t rc = LoadConfig(file, config))
        return rc;
    // A null node is answered like an unknown one, with 8005.
    const NODESTRUCT *n = node ? FindNode(config, node) : nullptr;
    if (!n)
        return kRcNodeNotFound;
    const std::vector<Entry> lines = TableEntries(config, *n);
    std::string old;
    mode_t mode = 0600;
    if (uint32_t rc = ReadOldTable(tablePath, old, mode))
        return rc;
    // The old table's lines are mostly those of an earlier generation: its
    // names are looked up among the new lines first, the whole file seldom.
    NameSet generated;
    for (const Entry &e : lines)
        generated.insert(e.name);
    // The file is asked too because it may name servers this node gets no line for: an old OBJSRV2
    // line in DESK's table is dropped without a replacement, as DESK cannot reach STORE.
    auto named = [&](std::string_view w) { return generated.count(w) || NamesServer(config, w); };
    if (uint32_t rc = WriteOver(tablePath, MergeTable(old, lines, named), mode))
        return rc;
    if (entries)
        *entries = lines.size();
    return kRcOk;
}

} // namespace kqz::netgen

// The network configuration interface: the process's one configuration, the
// checks that keep it consistent, and the C entry points. Every entry point
// takes the lock, turns memory shortage into 8018 and lets no exception out.
#include "ncmodel.h"

#include "kqz/ascii.h"
#include "kqzprivfile.h"
#include "kqz/kqzroot.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace kqz::nc;

namespace {

// Holds one configuration per process and lets callers list, edit, check, load and save it through
// C functions. Nearly every call runs its body inside Guarded, which holds g_mutex; the helpers
// rely on that and take no lock themselves. Records arrive as copies, have their texts terminated,
// pass optional checks and go into the lists through Store. Relations refer to nodes by nickname,
// not by pointer, so changing or deleting a node must also go through the four relation lists. The
// list calls give out addresses of the live records, which stay good until that record is removed.
std::mutex g_mutex;
// New records go in at the front; a loaded file keeps its own order.
Config g_cfg;
// Every change to nodes or relations must clear this, or NetConfigVerify would answer from an
// outdated result.
bool g_verified = false;   // the last check found nothing and nothing changed since
// Lets NetConfigFree tell its own arrays from other pointers. The entries outlive the
// configuration they were made from, so an array can still be freed after NetConfigDeleteALL.
std::set<void *> g_arrays; // arrays handed out by the list calls, not yet freed

// The view points into the record itself and ends at the first zero byte or at the field's end, so
// it must not outlive or be kept across a change to that record.
template <size_t N>
std::string_view Text(const char (&field)[N])
{
    return {field, ::strnlen(field, N)};
}

// A name as it is compared: upper-cased.
std::string Key(std::string_view name)
{
    // Folds case as Same does. The two must agree, because Findings looks names up by Key while
    // the entry points compare with Same.
    return kqz::AsciiUpper(name);
}

// Compares without regard to ASCII case, so "Srv1" equals "SRV1". Two empty names are equal too,
// which is why callers test for empty first where that matters.
bool Same(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return kqz::AsciiUpper(x) == kqz::AsciiUpper(y); });
}

bool HasTcp(PROTOCOL p)
{
    return p == PROTOCOL_SOCKETS || p == PROTOCOL_SOCKETS_KQZNETCF;
}
bool HasPeer(PROTOCOL p)
{
    return p == PROTOCOL_KQZNETCF || p == PROTOCOL_SOCKETS_KQZNETCF;
}
// Nodes with the combined protocol can talk to either single kind, while PROTOCOL_SOCKETS and
// PROTOCOL_KQZNETCF share nothing. The plain equality also covers values in neither group.
bool ShareProtocol(PROTOCOL a, PROTOCOL b)
{
    return a == b || (HasTcp(a) && HasTcp(b)) || (HasPeer(a) && HasPeer(b));
}

// Server roles have no flag of their own: a node is a library, object or list manager server
// exactly when the matching server name is not empty.
bool HasLS(const NODESTRUCT &n)
{
    return !Text(n.szLibServerName).empty();
}
bool HasOS(const NODESTRUCT &n)
{
    return !Text(n.szObjServerName).empty();
}
bool HasLM(const NODESTRUCT &n)
{
    return !Text(n.szLstServerName).empty();
}

// Relation fields by kind: the assigned node first, the target second.
template <class Rel>
std::string_view First(const Rel &r)
{
    const char *p = reinterpret_cast<const char *>(&r);
    return {p, ::strnlen(p, 36)};
}
// Relies, like First and SetField, on each relation type being two 36-byte texts in a row.
template <class Rel>
std::string_view Second(const Rel &r)
{
    const char *p = reinterpret_cast<const char *>(&r) + 36;
    return {p, ::strnlen(p, 36)};
}
template <class Rel>
void SetField(Rel &r, int which, std::string_view nick)
{
    char *p = reinterpret_cast<char *>(&r) + (which == 0 ? 0 : 36);
    // Clearing first keeps the tail zero and the text terminated, since at most 35 characters
    // follow. nick must not point into the field being written, as it would be wiped before the
    // copy.
    std::memset(p, 0, 36);
    std::memcpy(p, nick.data(), std::min<size_t>(nick.size(), 35));
}

// A caller's nickname; one longer than a stored nickname can be matches none.
std::string_view Nullable(const char *s)
{
    // A null pointer becomes an empty name, which matches only a record whose nickname is empty.
    return s ? std::string_view(s, ::strnlen(s, NC_NICKNAME_LEN)) : "";
}

// Allocates nothing, so that it can run after a memory shortage.
__attribute__((format(printf, 1, 2))) void Debug(const char *fmt, ...)
{
    // Tracing is off when the variable is unset, empty or exactly "0"; any other value turns it
    // on.
    const char *e = std::getenv("NETCONFIGDEBUG");
    if (!e || !*e || std::strcmp(e, "0") == 0)
        return;
    char path[4096];
    // A path that does not fit is dropped rather than opened in cut form.
    if (std::snprintf(path, sizeof path, "%s/LOG/KQZOUTNC.DBG", KqzRootDir()) >= int(sizeof path))
        return;
    FILE *f = kqz::cmn::OpenPrivateFile(path, "ae");
    if (!f)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
    std::fputc('\n', f);
    std::fclose(f);
}

template <class F>
APIRET Guarded(const char *name, F &&body)
{
    // The mutex is not recursive, so a body must never call another Guarded entry point: it would
    // wait for itself. The lock is held through the trace line as well.
    std::lock_guard<std::mutex> lock(g_mutex);
    APIRET rc;
    try {
        rc = body();
    } catch (...) { // std::bad_alloc, or a container's length error
        rc = NC_RC_NO_MEMORY;
    }
    Debug("%s -> %u", name, rc);
    return rc;
}

// Returns the first match in list order, or null. skip leaves out one node by address, so that an
// update does not collide with the record it replaces.
NODESTRUCT *FindNode(std::string_view nick, const NODESTRUCT *skip = nullptr)
{
    for (NODESTRUCT &n : g_cfg.nodes)
        if (&n != skip && Same(Text(n.szNickName), nick))
            return &n;
    return nullptr;
}

// The network table's keywords, which a server name may not be.
bool ReservedServerName(std::string_view name)
{
    static const char *const keywords[] = {"LOCAL", "REMOTE", "QUEUE", "TCPIP", "APPC", "START"};
    if (name.empty())
        return false;
    // "KQZ" is refused as a prefix, the keywords only as whole names: "kqzlib" is reserved,
    // "LOCAL1" is not.
    if (name.size() >= 3 && Same(name.substr(0, 3), "KQZ"))
        return true;
    return std::any_of(std::begin(keywords), std::end(keywords), [&](const char *k) { return Same(name, k); });
}

// Two TCP/IP nodes with one host name clash. Where a KESTRA node is one of
// them, the port tells them apart too: one mainframe host serves several.
bool HostClash(const NODESTRUCT &a, const NODESTRUCT &b)
{
    if (!HasTcp(a.Protocol) || !HasTcp(b.Protocol) || Text(a.szHostname).empty() ||
        !Same(Text(a.szHostname), Text(b.szHostname)))
        return false;
    // Ports are compared as text, so "1500" and "01500" count as different.
    if (a.enumPlatform == KESTRA || b.enumPlatform == KESTRA)
        return Text(a.szPort) == Text(b.szPort);
    return true;
}

// The checks of a node before it is added or replaces `self`. Empty names
// take part in no comparison: a client-only node has no host or node name.
APIRET CheckNode(NODESTRUCT &n, const NODESTRUCT *self)
{
    // These views point into n. The default names copied in below go to other fields, so the views
    // stay correct.
    const std::string_view lib = Text(n.szLibServerName), obj = Text(n.szObjServerName), lm = Text(n.szLstServerName);
    // A KESTRA node can be neither client, configuration server nor list manager, and each server
    // it does have needs its own TP name.
    if (n.enumPlatform == KESTRA) {
        if (n.fClient || n.fConfigServer || !lm.empty() || (!lib.empty() && Text(n.szLibTPName).empty()) ||
            (!obj.empty() && Text(n.szObjTPName).empty()))
            return NC_RC_KESTRA_NODE;
    } else {
        // On the other platforms the caller's TP names are replaced, which is why n is not const:
        // the caller stores this changed copy.
        std::strcpy(n.szLibTPName, NC_TPNAME_DEFAULT);
        std::strcpy(n.szObjTPName, NC_TPNAME_DEFAULT);
    }
    // Clashes inside the node come first. A library name equal to the object name is reported
    // against the library server, an object name equal to the list manager's against the object
    // server.
    if (!lib.empty() && (Same(lib, obj) || Same(lib, lm)))
        return NC_RC_LS_NAME_USED;
    if (!obj.empty() && Same(obj, lm))
        return NC_RC_OS_NAME_USED;
    if (FindNode(Text(n.szNickName), self))
        return NC_RC_NICKNAME_USED;
    // A node name may repeat in another network: only the pair of node name and net name must be
    // unique, and two empty net names count as equal.
    for (const NODESTRUCT &o : g_cfg.nodes) {
        if (&o == self)
            continue;
        if (HasPeer(n.Protocol) && HasPeer(o.Protocol) && !Text(n.szNodeName).empty() &&
            Same(Text(n.szNodeName), Text(o.szNodeName)) && Same(Text(n.szNetName), Text(o.szNetName)))
            return NC_RC_NODENAME_USED;
    }
    // A separate loop, so that a node name clash with any node is reported ahead of a host clash
    // with an earlier one.
    for (const NODESTRUCT &o : g_cfg.nodes)
        if (&o != self && HostClash(n, o))
            return NC_RC_HOST_USED;
    // Server names share one space across roles: a new library server may not use another node's
    // object server name either.
    auto usedElsewhere = [&](std::string_view name) {
        if (name.empty())
            return false;
        for (const NODESTRUCT &o : g_cfg.nodes)
            if (&o != self && (Same(name, Text(o.szLibServerName)) || Same(name, Text(o.szObjServerName)) ||
                               Same(name, Text(o.szLstServerName))))
                return true;
        return false;
    };
    if (usedElsewhere(lib))
        return NC_RC_LS_NAME_USED;
    if (usedElsewhere(obj))
        return NC_RC_OS_NAME_USED;
    if (usedElsewhere(lm))
        return NC_RC_LM_NAME_USED;
    // Reserved names are tested last, so a name that is both taken and reserved yields the "used"
    // code.
    if (ReservedServerName(obj))
        return NC_RC_OS_NAME_INVALID;
    if (ReservedServerName(lib))
        return NC_RC_LS_NAME_INVALID;
    if (ReservedServerName(lm))
        return NC_RC_LM_NAME_INVALID;
    return NO_ERROR;
}

// The count is how RemovePair and RemoveFirst tell that nothing matched.
template <class Rel, class Pred>
size_t RemoveIf(std::list<Rel> &list, Pred pred)
{
    const size_t before = list.size();
    list.remove_if(pred);
    return before - list.size();
}

// Both ends are tested independently, since a configuration server that is its own client appears
// on both sides of one relation.
template <class Rel>
void Rename(std::list<Rel> &list, std::string_view from, std::string_view to)
{
    for (Rel &r : list) {
        if (Same(First(r), from))
            SetField(r, 0, to);
        if (Same(Second(r), from))
            SetField(r, 1, to);
    }
}

template <class Rel>
void RemoveNaming(std::list<Rel> &list, std::string_view nick)
{
    RemoveIf(list, [&](const Rel &r) { return Same(First(r), nick) || Same(Second(r), nick); });
}

// Gives the caller an array of pointers to the live records, to be released with NetConfigFree.
// Both outputs are reset before the empty test, so with an empty list the caller sees null and 0
// along with emptyRc.
template <class T>
APIRET HandOut(std::list<T> &list, T ***ppOut, uint16_t *pusCount, APIRET emptyRc)
{
    if (!ppOut || !pusCount)
        return ERROR_INVALID_PARAMETER;
    *ppOut = nullptr;
    *pusCount = 0;
    if (list.empty())
        return emptyRc;
    T **array = static_cast<T **>(std::malloc(sizeof(T *) * list.size()));
    if (!array)
        return NC_RC_NO_MEMORY;
    // If the address cannot be recorded, NetConfigFree would later ignore the array, so it is
    // freed here and the exception goes on to Guarded, which returns NC_RC_NO_MEMORY.
    try {
        g_arrays.insert(array);
    } catch (...) {
        std::free(array);
        throw;
    }
    // The count fits 16 bits because Store and ParseHeader both cap a list at 65535 records.
    size_t i = 0;
    for (T &item : list)
        array[i++] = &item;
    *ppOut = array;
    *pusCount = uint16_t(list.size());
    return NO_ERROR;
}

// The common way in for nodes and relations. A full list is reported with the memory code. If
// push_front throws, the list is unchanged and g_verified rightly keeps its value.
template <class Rel>
APIRET Store(std::list<Rel> &list, const Rel &r)
{
    if (list.size() >= kMaxCount)
        return NC_RC_NO_MEMORY;
    list.push_front(r);
    g_verified = false;
    return NO_ERROR;
}

template <class Rel>
bool PairExists(const std::list<Rel> &list, const Rel &r)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const Rel &o) { return Same(First(o), First(r)) && Same(Second(o), Second(r)); });
}

// Used where a node may have only one partner: a client one configuration server, an object server
// one library server.
template <class Rel>
bool AnyFirst(const std::list<Rel> &list, std::string_view nick)
{
    return std::any_of(list.begin(), list.end(), [&](const Rel &o) { return Same(First(o), nick); });
}

// A TCP/IP client's host as far as a configuration server tells its clients
// apart: the name up to its first point; an address is not compared.
std::string_view HostKey(const NODESTRUCT &n)
{
    // "pc7.lab" and "PC7.office" both compare as pc7. A host of digits and points only, or an
    // empty one, gives an empty key, which callers leave out of the comparison.
    std::string_view h = Text(n.szHostname);
    if (h.find_first_not_of("0123456789.") == std::string_view::npos)
        return {};
    return h.substr(0, h.find('.'));
}

// Library and list manager servers to a configuration server: shared checks.
template <class Rel>
APIRET CheckServerToCS(const Rel &r, bool (*hasRole)(const NODESTRUCT &), APIRET notRole, APIRET protocolRc,
                       const std::list<Rel> &list)
{
    // Only the exact pair is refused, so one server may belong to several configuration servers.
    // The role of the first node is tested before that of the second, which settles the code when
    // both are wrong.
    if (PairExists(list, r))
        return NC_RC_RELATION_EXISTS;
    const NODESTRUCT *srv = FindNode(First(r));
    if (!srv || !hasRole(*srv))
        return notRole;
    const NODESTRUCT *cs = FindNode(Second(r));
    if (!cs || !cs->fConfigServer)
        return NC_RC_NOT_CS;
    // Only a configuration server with a single protocol restricts its servers; one with the
    // combined protocol accepts any.
    if ((cs->Protocol == PROTOCOL_KQZNETCF && !HasPeer(srv->Protocol)) ||
        (cs->Protocol == PROTOCOL_SOCKETS && !HasTcp(srv->Protocol)))
        return protocolRc;
    return NO_ERROR;
}

template <class Rel>
APIRET RemovePair(std::list<Rel> &list, const Rel *pRel)
{
    if (!pRel)
        return ERROR_INVALID_PARAMETER;
    if (list.empty())
        return NC_RC_NO_RELATIONS;
    // The caller's texts may lack an end, so a terminated copy is compared. Every matching
    // relation goes, including repeats that were added without validation.
    Rel r = *pRel;
    TerminateFields(r);
    if (!RemoveIf(list, [&](const Rel &o) { return Same(First(o), First(r)) && Same(Second(o), Second(r)); }))
        return NC_RC_NODE_NOT_RELATED;
    g_verified = false;
    return NO_ERROR;
}

// Takes the first nickname alone and removes all relations that start with it. An empty list is
// reported before the name is looked at.
template <class Rel>
APIRET RemoveFirst(std::list<Rel> &list, const char *pszNick)
{
    if (list.empty())
        return NC_RC_NO_RELATIONS;
    const std::string_view nick = Nullable(pszNick);
    if (!RemoveIf(list, [&](const Rel &o) { return Same(First(o), nick); }))
        return NC_RC_NODE_NOT_RELATED;
    g_verified = false;
    return NO_ERROR;
}

// Becomes one line of the log: the number, a space, then the text, which starts with the nickname
// concerned.
struct Finding {
    APIRET number;
    std::string text;
};

// The check runs over a loaded file too, which may hold 65535 nodes and as
// many relations of each kind: names are looked up in hashed sets, not by
// walking the lists for every node.
struct Index {
    // The pointers lead into g_cfg.nodes, so an Index may live only while the lock is held and the
    // list stays as it is.
    std::unordered_map<std::string, const NODESTRUCT *> nodes; // the first of a nickname, as FindNode
    // Indexed by the kind constants in Findings; first holds the assigned nodes, second their
    // targets.
    std::unordered_set<std::string> first[4], second[4];       // client, LS, LM, OS relations

    template <class Rel>
    void Add(int kind, const std::list<Rel> &list)
    {
        for (const Rel &r : list) {
            first[kind].insert(Key(First(r)));
            second[kind].insert(Key(Second(r)));
        }
    }
    const NODESTRUCT *Node(std::string_view nick) const
    {
        // Folding here lets callers pass a nickname as it is stored.
        auto it = nodes.find(Key(nick));
        return it == nodes.end() ? nullptr : it->second;
    }
};

template <class Rel>
void CheckRelations(const Index &index, const std::list<Rel> &list, const char *kind,
                    bool (*firstOk)(const NODESTRUCT &), bool (*secondOk)(const NODESTRUCT &),
                    std::vector<Finding> &out)
{
    // One finding per bad relation, even if both ends are wrong. The null tests come before the
    // role functions, which need a node.
    for (const Rel &r : list) {
        const NODESTRUCT *a = index.Node(First(r)), *b = index.Node(Second(r));
        if (!a || !firstOk(*a) || !b || !secondOk(*b))
            out.push_back({NC_FIND_BAD_RELATION, std::string(First(r)) + ": " + kind + " relation to " +
                                                     std::string(Second(r)) +
                                                     " names a missing node or one without that role"});
    }
}

bool IsClient(const NODESTRUCT &n)
{
    return n.fClient != 0;
}
bool IsCS(const NODESTRUCT &n)
{
    return n.fConfigServer != 0;
}

std::vector<Finding> Findings()
{
    // These values index the four sets in Index, so a new kind needs larger arrays as well.
    enum { CL, LS, LM, OS };
    Index index;
    // emplace keeps the entry already there, so of two nodes with one nickname the first in the
    // list wins.
    for (const NODESTRUCT &n : g_cfg.nodes)
        index.nodes.emplace(Key(Text(n.szNickName)), &n);
    index.Add(CL, g_cfg.cs);
    index.Add(LS, g_cfg.ls);
    index.Add(LM, g_cfg.lm);
    index.Add(OS, g_cfg.os);

    std::vector<Finding> out;
    auto add = [&](APIRET number, const NODESTRUCT &n, const char *text) {
        out.push_back({number, std::string(Text(n.szNickName)) + ": " + text});
    };
    // Looks for roles without a partner: a node's nickname must appear on the side of the relation
    // list that its role calls for. One node can give several findings. Whether the partner exists
    // and fits is left to CheckRelations below.
    for (const NODESTRUCT &n : g_cfg.nodes) {
        const std::string nick = Key(Text(n.szNickName));
        if (HasOS(n) && !index.first[OS].count(nick))
            add(NC_FIND_OS_WITHOUT_LS, n, "object server without a library server");
        if (HasLS(n) && !index.second[OS].count(nick))
            add(NC_FIND_LS_WITHOUT_OS, n, "library server without object servers");
        if (HasLS(n) && !index.first[LS].count(nick))
            add(NC_FIND_LS_WITHOUT_CS, n, "library server without a configuration server");
        if (HasLM(n) && !index.first[LM].count(nick))
            add(NC_FIND_LM_WITHOUT_CS, n, "list manager server without a configuration server");
        // A client on another platform may stand alone without a finding.
        if (n.fClient && n.enumPlatform == ZYR && !index.first[CL].count(nick))
            add(NC_FIND_CLIENT_WITHOUT_CS, n, "client without a configuration server");
        if (n.fConfigServer && !index.second[CL].count(nick))
            add(NC_FIND_CS_WITHOUT_CLIENTS, n, "configuration server without clients");
        if (n.fConfigServer && !index.second[LS].count(nick))
            add(NC_FIND_CS_WITHOUT_LS, n, "configuration server without library servers");
    }
    CheckRelations(index, g_cfg.cs, "client", IsClient, IsCS, out);
    CheckRelations(index, g_cfg.ls, "library server", HasLS, IsCS, out);
    CheckRelations(index, g_cfg.lm, "list manager", HasLM, IsCS, out);
    CheckRelations(index, g_cfg.os, "object server", HasOS, HasLS, out);
    return out;
}

void WriteFindings(const std::vector<Finding> &findings)
{
    // The previous log is removed before the empty test, so a run without findings does not leave
    // old ones behind.
    const std::string dir = std::string(KqzRootDir()) + "/LOG";
    const std::string path = dir + "/KQZOUTNC.LOG";
    ::unlink(path.c_str());
    if (findings.empty())
        return;
    (void)KqzMakeOwnerFolder(dir.c_str());
    // A log that cannot be written shows up only in the trace; NetConfigVerify still returns its
    // findings code.
    FILE *f = kqz::cmn::OpenPrivateFile(path.c_str(), "we");
    if (!f) {
        Debug("NetConfigVerify: cannot write %s", path.c_str());
        return;
    }
    for (const Finding &x : findings)
        std::fprintf(f, "%u %s\n", x.number, x.text.c_str());
    std::fclose(f);
}

} // namespace

extern "C" {

KQZAPI APIRET NetConfigRead(const char *pszFile)
{
    return Guarded("NetConfigRead", [&]() -> APIRET {
        // Loading never merges. Empty looks at the five lists only, so tm values set beforehand do
        // not block the load and are replaced: by the file's values, or by the defaults for a
        // version 1 file.
        if (!g_cfg.Empty())
            return NC_RC_ALREADY_LOADED;
        if (!pszFile || !*pszFile)
            return NC_RC_OPEN_FAILED;
        // The file is decoded into a local Config, so a failed read leaves the process's
        // configuration as it was.
        Config loaded;
        std::string why;
        if (APIRET rc = ReadConfigFile(pszFile, loaded, why)) {
            Debug("NetConfigRead %s: %s", pszFile, why.c_str());
            return rc;
        }
        g_cfg = std::move(loaded);
        g_verified = false;
        return NO_ERROR;
    });
}

KQZAPI APIRET NetConfigSave(const char *pszFile)
{
    return Guarded("NetConfigSave", [&]() -> APIRET {
        if (!pszFile || !*pszFile)
            return NC_RC_WRITE_FAILED;
        // Relations without any node are not worth a file: the call is refused before the target
        // is touched.
        if (g_cfg.nodes.empty())
            return NC_RC_NO_NODES;
        // Written in version 2, the form that carries the tm values, even if a version 1 file was
        // loaded.
        const std::vector<uint8_t> bytes = EncodeConfig(g_cfg, 2);
        std::string why;
        if (APIRET rc = WriteConfigFile(pszFile, bytes, why)) {
            Debug("NetConfigSave %s: %s", pszFile, why.c_str());
            return rc;
        }
        return NO_ERROR;
    });
}

KQZAPI APIRET NetConfigDeleteALL(void)
{
    return Guarded("NetConfigDeleteALL", []() -> APIRET {
        // Also puts the tm values back to their defaults. Record addresses handed out earlier are
        // dead after this.
        g_cfg = Config{};
        g_verified = false;
        return NO_ERROR;
    });
}

KQZAPI APIRET NetConfigListNodes(PNODESTRUCT **pppNodes, uint16_t *pusCount)
{
    return Guarded("NetConfigListNodes", [&] { return HandOut(g_cfg.nodes, pppNodes, pusCount, NC_RC_NO_NODES); });
}

KQZAPI APIRET NetConfigAddNode(const NODESTRUCT *pNode, BOOL32 fValidate)
{
    return Guarded("NetConfigAddNode", [&]() -> APIRET {
        if (!pNode)
            return ERROR_INVALID_PARAMETER;
        // The copy is terminated before any check, so the checks see exactly the text that would
        // be stored.
        NODESTRUCT n = *pNode;
        TerminateFields(n);
        // Without validation the node goes in as given: names may clash and TP names are not set
        // to the default. NetConfigVerify does not look for name clashes, only for roles and
        // relations that do not fit.
        if (fValidate)
            if (APIRET rc = CheckNode(n, nullptr))
                return rc;
        return Store(g_cfg.nodes, n);
    });
}

// Works in a fixed order: find the node, check the new record, drop relations for roles it loses,
// rename the remaining ones, then overwrite the record in place. Nothing has changed if a check
// fails, and addresses handed out for this node stay good.
KQZAPI APIRET NetConfigUpdateNode(const char *pszOldNickName, const NODESTRUCT *pNode)
{
    return Guarded("NetConfigUpdateNode", [&]() -> APIRET {
        if (!pNode)
            return ERROR_INVALID_PARAMETER;
        NODESTRUCT *old = FindNode(Nullable(pszOldNickName));
        if (!old)
            return NC_RC_NO_SUCH_NODE;
        NODESTRUCT n = *pNode;
        TerminateFields(n);
        if (APIRET rc = CheckNode(n, old))
            return rc;
        const std::string oldNick(Text(old->szNickName));
        auto firstIs = [&](const auto &r) { return Same(First(r), oldNick); };
        auto secondIs = [&](const auto &r) { return Same(Second(r), oldNick); };
        // Each lost role takes only its own relations along: first where the node was the assigned
        // side, second where it was the target. A library server is both, assigned to a
        // configuration server and target of object servers.
        if (old->fClient && !n.fClient)
            RemoveIf(g_cfg.cs, firstIs);
        if (old->fConfigServer && !n.fConfigServer) {
            RemoveIf(g_cfg.cs, secondIs);
            RemoveIf(g_cfg.ls, secondIs);
            RemoveIf(g_cfg.lm, secondIs);
        }
        if (HasLS(*old) && !HasLS(n)) {
            RemoveIf(g_cfg.ls, firstIs);
            RemoveIf(g_cfg.os, secondIs);
        }
        if (HasOS(*old) && !HasOS(n))
            RemoveIf(g_cfg.os, firstIs);
        if (HasLM(*old) && !HasLM(n))
            RemoveIf(g_cfg.lm, firstIs);
        const std::string_view newNick = Text(n.szNickName);
        // An exact comparison, so a change of case alone, "srv1" to "SRV1", is carried into the
        // relations too.
        if (newNick != oldNick) {
            Rename(g_cfg.cs, oldNick, newNick);
            Rename(g_cfg.ls, oldNick, newNick);
            Rename(g_cfg.lm, oldNick, newNick);
            Rename(g_cfg.os, oldNick, newNick);
        }
        *old = n;
        g_verified = false;
        return NO_ERROR;
    });
}

KQZAPI APIRET NetConfigDeleteNode(const char *pszNickName)
{
    return Guarded("NetConfigDeleteNode", [&]() -> APIRET {
        const std::string_view nick = Nullable(pszNickName);
        NODESTRUCT *node = FindNode(nick);
        if (!node)
            return NC_RC_NO_SUCH_NODE;
        const std::string name(Text(node->szNickName));
        // Relations go on both sides, since the node may be assigned in one list and a target in
        // another.
        RemoveNaming(g_cfg.cs, name);
        RemoveNaming(g_cfg.ls, name);
        RemoveNaming(g_cfg.lm, name);
        RemoveNaming(g_cfg.os, name);
        // Matched by address, so another node with the same nickname stays.
        g_cfg.nodes.remove_if([&](const NODESTRUCT &n) { return &n == node; });
        g_verified = false;
        return NO_ERROR;
    });
}

KQZAPI APIRET NetConfigListClientToCSRelations(PCSRELATIONSTRUCT **pppRel, uint16_t *pusCount)
{
    return Guarded("NetConfigListClientToCSRelations",
                   [&] { return HandOut(g_cfg.cs, pppRel, pusCount, NC_RC_NO_RELATIONS); });
}

KQZAPI APIRET NetConfigListLSToCSRelations(PLSTOCSSTRUCT **pppRel, uint16_t *pusCount)
{
    return Guarded("NetConfigListLSToCSRelations",
                   [&] { return HandOut(g_cfg.ls, pppRel, pusCount, NC_RC_NO_RELATIONS); });
}

KQZAPI APIRET NetConfigListLMToCSRelations(PLMTOCSSTRUCT **pppRel, uint16_t *pusCount)
{
    return Guarded("NetConfigListLMToCSRelations",
                   [&] { return HandOut(g_cfg.lm, pppRel, pusCount, NC_RC_NO_RELATIONS); });
}

KQZAPI APIRET NetConfigListOSToLSRelations(POSTOLSSTRUCT **pppRel, uint16_t *pusCount)
{
    return Guarded("NetConfigListOSToLSRelations",
                   [&] { return HandOut(g_cfg.os, pppRel, pusCount, NC_RC_NO_RELATIONS); });
}

KQZAPI APIRET NetConfigDefineClientToCS(const CSRELATIONSTRUCT *pRel, BOOL32 fValidate)
{
    return Guarded("NetConfigDefineClientToCS", [&]() -> APIRET {
        if (!pRel)
            return ERROR_INVALID_PARAMETER;
        CSRELATIONSTRUCT r = *pRel;
        TerminateFields(r);
        if (fValidate) {
            const std::string_view clientNick = First(r), csNick = Second(r);
            // A client has one configuration server; it must be removed from the old one before it
            // can be given a new one.
            if (AnyFirst(g_cfg.cs, clientNick))
                return NC_RC_RELATION_EXISTS;
            const NODESTRUCT *client = FindNode(clientNick);
            if (!client || !client->fClient)
                return NC_RC_NOT_CLIENT;
            const NODESTRUCT *cs = FindNode(csNick);
            if (!cs || !cs->fConfigServer)
                return NC_RC_NOT_CS;
            // A node that is itself a configuration server can only be its own client.
            if (client->fConfigServer && !Same(clientNick, csNick))
                return NC_RC_CS_OWN_CLIENT;
            if (!ShareProtocol(client->Protocol, cs->Protocol))
                return NC_RC_CLIENT_PROTOCOL;
            // The server's other clients, found in one pass over each list.
            std::unordered_set<std::string> names;
            // Collects the nicknames first, so the nodes are walked once instead of once per
            // relation.
            for (const CSRELATIONSTRUCT &o : g_cfg.cs)
                if (Same(Second(o), csNick) && !Same(First(o), clientNick))
                    names.insert(Key(First(o)));
            std::vector<const NODESTRUCT *> siblings;
            // erase succeeds once per name, so only the first node of a nickname is taken, as
            // FindNode would. Names without a node are passed over.
            for (const NODESTRUCT &o : g_cfg.nodes)
                if (names.erase(Key(Text(o.szNickName))))
                    siblings.push_back(&o);
            const std::string_view nodeName = Text(client->szNodeName), host = HostKey(*client);
            // Among the clients of one server the node name alone must differ; unlike in
            // CheckNode, the net name does not tell them apart.
            for (const NODESTRUCT *s : siblings)
                if (HasPeer(client->Protocol) && HasPeer(s->Protocol) && !nodeName.empty() &&
                    Same(nodeName, Text(s->szNodeName)))
                    return NC_RC_CLIENT_NODENAME_USED;
            // Hosts are compared by HostKey, so two clients named alike in different domains clash
            // here though CheckNode lets both in.
            for (const NODESTRUCT *s : siblings)
                if (HasTcp(client->Protocol) && HasTcp(s->Protocol) && !host.empty() && Same(host, HostKey(*s)))
                    return NC_RC_HOST_USED;
        }
        return Store(g_cfg.cs, r);
    });
}

KQZAPI APIRET NetConfigDefineLSToCS(const LSTOCSSTRUCT *pRel, BOOL32 fValidate)
{
    return Guarded("NetConfigDefineLSToCS", [&]() -> APIRET {
        if (!pRel)
            return ERROR_INVALID_PARAMETER;
        LSTOCSSTRUCT r = *pRel;
        TerminateFields(r);
        if (fValidate)
            if (APIRET rc = CheckServerToCS(r, HasLS, NC_RC_NOT_LS, NC_RC_LS_PROTOCOL, g_cfg.ls))
                return rc;
        return Store(g_cfg.ls, r);
    });
}

KQZAPI APIRET NetConfigDefineLMToCS(const LMTOCSSTRUCT *pRel, BOOL32 fValidate)
{
    return Guarded("NetConfigDefineLMToCS", [&]() -> APIRET {
        if (!pRel)
            return ERROR_INVALID_PARAMETER;
        LMTOCSSTRUCT r = *pRel;
        TerminateFields(r);
        if (fValidate)
            if (APIRET rc = CheckServerToCS(r, HasLM, NC_RC_NOT_LM, NC_RC_LM_PROTOCOL, g_cfg.lm))
                return rc;
        return Store(g_cfg.lm, r);
    });
}

KQZAPI APIRET NetConfigDefineOSToLS(const OSTOLSSTRUCT *pRel, BOOL32 fValidate)
{
    return Guarded("NetConfigDefineOSToLS", [&]() -> APIRET {
        if (!pRel)
            return ERROR_INVALID_PARAMETER;
        OSTOLSSTRUCT r = *pRel;
        TerminateFields(r);
        if (fValidate) {
            // An object server belongs to one library server. No protocols are compared for this
            // kind of relation.
            if (AnyFirst(g_cfg.os, First(r)))
                return NC_RC_RELATION_EXISTS;
            const NODESTRUCT *os = FindNode(First(r));
            if (!os || !HasOS(*os))
                return NC_RC_NOT_OS;
            const NODESTRUCT *ls = FindNode(Second(r));
            if (!ls || !HasLS(*ls))
                return NC_RC_NOT_LS;
        }
        return Store(g_cfg.os, r);
    });
}

KQZAPI APIRET NetConfigRemoveClientFromCS(const char *pszClientNickName)
{
    // The client's nickname is enough here, as validation allows it one relation. Library and list
    // manager servers can have several, so their calls take the pair.
    return Guarded("NetConfigRemoveClientFromCS", [&] { return RemoveFirst(g_cfg.cs, pszClientNickName); });
}

KQZAPI APIRET NetConfigRemoveLSFromCS(const LSTOCSSTRUCT *pRel)
{
    return Guarded("NetConfigRemoveLSFromCS", [&] { return RemovePair(g_cfg.ls, pRel); });
}

KQZAPI APIRET NetConfigRemoveLMFromCS(const LMTOCSSTRUCT *pRel)
{
    return Guarded("NetConfigRemoveLMFromCS", [&] { return RemovePair(g_cfg.lm, pRel); });
}

KQZAPI APIRET NetConfigRemoveOSFromLS(const char *pszOSNickName)
{
    return Guarded("NetConfigRemoveOSFromLS", [&] { return RemoveFirst(g_cfg.os, pszOSNickName); });
}

KQZAPI APIRET NetConfigVerify(void)
{
    return Guarded("NetConfigVerify", []() -> APIRET {
        if (g_cfg.nodes.empty())
            return NC_RC_NO_NODES;
        // Answers at once if nothing changed since a check without findings; the log is then not
        // touched.
        if (g_verified)
            return NO_ERROR;
        const std::vector<Finding> findings = Findings();
        WriteFindings(findings);
        // g_verified stays false, so the next call checks again and writes the log anew.
        if (!findings.empty())
            return NC_RC_VERIFY_FINDINGS;
        g_verified = true;
        return NO_ERROR;
    });
}

KQZAPI APIRET NetConfigSetTM(int32_t lKestraMs, int32_t lZyrMs, int32_t lUnixMs)
{
    return Guarded("NetConfigSetTM", [&]() -> APIRET {
        // The values are taken as given, zero and negative ones included. They play no part in the
        // check, so g_verified is kept.
        g_cfg.tmKestra = lKestraMs;
        g_cfg.tmZyr = lZyrMs;
        g_cfg.tmUnix = lUnixMs;
        return NO_ERROR;
    });
}

KQZAPI APIRET NetConfigGetTM(int32_t *plKestraMs, int32_t *plZyrMs, int32_t *plUnixMs)
{
    return Guarded("NetConfigGetTM", [&]() -> APIRET {
        // A null pointer means that value is not wanted.
        if (plKestraMs)
            *plKestraMs = g_cfg.tmKestra;
        if (plZyrMs)
            *plZyrMs = g_cfg.tmZyr;
        if (plUnixMs)
            *plUnixMs = g_cfg.tmUnix;
        return NO_ERROR;
    });
}

KQZAPI ULONG NetConfigPortRangeMax(const NODESTRUCT *pNode)
{
    if (!pNode)
        return 0;
    // Skips leading blanks and reads digits up to the first other character: "1500" gives 1500, or
    // 1508 on a UNIX node. Only the caller's record is read, so no lock is taken.
    const std::string_view port = Text(pNode->szPort);
    size_t i = port.find_first_not_of(' ');
    ULONG value = 0;
    for (; i < port.size() && port[i] >= '0' && port[i] <= '9'; ++i)
        value = value * 10 + ULONG(port[i] - '0');
    return pNode->enumPlatform == UNIX ? value + 8 : value;
}

KQZAPI APIRET NetConfigFree(void *p1, void *p2, void *p3, void *p4, void *p5)
{
    return Guarded("NetConfigFree", [&]() -> APIRET {
        // Frees the pointer arrays, never the records they point to. Null and unknown pointers are
        // passed over, and one passed twice is freed once, because erase finds it only the first
        // time.
        for (void *p : {p1, p2, p3, p4, p5})
            if (p && g_arrays.erase(p))
                std::free(p);
        return NO_ERROR;
    });
}

} // extern "C"

// The network table KQZOLINT.TBL as the isolator program holds it: the
// entries read at start and those added at run time.
#ifndef KQZLI_NETABLE_H
#define KQZLI_NETABLE_H

#include "kqz/dos_base.h"
#include "kqzli.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kqz::li {

struct NetEntry {
    std::string name; // upper-cased server name
    bool local = true;
    char type = 'Q';    // 'Q' queue (this machine), 'T' TCP/IP, 'A' APPC
    std::string netId;  // host, or the APPC partner's name
    std::string second; // port, or the APPC mode
    std::string start;  // START program (local servers), or empty
    // A local TCP/IP server that the table offers over APPC too (a LOCAL
    // TCPIP and a LOCAL APPC line of one name): this machine sees the TCP/IP
    // entry, other machines reach it over either.
    bool appcToo = false;
    bool Offers(char protocol) const { return local && (type == protocol || (protocol == 'A' && appcToo)); }
};

class NetTable {
public:
    // Far more than any table of servers needs: a file beyond it was not
    // written by hand and is not read.
    static constexpr size_t kMaxTableBytes = 1u << 20;
    // The entries made at run time at most: beyond, a new one is refused
    // (ISO_RC_NO_MEMORY), so that partners that make a server add entries
    // for them cannot grow the table without end.
    static constexpr size_t kMaxAddedEntries = ISO_MAX_ADDED_ENTRIES;

    // A missing file is an empty table; a bad line is skipped and told in err.
    // A file that is not read (not a regular file: a FIFO or a device never
    // holds the isolator up; more than kMaxTableBytes; refused by the system)
    // leaves the table empty, told in err: the isolator still serves this
    // machine's servers, and what the table would have offered answers that
    // it is not in the table.
    bool Load(const std::string &path, std::string &err);
    bool Parse(const std::string &text, std::string &err);
    const NetEntry *Find(const std::string &name) const;
    // A remote server's entry made at run time for the connection holder,
    // named network id + "." + name, cut to 35. An entry of the file, or one
    // another connection holds, is never changed: with the same fields it is
    // shared (the file's stays as it is, another's is held by both), with
    // others the request is refused (ISO_RC_NAME_TAKEN). A holder may change
    // an entry only it holds.
    APIRET AddRemote(const std::string &name, char type, const std::string &netId, const std::string &second,
                     uint32_t holder, std::string &entryName);
    // Gives up holder's hold of an entry made at run time: the entry goes
    // with its last holder. ISO_RC_NOT_IN_TABLE for an entry holder does not
    // hold (the file's entries are never removed).
    APIRET Release(const std::string &entryName, uint32_t holder);
    // Gives up every hold of holder, whose connection ended.
    void ReleaseAll(uint32_t holder);
    size_t Size() const { return entries_.size(); }
    // The entries made at run time that are held now.
    size_t Added() const { return holders_.size(); }
    const std::vector<NetEntry> &Entries() const { return entries_; }

private:
    void Erase(const std::string &name);

    std::vector<NetEntry> entries_;
    // The connections that hold each entry made at run time, by its name.
    std::map<std::string, std::set<uint32_t>> holders_;
};

} // namespace kqz::li

#endif

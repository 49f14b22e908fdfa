// The network table KQZOLINT.TBL as the isolator program holds it: the
// entries read at start and those added at run time.
#ifndef KQZLI_NETABLE_H
#define KQZLI_NETABLE_H

#include "kqz/dos_base.h"

#include <cstddef>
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
};

class NetTable {
public:
    // Far more than any table of servers needs: a file beyond it was not
    // written by hand and is not read.
    static constexpr size_t kMaxTableBytes = 1u << 20;

    // A missing file is an empty table; a bad line is skipped and told in err.
    // A file that is not read (not a regular file: a FIFO or a device never
    // holds the isolator up; more than kMaxTableBytes; refused by the system)
    // leaves the table empty, told in err: the isolator still serves this
    // machine's servers, and what the table would have offered answers that
    // it is not in the table.
    bool Load(const std::string &path, std::string &err);
    bool Parse(const std::string &text, std::string &err);
    const NetEntry *Find(const std::string &name) const;
    // A remote server's entry, named network id + "." + name, cut to 35.
    APIRET AddRemote(const std::string &name, char type, const std::string &netId, const std::string &second,
                     std::string &entryName);
    size_t Size() const { return entries_.size(); }
    const std::vector<NetEntry> &Entries() const { return entries_; }

private:
    std::vector<NetEntry> entries_;
};

} // namespace kqz::li

#endif

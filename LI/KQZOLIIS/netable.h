// The network table KQZOLINT.TBL as the isolator program holds it: the
// entries read at start and those added at run time.
#ifndef KQZLI_NETABLE_H
#define KQZLI_NETABLE_H

#include "kqz/dos_base.h"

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
    // A missing file is an empty table; a bad line is skipped and told in err.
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

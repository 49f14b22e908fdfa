// The network table: a text file, one server a line:
//   NAME  LOCAL|REMOTE  QUEUE|TCPIP|APPC  HOST|-  PORT|-  [START=PROGRAM]
// '#' begins a comment. A START program is a bare program name, found among
// the installation's programs; a path or anything that is no plain name is
// refused, so the table cannot make the isolator run an arbitrary file.
#include "kqz/ascii.h"
#include "kqz/instfile.h"
#include "netable.h"

#include "kqzli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace kqz::li {

namespace {

using kqz::InstFileStatus;

bool PlainProgramName(const std::string &s)
{
    if (s.empty() || s.size() > 64 || s[0] == '.' || s[0] == '-')
        return false;
    return std::all_of(s.begin(), s.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c == '-'; });
}

} // namespace

bool NetTable::Load(const std::string &path, std::string &err)
{
    std::vector<uint8_t> bytes;
    switch (kqz::ReadInstallationFile(path.c_str(), kMaxTableBytes, bytes)) {
    case InstFileStatus::Ok: return Parse(std::string(bytes.begin(), bytes.end()), err);
    case InstFileStatus::NotFound: return true;
    case InstFileStatus::NotRegular: err = "it is not a regular file"; break;
    case InstFileStatus::TooLarge: err = "it is larger than " + std::to_string(kMaxTableBytes) + " bytes"; break;
    case InstFileStatus::Unreadable: err = std::strerror(errno); break;
    }
    err = "the network table " + path + " is not read (" + err + "): it is taken as empty";
    return false;
}

bool NetTable::Parse(const std::string &text, std::string &err)
{
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    bool ok = true;
    while (std::getline(in, line)) {
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        if (w.empty())
            continue;
        auto bad = [&](const char *why) {
            err += "network table line " + std::to_string(lineNo) + ": " + why + "\n";
            ok = false;
        };
        if (w.size() < 5 || w.size() > 6) {
            bad("expected NAME LOCAL|REMOTE PROTOCOL HOST PORT [START=PROGRAM]");
            continue;
        }
        NetEntry e;
        e.name = AsciiUpper(w[0]);
        std::string where = AsciiUpper(w[1]), proto = AsciiUpper(w[2]);
        if (e.name.size() >= ISO_NAME_LEN) {
            bad("server name longer than 35 characters");
            continue;
        }
        if (where != "LOCAL" && where != "REMOTE") {
            bad("second word must be LOCAL or REMOTE");
            continue;
        }
        e.local = where == "LOCAL";
        if (proto == "QUEUE")
            e.type = 'Q';
        else if (proto == "TCPIP")
            e.type = 'T';
        else if (proto == "APPC")
            e.type = 'A';
        else {
            bad("protocol must be QUEUE, TCPIP or APPC");
            continue;
        }
        e.netId = w[3] == "-" ? "" : w[3];
        e.second = w[4] == "-" ? "" : w[4];
        if (e.netId.size() >= ISO_NETID_LEN || e.second.size() >= ISO_NETPARM_LEN) {
            bad("host or port too long");
            continue;
        }
        if (w.size() == 6) {
            if (AsciiUpper(w[5].substr(0, 6)) != "START=" || !PlainProgramName(w[5].substr(6))) {
                bad("START= needs a plain program name");
                continue;
            }
            if (!e.local) {
                bad("START is for local servers");
                continue;
            }
            e.start = w[5].substr(6);
        }
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const NetEntry &x) { return x.name == e.name; });
        if (it == entries_.end()) {
            entries_.push_back(e);
        } else if (it->local && e.local && it->start == e.start &&
                   ((it->type == 'T' && e.type == 'A') || (it->type == 'A' && e.type == 'T'))) {
            // One server offered over both protocols: the TCP/IP line stands.
            if (e.type == 'T')
                *it = e;
            it->appcToo = true;
        } else {
            *it = e;
        }
    }
    return ok;
}

const NetEntry *NetTable::Find(const std::string &name) const
{
    std::string key = AsciiUpper(name);
    for (const NetEntry &e : entries_)
        if (e.name == key)
            return &e;
    return nullptr;
}

APIRET NetTable::AddRemote(const std::string &name, char type, const std::string &netId, const std::string &second,
                           uint32_t holder, std::string &entryName)
{
    if (name.empty() || netId.empty())
        return ERROR_INVALID_PARAMETER;
    NetEntry e;
    e.name = AsciiUpper(netId + "." + name).substr(0, ISO_NAME_LEN - 1);
    e.local = false;
    e.type = type;
    e.netId = netId.substr(0, ISO_NETID_LEN - 1);
    e.second = second.substr(0, ISO_NETPARM_LEN - 1);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const NetEntry &x) { return x.name == e.name; });
    if (it != entries_.end()) {
        const bool same =
            !it->local && it->type == e.type && it->netId == e.netId && it->second == e.second && it->start.empty();
        auto held = holders_.find(e.name);
        if (held == holders_.end()) {
            // The file's entry: shared as it is, never re-pointed.
            if (!same)
                return ISO_RC_NAME_TAKEN;
        } else if (same) {
            held->second.insert(holder);
        } else if (held->second.size() == 1 && held->second.count(holder)) {
            *it = e;
        } else {
            return ISO_RC_NAME_TAKEN;
        }
        entryName = e.name;
        return NO_ERROR;
    }
    if (holders_.size() >= kMaxAddedEntries)
        return ISO_RC_NO_MEMORY;
    entries_.push_back(e);
    holders_[e.name].insert(holder);
    entryName = e.name;
    return NO_ERROR;
}

APIRET NetTable::Release(const std::string &entryName, uint32_t holder)
{
    const std::string name = AsciiUpper(entryName);
    auto held = holders_.find(name);
    if (held == holders_.end() || held->second.erase(holder) == 0)
        return ISO_RC_NOT_IN_TABLE;
    if (held->second.empty())
        Erase(name);
    return NO_ERROR;
}

void NetTable::ReleaseAll(uint32_t holder)
{
    std::vector<std::string> gone;
    for (auto &[name, held] : holders_)
        if (held.erase(holder) && held.empty())
            gone.push_back(name);
    for (const std::string &name : gone)
        Erase(name);
}

void NetTable::Erase(const std::string &name)
{
    holders_.erase(name);
    std::erase_if(entries_, [&](const NetEntry &x) { return x.name == name; });
}

} // namespace kqz::li

// Fuzz target: the table generation over what it takes from outside. The
// input describes a configuration (nodes and relations put in through the
// interface without its checks, as a damaged or hand-made file may hold
// them), the node asked for and the old table. Whatever they hold, the
// generation answers a code; on success the table holds every line of the
// old one whose server the file does not name, each generated line of the
// table's form and each name once (a local one twice, over TCP/IP and APPC), and a second run gives the same table; on failure the
// old table stays as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "fuzzdir.h"
#include "kqzutng.h"

namespace {

namespace ng = kqz::netgen;

struct Input {
    const uint8_t *data;
    size_t size, at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // A short name from a small alphabet, so that names meet one another.
    void Name(char *field, size_t cap)
    {
        static const char kLetters[] = "ABab.1-# ";
        const size_t len = Byte() % 4;
        for (size_t i = 0; i < len && i + 1 < cap; ++i)
            field[i] = kLetters[Byte() % (sizeof kLetters - 1)];
    }
    std::string Rest()
    {
        std::string s(reinterpret_cast<const char *>(data + at), size - at);
        at = size;
        return s;
    }
};

void Describe(Input &in)
{
    NetConfigDeleteALL();
    const int nodes = in.Byte() % 6;
    for (int i = 0; i < nodes; ++i) {
        NODESTRUCT n{};
        in.Name(n.szNickName, sizeof n.szNickName);
        const uint8_t proto = in.Byte() % 6, roles = in.Byte();
        n.Protocol = proto == 5 ? PROTOCOL_NONE : proto;
        n.enumPlatform = in.Byte() % 4;
        in.Name(n.szHostname, sizeof n.szHostname);
        in.Name(n.szPort, sizeof n.szPort);
        in.Name(n.szNodeName, sizeof n.szNodeName);
        in.Name(n.szNetName, sizeof n.szNetName);
        if (roles & 1)
            in.Name(n.szLibServerName, sizeof n.szLibServerName);
        if (roles & 2)
            in.Name(n.szObjServerName, sizeof n.szObjServerName);
        if (roles & 4)
            in.Name(n.szLstServerName, sizeof n.szLstServerName);
        n.fClient = roles >> 3 & 1;
        n.fConfigServer = roles >> 4 & 1;
        NetConfigAddNode(&n, 0);
    }
    const int relations = in.Byte() % 8;
    for (int i = 0; i < relations; ++i) {
        CSRELATIONSTRUCT r{};
        const uint8_t kind = in.Byte() % 4;
        in.Name(r.szClientNickName, sizeof r.szClientNickName);
        in.Name(r.szCSNickName, sizeof r.szCSNickName);
        // The four relation records share their layout: two nicknames.
        switch (kind) {
        case 0: NetConfigDefineClientToCS(&r, 0); break;
        case 1: NetConfigDefineLSToCS(reinterpret_cast<const LSTOCSSTRUCT *>(&r), 0); break;
        case 2: NetConfigDefineLMToCS(reinterpret_cast<const LMTOCSSTRUCT *>(&r), 0); break;
        default: NetConfigDefineOSToLS(reinterpret_cast<const OSTOLSSTRUCT *>(&r), 0); break;
        }
    }
}

std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool TableLine(const std::string &line)
{
    std::istringstream words(line);
    std::string name, where, type, host, port, more;
    words >> name >> where >> type >> host >> port;
    return !port.empty() && !(words >> more) && (where == "LOCAL" || where == "REMOTE") &&
           (type == "QUEUE" || type == "TCPIP" || type == "APPC");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzDir dir;
    const std::string file = dir.path + "/NET.CFG", table = dir.path + "/KQZOLINT.TBL";
    Input in{data, size};
    Describe(in);
    char node[40] = "";
    in.Name(node, sizeof node);
    const std::string old = in.Rest();
    const bool saved = NetConfigSave(file.c_str()) == 0;
    NetConfigDeleteALL();
    WriteFile(table, old);

    size_t entries = 0;
    const uint32_t rc = ng::GenerateTable(saved ? file.c_str() : "/nonexistent/NET.CFG", node, table, &entries);
    const std::string got = ReadFile(table);
    if (rc != ng::kRcOk) {
        if (got != old)
            std::abort(); // a failure changed the table
    } else {
        ng::Config config;
        if (ng::LoadConfig(file.c_str(), config) != 0)
            std::abort();
        const ng::NameSet named = ng::NamedServers(config);
        // The generated lines are the last ones: each of the table's form, each name once.
        std::istringstream lines(got);
        std::string line;
        std::size_t count = 0, total = 0;
        for (; std::getline(lines, line); ++total) {
        }
        lines.clear();
        lines.seekg(0);
        std::set<std::string> seen;
        for (size_t i = 0; std::getline(lines, line); ++i) {
            if (i < total - entries) {
                // A kept line of the old table: never one of a server the file names.
                std::istringstream words(line.substr(0, line.find('#')));
                std::string first;
                if (words >> first && named.count(first))
                    std::abort();
                continue;
            }
            ++count;
            // A name twice only as the LOCAL TCPIP and APPC lines of one server.
            std::istringstream words(line);
            std::string name, where, type;
            words >> name >> where >> type;
            if (!TableLine(line) || !seen.insert(name + (where == "LOCAL" ? " " + type : std::string())).second)
                std::abort();
        }
        if (count != entries)
            std::abort();
        // Generated over its own table, the table stays the same.
        if (ng::GenerateTable(file.c_str(), node, table) != ng::kRcOk || ReadFile(table) != got)
            std::abort();
    }
    unlink(file.c_str());
    unlink(table.c_str());
    return 0;
}

// Fuzz target: NetConfigRead on an arbitrary file. Whatever the file holds,
// the call answers a code, never reads out of bounds and loads all or
// nothing; what it loads can be listed, checked, saved and read back alike.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzzdir.h"
#include "kqzutnc.h"

namespace {

// The check's log goes to a root of the run's own, removed at the end.
std::string g_logDir;
void RemoveLog()
{
    unlink((g_logDir + "/KQZOUTNC.LOG").c_str());
    rmdir(g_logDir.c_str());
}

std::string Snapshot()
{
    std::string out;
    PNODESTRUCT *nodes = nullptr;
    uint16_t count = 0;
    if (NetConfigListNodes(&nodes, &count) == 0)
        for (uint16_t i = 0; i < count; ++i)
            out.append(reinterpret_cast<const char *>(nodes[i]), sizeof(NODESTRUCT));
    PCSRELATIONSTRUCT *cs = nullptr;
    uint16_t ncs = 0;
    if (NetConfigListClientToCSRelations(&cs, &ncs) == 0)
        for (uint16_t i = 0; i < ncs; ++i)
            out.append(reinterpret_cast<const char *>(cs[i]), sizeof(CSRELATIONSTRUCT));
    POSTOLSSTRUCT *os = nullptr;
    uint16_t nos = 0;
    if (NetConfigListOSToLSRelations(&os, &nos) == 0)
        for (uint16_t i = 0; i < nos; ++i)
            out.append(reinterpret_cast<const char *>(os[i]), sizeof(OSTOLSSTRUCT));
    NetConfigFree(nodes, cs, os, nullptr, nullptr);
    return out;
}

// One file through the loader, and what it loaded through the rest.
void Exercise(const std::string &in, const std::string &out, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(in.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    NetConfigDeleteALL();
    const APIRET rc = NetConfigRead(in.c_str());
    const std::string loaded = Snapshot();
    if (rc != 0 && !loaded.empty())
        std::abort(); // a refused file left something behind
    if (rc == 0) {
        NetConfigVerify();
        if (NetConfigSave(out.c_str()) == 0) {
            NetConfigDeleteALL();
            if (NetConfigRead(out.c_str()) != 0 || Snapshot() != loaded)
                std::abort(); // what was loaded does not survive a save
        }
    }
    NetConfigDeleteALL();
    unlink(in.c_str());
    unlink(out.c_str());
}

uint32_t FileCrc(const std::vector<uint8_t> &file)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < file.size(); ++i) {
        c ^= (i >= 12 && i < 16) ? 0u : file[i];
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// A file of the documented form whose records come from the input.
std::vector<uint8_t> Framed(const uint8_t *data, size_t size)
{
    const uint8_t version = (data[0] & 1) ? 1 : 2;
    const bool raw = data[0] & 2;
    const size_t header = version == 1 ? 36 : 48;
    size_t need = header;
    uint32_t counts[5];
    for (int i = 0; i < 5; ++i) {
        counts[i] = data[1 + i] % 5u;
        need += counts[i] * (i == 0 ? sizeof(NODESTRUCT) : sizeof(CSRELATIONSTRUCT));
    }
    std::vector<uint8_t> file(need, 0);
    std::memcpy(file.data(), "KQZNETCF", 8);
    file[8] = version;
    file[10] = uint8_t(header);
    for (int i = 0; i < 5; ++i)
        file[16 + 4 * i] = uint8_t(counts[i]);
    size_t at = 6;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    if (raw) {
        std::memcpy(file.data() + header, data + 6, std::min(size - 6, need - header));
    } else {
        uint8_t *p = file.data() + header;
        auto name = [](char *field, char prefix, uint8_t b) {
            field[0] = prefix;
            field[1] = char('A' + b % 4);
        };
        static const char *const hosts[] = {"", "h1.site", "H1.other", "10.0.0.1"};
        for (uint32_t i = 0; i < counts[0]; ++i, p += sizeof(NODESTRUCT)) {
            NODESTRUCT n{};
            name(n.szNickName, 'N', next());
            const uint8_t proto = next() % 6, platform = next() % 5, flags = next(), roles = next(), letter = next(),
                          host = next();
            n.Protocol = proto == 5 ? PROTOCOL_NONE : proto;
            n.enumPlatform = platform == 4 ? NONE : platform;
            n.fClient = flags & 1;
            n.fConfigServer = flags >> 1 & 1;
            n.fCacheLocal = flags >> 2 & 1;
            if (roles & 1)
                name(n.szLibServerName, 'L', letter);
            if (roles & 2)
                name(n.szObjServerName, 'O', letter);
            if (roles & 4)
                name(n.szLstServerName, 'M', letter);
            if (roles & 8)
                name(n.szNodeName, 'P', letter);
            std::strcpy(n.szHostname, hosts[host % 4]);
            n.szPort[0] = char('0' + host / 4 % 10);
            std::memcpy(p, &n, sizeof n); // little-endian, as the file
        }
        for (int k = 1; k < 5; ++k)
            for (uint32_t i = 0; i < counts[k]; ++i, p += sizeof(CSRELATIONSTRUCT)) {
                name(reinterpret_cast<char *>(p), 'N', next());
                name(reinterpret_cast<char *>(p) + 36, 'N', next());
            }
    }
    const uint32_t crc = FileCrc(file);
    for (int i = 0; i < 4; ++i)
        file[12 + i] = uint8_t(crc >> (8 * i));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FuzzDir scratch;
    static const bool rooted = [] {
        setenv("KQZROOT", scratch.path.c_str(), 1);
        g_logDir = scratch.path + "/LOG";
        mkdir(g_logDir.c_str(), 0700);
        std::atexit(RemoveLog);
        return true;
    }();
    (void)rooted;
    const std::string in = scratch.path + "/in.cfg", out = scratch.path + "/out.cfg";
    Exercise(in, out, data, size);
    // The same bytes with a matching CRC, so that the records behind it are
    // reached too.
    if (size >= 16) {
        std::vector<uint8_t> fixed(data, data + size);
        const uint32_t crc = FileCrc(fixed);
        for (int i = 0; i < 4; ++i)
            fixed[12 + i] = uint8_t(crc >> (8 * i));
        Exercise(in, out, fixed.data(), fixed.size());
    }
    // A well-framed file of a few records built from the input, either from
    // its raw bytes or from a compact recipe of short, clashing names: reaches
    // the record checks, the consistency check and the save.
    if (size >= 6) {
        const std::vector<uint8_t> framed = Framed(data, size);
        Exercise(in, out, framed.data(), framed.size());
    }
    return 0;
}

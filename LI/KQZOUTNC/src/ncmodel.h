// The network configuration as one process holds it, and its file form.
// Decoding never trusts the bytes: every count and length is checked against
// what is there before it is used, and a file is taken whole or not at all.
#ifndef KQZUTNC_NCMODEL_H
#define KQZUTNC_NCMODEL_H

#include "kqzutnc.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <span>
#include <string>
#include <vector>

namespace kqz::nc {

static_assert(sizeof(NODESTRUCT) == 263, "node record is 263 bytes");
static_assert(offsetof(NODESTRUCT, Protocol) == 36 && offsetof(NODESTRUCT, szHostname) == 40 &&
                  offsetof(NODESTRUCT, szPort) == 105 && offsetof(NODESTRUCT, szNodeName) == 111 &&
                  offsetof(NODESTRUCT, szNetName) == 120 && offsetof(NODESTRUCT, fClient) == 129 &&
                  offsetof(NODESTRUCT, fCacheLocal) == 133 && offsetof(NODESTRUCT, szLibServerName) == 137 &&
                  offsetof(NODESTRUCT, szLibTPName) == 173 && offsetof(NODESTRUCT, szObjServerName) == 178 &&
                  offsetof(NODESTRUCT, szObjTPName) == 214 && offsetof(NODESTRUCT, szLstServerName) == 219 &&
                  offsetof(NODESTRUCT, fConfigServer) == 255 && offsetof(NODESTRUCT, enumPlatform) == 259,
              "node record layout");
static_assert(sizeof(CSRELATIONSTRUCT) == 72 && sizeof(LSTOCSSTRUCT) == 72 && sizeof(LMTOCSSTRUCT) == 72 &&
                  sizeof(OSTOLSSTRUCT) == 72,
              "relation records are 72 bytes");

struct Config {
    std::list<NODESTRUCT> nodes; // newest first; std::list keeps handed-out addresses valid
    std::list<CSRELATIONSTRUCT> cs;
    std::list<LSTOCSSTRUCT> ls;
    std::list<LMTOCSSTRUCT> lm;
    std::list<OSTOLSSTRUCT> os;
    int32_t tmKestra = NC_TM_KESTRA_DEFAULT;
    int32_t tmZyr = NC_TM_ZYR_DEFAULT;
    int32_t tmUnix = NC_TM_UNIX_DEFAULT;

    bool Empty() const { return nodes.empty() && cs.empty() && ls.empty() && lm.empty() && os.empty(); }
};

constexpr size_t kNodeSize = 263;
constexpr size_t kRelSize = 72;
constexpr size_t kMaxCount = 65535; // the list calls count in 16 bits
constexpr size_t kHeaderV1 = 36;
constexpr size_t kHeaderV2 = 48;
constexpr size_t kHeaderMin = 12; // signature, version, header size

// Checks the fixed part of a header (the first min(size, kHeaderV2) bytes of a
// file) and gives the file size it announces: 0, 8000, 9206 or 9208.
APIRET ParseHeader(std::span<const uint8_t> head, size_t &expectedSize, std::string &why);
// Decodes a whole file: 0 or a file code; out is only touched on success.
APIRET DecodeConfig(std::span<const uint8_t> file, Config &out, std::string &why);
// The file form of the configuration in the given version (1 or 2).
std::vector<uint8_t> EncodeConfig(const Config &cfg, int version);

// Reads a file: 0 or a file code (9207, 8000, 9206, 9208, 8018).
APIRET ReadConfigFile(const char *path, Config &out, std::string &why);
// Writes a new file beside path and renames it over path: 0 or 8001.
APIRET WriteConfigFile(const char *path, std::span<const uint8_t> bytes, std::string &why);

// Ends a text field inside itself (a longer text is cut) and clears the bytes
// after its end, so that equal records are equal byte for byte.
void CanonicalText(char *field, size_t size);
void TerminateFields(NODESTRUCT &n);
template <class Rel>
void TerminateFields(Rel &r)
{
    char *p = reinterpret_cast<char *>(&r);
    CanonicalText(p, 36);
    CanonicalText(p + 36, 36);
}

} // namespace kqz::nc

#endif

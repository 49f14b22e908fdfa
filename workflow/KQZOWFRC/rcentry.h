/*
 * What every entry of KQZOWFRC shares: its log records (entry, exit with
 * the log closed) and the little-endian fields of its requests.
 */
#ifndef KQZOWFRC_RCENTRY_H
#define KQZOWFRC_RCENTRY_H

#include "kqzowfrc.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::wfrc {

// Every request starts with the caller's process id.
inline constexpr uint32_t kPidField = 4;
inline constexpr uint32_t kServiceTimeout = SBM_DEFAULT_TIMEOUT;
// The library's codes for an item or folder that does not exist.
inline constexpr uint32_t kLibItemMissing = 6223, kLibFolderMissing = 6224;

inline void Log(const char *function, uint32_t rc, uint32_t rc2, const std::string &text)
{
    STORELOG(static_cast<int32_t>(rc), static_cast<int32_t>(rc2), WF_LOG_MISC, 0, "", "", "", function, "",
             text.c_str());
}

// The exit record, the log closed, the code returned.
inline uint32_t Exit(const char *function, uint32_t rc, uint32_t rc2, const std::string &text)
{
    Log(function, rc, rc2, text);
    CLOSELOG();
    return rc;
}

inline bool IsId(const char *id)
{
    return id && std::strlen(id) == QHL_ID_LEN;
}

inline void PutLe16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLe32(uint8_t *p, uint32_t v)
{
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// Appends the attribute pairs (two 16-bit lengths with the NULs, the name,
// the value): 0, or 903 when the request would reach QHL_REQUEST_LIMIT,
// with the size it would have reached in *reached and nothing appended of
// that pair.
inline uint32_t PackPairs(std::vector<uint8_t> &req, uint16_t count, const QHLATTRPAIR *pairs, uint32_t *reached)
{
    constexpr size_t kPairHead = 4;
    for (uint16_t i = 0; i < count; ++i) {
        const char *name = pairs[i].pszName ? pairs[i].pszName : "";
        const char *value = pairs[i].pszValue ? pairs[i].pszValue : "";
        const size_t l1 = std::strlen(name) + 1, l2 = std::strlen(value) + 1;
        const size_t size = req.size() + kPairHead + l1 + l2;
        if (size >= QHL_REQUEST_LIMIT) {
            *reached = static_cast<uint32_t>(size);
            return WF_RC_TOO_BIG;
        }
        const size_t at = req.size();
        req.resize(size);
        PutLe16(&req[at], static_cast<uint32_t>(l1));
        PutLe16(&req[at + 2], static_cast<uint32_t>(l2));
        std::memcpy(&req[at + kPairHead], name, l1);
        std::memcpy(&req[at + kPairHead + l1], value, l2);
    }
    return 0;
}

} // namespace kqz::wfrc

#endif

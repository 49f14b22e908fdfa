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

// The attribute list behind a request's fixed fields: each
// pair its two 16-bit lengths, then name and value with their NULs. 0, or
// 903 with the size the request would reach in *reached (nothing added of
// the pair that reaches the limit).
inline constexpr uint32_t kPairHead = 4;
uint32_t PackAttrPairs(std::vector<uint8_t> &req, uint16_t count, const QHLATTRPAIR *pairs, uint32_t *reached);

} // namespace kqz::wfrc

#endif

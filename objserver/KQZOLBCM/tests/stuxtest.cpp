// A replacement volume exit for the tests, copied into a test root's DLL as
// KQZOLBUX. STUX_MODE chooses its verdict: "rejectfirst" rejects the first
// volume it is offered, "rejectall" every volume, "markfull" marks the volume
// full and accepts it. STUX_OUT names a file that gets one line per call with
// the fields read at the block's offsets.
#include "kqzlbux.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_calls = 0;

template <typename T>
T Get(const void *block, size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t *>(block) + offset, sizeof v);
    return v;
}

std::string Text(const void *block, size_t offset, size_t width)
{
    const char *p = static_cast<const char *>(block) + offset;
    return std::string(p, strnlen(p, width));
}

} // namespace

extern "C" __attribute__((visibility("default"))) APIRET Qx3DAZEExit(uint16_t usCode, const void *pParams,
                                                                     QX3_VOLUME_STATUS *pStatus, void *pReply)
{
    const char *mode = std::getenv("STUX_MODE");
    const std::string m = mode ? mode : "";
    if (const char *out = std::getenv("STUX_OUT")) {
        if (FILE *f = std::fopen(out, "a")) {
            std::fprintf(f, "%u %d %s %u %.0f %.0f %u %u %u %u %c %s %s %u %c\n", usCode,
                         Get<int32_t>(pParams, QX3_PARAM_KIND), Text(pParams, QX3_PARAM_LABEL, 33).c_str(),
                         Get<uint32_t>(pParams, QX3_PARAM_SERIAL), Get<double>(pParams, QX3_PARAM_CAPACITY),
                         Get<double>(pParams, QX3_PARAM_FREE), Get<uint32_t>(pParams, QX3_PARAM_ATTRIBUTES),
                         Get<uint16_t>(pParams, QX3_PARAM_MEDIA), Get<uint16_t>(pParams, QX3_PARAM_BUCKETS),
                         Get<uint16_t>(pParams, QX3_PARAM_LENGTH), Get<char>(pParams, QX3_PARAM_STATUS),
                         Text(pParams, QX3_PARAM_OFFLINE, 139).c_str(), Text(pParams, QX3_PARAM_STGCLASS, 9).c_str(),
                         pStatus->usRequest, pStatus->chStatus);
            std::fclose(f);
        }
    }
    int32_t verdict = QX3_ACCEPT;
    if (m == "rejectall" || (m == "rejectfirst" && g_calls == 0))
        verdict = QX3_REJECT;
    if (m == "markfull")
        pStatus->chStatus = QX3_STATUS_FULL;
    ++g_calls;
    std::memcpy(static_cast<uint8_t *>(pReply) + QX3_REPLY_VERDICT, &verdict, sizeof verdict);
    return NO_ERROR;
}

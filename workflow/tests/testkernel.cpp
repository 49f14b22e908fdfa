// ZODA3RAD for the tests: an outside broker kernel that answers every call
// with service code 4242 and the names it was given, and keeps the value
// its time-out switch was given.
#include <cstdint>
#include <cstdio>
#include <cstring>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
uint32_t g_kept = 0;
} // namespace

EXPORT uint32_t SbrCallService(const char *broker, const char *service, const char *function, const void *, uint32_t,
                               void *out, uint32_t *pcbOut, uint32_t *serviceRc, uint32_t timeout)
{
    char text[128];
    int n = std::snprintf(text, sizeof text, "%s/%s/%s/%u", broker, service, function, timeout);
    if (out && pcbOut && *pcbOut > static_cast<uint32_t>(n)) {
        std::memcpy(out, text, static_cast<size_t>(n) + 1);
        *pcbOut = static_cast<uint32_t>(n) + 1;
    }
    *serviceRc = 4242;
    return 0;
}

EXPORT uint32_t SbbDisableTimeout(uint32_t value)
{
    g_kept = value;
    return 0;
}

EXPORT uint32_t SbbLog(uint32_t, uint32_t, const char *)
{
    return 0;
}

// A configuration module for the tests of the user exits: AuCnfGetVal answers
// the library-held settings from a table the test fills, and counts the reads.
#include "kqzapi.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Setting {
    USHORT group, item;
    std::string key;
    USHORT code;
    std::string value;
};

std::mutex lock;
std::vector<Setting> settings;
int reads = 0;

std::string KeyOf(USHORT group, const void *key)
{
    if (!key)
        return {};
    size_t n = group == 3600 ? 17 : 2;
    return std::string(static_cast<const char *>(key), n);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) USHORT AuCnfGetVal(SIMSESSION *, USHORT group, USHORT item, void *key, void *,
                                                          void *buffer, LONG length, RCSTRUCT *rc)
{
    std::lock_guard lk(lock);
    ++reads;
    USHORT code = 5421;
    std::string k = KeyOf(group, key);
    for (const Setting &s : settings) {
        if (s.group == group && s.item == item && s.key == k) {
            code = s.code;
            if (code == 0)
                std::memcpy(buffer, s.value.data(), std::min<size_t>(s.value.size(), static_cast<size_t>(length)));
            break;
        }
    }
    if (rc)
        rc->ulRC = code;
    return code;
}

// A setting's answer: the code and, for 0, its value (padded with zeros to 42 bytes).
__attribute__((visibility("default"))) void TestCnfSet(USHORT group, USHORT item, const void *key, USHORT code,
                                                       const void *value, size_t length)
{
    std::lock_guard lk(lock);
    std::string v(static_cast<const char *>(value), length);
    v.resize(42, '\0');
    std::string k = KeyOf(group, key);
    for (Setting &s : settings)
        if (s.group == group && s.item == item && s.key == k) {
            s.code = code;
            s.value = v;
            return;
        }
    settings.push_back({group, item, k, code, v});
}

__attribute__((visibility("default"))) int TestCnfReads(void)
{
    std::lock_guard lk(lock);
    return reads;
}

} // extern "C"

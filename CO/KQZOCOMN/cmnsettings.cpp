// Numbered settings files: see kqzsettings.h.
#include "kqzsettings.h"

#include "kqz/instfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kqz::cmn {
namespace {

constexpr size_t kLineMax = 100;         // the longest line the programs write, and more
constexpr size_t kFileMax = 64u * 1024u; // far beyond any such file

// The whole text must be one decimal in long's range: "12" passes, "12x" fails, though out is
// overwritten either way.
bool Number(const char *text, long &out)
{
    char *end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

} // namespace

// Merges into pairs without clearing it, so a repeated key keeps its last valid value; unusable
// lines are skipped, not reported.
bool ReadNumberedSettings(const char *path, int endKey, std::map<int, long> &pairs)
{
    std::vector<uint8_t> bytes;
    if (!path || kqz::ReadInstallationFile(path, kFileMax, bytes) != kqz::InstFileStatus::Ok)
        return false;
    const std::string all(bytes.begin(), bytes.end());
    for (size_t at = 0; at < all.size();) {
        const size_t nl = all.find('\n', at);
        std::string line = all.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? all.size() : nl + 1;
        if (line.size() > kLineMax)
            continue;
        char *save = nullptr;
        // Counting \r as a separator lets CRLF lines parse: "3=250 \r" gives key 3, value 250.
        const char *key = strtok_r(line.data(), " =\t\r", &save);
        const char *value = key ? strtok_r(nullptr, " =\t\r", &save) : nullptr;
        long k = 0, v = 0;
        if (!key || !Number(key, k) || k <= 0 || k > endKey)
            continue;
        // The end key needs no value and is recorded as 1; reading goes on after it.
        if (k == endKey)
            pairs[endKey] = 1;
        else if (value && Number(value, v))
            pairs[static_cast<int>(k)] = v;
    }
    return true;
}

bool WriteNumberedSettings(const char *path, const std::vector<long> &values, int endKey)
{
    std::FILE *f = path ? std::fopen(path, "w") : nullptr;
    if (!f)
        return false;
    bool ok = true;
    // Keys start at 1: values {5, 7} with endKey 9 write "1=5 ", "2=7 ", "9 ".
    for (size_t i = 0; i < values.size(); ++i)
        ok = std::fprintf(f, "%zu=%ld \n", i + 1, values[i]) > 0 && ok;
    ok = std::fprintf(f, "%d \n", endKey) > 0 && ok;
    // fclose runs first, so the file is closed even after a failed write, and a failed final flush
    // counts.
    return std::fclose(f) == 0 && ok;
}

} // namespace kqz::cmn

// Fuzz target: the entry and target checks of packed files on arbitrary
// names. The first byte picks the entry's kind; the rest up to the first
// newline is the target, after it the entry's name. A good entry is a plain
// file or folder whose names are all good and lie in the target folder.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kqz/packfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    namespace pk = kqz::pack;
    if (size == 0)
        return 0;
    const pk::Kind kind = static_cast<pk::Kind>(data[0] % 4);
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t nl = text.find('\n');
    const std::string_view targetText = text.substr(0, nl);
    const std::string_view name = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);

    pk::Target target;
    if (pk::ParseTarget(targetText, target) != pk::Verdict::Ok)
        target = pk::Target{'C', {}};
    std::vector<std::string> parts;
    if (pk::CheckEntry(name, kind, target, parts) != pk::Verdict::Ok)
        return 0;
    if (kind != pk::Kind::File && kind != pk::Kind::Folder)
        std::abort();
    if (parts.empty() || (kind == pk::Kind::File && parts.size() <= target.folder.size()))
        std::abort();
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string &p = parts[i];
        if (p.empty() || p == "." || p == ".." || p.find_first_of("\\/:") != std::string::npos ||
            p.find('\0') != std::string::npos)
            std::abort();
        if (i < target.folder.size() && p != target.folder[i])
            std::abort();
    }
    if (pk::DrivePath(target.drive, parts).size() > pk::kMaxDrivePath)
        std::abort();
    return 0;
}

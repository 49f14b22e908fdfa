// MKSYSLVL: writes a new service level into an installed level file.
//
//   MKSYSLVL <level file> <service level>
//
// The old current level becomes the previous one; every other byte of the
// file stays. The file is written whole under a name of its own beside it
// and renamed over it, keeping its read-only attribute, so a failure leaves
// the old file. Exit codes: 0 written; 3 when the file is missing or no
// level file; 13 for a level file too short for its record; 87 for wrong
// arguments; otherwise the system's code of the failure.

#include "kqz/hostpath.h"
#include "kqz/syslevel.h"
#include "kqz/wholefile.h"

#include "kqz/dos_file.h"
#include "kqz/instfile.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sl = kqz::syslevel;

namespace {

constexpr int kMissing = ERROR_PATH_NOT_FOUND;

int Missing(const char *path)
{
    std::printf("MKSYSLVL: the level file %s was not found.\n", path);
    return kMissing;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || !sl::IsCsdText(argv[2]) || argv[2][0] == '\0') {
        std::fprintf(stderr, "usage: MKSYSLVL <level file> <service level: up to %zu letters and digits>\n",
                     sl::kCsdBytes);
        return ERROR_INVALID_PARAMETER;
    }
    const std::string path = argv[1];
    std::string host;
    APIRET rc = kqz::HostPathOf(path.c_str(), host, true);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        return Missing(argv[1]);
    FILESTATUS3 st{};
    if (rc == NO_ERROR)
        rc = DosQueryPathInfo(path.c_str(), FIL_STANDARD, &st, sizeof st);
    if (rc != NO_ERROR) {
        std::printf("MKSYSLVL: the level file %s cannot be used: SYS%04lu.\n", argv[1], static_cast<unsigned long>(rc));
        return static_cast<int>(rc);
    }
    std::vector<uint8_t> bytes;
    switch (kqz::ReadInstallationFile(host.c_str(), sl::kMaxFileBytes, bytes)) {
    case kqz::InstFileStatus::Ok: break;
    case kqz::InstFileStatus::NotFound:
    case kqz::InstFileStatus::NotRegular:
    case kqz::InstFileStatus::TooLarge: return Missing(argv[1]);
    case kqz::InstFileStatus::Unreadable:
        std::printf("MKSYSLVL: the level file %s cannot be read.\n", argv[1]);
        return ERROR_ACCESS_DENIED;
    }
    switch (sl::ReplaceCsd(bytes, argv[2])) {
    case sl::Decoded::Ok: break;
    case sl::Decoded::Missing: return Missing(argv[1]);
    case sl::Decoded::Invalid:
        std::printf("MKSYSLVL: the format of the level file %s is invalid.\n", argv[1]);
        return ERROR_INVALID_DATA;
    }
    rc = kqz::WriteWholeFile(path, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                             (st.attrFile & FILE_READONLY) ? FILE_READONLY : FILE_NORMAL);
    if (rc != NO_ERROR) {
        std::printf("MKSYSLVL: the level file %s cannot be written: SYS%04lu.\n", argv[1],
                    static_cast<unsigned long>(rc));
        return static_cast<int>(rc);
    }
    std::printf("MKSYSLVL: %s holds the service level %s.\n", argv[1], argv[2]);
    return NO_ERROR;
}

// UNPACK: expands a packed file of the tool's package onto a drive.
//
//   UNPACK <packed file> <target> [/n:<name>]
//
// The packed file's entries are paths below the target drive's root; the
// target is the drive ("X:") or a folder of it, and nothing is written
// outside that folder. One line is written per file expanded: two blanks
// and the file's path; a file that could not be written is followed by a
// line with the system's code of the failure ("SYS0032" for a file in use),
// so a caller can free the file and expand it alone again with /n:, the
// file's name in the target folder. A packed file with an entry that is
// absolute, goes through "..", or is a link or device is refused whole.
// The exit code is 0, or the first failure's code.

#include "kqz/hostpath.h"
#include "kqz/packfile.h"

#include "kqz/dos_file.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

const char *FailureText(unsigned long code)
{
    switch (code) {
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_SHARING_VIOLATION: return "The file is in use by another process.";
    case ERROR_PATH_NOT_FOUND: return "The path was not found.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_INVALID_DATA: return "The packed file is damaged.";
    default: return "The file could not be written.";
    }
}

int Usage()
{
    std::fprintf(stderr, "usage: UNPACK <packed file> <target drive or folder> [/n:<name>]\n");
    return ERROR_INVALID_PARAMETER;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4)
        return Usage();
    std::string only;
    if (argc == 4) {
        const std::string_view option = argv[3];
        if (option.size() <= 3 || (option.substr(0, 3) != "/n:" && option.substr(0, 3) != "/N:"))
            return Usage();
        only = std::string(option.substr(3));
        if (only.find_first_of("\\/:") != std::string::npos || only == "." || only == "..")
            return Usage();
    }
    kqz::pack::Target target;
    if (kqz::pack::ParseTarget(argv[2], target) != kqz::pack::Verdict::Ok) {
        std::fprintf(stderr, "UNPACK: %s is %s.\n", argv[2], kqz::pack::VerdictText(kqz::pack::Verdict::BadTarget));
        return ERROR_INVALID_PARAMETER;
    }
    std::string packed;
    if (APIRET rc = kqz::HostPathOf(argv[1], packed, true); rc != NO_ERROR) {
        std::printf("UNPACK: the packed file %s cannot be opened.\nSYS%04lu: %s\n", argv[1],
                    static_cast<unsigned long>(rc), FailureText(rc));
        return static_cast<int>(rc);
    }
    const kqz::pack::ExpandResult r = kqz::pack::Expand(packed, target, only, [](const kqz::pack::Expanded &done) {
        std::printf("  %s\n", done.drivePath.c_str());
        if (done.error != 0)
            std::printf("SYS%04lu: %s\n", done.error, FailureText(done.error));
        std::fflush(stdout);
    });
    if (r.refused) {
        std::printf("UNPACK: %s refused, nothing written: %s.\nSYS%04lu: %s\n", argv[1], r.refusedWhy.c_str(), r.error,
                    FailureText(r.error));
        return static_cast<int>(r.error);
    }
    if (!only.empty() && r.files == 0 && r.error == 0) {
        std::printf("UNPACK: %s holds no file %s in %s.\n", argv[1], only.c_str(), argv[2]);
        return ERROR_FILE_NOT_FOUND;
    }
    return static_cast<int>(r.error);
}

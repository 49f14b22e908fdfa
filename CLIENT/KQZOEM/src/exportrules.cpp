// The export's rules that need no window.
#include "exportrules.h"

#include "kqz/dos_file.h"

namespace kqz::em {

namespace {

constexpr ULONG kKernelInvalidDrive = ERROR_INVALID_DRIVE, kKernelPathNotFound = ERROR_PATH_NOT_FOUND,
                kKernelDiskFull = ERROR_DISK_FULL;
constexpr size_t kLanguageLength = 3;

} // namespace

ULONG ItemMessage(ULONG rc)
{
    // Codes and message numbers are separate sets: code 6939 asks with message 4480, though 6939
    // is also a message number.
    switch (rc) {
    case kRcTargetInvalid: return kMsgPathGone;
    case kRcNoBaseParts: return kMsgNoBaseParts;
    case kRcNoFileName:
    case kRcDiskFull:
    case kRcCifNotWritten: return kMsgNoName;
    default: return kMsgItemFailed;
    }
}

ULONG CopyCode(ULONG kernel)
{
    // Unlisted codes pass unchanged: 5 stays 5, for which ItemMessage gives 4478.
    switch (kernel) {
    case NO_ERROR: return 0;
    case kKernelInvalidDrive:
    case kKernelPathNotFound: return kRcTargetInvalid;
    case kKernelDiskFull: return kRcDiskFull;
    default: return kernel;
    }
}

std::string Language(const char *value)
{
    // A string may not be built from null, so an unset variable gives an empty language. "ENUS"
    // gives "ENU".
    if (!value)
        return {};
    return std::string(value).substr(0, kLanguageLength);
}

} // namespace kqz::em

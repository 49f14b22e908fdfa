// What a program may ask about the system (kqz/dos_sys.h).
#include "kqz/dos_sys.h"

#include <array>
#include <cstring>
#include <optional>

#include "kqz/dos_file.h"

namespace {

// Answers a range of system values, iStart to iLast inclusive, as consecutive ULONGs.
// DosQuerySysInfo collects them through ValueOf in a local array and copies them out after the
// last check, so a failed call leaves pBuf untouched.
constexpr ULONG kBootDrive = 3; // C:
constexpr ULONG kVersionMajor = 20;
constexpr ULONG kVersionMinor = 45;
constexpr ULONG kVersionRevision = 0;

std::optional<ULONG> ValueOf(ULONG index)
{
    switch (index) {
    case QSV_MAX_PATH_LENGTH: return CCHMAXPATH;
    case QSV_BOOT_DRIVE: return kBootDrive;
    case QSV_VERSION_MAJOR: return kVersionMajor;
    case QSV_VERSION_MINOR: return kVersionMinor;
    case QSV_VERSION_REVISION: return kVersionRevision;
    default: return std::nullopt;
    }
}

} // namespace

APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, void *pBuf, ULONG cbBuf)
{
    if (iStart == 0 || iStart > iLast || iLast > QSV_MAX || pBuf == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::array<ULONG, QSV_MAX> values{};
    // Indexes 2 to 4 give 3; the checks above keep this between 1 and QSV_MAX, the array's size.
    const ULONG count = iLast - iStart + 1;
    for (ULONG i = 0; i < count; ++i) {
        const std::optional<ULONG> v = ValueOf(iStart + i);
        if (!v)
            return ERROR_INVALID_PARAMETER;
        values[i] = *v;
    }
    // Division rounds down, so a partial slot at the buffer's end does not count.
    if (cbBuf / sizeof(ULONG) < count)
        return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pBuf, values.data(), count * sizeof(ULONG));
    return NO_ERROR;
}

/*
 * What the device managers share inside themselves: problem reports, the
 * drives of a bitmap, the file-system queries of a drive, and the
 * mount-request queue of the diskette and optical-library device managers
 * (kqzdmqueue.h). Linked statically into each device-manager module, so each
 * module keeps its own copy of any state.
 */
#ifndef KQZ_DMLIB_H
#define KQZ_DMLIB_H

#include "kqzdevmgr.h"

#include "kqz/dos_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kqz::devmgr {

// Report classes (the severity of the problem report).
constexpr ULONG kClassVolume = 1; // volume and drive messages: the operator sees them
constexpr ULONG kClassOwn = 4;    // a failure of the device manager's own
constexpr ULONG kClassSystem = 5; // a system or list call returned an error

// Files one problem report: the code, the class, where, the reporting
// function, the failing call and the system's code as inserts.
void Report(ULONG code, ULONG reportClass, const char *file, int line, const char *function, const char *call = nullptr,
            APIRET systemRc = 0);
// "Volume %s serial number does not match database" for the key's label.
void ReportWrongVolume(const char *label, const char *file, int line);

#define KQZ_DM_REPORT(code, cls, call, rc) \
    ::kqz::devmgr::Report((code), (cls), __FILE__, __LINE__, __func__, (call), (rc))

// Whether a code takes a device manager or a mount out of service.
constexpr bool IsError(uint32_t code)
{
    return code >= DEVMGR_ERROR_FIRST;
}

// The drives a bitmap names, in letter order (1 = A:); bits 26 to 31 are ignored.
std::vector<uint32_t> DrivesOf(uint32_t bitmap);
// "A:" for drive 1.
std::string DriveName(uint32_t drive);

// A drive's label and serial, as the file system reports them.
struct VolumeId {
    std::string label; // trailing blanks removed
    uint32_t serial = 0;
};
APIRET QueryVolumeId(uint32_t drive, VolumeId &out);

// A drive's allocation, in bytes; never cut at 32 bits.
struct Space {
    double unit = 0; // bytes per allocation unit
    double capacity = 0;
    double free = 0;
};
APIRET QuerySpace(uint32_t drive, Space &out);

// Fills the information of a volume found: a key serial of 0 takes the
// volume's serial first.
void FillFound(MNT_VOLKEY *key, uint32_t serial, const VolInfo &volume, MNT_VOLINFO *info);

// Labels compared whole, or on their first n characters.
bool SameLabel(const std::string &a, const std::string &b, size_t n = MNT_LABEL_SIZE);

} // namespace kqz::devmgr

#endif

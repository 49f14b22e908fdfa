/*
 * Kernel layer: the optical library, simulated on a drive.
 *
 * A drive of kind OPTICAL in the drive table is an optical library. Its
 * directory holds one directory per platter, named by the platter's label,
 * with two extended attributes: ".VOL_INFO" (the platter, layout below) and
 * ".LIB_INFO" (the library; its contents are not interpreted). The library
 * itself is described by attributes of the drive's directory: the number of
 * its drives, the latency of a load in milliseconds and its mode (normal,
 * busy, failed), set with KqzOpticalSetLibrary.
 *
 * Opening the probe file OPTICAL_PROBE_FILE in a platter's directory loads
 * the platter into one of the library's drives, after the latency: a
 * platter already in a drive stays there; otherwise a free drive takes it,
 * or a drive whose platter has no probe open gives that one up; when every
 * drive holds another platter with a probe open, the open answers
 * ERROR_BUSY_DRIVE (142). Closing the last probe of a platter leaves it in
 * its drive until another platter needs the drive. The state words of
 * .VOL_INFO follow: the first is 1 while the platter is out of every drive
 * and 0 in a drive; the second counts its open probes. A library in busy mode
 * answers every probe open with ERROR_BUSY_DRIVE; one in failed mode answers
 * every open and path query on the drive with ERROR_NOT_READY. The library's
 * state is kept in the attributes under a lock of the drive's directory, so
 * every process of the root sees the same library.
 *
 * .VOL_INFO, little-endian: u32 capacity (bytes; 0xFFFFFFFF when larger) at
 * 0, u32 unused at 4, u32 free bytes (likewise) at 8, u32 serial at 12, i16
 * first state word at 16, u16 second state word at 18, u32 library word at
 * 20, the name (NUL-terminated, 33 bytes) at 24; then the exact capacity and
 * free bytes as u64 at 57 and 65, which a reader takes when the value holds
 * them, so that no platter is cut at 4 GB.
 */
#ifndef KQZ_DOS_OPTICAL_H
#define KQZ_DOS_OPTICAL_H

#include "dos_file.h"

#define OPTICAL_PROBE_FILE "$IPS$$JK.$$$"
#define OPTICAL_VOL_INFO   ".VOL_INFO"
#define OPTICAL_LIB_INFO   ".LIB_INFO"
#define ERROR_BUSY_DRIVE   142

/* Library modes. */
#define OPTICAL_MODE_NORMAL 0u
#define OPTICAL_MODE_BUSY   1u
#define OPTICAL_MODE_FAILED 2u

#define OPTICAL_VOLINFO_NAME_SIZE 33u
#define OPTICAL_VOLINFO_SHORT     24u /* the value without its name */
#define OPTICAL_VOLINFO_SIZE      73u

KQZ_BEGIN_C

/* Describes the library of an OPTICAL drive: its drives (at least 1), the
 * latency of a load (ms) and its mode. ERROR_INVALID_DRIVE for a drive that
 * is not an optical library. */
KQZAPI APIRET KqzOpticalSetLibrary(ULONG ulDrive, ULONG cDrives, ULONG msLatency, ULONG ulMode);
/* Puts a platter into the library: its directory and both attributes, out
 * of every drive. ERROR_ACCESS_DENIED when a platter of that label is there. */
KQZAPI APIRET KqzOpticalAddPlatter(ULONG ulDrive, const char *pszLabel, ULONG ulSerial, uint64_t cbCapacity,
                                   uint64_t cbFree, const char *pszName, ULONG ulLibraryWord);

KQZ_END_C

#ifdef __cplusplus
#include <string>

namespace kqz::optical {

/* The .VOL_INFO value. */
struct VolInfo {
    uint64_t capacity = 0;
    uint64_t free = 0;
    uint32_t serial = 0;
    int16_t first = 0;   /* above 0: out of every drive */
    uint16_t second = 0; /* open probes */
    uint32_t libraryWord = 0;
    std::string name;
};

std::string EncodeVolInfo(const VolInfo &v);
/* False when the value is shorter than its fixed part. */
bool DecodeVolInfo(const void *value, size_t cb, VolInfo &v);

} // namespace kqz::optical
#endif

#endif

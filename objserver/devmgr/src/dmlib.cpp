/*
 * The device managers' common helpers: reports, drives and drive queries.
 */
#include "kqzdmlib.h"

#include "kqzprb.h"

#include <cstring>
#include <string>

namespace kqz::devmgr {

// Files problem reports through UtlPrbMsg, turns drive bitmaps into drive numbers and names, and
// reads a drive's label, serial and space through DosQueryFSInfo. Nothing here keeps state between
// calls. Drive numbers count from 1 throughout, so what DrivesOf gives can go straight to
// DriveName and the two queries. The queries write their out argument only after the system call
// succeeded and otherwise pass its code on.
constexpr ULONG kWrongVolumeMsg = DEVMGR_WARN_WRONG_VOLUME;

void Report(ULONG code, ULONG reportClass, const char *file, int line, const char *function, const char *call,
            APIRET systemRc)
{
    const std::string rc = std::to_string(systemRc);
    (void)UtlPrbMsg(code, reportClass, nullptr, file, static_cast<ULONG>(line), systemRc, nullptr, function,
                    call ? call : "", rc.c_str());
}

void ReportWrongVolume(const char *label, const char *file, int line)
{
    (void)UtlPrbMsg(kWrongVolumeMsg, kClassVolume, nullptr, file, static_cast<ULONG>(line), kWrongVolumeMsg, nullptr,
                    label);
}

std::vector<uint32_t> DrivesOf(uint32_t bitmap)
{
    std::vector<uint32_t> drives;
    // Bit 0 is drive 1: a bitmap of 0x5 has bits 0 and 2 set and gives drives 1 and 3, A: and C:.
    for (uint32_t bit = 0; bit < DEVMGR_DRIVES; ++bit)
        if (bitmap & (1u << bit))
            drives.push_back(bit + 1);
    return drives;
}

std::string DriveName(uint32_t drive)
{
    return std::string(1, static_cast<char>('A' + drive - 1)) + ":";
}

APIRET QueryVolumeId(uint32_t drive, VolumeId &out)
{
    FSINFO fi{};
    if (APIRET rc = DosQueryFSInfo(drive, FSIL_VOLSER, &fi, sizeof fi); rc != NO_ERROR)
        return rc;
    // The length is bounded by the field, so a label that fills it without a terminator is still
    // read correctly.
    std::string label(fi.szVolLabel, strnlen(fi.szVolLabel, sizeof fi.szVolLabel));
    while (!label.empty() && label.back() == ' ')
        label.pop_back();
    out = {label, fi.ulVSN};
    return NO_ERROR;
}

APIRET QuerySpace(uint32_t drive, Space &out)
{
    FSALLOCATE fa{};
    if (APIRET rc = DosQueryFSInfo(drive, FSIL_ALLOC, &fa, sizeof fa); rc != NO_ERROR)
        return rc;
    // In doubles: a product of the 32-bit counts overflows for any volume over 4 GB.
    out.unit = static_cast<double>(fa.cbSector) * static_cast<double>(fa.cSectorUnit);
    // With 512-byte sectors, 8 to a unit, and 2,000,000 units this is 4096 * 2,000,000 =
    // 8,192,000,000 bytes, more than 32 bits hold.
    out.capacity = static_cast<double>(fa.cUnit) * out.unit;
    out.free = static_cast<double>(fa.cUnitAvail) * out.unit;
    return NO_ERROR;
}

void FillFound(MNT_VOLKEY *key, uint32_t serial, const VolInfo &volume, MNT_VOLINFO *info)
{
    if (key->ulSerial == 0)
        key->ulSerial = serial;
    EncodeVolInfo(volume, info);
}

bool SameLabel(const std::string &a, const std::string &b, size_t n)
{
    // A label shorter than n takes part whole: with n = 4, "DATA1" equals "DATA2", but "DAT" does
    // not equal "DATA".
    return a.substr(0, n) == b.substr(0, n);
}

} // namespace kqz::devmgr

/*
 * Removable media (kqz/media.h). A link is put in place under a temporary
 * name and renamed over the drive's directory, so a drive never shows half
 * an insertion.
 */
#include "kqz/media.h"

#include "kqz/dos_file.h"
#include "kqz/kqzroot.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kqz::media {
namespace {

namespace fs = std::filesystem;

constexpr size_t kLabelMax = 11;
constexpr uint16_t kBad = 87;

uint16_t Bad(std::string *why, const std::string &reason)
{
    // The reason pointer may be null, for a caller that wants only the code.
    if (why)
        *why = reason;
    return kBad;
}

std::string DisketteDir(const std::string &name)
{
    return std::string(KqzRootDir()) + "/MEDIA/DISKETTES/" + name;
}

bool DriveDir(char letter, std::string &dir)
{
    // The cast comes first because toupper is undefined for a negative char.
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z')
        return false;
    char buf[CCHMAXPATH * 4];
    // Drives count from 1: 'A' asks for 1, 'C' for 3. The caller's dir is set only on success.
    if (KqzQueryDriveDir(static_cast<ULONG>(letter - 'A' + 1), buf, sizeof buf) != NO_ERROR)
        return false;
    dir = buf;
    return true;
}

} // namespace

bool ValidMediumName(const std::string &name, size_t max)
{
    // "." and ".." would pass the character test below, so they are refused here. As '/' is not
    // allowed either, a valid name stays a single component under its parent directory.
    if (name.empty() || name.size() > max || name == "." || name == "..")
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
    });
}

uint16_t MakeDiskette(const std::string &name, const std::string &label, uint32_t serial, std::string *why)
{
    if (!ValidMediumName(name) || !ValidMediumName(label, kLabelMax))
        return Bad(why, "names hold letters, digits, '_', '.' or '-' (a label at most 11)");
    std::error_code ec;
    fs::create_directories(DisketteDir(name), ec);
    if (ec)
        return Bad(why, "the diskette's directory cannot be made: " + ec.message());
    char record[96];
    // The longest record fits the 96 bytes: 18 for a label line of 11 characters, 16 for the
    // serial and at most 30 for the capacity. Serial 0x1111 is written as 00001111.
    std::snprintf(record, sizeof record, "label=%s\nserial=%08X\ncapacity=%llu\n", label.c_str(), serial,
                  static_cast<unsigned long long>(kDisketteCapacity));
    std::ofstream out(DisketteDir(name) + "/" + DRIVE_LABEL_FILE, std::ios::trunc);
    out << record;
    // Buffered output may fail only when it is flushed, so the stream is tested after that.
    return out.flush() ? 0 : Bad(why, "the label record cannot be written");
}

uint16_t Insert(char letter, const std::string &diskette, std::string *why)
{
    std::string dir;
    if (!DriveDir(letter, dir))
        return Bad(why, "the drive letter is A to Z");
    if (!ValidMediumName(diskette) || !fs::is_directory(DisketteDir(diskette)))
        return Bad(why, "no such diskette");
    std::error_code ec;
    // Looks at the link itself, not its target: a link whose diskette directory is gone still
    // counts as a link and can be replaced.
    const auto st = fs::symlink_status(dir, ec);
    if (fs::exists(st) && !fs::is_symlink(st))
        return Bad(why, "the drive's directory is a real directory, not a removable drive");
    fs::create_directories(fs::path(dir).parent_path(), ec);
    const std::string tmp = dir + ".insert." + std::to_string(::getpid());
    // A link left under the same process id would make the creation below fail.
    fs::remove(tmp, ec);
    fs::create_directory_symlink(DisketteDir(diskette), tmp, ec);
    if (ec)
        return Bad(why, "the drive cannot show the diskette: " + ec.message());
    // The rename replaces a link already there, so another diskette can be inserted without an
    // Eject between.
    fs::rename(tmp, dir, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return Bad(why, "the drive cannot show the diskette");
    }
    return 0;
}

uint16_t Eject(char letter, std::string *why)
{
    std::string dir;
    if (!DriveDir(letter, dir))
        return Bad(why, "the drive letter is A to Z");
    std::error_code ec;
    const auto st = fs::symlink_status(dir, ec);
    // Ejecting an empty drive succeeds, so a repeated Eject returns 0.
    if (!fs::exists(st))
        return 0;
    if (!fs::is_symlink(st))
        return Bad(why, "the drive's directory is a real directory, not a removable drive");
    // Only the link goes; the diskette's directory and its files stay for a later Insert.
    fs::remove(dir, ec);
    return ec ? Bad(why, "the diskette cannot be ejected: " + ec.message()) : 0;
}

} // namespace kqz::media

// kqzmedia: changes the removable media, the optical libraries and the
// jukebox of the installation root (KQZROOT), for tests and scripts.
//
//   kqzmedia diskette NAME LABEL [SERIAL]          a diskette (serial: eight hex digits)
//   kqzmedia insert LETTER NAME | eject LETTER      a diskette into or out of a removable drive
//   kqzmedia optical LETTER DRIVES LATENCY [normal|busy|failed]
//                                                   an optical library's drives, load latency (ms), mode
//   kqzmedia platter LETTER LABEL SERIAL CAPACITY [FREE [NAME]]
//                                                   a platter into an optical library
//   kqzmedia jukebox library NAME SLOTS LETTERS     a jukebox with its drives' letters ("JK")
//   kqzmedia jukebox platter ID LABELA SERIALA LABELB SERIALB
//                                                   a two-sided platter, on the shelf
//   kqzmedia jukebox slot ID LIBRARY | shelf ID     a platter into a slot, or onto the shelf
//   kqzmedia jukebox latency MS                     the latency of a load
//   kqzmedia jukebox next mount|dismount|volumes|libraries RESULT
//                                                   the result of the next call (69, 72, 73, 74)
//   kqzmedia jukebox side LABEL STATE               a side's state as listed (0: as it is)
//   kqzmedia jukebox hide LETTER on|off             a drive whose letter shows nothing
//   kqzmedia jukebox list                           the jukebox's state
//
// Exit 0 on success, 1 when the change was refused (the reason on stderr),
// 2 for a wrong command line.
#include "kqz/dos_optical.h"
#include "kqz/kadl_admin.h"
#include "kqz/media.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::cerr << "usage: kqzmedia diskette|insert|eject|optical|platter|jukebox ... (see the README)\n";
    return 2;
}

std::optional<uint64_t> Number(const std::string &text, int base = 10)
{
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    for (char c : text)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return std::nullopt;
    try {
        return std::stoull(text, nullptr, base);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<char> Letter(const std::string &text)
{
    if (text.size() != 1 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

int Done(uint16_t rc, const std::string &why)
{
    if (rc != 0) {
        std::cerr << "kqzmedia: " << (why.empty() ? "refused (" + std::to_string(rc) + ")" : why) << "\n";
        return 1;
    }
    return 0;
}

int Optical(const std::vector<std::string> &a)
{
    auto letter = a.size() >= 4 ? Letter(a[1]) : std::nullopt;
    auto drives = a.size() >= 4 ? Number(a[2]) : std::nullopt;
    auto latency = a.size() >= 4 ? Number(a[3]) : std::nullopt;
    if (!letter || !drives || !latency || a.size() > 5)
        return Usage();
    ULONG mode = OPTICAL_MODE_NORMAL;
    if (a.size() == 5)
        mode = a[4] == "busy"     ? OPTICAL_MODE_BUSY
               : a[4] == "failed" ? OPTICAL_MODE_FAILED
               : a[4] == "normal" ? OPTICAL_MODE_NORMAL
                                  : 99;
    if (mode == 99)
        return Usage();
    APIRET rc = KqzOpticalSetLibrary(static_cast<ULONG>(*letter - 'A' + 1), static_cast<ULONG>(*drives),
                                     static_cast<ULONG>(*latency), mode);
    return Done(static_cast<uint16_t>(rc), rc ? "the drive is not an optical library (DRIVES.TBL: OPTICAL)" : "");
}

int Platter(const std::vector<std::string> &a)
{
    if (a.size() < 5 || a.size() > 7)
        return Usage();
    auto letter = Letter(a[1]);
    auto serial = Number(a[3], 16);
    auto capacity = Number(a[4]);
    auto free = a.size() >= 6 ? Number(a[5]) : capacity;
    if (!letter || !serial || !capacity || !free || *serial > 0xFFFFFFFFu || !kqz::media::ValidMediumName(a[2], 32))
        return Usage();
    const std::string name = a.size() == 7 ? a[6] : a[2];
    APIRET rc = KqzOpticalAddPlatter(static_cast<ULONG>(*letter - 'A' + 1), a[2].c_str(), static_cast<ULONG>(*serial),
                                     *capacity, *free, name.c_str(), 0);
    return Done(static_cast<uint16_t>(rc), rc ? "the platter cannot be added (code " + std::to_string(rc) + ")" : "");
}

int Jukebox(const std::vector<std::string> &a)
{
    namespace kadl = kqz::kadl;
    std::string why;
    const std::string op = a.size() > 1 ? a[1] : "";
    if (op == "library" && a.size() == 5) {
        auto slots = Number(a[3]);
        if (!slots || *slots > 10000)
            return Usage();
        return Done(kadl::DefineLibrary(a[2], static_cast<unsigned>(*slots), a[4], &why), why);
    }
    if (op == "platter" && a.size() == 7) {
        auto sa = Number(a[4], 16), sb = Number(a[6], 16);
        if (!sa || !sb || *sa > 0xFFFFFFFFu || *sb > 0xFFFFFFFFu)
            return Usage();
        return Done(kadl::DefinePlatter(a[2], a[3], static_cast<uint32_t>(*sa), a[5], static_cast<uint32_t>(*sb), &why),
                    why);
    }
    if (op == "slot" && a.size() == 4)
        return Done(kadl::PutInSlot(a[2], a[3], &why), why);
    if (op == "shelf" && a.size() == 3)
        return Done(kadl::PutOnShelf(a[2], &why), why);
    if (op == "latency" && a.size() == 3) {
        auto ms = Number(a[2]);
        if (!ms || *ms > 600000)
            return Usage();
        return Done(kadl::SetLatency(static_cast<unsigned>(*ms), &why), why);
    }
    if (op == "next" && a.size() == 4) {
        auto rc = Number(a[3]);
        if (!rc || *rc > 0xFFFF)
            return Usage();
        return Done(kadl::SetNextResult(a[2], static_cast<uint16_t>(*rc), &why), why);
    }
    if (op == "side" && a.size() == 4) {
        auto state = Number(a[3]);
        if (!state || *state > 0x7FFF)
            return Usage();
        return Done(kadl::SetSideState(a[2], static_cast<int16_t>(*state), &why), why);
    }
    if (op == "hide" && a.size() == 4 && Letter(a[2]) && (a[3] == "on" || a[3] == "off"))
        return Done(kadl::HideDrive(*Letter(a[2]), a[3] == "on", &why), why);
    if (op == "list" && a.size() == 2) {
        for (const std::string &line : kadl::Describe())
            std::cout << line << "\n";
        return 0;
    }
    return Usage();
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty())
        return Usage();
    std::string why;
    if (a[0] == "diskette" && (a.size() == 3 || a.size() == 4)) {
        auto serial = a.size() == 4 ? Number(a[3], 16) : std::optional<uint64_t>(0x12345678);
        if (!serial || *serial > 0xFFFFFFFFu)
            return Usage();
        return Done(kqz::media::MakeDiskette(a[1], a[2], static_cast<uint32_t>(*serial), &why), why);
    }
    if (a[0] == "insert" && a.size() == 3 && Letter(a[1]))
        return Done(kqz::media::Insert(*Letter(a[1]), a[2], &why), why);
    if (a[0] == "eject" && a.size() == 2 && Letter(a[1]))
        return Done(kqz::media::Eject(*Letter(a[1]), &why), why);
    if (a[0] == "optical")
        return Optical(a);
    if (a[0] == "platter")
        return Platter(a);
    if (a[0] == "jukebox")
        return Jukebox(a);
    return Usage();
}

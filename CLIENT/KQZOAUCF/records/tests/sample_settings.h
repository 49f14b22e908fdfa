// The tests' sample user: one value in every field of the settings records,
// the same values that golden/make_golden.py writes byte by byte.
#ifndef KQZAUCF_SAMPLE_SETTINGS_H
#define KQZAUCF_SAMPLE_SETTINGS_H

#include "kqzaucfrec.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kqz::aucf::sample {

// Equals the id that PlacedWindow sets, so slot and id agree; change both together.
inline constexpr size_t kPlacedWindow = 7;

// Adds base to every byte of the three numbers: base 0x10 turns 0x0102, 0x03040506 and 0x0708 into
// 0x1112, 0x13141516 and 0x1718. No byte carries into the next while base stays at or below 0xF7.
inline FilterData Filter(uint32_t base)
{
    return FilterData{static_cast<uint16_t>(0x0102 + base * 0x101), 0x03040506 + base * 0x1010101,
                      static_cast<uint16_t>(0x0708 + base * 0x101)};
}

inline WindowSaveData PlacedWindow()
{
    WindowSaveData w;
    w.id = 7;
    w.type = 2;
    w.flags = 0x0B;
    // Sums of powers of two, which binary floats hold exactly, so a byte comparison meets no
    // rounding.
    w.height = 0.5f;
    w.width = 0.25f;
    w.x = 0.125f;
    w.y = 0.75f;
    w.insertBehind = 3;
    w.window = 0x1234;
    w.childOpen = 0;
    w.windowFlags = 0x40;
    return w;
}

inline MainRec Main()
{
    // Fields not assigned below keep their defaults, so a changed default changes this sample too.
    MainRec r = DefaultMainRec();
    r.workBasketId = "ABCDEFGHIJKLMNOP";
    r.browseMode = r.fileroomBrowseMode = r.workQueueView = 1;
    r.addSearchFilter = Filter(0x00);
    r.selectFilter = Filter(0x10);
    r.fileroomFilter = Filter(0x20);
    r.windows[kPlacedWindow] = PlacedWindow();
    r.autoClose = 1;
    r.consoleToc = 1;
    r.defaultClass = 5;
    r.scale = 1;
    r.basketCounts = 1;
    r.defaultPop = "POP DEFAULT";
    r.zOrder = {"search z", "list z", "folder z", "document z", "work z"};
    r.scannerBasketId = "SCANNERBASKET001";
    r.importBasketId = "IMPORTBASKET0001";
    // Gives 1, 0, 1, 0 and so on, so a shift by one flag shows.
    for (size_t i = 0; i < kPrintDialogFlags; ++i)
        r.print.flags[i] = (i + 1) % 2;
    r.print.imageType = 3;
    r.print.fromPage = 1;
    r.print.toPage = 9;
    r.scan = ScanInfoData{-2, 1, 0, "Scan basket", "Scanned letters"};
    r.import = ImportDialogData{1, 1, 7, 1, "IMPBASKETID00001", "/home/clerk/import"};
    r.viewWinSize = 20;
    r.scanWinSize = 10;
    r.sendMessage = SendMessageData{1, 4};
    r.sendMail = SendMailData{1, 2, 1, 0, 1};
    r.receiveMail = ReceiveMailData{1, 2, 9, 1, "RCVBASKETID00001", 1, 0};
    return r;
}

inline std::vector<ClassData> Classes()
{
    return {ClassData{4, 6, "A-1,A-2"}, ClassData{9, 0, ""}};
}
inline std::vector<ViewData> Views()
{
    return {ViewData{12, "layout 12", 3, 1}, ViewData{30, "", 0, 0}};
}
inline std::vector<AttributeData> Attributes()
{
    // 300 is 0x012C and needs both bytes of a 16-bit number.
    return {AttributeData{26, 6}, AttributeData{300, 2}};
}

// A golden file of the tree, as bytes.
inline std::vector<uint8_t> Golden(const std::string &name)
{
    // A file that cannot be opened gives an empty vector, not an exception.
    std::ifstream in(std::filesystem::path(KQZAUCF_GOLDEN_DIR) / name, std::ios::binary);
    // Stream buffer iterators skip no whitespace, so bytes such as 0x20 and 0x0A are kept.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace kqz::aucf::sample

#endif

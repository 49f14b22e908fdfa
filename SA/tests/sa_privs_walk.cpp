/*
 * The walk through the privilege-set record: the administrator opens access
 * control and the record's privilege bits, builds a set from a group and
 * single bits, copies a set that holds privileges beyond the bits, then
 * opens the record's notebook, builds a set from a check box and a slider,
 * confirms privilege 104 with the 100 it brings, copies a set that holds a
 * part of number 140, and finds an existing set shown and not offered for a
 * change. Every set is read back from the library by a second session. A
 * second walk puts an exit that drops privilege 104 in the default's place.
 * A third opens the content classes, sets a library class's handler for
 * every workstation and reads it back as a client does. A fourth puts
 * resource modules whose notebook pages lack controls in the default's place.
 */
#include "kqzsacore.h"
#include "sasteps.h"
#include "sawalk.h"

#include "kqzapi.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace sa = kqz::sa;

constexpr ULONG kCmdPrivBits = 139, kCmdOpen = 111;
constexpr ULONG kBitsDlg = 6400, kBitsName = 6401, kBitsGroups = 6403, kBitsList = 6404, kBitsOk = 152, kBitsCopy = 160,
                kBitsDelete = 159;
constexpr ULONG kNameTextDlg = 174, kNameTextName = 171, kNameTextOk = 155;
constexpr ULONG kBookFrame = 6200, kBookName = 6226, kBookOk = 155, kBookDelete = 159, kCheck100 = 6228,
                kSlider154 = 6233;
constexpr ULONG kCloseSettingsBox = 4602, kConfirm104Box = 4606;
// The notebook control of the frame and its size in pixels (328 by 226 dialog units).
constexpr ULONG kBookNotebook = 151, kCheck104 = 6329;
constexpr LONG kBookWidth = 656, kBookHeight = 452;

// A set of the walk made by the second session: a privilege number beyond
// the bits (1, position 185) and position 30 of the bits.
constexpr const char *kSourceSet = "PSWALKSRC";

class Walk : public AdminWalk {
protected:
    // The privilege-set record selected and one of its two windows opened.
    HWND OpenPrivSetRecord(ULONG command, ULONG window)
    {
        HWND records = 0;
        EXPECT_EQ(WinDrvControl(access_, kFolderCnr, &records), NO_ERROR);
        EXPECT_FALSE(LinesOnceFilled(records, kWaitMs).empty());
        EXPECT_EQ(WinDrvClick(records, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
        EXPECT_EQ(WinDrvChooseMenu(access_, command), NO_ERROR);
        return Visible(window);
    }
    // The privilege string of a set as the library lists it ("" when it lists none of that name).
    std::string SetString(const std::string &name)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        EXPECT_NE(s.get(), nullptr);
        return s.get() ? kqz::sa::steps::PrivSetString(s.get(), name) : std::string();
    }
    // A set made by a second session from privilege numbers and single positions.
    void CreateSet(const char *name, std::initializer_list<USHORT> numbers, std::initializer_list<USHORT> positions)
    {
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        PRIVILEGESTRUCT p{};
        p.ulStruct = PRIVILEGESTRUCT_STRUCT;
        std::snprintf(p.szPrivName, sizeof p.szPrivName, "%s", name);
        std::snprintf(p.szPrivDesc, sizeof p.szPrivDesc, "%s", "The walk's source");
        ASSERT_EQ(Qx3SetPrivBuffer(p.szPrivilege, 0), 0);
        for (USHORT n : numbers)
            ASSERT_EQ(Qx3SetPrivBuffer(p.szPrivilege, n), 0);
        for (USHORT at : positions)
            p.szPrivilege[at] = '1';
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreatePrivSet(s, &p, nullptr, &rc), 0) << rc.ulExtRC;
        LogOffSession(s);
    }
    static size_t LineOfPosition(USHORT position)
    {
        for (size_t i = 0; i < sa::kPrivBitCount; ++i)
            if (sa::PrivBitPosition(i) == position)
                return i;
        return sa::kPrivBitCount;
    }
    static std::string WithPositions(std::initializer_list<std::pair<USHORT, USHORT>> runs,
                                     const std::string &base = {})
    {
        std::string s = base.empty() ? std::string(FM_PRIVSTRING_CHARS, '0') : base;
        for (const auto &[first, last] : runs)
            for (USHORT p = first; p <= last; ++p)
                s[p] = '1';
        return s;
    }
    static std::string WithNumbers(std::initializer_list<USHORT> numbers)
    {
        char s[FM_PRIVSTRING_BYTES] = {};
        EXPECT_EQ(Qx3SetPrivBuffer(s, 0), 0);
        for (USHORT n : numbers)
            EXPECT_EQ(Qx3SetPrivBuffer(s, n), 0);
        return s;
    }
    bool WaitLines(HWND list, size_t count)
    {
        for (int waited = 0; waited <= kWaitMs; waited += 100) {
            if (Lines(list).size() == count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool WaitFirstSelected(HWND list, const std::string &text)
    {
        for (int waited = 0; waited <= kWaitMs / 10; waited += 50) {
            if (text == Query(list).szText)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Waits a little for a state of a window (enabled, checked) to be as wanted.
    bool WaitState(HWND h, BOOL WDRVINFO::*state, bool on)
    {
        for (int waited = 0; waited <= kWaitMs / 10; waited += 50) {
            if ((Query(h).*state != 0) == on)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool WaitEnabled(HWND h, bool enabled) { return WaitState(h, &WDRVINFO::fEnabled, enabled); }
    bool WaitChecked(HWND h, bool checked) { return WaitState(h, &WDRVINFO::fChecked, checked); }

    // The notebook opened from the record, its sets listed, and a name not
    // yet listed typed, which makes OK usable: 0 when it did not get there.
    HWND OpenNotebookWithNewName(const std::string &name)
    {
        const HWND book = OpenPrivSetRecord(kCmdOpen, kBookFrame);
        if (!book || LinesOnceFilled(Control(book, kBookName), kWaitMs).empty() ||
            TypeInField(book, kBookName, name) != NO_ERROR || !WaitEnabled(Control(book, kBookOk), true))
            return 0;
        return book;
    }
    // The notebook's page that holds control turned to, as a person clicks
    // along the tabs until it shows.
    bool TurnToPageOf(HWND book, HWND control)
    {
        return sa::steps::TurnToPageOf(book, kBookNotebook, control, kBookWidth, kBookHeight);
    }

public:
    void BitsFromAGroupAndSingleBits();
    void BitsCopyKeepsItsSourceBeyondTheBits();
    void NotebookFromACheckBoxAndASlider();
    void NotebookShowsAnExistingSetWithoutChange();
    void Notebook104BringsAlong100();
    void NotebookCopyKeepsItsSourcesPartOf140();
};

// 1. The bits dialog lists 40 groups and 103 bits, 127 last. Group 4538
// selects its 19 bits; dropping one of them drops the group and keeps 18.
// OK creates the set from the bits alone: nothing from 175 on.
void Walk::BitsFromAGroupAndSingleBits()
{
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    const HWND dlg = OpenPrivSetRecord(kCmdPrivBits, kBitsDlg);
    ASSERT_NE(dlg, 0u);
    const HWND groups = Control(dlg, kBitsGroups), bits = Control(dlg, kBitsList);
    ASSERT_TRUE(WaitLines(groups, sa::kPrivGroupCount)) << Lines(groups).size();
    ASSERT_TRUE(WaitLines(bits, sa::kPrivBitCount)) << Lines(bits).size();
    const std::vector<std::string> bitLines = Lines(bits), groupLines = Lines(groups);
    EXPECT_EQ(bitLines.back(), "Privilege at position 127");
    EXPECT_FALSE(Query(Control(dlg, kBitsOk)).fEnabled);
    // The record open in its bits does not open in its notebook too.
    EXPECT_EQ(WinDrvChooseMenu(access_, kCmdOpen), WDRV_DISABLED);

    ASSERT_EQ(TypeInField(dlg, kBitsName, "psbits"), NO_ERROR);
    EXPECT_TRUE(WaitEnabled(Control(dlg, kBitsOk), true));
    const size_t big = 4538 - sa::kPrivGroupFirstString;
    ASSERT_EQ(WinDrvClick(groups, 0, static_cast<LONG>(big), WDRV_CLICK_LINE), NO_ERROR);
    EXPECT_TRUE(WaitFirstSelected(bits, bitLines[LineOfPosition(137)])) << Query(bits).szText;
    ASSERT_EQ(WinDrvClick(bits, 0, static_cast<LONG>(LineOfPosition(140)), WDRV_CLICK_LINE), NO_ERROR);
    EXPECT_TRUE(WaitFirstSelected(groups, "")) << Query(groups).szText;
    // Both positions of group 4505 chosen one by one select the group.
    ASSERT_EQ(WinDrvClick(bits, 0, static_cast<LONG>(LineOfPosition(30)), WDRV_CLICK_LINE), NO_ERROR);
    EXPECT_TRUE(WaitFirstSelected(groups, "")) << Query(groups).szText;
    ASSERT_EQ(WinDrvClick(bits, 0, static_cast<LONG>(LineOfPosition(31)), WDRV_CLICK_LINE), NO_ERROR);
    EXPECT_TRUE(WaitFirstSelected(groups, groupLines[4505 - sa::kPrivGroupFirstString])) << Query(groups).szText;

    ASSERT_EQ(WinDrvClick(Control(dlg, kBitsOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Gone(kBitsDlg, kWaitMs)) << Seen();
    std::string expect = WithPositions({{30, 31}, {137, 155}});
    expect[140] = '0';
    EXPECT_EQ(SetString("PSBITS"), expect);
}

// 2. A listed set picked by name shows its bits (position 30 alone: its
// group not); a copy of it keeps the source's privileges from 175 on and
// takes the bits as shown.
void Walk::BitsCopyKeepsItsSourceBeyondTheBits()
{
    ASSERT_NO_FATAL_FAILURE(CreateSet(kSourceSet, {1}, {30}));
    const std::string source = SetString(kSourceSet);
    ASSERT_EQ(source[185], '1');
    const HWND dlg = OpenPrivSetRecord(kCmdPrivBits, kBitsDlg);
    ASSERT_NE(dlg, 0u);
    const HWND name = Control(dlg, kBitsName), groups = Control(dlg, kBitsGroups), bits = Control(dlg, kBitsList);
    ASSERT_TRUE(WaitLines(bits, sa::kPrivBitCount));
    const std::vector<std::string> names = Lines(name), bitLines = Lines(bits);
    const auto at = std::find(names.begin(), names.end(), kSourceSet);
    ASSERT_NE(at, names.end());
    // Picked from the list, as with the arrow keys in the closed box.
    std::string keys;
    for (auto i = names.begin(); i <= at; ++i)
        keys += "{Down}";
    ASSERT_EQ(WinDrvType(name, keys.c_str()), NO_ERROR);
    EXPECT_TRUE(WaitText(name, kSourceSet, kWaitMs)) << Query(name).szText;
    EXPECT_TRUE(WaitFirstSelected(bits, bitLines[LineOfPosition(30)])) << Query(bits).szText;
    EXPECT_STREQ(Query(groups).szText, "");
    EXPECT_FALSE(Query(Control(dlg, kBitsOk)).fEnabled);
    EXPECT_TRUE(Query(Control(dlg, kBitsDelete)).fEnabled);
    ASSERT_EQ(WinDrvClick(bits, 0, static_cast<LONG>(LineOfPosition(8)), WDRV_CLICK_LINE), NO_ERROR);
    EXPECT_TRUE(WaitFirstSelected(bits, bitLines[LineOfPosition(8)]));

    ASSERT_EQ(WinDrvClick(Control(dlg, kBitsCopy), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kNameTextDlg, kWaitMs, &box)) << Seen();
    ASSERT_EQ(TypeInField(box.hwnd, kNameTextName, "pscopy"), NO_ERROR);
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kNameTextOk), NO_ERROR);
    ASSERT_TRUE(Gone(kBitsDlg, kWaitMs)) << Seen();
    std::string expect = source;
    std::fill(expect.begin(), expect.begin() + sa::kPrivBitsOwned, '0');
    expect[8] = expect[30] = '1';
    EXPECT_EQ(SetString("PSCOPY"), expect);
}

// 3. The notebook: a new name, privilege 100 checked and the first slider
// at level 2 make a set of 140, 100, 154 and 155 (not 156).
void Walk::NotebookFromACheckBoxAndASlider()
{
    const HWND book = OpenNotebookWithNewName("psnb");
    ASSERT_NE(book, 0u) << Seen();
    ASSERT_EQ(WinDrvClick(Control(book, kCheck100), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(Control(book, kSlider154), "{Right}{Right}"), NO_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(WinDrvClick(Control(book, kBookOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Gone(kBookFrame, kWaitMs)) << Seen();
    EXPECT_EQ(SetString("PSNB"), WithNumbers({140, 100, 154, 155}));
}

// 4. Privilege 104 on page 5 asks first: Cancel leaves it off, OK checks
// page 1's 100 with it, and dropping 104 drops only a 100 it brought. A 100
// checked by hand stays when 104 goes. The set made holds 140, 100 and 104.
void Walk::Notebook104BringsAlong100()
{
    const HWND book = OpenNotebookWithNewName("ps104");
    ASSERT_NE(book, 0u) << Seen();
    const HWND c100 = Control(book, kCheck100), c104 = Control(book, kCheck104);
    ASSERT_FALSE(Query(c100).fChecked);
    ASSERT_TRUE(TurnToPageOf(book, c104)) << "page 5 shows";
    const auto click104 = [&](ULONG answer) {
        ASSERT_EQ(WinDrvClick(c104, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        if (!answer)
            return;
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(kConfirm104Box, kWaitMs, &box)) << Seen();
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, answer), NO_ERROR);
        ASSERT_TRUE(Gone(kConfirm104Box, kWaitMs));
    };
    ASSERT_NO_FATAL_FAILURE(click104(kBoxCancel));
    EXPECT_TRUE(WaitChecked(c104, false)) << "Cancel leaves 104 off";
    EXPECT_FALSE(Query(c100).fChecked);
    ASSERT_NO_FATAL_FAILURE(click104(kBoxOk));
    EXPECT_TRUE(WaitChecked(c104, true));
    EXPECT_TRUE(WaitChecked(c100, true)) << "104 brings 100 along";
    ASSERT_NO_FATAL_FAILURE(click104(0));
    EXPECT_TRUE(WaitChecked(c104, false));
    EXPECT_TRUE(WaitChecked(c100, false)) << "the 100 that 104 brought goes with it";
    // 100 chosen by hand first: it stays when 104 goes.
    ASSERT_TRUE(TurnToPageOf(book, c100));
    ASSERT_EQ(WinDrvClick(c100, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitChecked(c100, true));
    ASSERT_TRUE(TurnToPageOf(book, c104));
    ASSERT_NO_FATAL_FAILURE(click104(kBoxOk));
    ASSERT_NO_FATAL_FAILURE(click104(0));
    EXPECT_TRUE(WaitChecked(c104, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(Query(c100).fChecked) << "a 100 chosen by hand stays";
    ASSERT_NO_FATAL_FAILURE(click104(kBoxOk));
    ASSERT_TRUE(WaitChecked(c104, true));
    ASSERT_EQ(WinDrvClick(Control(book, kBookOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Gone(kBookFrame, kWaitMs)) << Seen();
    EXPECT_EQ(SetString("PS104"), WithNumbers({140, 100, 104}));
}

// 5. A copy made in the notebook from a set holding 100 and 112 (whose
// position 140 is one of number 140's, its 40 and 41 are not): it holds what
// the pages show (100) and, of number 140, only the position its source holds.
void Walk::NotebookCopyKeepsItsSourcesPartOf140()
{
    constexpr ULONG kBookCopy = 160;
    ASSERT_NO_FATAL_FAILURE(CreateSet("PSPART", {100, 112}, {}));
    const HWND book = OpenPrivSetRecord(kCmdOpen, kBookFrame);
    ASSERT_NE(book, 0u);
    const HWND name = Control(book, kBookName);
    const std::vector<std::string> names = LinesOnceFilled(name, kWaitMs);
    const auto at = std::find(names.begin(), names.end(), "PSPART");
    ASSERT_NE(at, names.end());
    // Picked from the list, as with the arrow keys in the closed box.
    std::string keys;
    for (auto i = names.begin(); i <= at; ++i)
        keys += "{Down}";
    ASSERT_EQ(WinDrvType(name, keys.c_str()), NO_ERROR);
    ASSERT_TRUE(WaitText(name, "PSPART", kWaitMs)) << Query(name).szText;
    EXPECT_TRUE(WaitChecked(Control(book, kCheck100), true));
    ASSERT_TRUE(WaitEnabled(Control(book, kBookCopy), true));
    ASSERT_EQ(WinDrvClick(Control(book, kBookCopy), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kNameTextDlg, kWaitMs, &box)) << Seen();
    ASSERT_EQ(TypeInField(box.hwnd, kNameTextName, "pspartcopy"), NO_ERROR);
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kNameTextOk), NO_ERROR);
    // The notebook stays open on the copy.
    EXPECT_TRUE(WaitText(name, "PSPARTCOPY", kWaitMs)) << Query(name).szText << Seen();
    std::string expect = WithNumbers({100});
    expect[140] = '1';
    EXPECT_EQ(SetString("PSPARTCOPY"), expect);
    constexpr ULONG kBookCancel = 156;
    ASSERT_EQ(WinDrvClick(Control(book, kBookCancel), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(WaitHidden(book, kWaitMs));
}

// 6. Picking an existing set shows it and disables OK; the fixed set may not be deleted.
void Walk::NotebookShowsAnExistingSetWithoutChange()
{
    const HWND book = OpenPrivSetRecord(kCmdOpen, kBookFrame);
    ASSERT_NE(book, 0u);
    ASSERT_FALSE(LinesOnceFilled(Control(book, kBookName), kWaitMs).empty());
    ASSERT_EQ(TypeInField(book, kBookName, "PSNB"), NO_ERROR);
    EXPECT_TRUE(WaitEnabled(Control(book, kBookDelete), true));
    EXPECT_FALSE(Query(Control(book, kBookOk)).fEnabled);
    EXPECT_TRUE(Query(Control(book, kCheck100)).fChecked);
    const std::vector<std::string> names = Lines(Control(book, kBookName));
    if (std::find(names.begin(), names.end(), "MAXPRIVS") != names.end()) {
        ASSERT_EQ(TypeInField(book, kBookName, "MAXPRIVS"), NO_ERROR);
        EXPECT_TRUE(WaitEnabled(Control(book, kBookDelete), false));
    }
    // With OK unusable, Enter in a page's field presses Cancel: the
    // notebook closes, and opens again from its record.
    constexpr ULONG kBookDescription = 6227;
    ASSERT_EQ(WinDrvType(Control(book, kBookDescription), "{Enter}"), NO_ERROR);
    EXPECT_TRUE(WaitHidden(book, kWaitMs)) << "Enter pressed Cancel";
    const HWND again = OpenPrivSetRecord(kCmdOpen, kBookFrame);
    ASSERT_NE(again, 0u);
    ASSERT_FALSE(LinesOnceFilled(Control(again, kBookName), kWaitMs).empty());
    // The notebook still open: closing the program asks once, and Yes closes everything.
    const APIRET closed = WinDrvChooseMenu(frame_, SC_CLOSE);
    ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kCloseSettingsBox, kWaitMs, &box)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_YES), NO_ERROR);
    EXPECT_EQ(program_->Ended(kWaitMs), 0) << Seen();
}

// The content classes: the template first, then every class the library
// lists, and a refresh drops the one another session deleted; a class's
// handler for every workstation is set (its program and names checked
// first, each scope keeping its own fields meanwhile), and a client reads
// the same ten fields.
TEST_P(Walk, AdminClasses)
{
    constexpr ULONG kClassDlg = 7650, kDesc = 7652, kScopeDefault = 7653, kScopeHere = 7654, kProgram = 7655,
                    kWorkDir = 7657, kExtension = 7663, kOk = 155, kNoProgramBox = 4601, kNoWorkDirBox = 4608,
                    kBadNameBox = 8540, kCmdRefresh = 126;
    constexpr const char *kGoneClass = "SAGONE";
    const std::string program = system_.root() + "/sahandler";
    {
        std::ofstream out(program);
        out << "#!/bin/sh\n";
    }
    ASSERT_EQ(chmod(program.c_str(), 0750), 0);

    // A class of the walk, which another session deletes while the window shows it.
    USHORT goneId = 0;
    {
        SecondSession other(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(other.get(), nullptr);
        CONTENTCLASSINFO gone{};
        gone.cbStruct = CONTENTCLASSINFO_STRUCT;
        std::snprintf(gone.szCCName, sizeof gone.szCCName, "%s", kGoneClass);
        std::snprintf(gone.szCCDesc, sizeof gone.szCCDesc, "%s", "Deleted elsewhere");
        RCSTRUCT added{};
        ASSERT_EQ(Qx3AddContentClass(other.get(), &gone, nullptr, &added), 0) << added.ulExtRC;
        goneId = static_cast<USHORT>(added.ulParam1 & 0xFFFF);
        ASSERT_NE(goneId, 0);
    }
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(frame_, kMainCnr, &cnr), NO_ERROR);
    ASSERT_EQ(WinDrvClick(cnr, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    const HWND classes = Visible(WDRV_ANY_ID, "Content Classes - Icon View");
    ASSERT_NE(classes, 0u);
    HWND records = 0;
    ASSERT_EQ(WinDrvControl(classes, kFolderCnr, &records), NO_ERROR);
    SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
    ASSERT_NE(s, nullptr);
    RCSTRUCT rc{}, f{};
    ASSERT_EQ(Qx3ListContentClasses(s, FM_CC_LIST_ALL, nullptr, &rc), 0);
    std::vector<std::string> listed, iconLines;
    std::string cls, ids, listedDesc;
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &c = reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1)[i];
        std::string n(c.szCCName, strnlen(c.szCCName, sizeof c.szCCName));
        while (!n.empty() && n.back() == ' ')
            n.pop_back();
        listed.push_back(n);
        // The library's own classes (up to 4096) have an icon of their own.
        iconLines.push_back((c.usContentClsID > 4096 ? "#icon 5161\t" : "#icon 5162\t") + n);
        ids += " " + n + "=" + std::to_string(c.usContentClsID);
        if (cls.empty() && n != kGoneClass) {
            cls = n;
            listedDesc.assign(c.szCCDesc, strnlen(c.szCCDesc, sizeof c.szCCDesc));
            while (!listedDesc.empty() && listedDesc.back() == ' ')
                listedDesc.pop_back();
        }
    }
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    ASSERT_FALSE(cls.empty()) << ids;
    std::vector<std::string> lines;
    for (int waited = 0; waited <= kWaitMs && lines.size() != listed.size() + 1; waited += 100) {
        lines = Lines(records);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(lines.size(), listed.size() + 1);
    EXPECT_EQ(lines.front(), "New Content Class");
    std::vector<std::string> shown(lines.begin() + 1, lines.end());
    std::sort(shown.begin(), shown.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(shown, listed);
    // The details view shows each class with its kind's icon, the template with its own.
    constexpr ULONG kCmdIconView = 121, kCmdDetailsView = 122;
    ASSERT_EQ(WinDrvChooseMenu(classes, kCmdDetailsView), NO_ERROR);
    ASSERT_TRUE(WaitText(classes, "Content Classes - Details View", kWaitMs)) << Query(classes).szText;
    const std::vector<std::string> detailed = Lines(records);
    ASSERT_EQ(detailed.size(), listed.size() + 2);
    EXPECT_EQ(detailed[1], "#icon 5160\tNew Content Class");
    std::vector<std::string> detailedClasses(detailed.begin() + 2, detailed.end());
    std::sort(detailedClasses.begin(), detailedClasses.end());
    std::sort(iconLines.begin(), iconLines.end());
    EXPECT_EQ(detailedClasses, iconLines);
    ASSERT_EQ(WinDrvChooseMenu(classes, kCmdIconView), NO_ERROR);
    ASSERT_TRUE(WaitText(classes, "Content Classes - Icon View", kWaitMs)) << Query(classes).szText;

    // Deleted elsewhere: a refresh takes exactly its record away and adds no
    // second template.
    rc = RCSTRUCT{};
    ASSERT_EQ(Qx3DeleteContentClass(s, goneId, nullptr, &rc), 0) << rc.ulExtRC;
    listed.erase(std::find(listed.begin(), listed.end(), kGoneClass));
    ASSERT_EQ(WinDrvChooseMenu(classes, kCmdRefresh), NO_ERROR);
    EXPECT_TRUE(sa::steps::WaitFor([&] { return Lines(records).size() == listed.size() + 1; }, kWaitMs))
        << Lines(records).size();
    lines = Lines(records);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "New Content Class");
    shown.assign(lines.begin() + 1, lines.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, listed);

    const auto at = std::find(lines.begin(), lines.end(), cls);
    ASSERT_EQ(WinDrvClick(records, 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE),
              NO_ERROR);
    const HWND dlg = Visible(kClassDlg);
    ASSERT_NE(dlg, 0u);
    ASSERT_FALSE(listedDesc.empty());
    ASSERT_TRUE(WaitText(Control(dlg, kDesc), listedDesc, kWaitMs)) << Query(Control(dlg, kDesc)).szText;
    const std::string description = Query(Control(dlg, kDesc)).szText;
    // Each scope keeps what was typed for it: back at this workstation's,
    // its fields are as they were left.
    const std::string here = system_.root() + "/sahere";
    ASSERT_TRUE(Query(Control(dlg, kScopeDefault)).fChecked) << "nothing stored: the default scope";
    ASSERT_EQ(WinDrvClick(Control(dlg, kScopeHere), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitChecked(Control(dlg, kScopeHere), true));
    ASSERT_EQ(TypeInField(dlg, kProgram, here), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(dlg, kScopeDefault), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(WaitText(Control(dlg, kProgram), "", kWaitMs)) << Query(Control(dlg, kProgram)).szText;
    ASSERT_EQ(WinDrvClick(Control(dlg, kScopeHere), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(WaitText(Control(dlg, kProgram), here, kWaitMs)) << Query(Control(dlg, kProgram)).szText;
    ASSERT_EQ(WinDrvClick(Control(dlg, kScopeDefault), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitChecked(Control(dlg, kScopeDefault), true));

    // A program that is not an absolute path to a regular file that runs
    // and that others cannot change is questioned; No keeps the dialog open
    // with the focus on the program, where the next keys land.
    const std::string plain = system_.root() + "/saplain", open = system_.root() + "/saopen";
    for (const auto &[file, mode] : {std::pair{plain, mode_t{0640}}, std::pair{open, mode_t{0757}}}) {
        std::ofstream(file) << "#!/bin/sh\n";
        ASSERT_EQ(chmod(file.c_str(), mode), 0) << file;
    }
    WDRVBOX box{};
    for (const std::string &bad : {std::string("sahandler"), system_.root(), system_.root() + "/sanone", plain, open}) {
        SCOPED_TRACE(bad);
        ASSERT_EQ(TypeInField(dlg, kProgram, bad), NO_ERROR);
        ASSERT_EQ(WinDrvClick(Control(dlg, kOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_TRUE(boxes_.WaitOpen(kNoProgramBox, kWaitMs, &box)) << Seen();
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_NO), NO_ERROR);
        ASSERT_TRUE(Gone(kNoProgramBox, kWaitMs));
        ASSERT_TRUE(sa::steps::WaitFor([&] { return Query(dlg).fEnabled != 0; }, kWaitMs));
        ASSERT_EQ(WinDrvType(dlg, "{End}Z"), NO_ERROR);
        EXPECT_EQ(std::string(Query(Control(dlg, kProgram)).szText), bad + "Z") << "the focus is on the program";
    }
    // An extension with a full stop is refused.
    ASSERT_EQ(TypeInField(dlg, kProgram, program), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kExtension, ".tf"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(dlg, kOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(boxes_.WaitOpen(kBadNameBox, kWaitMs, &box)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxOk), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kExtension, "tif"), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kWorkDir, "X:"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(dlg, kOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(boxes_.WaitOpen(kNoWorkDirBox, kWaitMs, &box)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_YES), NO_ERROR);
    ASSERT_TRUE(Gone(kClassDlg, kWaitMs)) << Seen();

    // A workstation without handlers of its own gets the default, as the client reads it.
    rc = RCSTRUCT{};
    ASSERT_EQ(Qx3GetContentClassHandlers(s, "SAOTHER", nullptr, &rc), 0);
    const CONTENTCLASSHANDLER *h = nullptr;
    for (ULONG i = 0; i < rc.ulParam2; ++i)
        if (cls == reinterpret_cast<const CONTENTCLASSHANDLER *>(rc.ulParam1)[i].szContentClassName)
            h = &reinterpret_cast<const CONTENTCLASSHANDLER *>(rc.ulParam1)[i];
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->szPathAndPgm, program.c_str());
    EXPECT_STREQ(h->szWorkDir, "X:\\");
    EXPECT_STREQ(h->szExtension, "tif");
    EXPECT_EQ(std::string(h->szContentClsDescription), description);
    for (const char *empty :
         {h->szParmString, h->szLoadDll, h->szImportParmString, h->szExportParmString, h->szDisplayDll})
        EXPECT_STREQ(empty, "");
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    // OK with the description untouched wrote the handler alone: the
    // library's class is as it was.
    rc = RCSTRUCT{};
    ASSERT_EQ(Qx3ListContentClasses(s, FM_CC_LIST_ALL, nullptr, &rc), 0);
    std::string descNow;
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &c = reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1)[i];
        if (FixedText(c.szCCName, sizeof c.szCCName) == cls)
            descNow = FixedText(c.szCCDesc, sizeof c.szCCDesc);
    }
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    EXPECT_EQ(descNow, listedDesc);
    LogOffSession(s);
    ASSERT_NO_FATAL_FAILURE(Close());
}

TEST_P(Walk, AdminPrivileges)
{
    static const WalkStep<Walk> steps[] = {
        {"1 bits from a group and single bits", &Walk::BitsFromAGroupAndSingleBits},
        {"2 a copy keeps its source beyond the bits", &Walk::BitsCopyKeepsItsSourceBeyondTheBits},
        {"3 notebook: a check box and a slider", &Walk::NotebookFromACheckBoxAndASlider},
        {"4 notebook: 104 brings 100 along", &Walk::Notebook104BringsAlong100},
        {"5 notebook: a copy keeps its source's part of 140", &Walk::NotebookCopyKeepsItsSourcesPartOf140},
        {"6 notebook: an existing set is shown, not changed", &Walk::NotebookShowsAnExistingSetWithoutChange},
    };
    RunSteps(static_cast<Walk *>(this), steps);
}

// With a privilege exit in KQZOSAXT's place that drops privilege 104, a set
// chosen with it lacks it.
TEST_P(Walk, AdminPrivExit)
{
    const std::string dir = system_.root() + "/DAPEXITS";
    ASSERT_EQ(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST, true);
    chmod(dir.c_str(), 0755);
    {
        std::ifstream in(KQZ_NO104_EXIT, std::ios::binary);
        std::ofstream out(dir + "/KQZOSAXT.so", std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    chmod((dir + "/KQZOSAXT.so").c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    const HWND dlg = OpenPrivSetRecord(kCmdPrivBits, kBitsDlg);
    ASSERT_NE(dlg, 0u);
    const HWND bits = Control(dlg, kBitsList);
    ASSERT_TRUE(WaitLines(bits, sa::kPrivBitCount));
    ASSERT_EQ(TypeInField(dlg, kBitsName, "PSNO104"), NO_ERROR);
    // Position 8 is 104's and 100's; 37 is 104's alone.
    for (USHORT p : {8, 37, 38, 39, 40})
        ASSERT_EQ(WinDrvClick(bits, 0, static_cast<LONG>(LineOfPosition(p)), WDRV_CLICK_LINE), NO_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(WinDrvClick(Control(dlg, kBitsOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Gone(kBitsDlg, kWaitMs)) << Seen();
    EXPECT_EQ(SetString("PSNO104"), WithPositions({{40, 40}}));
    ASSERT_NO_FATAL_FAILURE(Close());
}

// With a resource module in KQZOSARS's place whose pages lack controls, OK
// asks the pages from the last to the first: the first that cannot read a
// control of its own refuses (8515 with that control), the pages before it
// are not asked, the notebook stays open, and no set reaches the library.
// Without 6338 and 6232 the last page refuses and page 1 is never asked;
// without 6232 alone the later pages store their part and page 1, asked
// last, refuses, so that the set they were filling is not sent.
TEST_P(Walk, AdminNotebookRefusals)
{
    constexpr ULONG kWindowErrorBox = 8515, kBookCancel = 156;
    const struct Case {
        const char *module, *set;
        ULONG refused, notAsked;
    } cases[] = {
        {KQZ_ARS_NO_FIRST_LAST, "PSNOLAST", 6338, 6232},
        {KQZ_ARS_NO_FIRST, "PSNOFIRST", 6232, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        const std::string module = system_.root() + "/DLL/KQZOSARS.so";
        {
            std::ifstream in(c.module, std::ios::binary);
            std::ofstream out(module, std::ios::binary | std::ios::trunc);
            out << in.rdbuf();
        }
        chmod(module.c_str(), 0755);
        ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
        const HWND book = OpenNotebookWithNewName(c.set);
        ASSERT_NE(book, 0u) << Seen();
        const size_t from = boxes_.Seen().size();
        ASSERT_EQ(WinDrvClick(Control(book, kBookOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(kWindowErrorBox, kWaitMs, &box)) << Seen();
        const std::string text = box.szText;
        EXPECT_NE(text.find(std::to_string(c.refused)), std::string::npos) << text;
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxCancel), NO_ERROR);
        EXPECT_TRUE(Gone(kWindowErrorBox, kWaitMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // One refusal only: the pages before the refusing one were not asked.
        std::vector<HWND> refusals;
        for (size_t i = from; i < boxes_.Seen().size(); ++i) {
            const WDRVBOX &b = boxes_.Seen()[i];
            if (b.ulMessage == kWindowErrorBox && b.hwnd &&
                std::find(refusals.begin(), refusals.end(), b.hwnd) == refusals.end())
                refusals.push_back(b.hwnd);
        }
        EXPECT_EQ(refusals.size(), 1u) << Seen();
        if (c.notAsked) {
            EXPECT_EQ(Seen().find(std::to_string(c.notAsked)), std::string::npos) << Seen();
        }
        EXPECT_TRUE(Query(book).fVisible) << "the notebook stays open on its pages";
        EXPECT_TRUE(Query(Control(book, kBookOk)).fEnabled);
        EXPECT_EQ(SetString(c.set), "") << "nothing reached the library";
        ASSERT_EQ(WinDrvClick(Control(book, kBookCancel), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        EXPECT_TRUE(WaitHidden(book, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(Close());
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit

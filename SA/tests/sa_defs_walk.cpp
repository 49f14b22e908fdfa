/*
 * The walks through library definitions: the administrator opens the
 * library-definitions folder and its index classes, sees a class's views and
 * indexes as children in the tree view, defines an index in the index
 * dialog, and deletes a class, whose definition items go with it. What each
 * step changed is read back from the library by a second session.
 */
#include "kqzsadefs.h"
#include "sample.h"
#include "sasteps.h"
#include "sawalk.h"

#include "kqzapi.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace sa = kqz::sa;
using sa::steps::Enabled;
using sa::steps::LineOf;
using sa::steps::Pick;
using sa::steps::Press;
using sa::steps::WaitFor;

constexpr LONG kLibraryDefsLine = 1;
constexpr ULONG kAllClasses = 1;
constexpr ULONG kCmdTreeView = 123, kCmdIndexes = 141, kCmdDelete = 119, kCmdRefresh = 126;
constexpr ULONG kConfirmDlg = 180, kConfirmOk = 155;
constexpr ULONG kIndexDlg = 6800, kIndexName = 6801, kIndexAvail = 6802, kIndexAdd = 6803, kIndexRemove = 6804,
                kIndexChosen = 6805, kIndexAscending = 6806, kIndexDescending = 6807, kIndexOk = 155,
                kIndexCancel = 156;

// The index-class notebook and the controls of its pages.
constexpr ULONG kBookDlg = 150, kBook = 151, kBookOk = 155, kBookCancel = 156;
constexpr LONG kBookWidth = 656;
constexpr int kPageCount = 5;
constexpr ULONG kClassName = 7103, kAcls = 7112, kAvail = 7105, kAdd = 7106, kRemove = 7107, kInClass = 7108;
constexpr ULONG kViewAttr = 7455, kText13 = 7201, kText14 = 7202, kSite = 7301, kSiteColl = 7302, kServer2 = 7303,
                kFlowCheck = 7402;
constexpr ULONG kCmdDetailsView = 122, kDefClassTwiceBox = 8520;
constexpr ULONG kAttrInUseBox = 8521, kNoDataBox = 8503, kBoxOk = 1;

class Walk : public AdminWalk {
protected:
    // The page of the notebook that holds control turned to, as a person
    // presses the page button beside the status line until it shows.
    bool TurnToPageOf(HWND book, ULONG id)
    {
        return sa::steps::TurnWithPageButtons(book, kBook, Control(book, id), kBookWidth, kPageCount);
    }
    bool OkEnabled(HWND book) { return Enabled(book, kBookOk); }
    // A line of a drop-down list chosen with the arrow keys, as a person picks it.
    static APIRET Choose(HWND dlg, ULONG combo, const std::string &line)
    {
        return sa::steps::ChooseLine(dlg, combo, line);
    }
    // The notebook of a record opened by a double click, its lists arrived.
    HWND OpenNotebook(const std::string &line)
    {
        EXPECT_EQ(WinDrvClick(classCnr_, 0, LineOf(classCnr_, line), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND book = Visible(kBookDlg);
        EXPECT_TRUE(WaitFor(
            [&] { return !Lines(Control(book, kAcls)).empty() && !Lines(Control(book, kAvail)).empty(); }, kWaitMs))
            << Seen();
        // Its replies are in once it takes input again.
        EXPECT_TRUE(WaitFor([&] { return Query(Control(book, kClassName)).fEnabled != 0; }, kWaitMs));
        return book;
    }
    // The library-definitions folder opened from the main window.
    void OpenLibraryDefinitions()
    {
        HWND cnr = 0;
        ASSERT_NO_FATAL_FAILURE(LogOn(&cnr));
        ASSERT_EQ(WinDrvClick(cnr, 0, kLibraryDefsLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        defs_ = Visible(WDRV_ANY_ID, "Library Definitions - Icon View");
        ASSERT_NE(defs_, 0u);
    }
    // The index-classes window opened from the folder, its list arrived.
    void OpenIndexClasses()
    {
        ASSERT_NO_FATAL_FAILURE(OpenLibraryDefinitions());
        HWND cnr = 0;
        ASSERT_EQ(WinDrvControl(defs_, kFolderCnr, &cnr), NO_ERROR);
        ASSERT_EQ(LinesOnceFilled(cnr, kWaitMs), (std::vector<std::string>{"Attributes", "Index Classes"}));
        ASSERT_EQ(sa::steps::ClickLineOf(cnr, "Index Classes"), NO_ERROR);
        ASSERT_EQ(WinDrvClick(cnr, 0, LineOf(cnr, "Index Classes"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        classes_ = Visible(WDRV_ANY_ID, "Index Classes - Icon View");
        ASSERT_NE(classes_, 0u);
        ASSERT_EQ(WinDrvControl(classes_, kFolderCnr, &classCnr_), NO_ERROR);
        ASSERT_TRUE(
            WaitFor([&] { return LineOf(classCnr_, sample::kLetterClass) >= 0 && Query(classCnr_).fEnabled; }, kWaitMs))
            << Seen();
    }
    USHORT ClassId(const std::string &name)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        RCSTRUCT rc{};
        if (!s.get() || ZarUdiListClasses(s.get(), kAllClasses, nullptr, &rc) != 0)
            return 0;
        USHORT id = 0;
        const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; n && i < rc.ulParam2; ++i)
            if (FixedText(n[i].szName, sizeof n[i].szName) == name)
                id = n[i].usID;
        RCSTRUCT freed{};
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        return id;
    }
    std::vector<std::string> IndexNames(USHORT cls)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        RCSTRUCT rc{};
        std::vector<std::string> names;
        if (!s.get() || ZarUdiGetClassIndexes(s.get(), cls, nullptr, &rc) != 0)
            return names;
        const auto *x = reinterpret_cast<const CLASSINDEXSTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; x && i < rc.ulParam2; ++i)
            names.push_back(FixedText(x[i].szIndexName, sizeof x[i].szIndexName));
        RCSTRUCT freed{};
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        return names;
    }
    // The definition class's attribute 0 and the number of its items that describe id.
    int DefItems(const char *defClass, USHORT id)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        const USHORT cls = ClassId(defClass);
        RCSTRUCT rc{};
        if (!s.get() || !cls || ZarUdiGetClassInfo(s.get(), FM_CLASSTYPE_CLASS, cls, nullptr, &rc) != 0)
            return -1;
        const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
        const USHORT key = info && info->usNbrAttrIds ? info->pClassAttrStruct[0].usAttrId : 0;
        RCSTRUCT freed{};
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        char expr[64];
        std::snprintf(expr, sizeof expr, "A%u EQ %u", static_cast<unsigned>(key), static_cast<unsigned>(id));
        LIBSEARCHCRITERIASTRUCT c{};
        c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        c.fSearch = FM_SEARCH_VIEW;
        c.pszSearchString = expr;
        c.usViewID = cls;
        RCSTRUCT src{};
        if (ZarUdiSearch(s.get(), nullptr, nullptr, 1, FM_ITEMTYPE_DOCUMENT, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 0, 1,
                         &c, SIM_SEARCH_MEMLIST, nullptr, &src) != 0)
            return -1;
        const int count = static_cast<int>(src.ulParam2);
        if (src.ulParam1)
            ZarUdiFree(s.get(), reinterpret_cast<void *>(src.ulParam1), &freed);
        return count;
    }
    // A class made by a second session as the program makes one: with an
    // item of each definition class keyed by its id.
    USHORT MakeClass(const char *name, const std::string &attrName)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        const USHORT attr = AttrId(attrName);
        if (!s.get() || !attr)
            return 0;
        CLASSATTRSTRUCT a{CLASSATTRSTRUCT_STRUCT, FALSE, 0, attr};
        CLASSINFOSTRUCT ci{};
        ci.ulStruct = CLASSINFOSTRUCT_STRUCT;
        ci.pClassAttrStruct = &a;
        ci.usNbrAttrIds = 1;
        std::snprintf(ci.szClassName, sizeof ci.szClassName, "%s", name);
        std::snprintf(ci.achLanguageCode, sizeof ci.achLanguageCode, "%s", "ENU");
        RCSTRUCT rc{};
        if (Qx3CreateClass(s.get(), &ci, 0, FM_ACL_KEEP, nullptr, &rc) != 0)
            return 0;
        const auto id = static_cast<USHORT>(rc.ulParam1);
        for (const char *defClass : {sa::kIndexDefClass, sa::kViewDefClass}) {
            const USHORT cls = ClassId(defClass);
            RCSTRUCT irc{};
            ZarUdiGetClassInfo(s.get(), FM_CLASSTYPE_CLASS, cls, nullptr, &irc);
            const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(irc.ulParam1);
            const std::string key = std::to_string(id);
            ATTRLISTSTRUCT v{};
            v.ulStruct = ATTRLISTSTRUCT_STRUCT;
            v.pszAttributeValue = const_cast<char *>(key.c_str());
            v.usAttrId = info ? info->pClassAttrStruct[0].usAttrId : 0;
            RCSTRUCT crc{};
            EXPECT_EQ(ZarUdiCreateItem(s.get(), FM_ITEMTYPE_DOCUMENT, cls, 1, &v, 2, nullptr, &crc), 0) << crc.ulExtRC;
            RCSTRUCT freed{};
            ZarUdiFree(s.get(), reinterpret_cast<void *>(irc.ulParam1), &freed);
            if (crc.ulParam1)
                ZarUdiFree(s.get(), reinterpret_cast<void *>(crc.ulParam1), &freed);
        }
        return id;
    }
    USHORT AttrId(const std::string &name)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        RCSTRUCT rc{};
        if (!s.get() || Qx3ListAttrs(s.get(), nullptr, &rc) != 0)
            return 0;
        USHORT id = 0;
        const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; n && i < rc.ulParam2; ++i)
            if (FixedText(n[i].szName, sizeof n[i].szName) == name)
                id = n[i].usID;
        RCSTRUCT freed{};
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        return id;
    }
    // A view of a class made by a second session: its id.
    USHORT MakeView(USHORT cls, const char *name, const std::string &attrName)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        const USHORT attr = AttrId(attrName);
        if (!s.get() || !attr)
            return 0;
        CLASSATTRSTRUCT a{CLASSATTRSTRUCT_STRUCT, FALSE, 2, attr};
        CLASSINFOSTRUCT ci{};
        ci.ulStruct = CLASSINFOSTRUCT_STRUCT;
        ci.pClassAttrStruct = &a;
        ci.usNbrAttrIds = 1;
        std::snprintf(ci.szClassName, sizeof ci.szClassName, "%s", name);
        std::snprintf(ci.achLanguageCode, sizeof ci.achLanguageCode, "%s", "ENU");
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateClass(s.get(), &ci, cls, FM_ACL_KEEP, nullptr, &rc), 0) << rc.ulRC << " " << rc.ulExtRC;
        return static_cast<USHORT>(rc.ulParam1);
    }
    APIRET DeleteView(USHORT view)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        RCSTRUCT rc{};
        return s.get() ? Qx3DeleteClass(s.get(), FM_CLASSTYPE_VIEW, view, nullptr, &rc) : 1;
    }
    APIRET AddIndex(USHORT cls, const char *name, const std::string &attrName)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        CLASSINDEXATTRSTRUCT a{CLASSINDEXATTRSTRUCT_STRUCT, AttrId(attrName), FM_SORT_ASCENDING};
        CLASSINDEXSTRUCT x{};
        x.ulStruct = CLASSINDEXSTRUCT_STRUCT;
        x.fIndexFlags = FM_INDEX_NONUNIQUE;
        x.pClassIndexAttr = &a;
        x.usNbrAttrIds = 1;
        std::snprintf(x.szIndexName, sizeof x.szIndexName, "%s", name);
        RCSTRUCT rc{};
        return s.get() ? Qx3AddIndex(s.get(), cls, &x, nullptr, &rc) : 1;
    }
    // The icon a class's record shows, as the details view tells it.
    std::string IconOfLine(const std::string &name)
    {
        for (const std::string &l : Lines(classCnr_))
            if (l.size() > name.size() && l.compare(l.size() - name.size(), name.size(), name) == 0)
                return l.substr(0, l.find('\t'));
        return {};
    }
    void ToTreeView()
    {
        ASSERT_EQ(WinDrvChooseMenu(classes_, kCmdTreeView), NO_ERROR);
        ASSERT_NE(Visible(WDRV_ANY_ID, "Index Classes - Tree View"), 0u);
    }
    HWND OpenIndexDialog(const std::string &cls)
    {
        EXPECT_EQ(sa::steps::ClickLineOf(classCnr_, cls), NO_ERROR);
        EXPECT_EQ(WinDrvChooseMenu(classes_, kCmdIndexes), NO_ERROR);
        const HWND dlg = Visible(kIndexDlg);
        EXPECT_TRUE(WaitFor([&] { return !Lines(Control(dlg, kIndexAvail)).empty(); }, kWaitMs)) << Seen();
        return dlg;
    }

    HWND defs_ = 0, classes_ = 0, classCnr_ = 0;
};

TEST_P(Walk, AdminDefinitionsTree)
{
    ASSERT_NO_FATAL_FAILURE(OpenIndexClasses());
    const std::vector<std::string> lines = Lines(classCnr_);
    EXPECT_EQ(lines.front(), "New Index Class");
    for (const std::string &l : lines)
        EXPECT_FALSE(l.starts_with("KQZ$") || l.starts_with("*KQZ$")) << l;
    for (const char *cls : {sample::kInvoiceClass, sample::kLetterClass, sample::kCaseClass})
        EXPECT_GE(LineOf(classCnr_, cls), 0) << cls;

    // The tree shows a class's views but its base view.
    ASSERT_NO_FATAL_FAILURE(ToTreeView());
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, sample::kLettersByDateView) >= 0; }, kWaitMs))
        << ::testing::PrintToString(Lines(classCnr_));
    EXPECT_LT(LineOf(classCnr_, sample::kLetterClass), LineOf(classCnr_, sample::kLettersByDateView));
    const std::vector<std::string> tree = Lines(classCnr_);
    EXPECT_EQ(std::count(tree.begin(), tree.end(), sample::kLetterClass), 1);
    ASSERT_NO_FATAL_FAILURE(Close());
}

TEST_P(Walk, AdminDefinitionsIndex)
{
    ASSERT_NO_FATAL_FAILURE(OpenIndexClasses());
    ASSERT_NO_FATAL_FAILURE(ToTreeView());
    const USHORT letters = ClassId(sample::kLetterClass);
    ASSERT_NE(letters, 0);
    HWND dlg = OpenIndexDialog(sample::kLetterClass);
    ASSERT_NE(dlg, 0u);
    EXPECT_FALSE(Enabled(dlg, kIndexOk));
    const HWND avail = Control(dlg, kIndexAvail), chosen = Control(dlg, kIndexChosen);
    const std::string first = Lines(avail).front();

    // A name of blanks keeps OK disabled however many attributes are chosen.
    ASSERT_EQ(TypeInField(dlg, kIndexName, "   "), NO_ERROR);
    ASSERT_EQ(Pick(dlg, kIndexAvail, first), NO_ERROR);
    ASSERT_EQ(Press(dlg, kIndexAdd), NO_ERROR);
    EXPECT_EQ(Lines(chosen), std::vector<std::string>{first});
    EXPECT_FALSE(Enabled(dlg, kIndexOk)) << "a name of blanks";

    // Removing the only attribute disables Remove, the order and OK.
    ASSERT_EQ(Pick(dlg, kIndexChosen, first), NO_ERROR);
    ASSERT_EQ(Press(dlg, kIndexRemove), NO_ERROR);
    EXPECT_TRUE(Lines(chosen).empty());
    for (const ULONG id : {kIndexRemove, kIndexAscending, kIndexDescending, kIndexOk})
        EXPECT_FALSE(Enabled(dlg, id)) << id;

    // A name typed in lower case comes back as the library keeps it.
    ASSERT_EQ(Pick(dlg, kIndexAvail, first), NO_ERROR);
    ASSERT_EQ(Press(dlg, kIndexAdd), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kIndexName, "ixwalk2"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kIndexOk); }, kWaitMs));
    ASSERT_EQ(Press(dlg, kIndexOk), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(dlg, kWaitMs)) << Seen();
    const std::vector<std::string> indexes = IndexNames(letters);
    EXPECT_NE(std::find(indexes.begin(), indexes.end(), "IXWALK2"), indexes.end()) << ::testing::PrintToString(indexes);
    EXPECT_TRUE(WaitFor([&] { return LineOf(classCnr_, "IXWALK2") >= 0; }, kWaitMs))
        << ::testing::PrintToString(Lines(classCnr_));

    // An add the library refuses (the name is taken) is shown, and the
    // dialog stays with the person's input.
    dlg = OpenIndexDialog(sample::kLetterClass);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(Pick(dlg, kIndexAvail, first), NO_ERROR);
    ASSERT_EQ(Press(dlg, kIndexAdd), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kIndexName, "IXWALK2"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kIndexOk); }, kWaitMs));
    ASSERT_EQ(Press(dlg, kIndexOk), NO_ERROR);
    WDRVBOX refused{};
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const WDRVBOX &b : boxes_.Seen())
                if (b.fOpen && !b.fDialog)
                    return (refused = b).hwnd != 0;
            return false;
        },
        kWaitMs))
        << Seen();
    ASSERT_EQ(WinDrvAnswerBox(refused.hwnd, DID_OK), NO_ERROR);
    EXPECT_TRUE(Query(dlg).fVisible) << "the dialog stays";
    EXPECT_EQ(Query(Control(dlg, kIndexName)).szText, std::string("IXWALK2"));
    EXPECT_EQ(Lines(Control(dlg, kIndexChosen)), std::vector<std::string>{first});
    ASSERT_EQ(Press(dlg, kIndexCancel), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(dlg, kWaitMs));

    // The index is shown as it is and cannot be changed.
    ASSERT_EQ(WinDrvClick(classCnr_, 0, LineOf(classCnr_, "IXWALK2"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    dlg = Visible(kIndexDlg);
    ASSERT_TRUE(WaitFor([&] { return Lines(Control(dlg, kIndexChosen)) == std::vector<std::string>{first}; }, kWaitMs))
        << Seen();
    EXPECT_FALSE(Enabled(dlg, kIndexOk));
    ASSERT_EQ(Press(dlg, kIndexCancel), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(dlg, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Close());
}

TEST_P(Walk, AdminDefinitionsDeleteClass)
{
    // The highest class, made as the program makes one.
    const USHORT made = MakeClass("ZZWALKLAST", "Sender");
    ASSERT_NE(made, 0);
    ASSERT_EQ(DefItems(sa::kIndexDefClass, made), 1);
    ASSERT_NO_FATAL_FAILURE(OpenIndexClasses());
    ASSERT_GE(LineOf(classCnr_, "ZZWALKLAST"), 0) << ::testing::PrintToString(Lines(classCnr_));
    ASSERT_EQ(sa::steps::ClickLineOf(classCnr_, "ZZWALKLAST"), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(classes_, kCmdDelete), NO_ERROR);
    HWND confirm = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kConfirmDlg, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &confirm), NO_ERROR)
        << Seen();
    ASSERT_EQ(Press(confirm, kConfirmOk), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, "ZZWALKLAST") < 0 && Query(classCnr_).fEnabled; }, kWaitMs))
        << Seen();
    EXPECT_EQ(ClassId("ZZWALKLAST"), 0);
    EXPECT_EQ(DefItems(sa::kIndexDefClass, made), 0) << "the class's definition item goes with it";
    EXPECT_EQ(DefItems(sa::kViewDefClass, made), 0) << "its base view's item goes with it";

    // The next class takes the number and finds no item of the one before.
    const USHORT next = MakeClass("ZZWALKNEXT", "Sender");
    EXPECT_EQ(next, made);
    EXPECT_EQ(DefItems(sa::kIndexDefClass, next), 1);
    ASSERT_EQ(WinDrvChooseMenu(classes_, kCmdRefresh), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, "ZZWALKNEXT") >= 0 && Query(classCnr_).fEnabled; }, kWaitMs));
    const HWND book = OpenNotebook("ZZWALKNEXT");
    ASSERT_NE(book, 0u);
    EXPECT_EQ(Query(Control(book, kClassName)).szText, std::string("ZZWALKNEXT")) << Seen();
    for (const ULONG message : boxes_.MessageNumbers())
        EXPECT_NE(message, kNoDataBox) << "the class opens";
    ASSERT_EQ(Press(book, kBookCancel), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(book, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Close());
}

TEST_P(Walk, AdminDefinitionsRefresh)
{
    // Two classes: one with two views and an index, one with a view alone.
    const USHORT both = MakeClass("ZZBOTH", "Sender"), alone = MakeClass("ZZALONE", "Sender");
    ASSERT_TRUE(both && alone);
    const USHORT gone = MakeView(both, "ZZBOTH gone", "Sender"), kept = MakeView(both, "ZZBOTH kept", "Sender");
    const USHORT only = MakeView(alone, "ZZALONE only", "Sender");
    ASSERT_TRUE(gone && kept && only);
    ASSERT_EQ(AddIndex(both, "IXBOTH", "Sender"), 0u);
    ASSERT_NO_FATAL_FAILURE(OpenIndexClasses());
    ASSERT_NO_FATAL_FAILURE(ToTreeView());
    for (const char *child : {"ZZBOTH gone", "ZZBOTH kept", "IXBOTH", "ZZALONE only"})
        EXPECT_GE(LineOf(classCnr_, child), 0) << child << ::testing::PrintToString(Lines(classCnr_));

    // Deleted elsewhere, exactly those views leave on a refresh.
    ASSERT_EQ(DeleteView(gone), 0u);
    ASSERT_EQ(DeleteView(only), 0u);
    ASSERT_EQ(WinDrvChooseMenu(classes_, kCmdRefresh), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, "ZZBOTH gone") < 0 && Query(classCnr_).fEnabled; }, kWaitMs))
        << ::testing::PrintToString(Lines(classCnr_));
    EXPECT_LT(LineOf(classCnr_, "ZZALONE only"), 0);
    EXPECT_GE(LineOf(classCnr_, "ZZBOTH kept"), 0);
    EXPECT_GE(LineOf(classCnr_, "IXBOTH"), 0) << "index children stay";

    // A class whose last child went shows the icon of a class alone again.
    ASSERT_EQ(WinDrvChooseMenu(classes_, kCmdDetailsView), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return IconOfLine("ZZALONE") == "#icon 5175"; }, kWaitMs))
        << ::testing::PrintToString(Lines(classCnr_));
    EXPECT_EQ(IconOfLine("ZZBOTH"), "#icon 5176");
    ASSERT_NO_FATAL_FAILURE(Close());
}

TEST_P(Walk, AdminDefinitionsClassListedTwice)
{
    // A second class the window would take for its definition class.
    ASSERT_NE(MakeClass("*KQZ$INDX", "Sender"), 0);
    ASSERT_NO_FATAL_FAILURE(OpenLibraryDefinitions());
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(defs_, kFolderCnr, &cnr), NO_ERROR);
    ASSERT_FALSE(LinesOnceFilled(cnr, kWaitMs).empty());
    ASSERT_EQ(WinDrvClick(cnr, 0, LineOf(cnr, "Index Classes"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kDefClassTwiceBox, kWaitMs, &box)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, DID_OK), NO_ERROR);
    HWND classes = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            return WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Index Classes - Icon View", WDRV_VISIBLE_ONLY, 0,
                                    &classes) != NO_ERROR;
        },
        kWaitMs))
        << "the window closes";
    ASSERT_NO_FATAL_FAILURE(Close());
}

TEST_P(Walk, AdminDefinitionsNotebook)
{
    ASSERT_NO_FATAL_FAILURE(OpenIndexClasses());
    const HWND book = OpenNotebook("New Index Class");
    ASSERT_NE(book, 0u);
    EXPECT_FALSE(OkEnabled(book));
    ASSERT_EQ(TypeInField(book, kClassName, "C2"), NO_ERROR);
    ASSERT_EQ(Pick(book, kAvail, "Sender"), NO_ERROR);
    ASSERT_EQ(Press(book, kAdd), NO_ERROR);
    ASSERT_EQ(Lines(Control(book, kInClass)), std::vector<std::string>{"Sender"});
    EXPECT_FALSE(OkEnabled(book)) << "no storage yet";

    // Storage: the first server with a collection; a second one without a
    // collection is not ready until its empty entry is chosen again.
    ASSERT_TRUE(TurnToPageOf(book, kSite));
    const std::vector<std::string> servers = Lines(Control(book, kSite));
    ASSERT_GE(servers.size(), 2u) << "the empty entry and a server";
    ASSERT_EQ(Choose(book, kSite, servers[1]), NO_ERROR);
    const std::vector<std::string> colls = Lines(Control(book, kSiteColl));
    ASSERT_GE(colls.size(), 2u);
    ASSERT_EQ(Choose(book, kSiteColl, colls[1]), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return OkEnabled(book); }, kWaitMs / 10)) << "every page ready";
    ASSERT_EQ(Choose(book, kServer2, servers[1]), NO_ERROR);
    EXPECT_FALSE(OkEnabled(book)) << "a second server without a collection";
    ASSERT_EQ(Choose(book, kServer2, ""), NO_ERROR);
    EXPECT_TRUE(OkEnabled(book)) << "the empty server entry";

    // The pairs of texts: one half filled is not ready, both or neither are.
    ASSERT_TRUE(TurnToPageOf(book, kText13));
    struct PairCase {
        const char *text, *shortText;
        bool ready;
    };
    for (const PairCase c : {PairCase{"Title", "", false}, PairCase{"Title", "T", true}, PairCase{"", "T", false},
                             PairCase{"", "", true}}) {
        ASSERT_EQ(TypeInField(book, kText13, c.text), NO_ERROR);
        ASSERT_EQ(TypeInField(book, kText14, c.shortText), NO_ERROR);
        EXPECT_EQ(OkEnabled(book), c.ready) << "'" << c.text << "' '" << c.shortText << "'";
    }

    // A workflow to start needs a workflow.
    ASSERT_TRUE(TurnToPageOf(book, kFlowCheck));
    ASSERT_EQ(Press(book, kFlowCheck), NO_ERROR);
    EXPECT_FALSE(OkEnabled(book)) << "a workflow start without a workflow";
    ASSERT_EQ(Press(book, kFlowCheck), NO_ERROR);
    EXPECT_TRUE(OkEnabled(book));

    // The attribute chosen on page 2 cannot leave the class.
    ASSERT_TRUE(TurnToPageOf(book, kViewAttr));
    ASSERT_EQ(Choose(book, kViewAttr, "Sender"), NO_ERROR);
    ASSERT_TRUE(TurnToPageOf(book, kInClass));
    ASSERT_EQ(Pick(book, kInClass, "Sender"), NO_ERROR);
    ASSERT_EQ(Press(book, kRemove), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kAttrInUseBox, kWaitMs, &box)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, DID_CANCEL), NO_ERROR);
    EXPECT_EQ(Lines(Control(book, kInClass)), std::vector<std::string>{"Sender"}) << "both lists unchanged";
    EXPECT_LT(LineOf(Control(book, kAvail), "Sender"), 0);

    ASSERT_TRUE(WaitFor([&] { return OkEnabled(book); }, kWaitMs));
    ASSERT_EQ(Press(book, kBookOk), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(book, kWaitMs)) << Seen();
    const USHORT c2 = ClassId("C2");
    ASSERT_NE(c2, 0) << Seen();
    EXPECT_EQ(DefItems(sa::kIndexDefClass, c2), 1);
    EXPECT_EQ(DefItems(sa::kViewDefClass, c2), 1);
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, "C2") >= 0; }, kWaitMs));

    // The new class opens with its definition read back.
    const HWND again = OpenNotebook("C2");
    ASSERT_NE(again, 0u);
    EXPECT_EQ(Query(Control(again, kClassName)).szText, std::string("C2"));
    ASSERT_TRUE(TurnToPageOf(again, kViewAttr));
    EXPECT_EQ(Query(Control(again, kViewAttr)).szText, std::string("Sender"));
    for (const ULONG message : boxes_.MessageNumbers())
        EXPECT_NE(message, kNoDataBox);

    // A pair of texts changed is written into the class's definition item
    // and read back from it when the class opens next.
    ASSERT_TRUE(TurnToPageOf(again, kText13));
    ASSERT_EQ(TypeInField(again, kText13, "Claim title"), NO_ERROR);
    ASSERT_EQ(TypeInField(again, kText14, "CT"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return OkEnabled(again); }, kWaitMs)) << Seen();
    ASSERT_EQ(Press(again, kBookOk), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(again, kWaitMs)) << Seen();
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, "C2") >= 0 && Query(classCnr_).fEnabled; }, kWaitMs));
    const HWND third = OpenNotebook("C2");
    ASSERT_NE(third, 0u);
    ASSERT_TRUE(TurnToPageOf(third, kText13));
    EXPECT_EQ(Query(Control(third, kText13)).szText, std::string("Claim title"));
    EXPECT_EQ(Query(Control(third, kText14)).szText, std::string("CT"));
    EXPECT_EQ(DefItems(sa::kIndexDefClass, c2), 1) << "the item is rewritten, not added";
    ASSERT_EQ(Press(third, kBookCancel), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(third, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Close());
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit

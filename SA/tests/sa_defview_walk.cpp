/*
 * The walks through the class-view notebook: the administrator opens an
 * index class in its views mode and creates a view with its attributes,
 * access values and texts, opens it again and changes it, and names a view
 * only in another language; and the national languages of the library-server
 * window are added, renamed and deleted. What each OK sent is read back from
 * the library by a second session.
 */
#include "kqzsadefs.h"
#include "sample.h"
#include "sadefsteps.h"
#include "sasteps.h"
#include "sawalk.h"

#include "kqzapi.h"
#include "kqzllcodes.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
constexpr ULONG kCmdTreeView = 123, kCmdViews = 116;
constexpr ULONG kAttrInUseBox = 8521;

// The class-view notebook and the controls of its two pages.
constexpr ULONG kBookDlg = 7500, kBook = 151, kBookOk = 155, kBookCancel = 156;
constexpr LONG kBookWidth = 656;
constexpr int kPageCount = 2;
constexpr ULONG kLangs = 7526, kViewName = 7627, kViewText2 = 7528, kAvail = 7529, kAdd = 7530, kRemove = 7531,
                kInView = 7532, kReadOnly = 7533, kUp = 7536, kDown = 7537, kAcls = 7538;
constexpr ULONG kText3 = 7551, kText4 = 7552, kText5 = 7553, kText6 = 7554, kChosen = 7555;
constexpr ULONG kAccessRead = 2, kAccessBoth = 6;
// A class's module: built, asked for, being built (the library's busy answer);
// building it compiles, slow on a loaded machine.
constexpr ULONG kModuleBuilt = 0, kModuleRequested = 0xFFFF, kModuleBuilding = LS_RC_CLASS_MODULE_BUSY;
constexpr int kModuleWaitMs = 300000;

struct ViewAsStored {
    std::string name;
    std::vector<std::pair<USHORT, ULONG>> attrs; // id and access, in view order
};

class Walk : public AdminWalk {
protected:
    // The page that holds control turned to, as a person presses the page
    // buttons beside the status line.
    bool TurnToPageOf(HWND book, ULONG id)
    {
        return sa::steps::TurnWithPageButtons(book, kBook, Control(book, id), kBookWidth, kPageCount);
    }
    static APIRET Choose(HWND dlg, ULONG combo, const std::string &line)
    {
        return sa::steps::ChooseLine(dlg, combo, line);
    }
    bool OkEnabled(HWND book) { return Enabled(book, kBookOk); }

    void OpenIndexClassesTree()
    {
        HWND cnr = 0;
        ASSERT_NO_FATAL_FAILURE(LogOn(&cnr));
        ASSERT_EQ(WinDrvClick(cnr, 0, kLibraryDefsLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND defs = Visible(WDRV_ANY_ID, "Library Definitions - Icon View");
        ASSERT_NE(defs, 0u);
        ASSERT_EQ(WinDrvControl(defs, kFolderCnr, &cnr), NO_ERROR);
        ASSERT_FALSE(LinesOnceFilled(cnr, kWaitMs).empty());
        ASSERT_EQ(sa::steps::ClickLineOf(cnr, "Index Classes"), NO_ERROR);
        ASSERT_EQ(WinDrvClick(cnr, 0, LineOf(cnr, "Index Classes"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        classes_ = Visible(WDRV_ANY_ID, "Index Classes - Icon View");
        ASSERT_NE(classes_, 0u);
        ASSERT_EQ(WinDrvControl(classes_, kFolderCnr, &classCnr_), NO_ERROR);
        ASSERT_TRUE(
            WaitFor([&] { return LineOf(classCnr_, sample::kLetterClass) >= 0 && Query(classCnr_).fEnabled; }, kWaitMs))
            << Seen();
        ASSERT_EQ(WinDrvChooseMenu(classes_, kCmdTreeView), NO_ERROR);
        ASSERT_NE(Visible(WDRV_ANY_ID, "Index Classes - Tree View"), 0u);
        ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, sample::kLettersByDateView) >= 0; }, kWaitMs));
    }
    // The notebook once it takes input: its lists and, for a view, the view in.
    HWND Ready(HWND book)
    {
        EXPECT_TRUE(WaitFor(
            [&] {
                return !Lines(Control(book, kAcls)).empty() && !Lines(Control(book, kLangs)).empty() &&
                       Lines(Control(book, kAvail)).size() + Lines(Control(book, kInView)).size() > 0 &&
                       Query(book).fEnabled != 0;
            },
            kWaitMs))
            << Seen();
        return book;
    }
    // A new view of a class: the class chosen and its views opened.
    HWND NewView(const char *cls)
    {
        EXPECT_EQ(sa::steps::ClickLineOf(classCnr_, cls), NO_ERROR);
        EXPECT_EQ(WinDrvChooseMenu(classes_, kCmdViews), NO_ERROR);
        return Visible(kBookDlg);
    }
    HWND OpenView(const std::string &line)
    {
        EXPECT_TRUE(WaitFor([&] { return LineOf(classCnr_, line) >= 0 && Query(classCnr_).fEnabled; }, kWaitMs))
            << ::testing::PrintToString(Lines(classCnr_));
        EXPECT_EQ(WinDrvClick(classCnr_, 0, LineOf(classCnr_, line), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND book = Visible(kBookDlg);
        EXPECT_TRUE(WaitFor([&] { return !Lines(Control(book, kInView)).empty(); }, kWaitMs)) << Seen();
        return Ready(book);
    }
    // A message box that opened after the first seen boxes.
    bool NewBox(size_t seen, WDRVBOX *box)
    {
        return WaitFor(
            [&] {
                const auto boxes = boxes_.Seen();
                for (size_t i = seen; i < boxes.size(); ++i)
                    if (boxes[i].fOpen && !boxes[i].fDialog && boxes[i].hwnd)
                        return (*box = boxes[i]), true;
                return false;
            },
            kWaitMs);
    }
    void AddAttr(HWND book, const std::string &line)
    {
        ASSERT_EQ(Pick(book, kAvail, line), NO_ERROR) << ::testing::PrintToString(Lines(Control(book, kAvail)));
        ASSERT_EQ(Press(book, kAdd), NO_ERROR);
    }
    template <class F>
    auto Library(F &&f) -> decltype(f(static_cast<SIMSESSION *>(nullptr)))
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        EXPECT_NE(s.get(), nullptr);
        return f(s.get());
    }
    static void Free(SIMSESSION *s, uintptr_t block)
    {
        RCSTRUCT freed{};
        if (block)
            ZarUdiFree(s, reinterpret_cast<void *>(block), &freed);
    }
    USHORT ClassId(SIMSESSION *s, const std::string &name)
    {
        RCSTRUCT rc{};
        if (!s || ZarUdiListClasses(s, kAllClasses, nullptr, &rc) != 0)
            return 0;
        USHORT id = 0;
        const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; n && i < rc.ulParam2; ++i)
            if (FixedText(n[i].szName, sizeof n[i].szName) == name)
                id = n[i].usID;
        Free(s, rc.ulParam1);
        return id;
    }
    USHORT AttrId(SIMSESSION *s, const std::string &name)
    {
        RCSTRUCT rc{};
        if (!s || Qx3ListAttrs(s, nullptr, &rc) != 0)
            return 0;
        USHORT id = 0;
        const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; n && i < rc.ulParam2; ++i)
            if (FixedText(n[i].szName, sizeof n[i].szName) == name)
                id = n[i].usID;
        Free(s, rc.ulParam1);
        return id;
    }
    // Waits until the library has built the class's module, seen by a
    // session that logged on after the class was made.
    void WaitForModule(USHORT cls)
    {
        Library([&](SIMSESSION *s) {
            ULONG status = kModuleRequested;
            const bool settled = WaitFor(
                [&] {
                    RCSTRUCT rc{};
                    if (Qx3GetIndexClassStatus(s, cls, nullptr, &rc) != 0)
                        return false;
                    status = static_cast<ULONG>(rc.ulParam1);
                    return status != kModuleRequested && status != kModuleBuilding;
                },
                kModuleWaitMs);
            ASSERT_TRUE(settled) << "the module of class " << cls << " is still being built";
            ASSERT_EQ(status, kModuleBuilt) << "the module of class " << cls << " failed";
        });
    }
    // The id of the class's view of that name (0: none).
    USHORT ViewId(SIMSESSION *s, const char *cls, const std::string &name)
    {
        RCSTRUCT rc{};
        if (!s || ZarUdiListClassViews(s, ClassId(s, cls), nullptr, &rc) != 0)
            return 0;
        USHORT id = 0;
        const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; n && i < rc.ulParam2; ++i)
            if (FixedText(n[i].szName, sizeof n[i].szName) == name)
                id = n[i].usID;
        Free(s, rc.ulParam1);
        return id;
    }
    // The names of every view of the class, each as language code and name.
    std::vector<std::vector<std::pair<std::string, std::string>>> ViewNames(SIMSESSION *s, const char *cls)
    {
        std::vector<std::vector<std::pair<std::string, std::string>>> out;
        const USHORT id = ClassId(s, cls);
        RCSTRUCT rc{};
        if (!s || ZarUdiListClassViews(s, id, nullptr, &rc) != 0)
            return out;
        const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; n && i < rc.ulParam2; ++i) {
            RCSTRUCT nrc{};
            std::vector<std::pair<std::string, std::string>> names;
            if (Qx3ListClassViewNames(s, n[i].usID, nullptr, &nrc) == 0) {
                const auto *l = reinterpret_cast<const NAMELANGUAGESTRUCT *>(nrc.ulParam1);
                for (uintptr_t j = 0; l && j < nrc.ulParam2; ++j)
                    names.emplace_back(FixedText(l[j].achLanguageCode, sizeof l[j].achLanguageCode),
                                       FixedText(l[j].szName, sizeof l[j].szName));
                Free(s, nrc.ulParam1);
            }
            out.push_back(names);
        }
        Free(s, rc.ulParam1);
        return out;
    }
    ViewAsStored View(SIMSESSION *s, USHORT view)
    {
        ViewAsStored v;
        RCSTRUCT rc{};
        if (!s || ZarUdiGetClassInfo(s, FM_CLASSTYPE_VIEW, view, nullptr, &rc) != 0)
            return v;
        const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
        if (info) {
            v.name = FixedText(info->szClassName, sizeof info->szClassName);
            for (USHORT i = 0; i < info->usNbrAttrIds; ++i)
                v.attrs.emplace_back(info->pClassAttrStruct[i].usAttrId, info->pClassAttrStruct[i].fAttrAccess);
        }
        Free(s, rc.ulParam1);
        return v;
    }
    // The texts of every view-definition item that describes the view: one
    // entry per item, each with its values 1 to 6.
    std::vector<std::vector<std::string>> ViewItems(SIMSESSION *s, USHORT view)
    {
        return sa::steps::DefItemTexts(s, sa::kViewDefClass, sa::kViewDefValues, view);
    }

    HWND classes_ = 0, classCnr_ = 0;
};

// A new view: its fields empty, its attributes and access values, the pairs
// of texts, the chosen attribute that cannot leave the view, and what the
// library and the view's definition item hold after OK.
TEST_P(Walk, AdminDefViewCreate)
{
    ASSERT_NO_FATAL_FAILURE(OpenIndexClassesTree());
    const HWND book = Ready(NewView(sample::kLetterClass));
    ASSERT_NE(book, 0u);
    EXPECT_EQ(Query(Control(book, kViewName)).szText, std::string());
    EXPECT_TRUE(Lines(Control(book, kInView)).empty());
    EXPECT_FALSE(OkEnabled(book));
    // A required attribute carries its mark on the first page.
    const std::vector<std::string> avail = Lines(Control(book, kAvail));
    EXPECT_NE(std::find(avail.begin(), avail.end(), "Sender(*)"), avail.end()) << ::testing::PrintToString(avail);

    ASSERT_EQ(TypeInField(book, kViewName, "V2"), NO_ERROR);
    EXPECT_FALSE(OkEnabled(book)) << "a view without attributes";
    ASSERT_NO_FATAL_FAILURE(AddAttr(book, "Sender(*)"));
    ASSERT_EQ(Press(book, kReadOnly), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(AddAttr(book, "Subject"));
    EXPECT_EQ(Lines(Control(book, kInView)), (std::vector<std::string>{"Sender(*)", "Subject"}));
    EXPECT_TRUE(OkEnabled(book));
    ASSERT_EQ(TypeInField(book, kViewText2, "VT2"), NO_ERROR);

    // The second page lists the view's attributes without the mark.
    ASSERT_TRUE(TurnToPageOf(book, kChosen));
    EXPECT_EQ(Lines(Control(book, kChosen)), (std::vector<std::string>{"", "Sender", "Subject"}));
    struct PairCase {
        ULONG field;
        const char *text;
        bool ready;
    };
    for (const PairCase c :
         {PairCase{kText3, "Heading", false}, PairCase{kText4, "HD", true}, PairCase{kText6, "S", false},
          PairCase{kText5, "Second heading", true}, PairCase{kText6, "", false}, PairCase{kText5, "", true}}) {
        ASSERT_EQ(TypeInField(book, c.field, c.text), NO_ERROR);
        EXPECT_EQ(OkEnabled(book), c.ready) << c.field << " '" << c.text << "'";
    }
    ASSERT_EQ(Choose(book, kChosen, "Sender"), NO_ERROR);

    // The chosen attribute stays in the view until the empty entry is chosen.
    ASSERT_TRUE(TurnToPageOf(book, kInView));
    ASSERT_EQ(Pick(book, kInView, "Sender(*)"), NO_ERROR);
    ASSERT_EQ(Press(book, kRemove), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kAttrInUseBox, kWaitMs, &box)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, DID_CANCEL), NO_ERROR);
    EXPECT_EQ(Lines(Control(book, kInView)), (std::vector<std::string>{"Sender(*)", "Subject"}));
    ASSERT_TRUE(TurnToPageOf(book, kChosen));
    ASSERT_EQ(Choose(book, kChosen, ""), NO_ERROR);
    ASSERT_TRUE(TurnToPageOf(book, kInView));
    ASSERT_EQ(Pick(book, kInView, "Sender(*)"), NO_ERROR);
    ASSERT_EQ(Press(book, kRemove), NO_ERROR);
    EXPECT_EQ(Lines(Control(book, kInView)), std::vector<std::string>{"Subject"});

    // An emptied view list disables OK, and one attribute back enables it.
    ASSERT_EQ(Pick(book, kInView, "Subject"), NO_ERROR);
    ASSERT_EQ(Press(book, kRemove), NO_ERROR);
    EXPECT_FALSE(OkEnabled(book)) << "no attribute left";
    EXPECT_FALSE(Enabled(book, kRemove));
    ASSERT_NO_FATAL_FAILURE(AddAttr(book, "Sender(*)"));
    ASSERT_EQ(Press(book, kReadOnly), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(AddAttr(book, "Subject"));
    EXPECT_TRUE(OkEnabled(book));
    ASSERT_TRUE(TurnToPageOf(book, kChosen));
    ASSERT_EQ(Choose(book, kChosen, "Subject"), NO_ERROR);

    ASSERT_EQ(Press(book, kBookOk), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(book, kWaitMs)) << Seen();
    EXPECT_TRUE(WaitFor([&] { return LineOf(classCnr_, "V2") > LineOf(classCnr_, sample::kLetterClass); }, kWaitMs))
        << ::testing::PrintToString(Lines(classCnr_));

    Library([&](SIMSESSION *s) {
        const USHORT v2 = ViewId(s, sample::kLetterClass, "V2");
        ASSERT_NE(v2, 0);
        const ViewAsStored v = View(s, v2);
        EXPECT_EQ(v.name, "V2");
        const USHORT sender = AttrId(s, "Sender"), subject = AttrId(s, "Subject");
        EXPECT_EQ(v.attrs, (std::vector<std::pair<USHORT, ULONG>>{{sender, kAccessRead}, {subject, kAccessBoth}}));
        const auto items = ViewItems(s, v2);
        ASSERT_EQ(items.size(), 1u) << "one definition item describes the view";
        EXPECT_EQ(items[0], (std::vector<std::string>{std::to_string(subject), "VT2", "Heading", "HD", "", ""}));
    });
    ASSERT_NO_FATAL_FAILURE(Close());
}

// An existing view: reordering its attributes changes the order the library
// keeps, and a change the library refuses keeps the person's input with OK
// usable again.
TEST_P(Walk, AdminDefViewModify)
{
    ASSERT_NO_FATAL_FAILURE(OpenIndexClassesTree());
    HWND book = OpenView(sample::kLettersByDateView);
    ASSERT_NE(book, 0u);
    EXPECT_EQ(Query(Control(book, kViewName)).szText, std::string(sample::kLettersByDateView));
    const std::vector<std::string> before = Lines(Control(book, kInView));
    ASSERT_GE(before.size(), 2u);
    ASSERT_EQ(Pick(book, kInView, before[0]), NO_ERROR);
    EXPECT_FALSE(Enabled(book, kUp)) << "the first attribute";
    ASSERT_EQ(Press(book, kDown), NO_ERROR);
    std::vector<std::string> after = before;
    std::swap(after[0], after[1]);
    EXPECT_EQ(Lines(Control(book, kInView)), after);
    ASSERT_TRUE(OkEnabled(book));
    const auto stored =
        Library([&](SIMSESSION *s) { return View(s, ViewId(s, sample::kLetterClass, sample::kLettersByDateView)); });
    ASSERT_GE(stored.attrs.size(), 2u);
    ASSERT_EQ(Press(book, kBookOk), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(book, kWaitMs)) << Seen();
    Library([&](SIMSESSION *s) {
        auto reordered = stored.attrs;
        std::swap(reordered[0], reordered[1]);
        EXPECT_EQ(View(s, ViewId(s, sample::kLetterClass, sample::kLettersByDateView)).attrs, reordered);
    });

    // The view goes elsewhere while its notebook is open: the change is
    // refused, and the notebook keeps what was typed.
    book = OpenView(sample::kLettersByDateView);
    ASSERT_NE(book, 0u);
    Library([&](SIMSESSION *s) {
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3DeleteClass(s, FM_CLASSTYPE_VIEW, ViewId(s, sample::kLetterClass, sample::kLettersByDateView),
                                 nullptr, &rc),
                  0);
    });
    ASSERT_EQ(TypeInField(book, kViewName, "Letters renamed"), NO_ERROR);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(WaitFor([&] { return OkEnabled(book); }, kWaitMs)) << attempt;
        const size_t seen = boxes_.Seen().size();
        ASSERT_EQ(Press(book, kBookOk), NO_ERROR);
        WDRVBOX refused{};
        ASSERT_TRUE(NewBox(seen, &refused)) << Seen();
        ASSERT_EQ(WinDrvAnswerBox(refused.hwnd, DID_OK), NO_ERROR);
        EXPECT_TRUE(Query(book).fVisible) << "the notebook stays";
        EXPECT_EQ(Query(Control(book, kViewName)).szText, std::string("Letters renamed"));
    }
    ASSERT_EQ(Press(book, kBookCancel), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(book, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Close());
}

// A view whose class went elsewhere: the failing requests are shown, and the
// notebook closes once its replies have come.
TEST_P(Walk, AdminDefViewGoneElsewhere)
{
    USHORT cls = 0;
    Library([&](SIMSESSION *s) {
        CLASSATTRSTRUCT a{CLASSATTRSTRUCT_STRUCT, FALSE, kAccessBoth, AttrId(s, "Subject")};
        CLASSINFOSTRUCT ci{};
        ci.ulStruct = CLASSINFOSTRUCT_STRUCT;
        ci.pClassAttrStruct = &a;
        ci.usNbrAttrIds = 1;
        std::snprintf(ci.szClassName, sizeof ci.szClassName, "%s", "ZZGOING");
        std::snprintf(ci.achLanguageCode, sizeof ci.achLanguageCode, "%s", "ENU");
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3CreateClass(s, &ci, 0, FM_ACL_KEEP, nullptr, &rc), 0) << rc.ulRC;
        cls = static_cast<USHORT>(rc.ulParam1);
        std::snprintf(ci.szClassName, sizeof ci.szClassName, "%s", "ZZGOING view");
        ci.pClassAttrStruct->fAttrAccess = kAccessRead;
        RCSTRUCT vrc{};
        ASSERT_EQ(Qx3CreateClass(s, &ci, cls, FM_ACL_KEEP, nullptr, &vrc), 0) << vrc.ulRC;
    });
    // A class whose module is still being built cannot be deleted yet (the
    // library says to try again later): the class goes once it is whole.
    ASSERT_NO_FATAL_FAILURE(WaitForModule(cls));
    ASSERT_NO_FATAL_FAILURE(OpenIndexClassesTree());
    ASSERT_TRUE(WaitFor([&] { return LineOf(classCnr_, "ZZGOING view") >= 0; }, kWaitMs))
        << ::testing::PrintToString(Lines(classCnr_));
    Library([&](SIMSESSION *s) {
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3DeleteClass(s, FM_CLASSTYPE_CLASS, cls, nullptr, &rc), 0) << rc.ulRC;
    });
    const size_t seen = boxes_.Seen().size();
    ASSERT_EQ(WinDrvClick(classCnr_, 0, LineOf(classCnr_, "ZZGOING view"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE),
              NO_ERROR);
    const HWND book = Visible(kBookDlg);
    ASSERT_NE(book, 0u);
    WDRVBOX failed{};
    ASSERT_TRUE(NewBox(seen, &failed)) << Seen();
    // The failure is shown, and the notebook goes once the boxes are answered
    // and its replies are in.
    for (int answered = 0; answered < 4 && Query(book).fVisible; ++answered) {
        for (const WDRVBOX &b : boxes_.Seen())
            if (b.fOpen && !b.fDialog && b.hwnd)
                WinDrvAnswerBox(b.hwnd, DID_OK);
        sa::steps::Closed(book, kWaitMs / 10);
    }
    EXPECT_TRUE(sa::steps::Closed(book, kWaitMs)) << Seen();
    ASSERT_NO_FATAL_FAILURE(Close());
}

// A view named only in another language than the user's is shown as "*"
// and that name.
TEST_P(Walk, AdminDefViewOtherLanguage)
{
    Library([&](SIMSESSION *s) {
        RCSTRUCT rc{};
        char code[] = "DEU", name[] = "DEUTSCH";
        ASSERT_EQ(Qx3DefineNatLang(s, 1, code, name, nullptr, &rc), 0) << rc.ulRC;
    });
    ASSERT_NO_FATAL_FAILURE(OpenIndexClassesTree());
    const HWND book = Ready(NewView(sample::kLetterClass));
    ASSERT_NE(book, 0u);
    ASSERT_EQ(Lines(Control(book, kLangs)).size(), 2u) << ::testing::PrintToString(Lines(Control(book, kLangs)));
    ASSERT_EQ(Choose(book, kLangs, "DEUTSCH"), NO_ERROR);
    ASSERT_EQ(TypeInField(book, kViewName, "BRIEFE"), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(AddAttr(book, "Subject"));
    ASSERT_TRUE(OkEnabled(book));
    ASSERT_EQ(Press(book, kBookOk), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(book, kWaitMs)) << Seen();
    EXPECT_TRUE(WaitFor([&] { return LineOf(classCnr_, "*BRIEFE") >= 0; }, kWaitMs))
        << ::testing::PrintToString(Lines(classCnr_));
    Library([&](SIMSESSION *s) {
        const auto views = ViewNames(s, sample::kLetterClass);
        const std::vector<std::pair<std::string, std::string>> german{{"DEU", "BRIEFE"}, {"ENU", "*BRIEFE"}};
        EXPECT_NE(std::find(views.begin(), views.end(), german), views.end()) << ::testing::PrintToString(views);
    });

    // Renamed in its language with another attribute, it stays without a
    // name in the user's language.
    const HWND again = OpenView("*BRIEFE");
    ASSERT_NE(again, 0u);
    ASSERT_EQ(Choose(again, kLangs, "DEUTSCH"), NO_ERROR);
    EXPECT_EQ(Query(Control(again, kViewName)).szText, std::string("BRIEFE"));
    ASSERT_EQ(TypeInField(again, kViewName, "BRIEFE2"), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(AddAttr(again, "Sender(*)"));
    ASSERT_TRUE(OkEnabled(again));
    ASSERT_EQ(Press(again, kBookOk), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(again, kWaitMs)) << Seen();
    Library([&](SIMSESSION *s) {
        const auto views = ViewNames(s, sample::kLetterClass);
        const auto renamed = std::find_if(views.begin(), views.end(), [](const auto &names) {
            return names.size() == 2 && names[0] == std::pair<std::string, std::string>{"DEU", "BRIEFE2"};
        });
        ASSERT_NE(renamed, views.end()) << ::testing::PrintToString(views);
        EXPECT_TRUE((*renamed)[1].second.starts_with("*"))
            << "still no name in the user's language: " << (*renamed)[1].second;
    });
    ASSERT_NO_FATAL_FAILURE(Close());
}

// The national languages of the library-server window: added, renamed and
// deleted one at a time, sent upper-cased without the blanks around them.
class LangWalk : public Walk {
protected:
    static constexpr LONG kLibServerLine = 2;
    static constexpr ULONG kLangDlg = 6770, kLines = 6771, kDelete = 6772, kChange = 6773, kName = 6774, kCode = 6775,
                           kOk = 155, kConfirmBox = 4604, kLanguageExistsBox = 8185;
    void OpenLibraryServer()
    {
        HWND cnr = 0;
        ASSERT_NO_FATAL_FAILURE(LogOn(&cnr));
        ASSERT_EQ(WinDrvClick(cnr, 0, kLibServerLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        server_ = Visible(WDRV_ANY_ID, "Library Server - Icon View");
        ASSERT_NE(server_, 0u);
        ASSERT_EQ(WinDrvControl(server_, kFolderCnr, &serverCnr_), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return LineOf(serverCnr_, "National Languages") >= 0; }, kWaitMs))
            << ::testing::PrintToString(Lines(serverCnr_)) << Seen();
    }
    // The dialog opened from its record, its list arrived.
    HWND OpenLanguages()
    {
        EXPECT_TRUE(WaitFor([&] { return Query(serverCnr_).fEnabled != 0; }, kWaitMs));
        EXPECT_EQ(
            WinDrvClick(serverCnr_, 0, LineOf(serverCnr_, "National Languages"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE),
            NO_ERROR);
        const HWND dlg = Visible(kLangDlg);
        EXPECT_TRUE(WaitFor([&] { return !Lines(Control(dlg, kLines)).empty() && Query(dlg).fEnabled != 0; }, kWaitMs))
            << Seen();
        return dlg;
    }
    static std::string Line(const std::string &name, const std::string &code)
    {
        std::string l = name;
        l.resize(33, ' ');
        return l + code;
    }
    std::vector<std::pair<std::string, std::string>> Listed()
    {
        return Library([](SIMSESSION *s) { return sa::steps::Languages(s); });
    }
    HWND server_ = 0, serverCnr_ = 0;
};

TEST_P(LangWalk, AdminDefLanguages)
{
    const auto before = Listed();
    ASSERT_EQ(before.size(), 1u) << "the sample library has one language";
    const auto [code, name] = before[0];
    ASSERT_NO_FATAL_FAILURE(OpenLibraryServer());
    HWND dlg = OpenLanguages();
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Lines(Control(dlg, kLines)), std::vector<std::string>{Line(name, code)});
    EXPECT_FALSE(Enabled(dlg, kDelete)) << "the only language";
    EXPECT_FALSE(Enabled(dlg, kOk));

    // A code the library has already is refused, and the dialog stays with
    // what was typed.
    ASSERT_EQ(TypeInField(dlg, kName, "Second"), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kCode, code), NO_ERROR);
    ASSERT_TRUE(Enabled(dlg, kOk));
    ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
    WDRVBOX exists{};
    ASSERT_TRUE(boxes_.WaitOpen(kLanguageExistsBox, kWaitMs, &exists)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(exists.hwnd, DID_OK), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Query(dlg).fEnabled != 0; }, kWaitMs));
    EXPECT_TRUE(Query(dlg).fVisible) << "the dialog stays";
    EXPECT_EQ(Query(Control(dlg, kName)).szText, std::string("Second"));
    EXPECT_EQ(Listed(), before);

    // A code alone is not enough; the name and code go in upper case.
    ASSERT_EQ(TypeInField(dlg, kName, ""), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kCode, "deu"), NO_ERROR);
    EXPECT_FALSE(Enabled(dlg, kOk)) << "a code alone";
    ASSERT_EQ(TypeInField(dlg, kName, "  deutsch "), NO_ERROR);
    ASSERT_TRUE(Enabled(dlg, kOk));
    ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(dlg, kWaitMs)) << Seen();
    auto langs = Listed();
    EXPECT_NE(std::find(langs.begin(), langs.end(), std::pair<std::string, std::string>{"DEU", "DEUTSCH"}), langs.end())
        << ::testing::PrintToString(langs);

    // Change keeps the code and sends a new name for it once the name changed.
    dlg = OpenLanguages();
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(Lines(Control(dlg, kLines)).size(), 2u);
    EXPECT_TRUE(Enabled(dlg, kDelete));
    ASSERT_EQ(Pick(dlg, kLines, Line("DEUTSCH", "DEU")), NO_ERROR);
    ASSERT_EQ(Press(dlg, kChange), NO_ERROR);
    EXPECT_EQ(Query(Control(dlg, kName)).szText, std::string("DEUTSCH"));
    EXPECT_EQ(Query(Control(dlg, kCode)).szText, std::string("DEU"));
    EXPECT_FALSE(Enabled(dlg, kOk)) << "the name not changed yet";
    ASSERT_EQ(TypeInField(dlg, kName, "German"), NO_ERROR);
    ASSERT_TRUE(Enabled(dlg, kOk));
    ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(dlg, kWaitMs)) << Seen();
    langs = Listed();
    EXPECT_NE(std::find(langs.begin(), langs.end(), std::pair<std::string, std::string>{"DEU", "GERMAN"}), langs.end())
        << ::testing::PrintToString(langs);
    EXPECT_EQ(langs.size(), 2u) << "renamed, not added";

    // Delete asks first.
    dlg = OpenLanguages();
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(Pick(dlg, kLines, Line("GERMAN", "DEU")), NO_ERROR);
    EXPECT_EQ(Query(Control(dlg, kName)).szText, std::string()) << "a line chosen empties the fields";
    ASSERT_EQ(Press(dlg, kDelete), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kConfirmBox, kWaitMs, &box)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, DID_OK), NO_ERROR);
    ASSERT_TRUE(sa::steps::Closed(dlg, kWaitMs)) << Seen();
    EXPECT_EQ(Listed(), before);
    ASSERT_NO_FATAL_FAILURE(Close());
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, LangWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit

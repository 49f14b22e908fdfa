/*
 * The walks through the attributes, work-baskets and workflows windows: the
 * administrator creates attributes of each type with names in two
 * languages, their limits refused or taken; work baskets with and without a
 * load limit and user exit; and workflows routed through them; then changes
 * what an existing one lets change. What each OK sent is read back from the
 * library by a second session.
 */
#include "sadefsteps.h"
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
namespace steps = kqz::sa::steps;

constexpr ULONG kBasketDlg = 8100, kBName = 8101, kBCount = 8102, kBRemoveAfter = 8103, kBAcl = 8104, kBSystem = 8106,
                kBLimitOn = 8108, kBLimit = 8109, kBFunction = 8112, kBModule = 8114, kBOk = 8116, kBCancel = 8117;
constexpr ULONG kFlowDlg = 8200, kFName = 8201, kFHistory = 8202, kFAcl = 8203, kFBaskets = 8205, kFAdd = 8206,
                kFRoute = 8207, kFUp = 8208, kFDown = 8209, kFRemove = 8210, kFOk = 8211, kFCancel = 8212;
constexpr ULONG kBasketGoneBox = 8531;
constexpr ULONG kAttrBook = 150, kAttrOk = 155, kAttrCancel = 156, kLanguages = 6511, kAttrName = 6512,
                kTypeFixed = 6513, kAlphabetic = 6522, kFirstLimit = 6528, kSecondLimit = 6529, kBadValueBox = 8522;
constexpr ULONG kAttrNotebook = 151, kUseBidi = 6611, kUndo2 = 6622;
constexpr LONG kAttrBookWidth = 656, kAttrBookHeight = 452;
constexpr const char *kSecondCode = "DEU", *kSecondLanguage = "Deutsch";

// A work basket or workflow as the library lists it: item id and name.
struct Listed {
    std::string id, name;
};

class Walk : public AdminWalk {
protected:
    static std::string Trim(std::string s)
    {
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    template <class F>
    bool WaitFor(F &&done)
    {
        return steps::WaitFor(done, kWaitMs);
    }
    static bool Enabled(HWND dlg, ULONG id) { return steps::Enabled(dlg, id); }
    static bool Checked(HWND dlg, ULONG id) { return Query(Control(dlg, id)).fChecked != 0; }
    static std::string Shown(HWND dlg, ULONG id) { return Query(Control(dlg, id)).szText; }

    // The records of a folder window once it shows count of them.
    std::vector<std::string> Records(HWND folder, size_t count)
    {
        HWND records = 0;
        EXPECT_EQ(WinDrvControl(folder, kFolderCnr, &records), NO_ERROR);
        std::vector<std::string> lines;
        WaitFor([&] { return (lines = Lines(records)).size() == count; });
        return lines;
    }
    // The settings dialog a record opens, once it takes input.
    HWND Open(HWND folder, const std::string &record, ULONG dialog)
    {
        HWND records = 0;
        EXPECT_EQ(WinDrvControl(folder, kFolderCnr, &records), NO_ERROR);
        // The window takes no input while its task thread fills it.
        EXPECT_TRUE(steps::WaitEnabled(records, kWaitMs)) << Seen();
        const LONG line = steps::LineOf(records, record);
        if (line < 0) {
            ADD_FAILURE() << record << " is not shown";
            return 0;
        }
        EXPECT_EQ(WinDrvClick(records, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND dlg = Visible(dialog);
        EXPECT_TRUE(dlg && steps::WaitEnabled(dlg, kWaitMs)) << Seen();
        return dlg;
    }
    void PressOkUntilClosed(HWND dlg, ULONG ok)
    {
        ASSERT_TRUE(Enabled(dlg, ok));
        ASSERT_EQ(steps::Press(dlg, ok), NO_ERROR);
        ASSERT_TRUE(steps::Closed(dlg, kWaitMs)) << Seen();
    }

    // The second session's view.
    std::vector<Listed> ListedBaskets()
    {
        return List([](SIMSESSION *s, RCSTRUCT *rc) { return Qx3ListWorkBaskets(s, nullptr, rc); });
    }
    std::vector<Listed> ListedFlows()
    {
        return List([](SIMSESSION *s, RCSTRUCT *rc) { return Qx3ListWorkFlows(s, nullptr, rc); });
    }
    template <class F>
    std::vector<Listed> List(F &&call)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        std::vector<Listed> out;
        RCSTRUCT rc{}, freed{};
        if (!s.get() || call(s.get(), &rc) != 0)
            return out;
        const auto *w = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; w && i < rc.ulParam2; ++i)
            out.push_back({FixedText(w[i].itemidWF, FM_ITEMID_SIZE - 1),
                           FixedText(w[i].szWorkFlowName, sizeof w[i].szWorkFlowName)});
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        return out;
    }
    static std::string IdOf(const std::vector<Listed> &listed, const std::string &name)
    {
        for (const Listed &l : listed)
            if (Trim(l.name) == name)
                return l.id;
        return {};
    }
    bool BasketInfo(const std::string &name, WORKBASKETINFOSTRUCT *wb)
    {
        char id[FM_ITEMID_SIZE] = {};
        std::snprintf(id, sizeof id, "%s", IdOf(ListedBaskets(), name).c_str());
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        RCSTRUCT rc{}, freed{};
        if (!id[0] || !s.get() || Qx3GetWorkBasketInfo(s.get(), id, nullptr, &rc) != 0 || !rc.ulParam1)
            return false;
        std::memcpy(wb, reinterpret_cast<const void *>(rc.ulParam1), sizeof *wb);
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        return true;
    }
    // A workflow's name, history setting and route (work-basket ids).
    bool FlowInfo(const std::string &name, WFINFOSTRUCT *wf, std::vector<std::string> *route)
    {
        char id[FM_ITEMID_SIZE] = {};
        std::snprintf(id, sizeof id, "%s", IdOf(ListedFlows(), name).c_str());
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        RCSTRUCT rc{}, freed{};
        if (!id[0] || !s.get() || Qx3GetWorkFlowInfo(s.get(), id, 0, nullptr, &rc) != 0 || !rc.ulParam1)
            return false;
        std::memcpy(wf, reinterpret_cast<const void *>(rc.ulParam1), sizeof *wf);
        route->clear();
        for (USHORT i = 0; wf->pWbIds && i < wf->usNbrWbIds; ++i)
            route->push_back(FixedText(wf->pWbIds + size_t{i} * FM_ITEMID_SIZE, FM_ITEMID_SIZE - 1));
        if (wf->pWbIds)
            ZarUdiFree(s.get(), wf->pWbIds, &freed);
        wf->pWbIds = nullptr;
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        return true;
    }
    // Work baskets made by the second session, on the first access list it lists.
    std::string AddBaskets(const std::vector<std::string> &names)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        EXPECT_NE(s.get(), nullptr);
        RCSTRUCT lists{}, freed{};
        EXPECT_EQ(Qx3ListAccessLists(s.get(), nullptr, nullptr, &lists), 0);
        const auto *acl = reinterpret_cast<const ACCESSLISTSUMMARY *>(lists.ulParam1);
        const std::string aclName =
            acl && lists.ulParam2 ? FixedText(acl[0].chAccessListName, FM_ACLLISTNAME_SIZE) : "";
        ZarUdiFree(s.get(), reinterpret_cast<void *>(lists.ulParam1), &freed);
        for (const std::string &n : names) {
            WORKBASKETINFOSTRUCT wb{};
            wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
            std::snprintf(wb.szWorkBasketName, sizeof wb.szWorkBasketName, "%s", n.c_str());
            std::snprintf(wb.chAccessListName, sizeof wb.chAccessListName, "%s", aclName.c_str());
            wb.usWBLoadLimit = 0xFFFF;
            RCSTRUCT rc{};
            EXPECT_EQ(Qx3CreateWorkBasket(s.get(), &wb, nullptr, &rc), 0) << n << " " << rc.ulExtRC;
        }
        return aclName;
    }
};

// An attribute as the library keeps it: its definition and its names by language.
struct StoredAttr {
    bool found = false;
    ATTRINFOSTRUCT info{};
    std::vector<std::pair<std::string, std::string>> names;
};

class AttrWalk : public Walk {
protected:
    // The attributes window, opened through library definitions.
    HWND OpenAttributes()
    {
        const HWND defs = StartAndOpenFolder("Library Definitions");
        if (!defs)
            return 0;
        const std::vector<std::string> lines = Records(defs, 2);
        HWND records = 0;
        EXPECT_EQ(WinDrvControl(defs, kFolderCnr, &records), NO_ERROR);
        const LONG line = steps::LineOf(records, "Attributes");
        EXPECT_GE(line, 0) << ::testing::PrintToString(lines);
        EXPECT_EQ(WinDrvClick(records, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        return Visible(WDRV_ANY_ID, "Attributes - Icon View");
    }
    // The new-attribute notebook once its languages are in.
    HWND NewAttribute(HWND folder)
    {
        const HWND book = Open(folder, "New Attribute", kAttrBook);
        EXPECT_TRUE(book && WaitFor([&] { return Lines(Control(book, kLanguages)).size() >= 2; })) << Seen();
        return book;
    }
    // A session whose lookups ask the library server: a session's class
    // cache knows only the attributes its classes use.
    SIMSESSION *LightSession()
    {
        RCSTRUCT rc{}, freed{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        if (ZarUdiLogon(kLibrary, nullptr, kAdmin, system_.adminPassword().c_str(), nullptr, nullptr, nullptr,
                        FM_SESSION_LIGHT, nullptr, &rc) != 0)
            return nullptr;
        auto *s = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        if (rc.ulParam2)
            ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam2), &freed);
        return s;
    }
    // The attribute listed under name: its definition and its names.
    StoredAttr Stored(const std::string &name)
    {
        StoredAttr out;
        SIMSESSION *s = LightSession();
        RCSTRUCT rc{}, freed{};
        if (!s || Qx3ListAttrs(s, nullptr, &rc) != 0) {
            LogOffSession(s);
            return out;
        }
        USHORT id = 0;
        const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; n && i < rc.ulParam2; ++i)
            if (FixedText(n[i].szName, sizeof n[i].szName) == name)
                id = n[i].usID;
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &freed);
        RCSTRUCT info{}, names{};
        if (id && ZarUdiGetAttrInfo(s, id, nullptr, &info) == 0 && info.ulParam1) {
            out.found = true;
            std::memcpy(&out.info, reinterpret_cast<const void *>(info.ulParam1), sizeof out.info);
            ZarUdiFree(s, reinterpret_cast<void *>(info.ulParam1), &freed);
        }
        if (out.found && Qx3ListAttrNames(s, id, nullptr, &names) == 0) {
            const auto *l = reinterpret_cast<const NAMELANGUAGESTRUCT *>(names.ulParam1);
            for (ULONG i = 0; l && i < names.ulParam2; ++i)
                out.names.emplace_back(FixedText(l[i].achLanguageCode, 3), FixedText(l[i].szName, sizeof l[i].szName));
            std::sort(out.names.begin(), out.names.end());
            ZarUdiFree(s, reinterpret_cast<void *>(names.ulParam1), &freed);
        }
        LogOffSession(s);
        return out;
    }
    // The library's second language, which the sample does not have.
    void AddSecondLanguage()
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s.get(), nullptr);
        ASSERT_EQ(steps::AddLanguageIfMissing(s.get(), kSecondCode, kSecondLanguage), 0);
    }
};

// A new attribute: its first state, a name in each of two languages sent as
// the create and one further name, the limits of each type refused or
// taken (a table, each row a notebook of its own), the date type with a
// name alone; then an existing attribute renamed.
TEST_P(AttrWalk, AdminAttributes)
{
    ASSERT_NO_FATAL_FAILURE(AddSecondLanguage());
    const HWND folder = OpenAttributes();
    ASSERT_NE(folder, 0u) << Seen();
    HWND book = NewAttribute(folder);
    ASSERT_NE(book, 0u);
    EXPECT_TRUE(Checked(book, kTypeFixed));
    EXPECT_TRUE(Checked(book, kAlphabetic));
    EXPECT_EQ(Shown(book, kFirstLimit), "8");
    const std::string own = Shown(book, kLanguages);
    EXPECT_FALSE(own.empty()) << "the user's language is chosen";
    EXPECT_NE(own, kSecondLanguage);
    EXPECT_FALSE(Enabled(book, kAttrOk)) << "no name yet";
    ASSERT_EQ(TypeInField(book, kAttrName, "A1"), NO_ERROR);
    EXPECT_TRUE(Enabled(book, kAttrOk));
    ASSERT_EQ(steps::Pick(book, kLanguages, kSecondLanguage), NO_ERROR);
    EXPECT_EQ(Shown(book, kAttrName), "");
    ASSERT_EQ(TypeInField(book, kAttrName, "A1DE"), NO_ERROR);
    ASSERT_EQ(steps::Pick(book, kLanguages, own), NO_ERROR);
    EXPECT_EQ(Shown(book, kAttrName), "A1");
    // Variable length: a maximum below the minimum is refused with its text.
    ASSERT_EQ(steps::Press(book, kTypeFixed + 1), NO_ERROR);
    EXPECT_EQ(Shown(book, kFirstLimit), "1");
    EXPECT_EQ(Shown(book, kSecondLimit), "32");
    // The limit fields take digits and a leading minus sign only.
    ASSERT_EQ(TypeInField(book, kFirstLimit, "1a-0 "), NO_ERROR);
    EXPECT_EQ(Shown(book, kFirstLimit), "10");
    ASSERT_EQ(TypeInField(book, kSecondLimit, "5"), NO_ERROR);
    ASSERT_EQ(steps::Press(book, kAttrOk), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kBadValueBox, kWaitMs, &box)) << Seen();
    EXPECT_NE(std::string(box.szText).find('5'), std::string::npos) << box.szText;
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxCancel), NO_ERROR);
    EXPECT_TRUE(Query(book).fVisible) << "the notebook stays with the input";
    ASSERT_EQ(TypeInField(book, kSecondLimit, "40"), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(PressOkUntilClosed(book, kAttrOk));
    StoredAttr a1 = Stored("A1");
    ASSERT_TRUE(a1.found) << Seen();
    EXPECT_EQ(a1.info.usAttrType, 1);
    EXPECT_EQ(a1.info.lMin, 10);
    EXPECT_EQ(a1.info.lMax, 40);
    EXPECT_EQ(a1.info.fTypeFlags, 1u);
    ASSERT_EQ(a1.names.size(), 2u) << "the create and one further name";
    EXPECT_EQ(a1.names[0].first == kSecondCode ? a1.names[0].second : a1.names[1].second, "A1DE");
    EXPECT_TRUE(WaitFor([&] { return steps::LineOf(Control(folder, kFolderCnr), "A1") >= 0; }));

    // Limits by type: the button, the two fields, whether OK takes them
    // and what is stored.
    struct LimitCase {
        const char *name;
        ULONG button;
        const char *first, *second;
        bool taken;
        USHORT type;
        LONG lMin, lMax;
    };
    const LimitCase cases[] = {
        {"A2", kTypeFixed + 2, "-32769", "10", false, 0, 0, 0},
        {"A3", kTypeFixed + 3, "1", "2147483648", false, 0, 0, 0},
        {"A4", kTypeFixed + 3, "-2147483648", "5", true, 4, INT32_MIN, 5},
        {"A5", kTypeFixed + 4, "5", "2", true, 6, 2, 5},
        {"A6", kTypeFixed + 4, "15", "2", false, 0, 0, 0},
        {"A7", kTypeFixed + 5, nullptr, nullptr, true, 7, 0, 0},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.name);
        book = NewAttribute(folder);
        ASSERT_NE(book, 0u);
        ASSERT_EQ(steps::Press(book, c.button), NO_ERROR);
        if (c.first) {
            ASSERT_EQ(TypeInField(book, kFirstLimit, c.first), NO_ERROR);
            ASSERT_EQ(TypeInField(book, kSecondLimit, c.second), NO_ERROR);
        } else {
            EXPECT_FALSE(Enabled(book, kFirstLimit));
        }
        EXPECT_FALSE(Enabled(book, kAttrOk));
        ASSERT_EQ(TypeInField(book, kAttrName, c.name), NO_ERROR);
        ASSERT_TRUE(Enabled(book, kAttrOk)) << "a name completes the page";
        ASSERT_EQ(steps::Press(book, kAttrOk), NO_ERROR);
        if (!c.taken) {
            ASSERT_TRUE(boxes_.WaitOpen(kBadValueBox, kWaitMs, &box)) << Seen();
            ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxCancel), NO_ERROR);
            ASSERT_EQ(steps::Press(book, kAttrCancel), NO_ERROR);
            ASSERT_TRUE(steps::Closed(book, kWaitMs));
            EXPECT_FALSE(Stored(c.name).found);
            continue;
        }
        ASSERT_TRUE(steps::Closed(book, kWaitMs)) << Seen();
        const StoredAttr a = Stored(c.name);
        ASSERT_TRUE(a.found);
        EXPECT_EQ(a.info.usAttrType, c.type);
        // A date's length is the library's own.
        if (c.first) {
            EXPECT_EQ(a.info.lMin, c.lMin);
            EXPECT_EQ(a.info.lMax, c.lMax);
        }
        EXPECT_EQ(a.info.fTypeFlags, 0u);
    }

    // The existing attribute opens as stored and takes a new name.
    book = Open(folder, "A1", kAttrBook);
    ASSERT_NE(book, 0u);
    EXPECT_TRUE(WaitFor([&] { return Shown(book, kSecondLimit) == "40"; })) << Shown(book, kSecondLimit);
    EXPECT_TRUE(Checked(book, kTypeFixed + 1));
    EXPECT_EQ(Shown(book, kAttrName), "A1");
    EXPECT_FALSE(Enabled(book, kAttrOk)) << "nothing changed";
    ASSERT_EQ(TypeInField(book, kAttrName, "A1X"), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(PressOkUntilClosed(book, kAttrOk));
    a1 = Stored("A1X");
    EXPECT_TRUE(a1.found);
    EXPECT_EQ(a1.info.lMax, 40) << "the definition stays";
    EXPECT_TRUE(WaitFor([&] { return steps::LineOf(Control(folder, kFolderCnr), "A1X") >= 0; }));
    // A changed limit goes as a changed definition, which the library takes.
    book = Open(folder, "A1X", kAttrBook);
    ASSERT_NE(book, 0u);
    EXPECT_TRUE(WaitFor([&] { return Shown(book, kSecondLimit) == "40"; }));
    ASSERT_EQ(TypeInField(book, kSecondLimit, "50"), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(PressOkUntilClosed(book, kAttrOk));
    a1 = Stored("A1X");
    EXPECT_EQ(a1.info.lMax, 50);
    EXPECT_EQ(a1.info.lMin, 10);
    // Page 2 alone: a change makes OK usable, its Undo unusable again; the
    // change stored.
    book = Open(folder, "A1X", kAttrBook);
    ASSERT_NE(book, 0u);
    EXPECT_TRUE(WaitFor([&] { return Shown(book, kSecondLimit) == "50"; }));
    EXPECT_FALSE(Enabled(book, kAttrOk));
    ASSERT_TRUE(steps::TurnToPageOf(book, kAttrNotebook, Control(book, kUseBidi), kAttrBookWidth, kAttrBookHeight));
    EXPECT_FALSE(Checked(book, kUseBidi));
    ASSERT_EQ(steps::Press(book, kUseBidi), NO_ERROR);
    EXPECT_TRUE(Enabled(book, kAttrOk));
    ASSERT_EQ(steps::Press(book, kUndo2), NO_ERROR);
    EXPECT_FALSE(Checked(book, kUseBidi));
    EXPECT_FALSE(Enabled(book, kAttrOk)) << "page 1 is unchanged";
    ASSERT_EQ(steps::Press(book, kUseBidi), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(PressOkUntilClosed(book, kAttrOk));
    a1 = Stored("A1X");
    EXPECT_EQ(a1.info.fUseBidirectional, 1u);
    EXPECT_EQ(a1.info.lMax, 50);

    // A name in the other language only: the record shows it with "*".
    book = NewAttribute(folder);
    ASSERT_NE(book, 0u);
    ASSERT_EQ(steps::Pick(book, kLanguages, kSecondLanguage), NO_ERROR);
    ASSERT_EQ(TypeInField(book, kAttrName, "A8DE"), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(PressOkUntilClosed(book, kAttrOk));
    EXPECT_TRUE(WaitFor([&] { return steps::LineOf(Control(folder, kFolderCnr), "*A8DE") >= 0; }))
        << ::testing::PrintToString(Lines(Control(folder, kFolderCnr)));
    ASSERT_NO_FATAL_FAILURE(Close());
}

// A new work basket: its first state, the user-exit fields' rule as a
// table of what is typed and whether OK may be used, and what the library
// stores with the group on and off; then an existing basket, whose access
// list stays and whose count and rename are its own.
TEST_P(Walk, AdminWorkBaskets)
{
    const HWND folder = StartAndOpenFolder("Work Baskets");
    ASSERT_NE(folder, 0u) << Seen();
    const size_t before = ListedBaskets().size();
    const std::vector<std::string> first = Records(folder, before + 1);
    ASSERT_EQ(first.size(), before + 1) << Seen();
    EXPECT_EQ(first.front(), "New Work Basket");

    HWND dlg = Open(folder, "New Work Basket", kBasketDlg);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(std::string(Query(dlg).szText), "New Work Basket - Settings");
    EXPECT_TRUE(Checked(dlg, kBRemoveAfter));
    EXPECT_FALSE(Checked(dlg, kBSystem));
    EXPECT_FALSE(Checked(dlg, kBLimitOn));
    EXPECT_FALSE(Enabled(dlg, kBLimit));
    EXPECT_FALSE(Enabled(dlg, kBFunction));
    EXPECT_EQ(Shown(dlg, kBCount), "0");
    const std::string acl = Shown(dlg, kBAcl);
    EXPECT_FALSE(acl.empty()) << "the first access list is chosen";
    EXPECT_FALSE(Enabled(dlg, kBOk)) << "no name yet";
    ASSERT_EQ(TypeInField(dlg, kBName, "  WB1  "), NO_ERROR);
    EXPECT_TRUE(Enabled(dlg, kBOk));

    // The group switched on from 0 shows 10.
    ASSERT_EQ(steps::Press(dlg, kBLimitOn), NO_ERROR);
    EXPECT_TRUE(Enabled(dlg, kBFunction));
    EXPECT_EQ(Shown(dlg, kBLimit), "10");
    struct ExitCase {
        const char *function, *module;
        bool ok;
    };
    const ExitCase exits[] = {
        {"Overload", "", false},      // a function without its module
        {"", "WBEXIT", false},        // a module without its function
        {"Overload", "DLL/X", false}, // a module named by a path
        {"Overload", "../WB", false}, {"Overload", "WB.SO", false}, {"", "", true}, {" Overload ", " WBEXIT ", true},
    };
    for (const ExitCase &c : exits) {
        ASSERT_EQ(TypeInField(dlg, kBFunction, c.function), NO_ERROR);
        ASSERT_EQ(TypeInField(dlg, kBModule, c.module), NO_ERROR);
        EXPECT_EQ(Enabled(dlg, kBOk), c.ok) << '"' << c.function << "\" \"" << c.module << '"';
    }
    ASSERT_EQ(TypeInField(dlg, kBLimit, "25"), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(PressOkUntilClosed(dlg, kBOk));
    WORKBASKETINFOSTRUCT wb{};
    ASSERT_TRUE(BasketInfo("WB1", &wb)) << "the name is stored without its blanks";
    EXPECT_EQ(FixedText(wb.szWorkBasketName, sizeof wb.szWorkBasketName), "WB1");
    EXPECT_EQ(wb.usWBLoadLimit, 25);
    EXPECT_EQ(wb.bRemoveAfterIndex, 1u);
    EXPECT_EQ(wb.bSystemCntl, 0u);
    EXPECT_EQ(FixedText(wb.szWBUsrFun, sizeof wb.szWBUsrFun), "Overload");
    EXPECT_EQ(FixedText(wb.szWBUsrDLL, sizeof wb.szWBUsrDLL), "WBEXIT");
    EXPECT_GE(steps::LineOf(Control(folder, kFolderCnr), "WB1"), 0) << "the new record";

    // With the group off nothing of it is stored, whatever its fields held.
    dlg = Open(folder, "New Work Basket", kBasketDlg);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(TypeInField(dlg, kBName, "WB2"), NO_ERROR);
    ASSERT_EQ(steps::Press(dlg, kBLimitOn), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kBModule, "DLL/X"), NO_ERROR);
    EXPECT_FALSE(Enabled(dlg, kBOk));
    ASSERT_EQ(steps::Press(dlg, kBLimitOn), NO_ERROR);
    ASSERT_EQ(steps::Press(dlg, kBRemoveAfter), NO_ERROR);
    ASSERT_EQ(steps::Press(dlg, kBSystem), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(PressOkUntilClosed(dlg, kBOk));
    ASSERT_TRUE(BasketInfo("WB2", &wb));
    EXPECT_EQ(wb.usWBLoadLimit, 0xFFFF);
    EXPECT_EQ(FixedText(wb.szWBUsrDLL, sizeof wb.szWBUsrDLL), "");
    EXPECT_EQ(FixedText(wb.szWBUsrFun, sizeof wb.szWBUsrFun), "");
    EXPECT_EQ(wb.bRemoveAfterIndex, 0u);
    EXPECT_EQ(wb.bSystemCntl, 1u);

    // An existing basket: its access list is fixed, its count is the
    // library's, and a rename goes to its record.
    dlg = Open(folder, "WB1", kBasketDlg);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(std::string(Query(dlg).szText), "WB1 - Settings");
    EXPECT_FALSE(Enabled(dlg, kBAcl));
    EXPECT_EQ(Shown(dlg, kBAcl), acl);
    EXPECT_TRUE(Checked(dlg, kBLimitOn));
    EXPECT_EQ(Shown(dlg, kBLimit), "25");
    EXPECT_EQ(Shown(dlg, kBModule), "WBEXIT");
    EXPECT_TRUE(WaitFor([&] { return Shown(dlg, kBCount) == "0"; })) << Shown(dlg, kBCount);
    ASSERT_EQ(TypeInField(dlg, kBName, "WB1X "), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(PressOkUntilClosed(dlg, kBOk));
    EXPECT_TRUE(BasketInfo("WB1X", &wb));
    EXPECT_TRUE(WaitFor([&] { return steps::LineOf(Control(folder, kFolderCnr), "WB1X") >= 0; }))
        << "the renamed record";
    // Cancel leaves the library alone.
    dlg = Open(folder, "WB2", kBasketDlg);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(TypeInField(dlg, kBName, "WB2Y"), NO_ERROR);
    ASSERT_EQ(steps::Press(dlg, kBCancel), NO_ERROR);
    ASSERT_TRUE(steps::Closed(dlg, kWaitMs));
    EXPECT_TRUE(BasketInfo("WB2", &wb));
    // A basket of the sample's with items shows the count the library gives.
    std::string counted, expected;
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s.get(), nullptr);
        for (const Listed &l : ListedBaskets()) {
            char id[FM_ITEMID_SIZE] = {};
            std::snprintf(id, sizeof id, "%s", l.id.c_str());
            RCSTRUCT rc{};
            if (Qx3TOCCount(s.get(), id, 256, 128, 128, 0, nullptr, nullptr, &rc) == 0 && rc.ulParam1 > 0) {
                counted = Trim(l.name);
                expected = std::to_string(rc.ulParam1);
                break;
            }
        }
    }
    ASSERT_FALSE(counted.empty()) << "the sample holds a work basket with items";
    dlg = Open(folder, counted, kBasketDlg);
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(WaitFor([&] { return Shown(dlg, kBCount) == expected; })) << counted << ": " << Shown(dlg, kBCount);
    ASSERT_EQ(steps::Press(dlg, kBCancel), NO_ERROR);
    ASSERT_TRUE(steps::Closed(dlg, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Close());
}

// A new workflow routed WB1, WB2 through the route buttons, a basket
// twice on the way; an existing one keeps its access list and route and
// takes a new name and history setting.
TEST_P(Walk, AdminWorkflows)
{
    const std::string acl = AddBaskets({"WB1", "WB2"});
    const std::vector<Listed> baskets = ListedBaskets();
    const std::string wb1 = IdOf(baskets, "WB1"), wb2 = IdOf(baskets, "WB2");
    ASSERT_FALSE(wb1.empty() || wb2.empty());
    const HWND folder = StartAndOpenFolder("Workflows");
    ASSERT_NE(folder, 0u) << Seen();
    const size_t before = ListedFlows().size();
    const std::vector<std::string> first = Records(folder, before + 1);
    ASSERT_EQ(first.size(), before + 1) << Seen();
    EXPECT_EQ(first.front(), "New Workflow");

    HWND dlg = Open(folder, "New Workflow", kFlowDlg);
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(Checked(dlg, kFHistory));
    EXPECT_FALSE(Shown(dlg, kFAcl).empty());
    EXPECT_TRUE(Enabled(dlg, kFAdd));
    for (ULONG id : {kFUp, kFDown, kFRemove, kFOk})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    ASSERT_EQ(TypeInField(dlg, kFName, "WF1"), NO_ERROR);
    EXPECT_FALSE(Enabled(dlg, kFOk)) << "no step yet";
    const HWND route = Control(dlg, kFRoute);
    // Each step: the basket added after the selected step, then the route
    // and the buttons usable.
    struct Step {
        const char *basket; // null: the route button pressed instead
        ULONG button;
        std::vector<std::string> route;
        bool up, down;
    };
    const Step walk[] = {
        {"WB1", 0, {"WB1"}, false, false},
        {"WB2", 0, {"WB1", "WB2"}, true, false},
        {"WB1", 0, {"WB1", "WB2", "WB1"}, true, false}, // a basket may come twice
        {nullptr, kFUp, {"WB1", "WB1", "WB2"}, true, true},
        {nullptr, kFUp, {"WB1", "WB1", "WB2"}, false, true},
        {nullptr, kFRemove, {"WB1", "WB2"}, false, true},
    };
    for (const Step &s : walk) {
        if (s.basket) {
            ASSERT_EQ(steps::Pick(dlg, kFBaskets, s.basket), NO_ERROR);
            ASSERT_EQ(steps::Press(dlg, kFAdd), NO_ERROR);
        } else {
            ASSERT_EQ(steps::Press(dlg, s.button), NO_ERROR);
        }
        EXPECT_EQ(Lines(route), s.route);
        EXPECT_EQ(Enabled(dlg, kFUp), s.up) << s.route.size();
        EXPECT_EQ(Enabled(dlg, kFDown), s.down) << s.route.size();
        EXPECT_TRUE(Enabled(dlg, kFRemove));
        EXPECT_TRUE(Enabled(dlg, kFOk));
    }
    ASSERT_NO_FATAL_FAILURE(PressOkUntilClosed(dlg, kFOk));
    WFINFOSTRUCT wf{};
    std::vector<std::string> ids;
    ASSERT_TRUE(FlowInfo("WF1", &wf, &ids));
    EXPECT_EQ(ids, (std::vector<std::string>{wb1, wb2}));
    EXPECT_EQ(wf.cmdHistoryLogDisposition, FM_WF_HISTORY_1);
    EXPECT_TRUE(WaitFor([&] { return steps::LineOf(Control(folder, kFolderCnr), "WF1") >= 0; }));

    // The existing workflow: route shown, fixed; name and history change.
    dlg = Open(folder, "WF1", kFlowDlg);
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(WaitFor([&] { return Lines(Control(dlg, kFRoute)).size() == 2; }));
    EXPECT_EQ(Lines(Control(dlg, kFRoute)), (std::vector<std::string>{"WB1", "WB2"}));
    for (ULONG id : {kFAcl, kFAdd, kFUp, kFDown, kFRemove})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    ASSERT_EQ(steps::Press(dlg, kFHistory), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kFName, " WF1B"), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(PressOkUntilClosed(dlg, kFOk));
    EXPECT_TRUE(WaitFor([&] { return steps::LineOf(Control(folder, kFolderCnr), "WF1B") >= 0; }))
        << "the record shows the name without its blank";
    const std::vector<Listed> flows = ListedFlows();
    const auto renamed =
        std::find_if(flows.begin(), flows.end(), [](const Listed &l) { return Trim(l.name) == " WF1B"; });
    EXPECT_NE(renamed, flows.end()) << "the library has the name as typed";
    if (renamed != flows.end()) {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        char id[FM_ITEMID_SIZE] = {};
        std::snprintf(id, sizeof id, "%s", renamed->id.c_str());
        RCSTRUCT rc{}, freed{};
        ASSERT_EQ(Qx3GetWorkFlowInfo(s.get(), id, 0, nullptr, &rc), 0);
        const auto *got = reinterpret_cast<const WFINFOSTRUCT *>(rc.ulParam1);
        EXPECT_EQ(got->cmdHistoryLogDisposition, FM_WF_HISTORY_2);
        EXPECT_EQ(got->usNbrWbIds, 2) << "the route stays";
        if (got->pWbIds)
            ZarUdiFree(s.get(), got->pWbIds, &freed);
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
    }

    ASSERT_NO_FATAL_FAILURE(Close());
}

// A workflow whose route names a work basket the library does not list
// cannot be opened: the box says so and no dialog stays.
TEST_P(Walk, AdminWorkflowOfGoneBasket)
{
    const std::string acl = AddBaskets({"WBX1", "WBX2"});
    const std::vector<Listed> baskets = ListedBaskets();
    const std::string wbx1 = IdOf(baskets, "WBX1"), wbx2 = IdOf(baskets, "WBX2");
    ASSERT_FALSE(wbx1.empty() || wbx2.empty());
    std::string flow;
    {
        char route[2 * FM_ITEMID_SIZE] = {};
        std::snprintf(route, FM_ITEMID_SIZE, "%s", wbx1.c_str());
        std::snprintf(route + FM_ITEMID_SIZE, FM_ITEMID_SIZE, "%s", wbx2.c_str());
        WFINFOSTRUCT wf{};
        wf.cbStruct = WFINFOSTRUCT_STRUCT;
        std::snprintf(wf.szWorkFlowName, sizeof wf.szWorkFlowName, "%s", "WFX");
        std::snprintf(wf.chAccessListName, sizeof wf.chAccessListName, "%s", acl.c_str());
        wf.cmdHistoryLogDisposition = FM_WF_HISTORY_1;
        wf.usNbrWbIds = 2;
        wf.pWbIds = route;
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        RCSTRUCT rc{}, freed{};
        ASSERT_EQ(Qx3CreateWorkFlow(s.get(), &wf, nullptr, &rc), 0) << rc.ulExtRC;
        flow = reinterpret_cast<const char *>(rc.ulParam1);
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &freed);
    }
    // The route's second step names a basket that is not there (as one
    // deleted behind the workflow's back).
    constexpr const char *kGone = "ZZZZZZZZZZZZZZZZ";
    ASSERT_EQ(system_.LibrarySql(std::string("UPDATE QDTLINKS SET CHILDITEMID = '") + kGone +
                                 "' WHERE PARENTITEMID = '" + flow + "' AND CHILDITEMID = '" + wbx2 + "'"),
              kqz::sql::kOk);
    WFINFOSTRUCT wf{};
    std::vector<std::string> route;
    ASSERT_TRUE(FlowInfo("WFX", &wf, &route));
    ASSERT_EQ(route, (std::vector<std::string>{wbx1, kGone}));

    const HWND folder = StartAndOpenFolder("Workflows");
    ASSERT_NE(folder, 0u) << Seen();
    ASSERT_EQ(Records(folder, ListedFlows().size() + 1).size(), ListedFlows().size() + 1);
    HWND records = 0;
    ASSERT_EQ(WinDrvControl(folder, kFolderCnr, &records), NO_ERROR);
    // A double click while the window still lays out its records opens
    // nothing: a person double-clicks again.
    WDRVBOX box{};
    bool shown = false;
    for (int waited = 0; !shown && waited < kWaitMs; waited += 2000) {
        ASSERT_EQ(WinDrvClick(records, 0, steps::LineOf(records, "WFX"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE),
                  NO_ERROR);
        shown = boxes_.WaitOpen(kBasketGoneBox, 2000, &box);
    }
    ASSERT_TRUE(shown) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, DID_OK), NO_ERROR);
    EXPECT_TRUE(Gone(kFlowDlg, kWaitMs)) << "the workflow does not open";
    ASSERT_NO_FATAL_FAILURE(Close());
}

// A fresh library of the kit holds no work baskets: a new workflow has
// nothing to route, so Add stays off and OK never comes on, whatever is
// typed.
class BareWalk : public Walk {
protected:
    BareWalk()
    {
        onSample_ = false;
        options_.indexClass = false;
    }
};

TEST_P(BareWalk, AdminWorkflowWithoutBaskets)
{
    ASSERT_TRUE(ListedBaskets().empty());
    const HWND folder = StartAndOpenFolder("Workflows");
    ASSERT_NE(folder, 0u) << Seen();
    ASSERT_EQ(Records(folder, 1), std::vector<std::string>{"New Workflow"});
    // Open returns once both lists have come and the dialog takes input.
    const HWND dlg = Open(folder, "New Workflow", kFlowDlg);
    ASSERT_NE(dlg, 0u);
    EXPECT_FALSE(Shown(dlg, kFAcl).empty()) << "the access lists came";
    EXPECT_TRUE(Lines(Control(dlg, kFBaskets)).empty());
    ASSERT_EQ(TypeInField(dlg, kFName, "WF1"), NO_ERROR);
    for (ULONG id : {kFAdd, kFUp, kFDown, kFRemove, kFOk})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    ASSERT_EQ(steps::Press(dlg, kFCancel), NO_ERROR);
    ASSERT_TRUE(steps::Closed(dlg, kWaitMs)) << Seen();
    EXPECT_TRUE(ListedFlows().empty());
    ASSERT_NO_FATAL_FAILURE(Close());
}

// The steps the whole system's run takes: WB1 and WB2 made in the
// work-baskets window, then WF1 routing WB1 then WB2 in the workflows window.
TEST_P(Walk, AdminWorkflowOfNewBaskets)
{
    ASSERT_TRUE(StartAndOpenFolder("Work Baskets"));
    const HWND baskets = Visible(WDRV_ANY_ID, "Work Baskets - Icon View");
    for (const char *name : {"WB1", "WB2"})
        ASSERT_EQ(steps::AddWorkBasketInDialog(baskets, name, kWaitMs), "") << Seen();
    const HWND flows = steps::OpenMainFolder(frame_, "Workflows", kWaitMs);
    ASSERT_NE(flows, 0u);
    ASSERT_EQ(steps::AddWorkflowInDialog(flows, "WF1", {"WB1", "WB2"}, kWaitMs), "") << Seen();
    SecondSession s(kLibrary, kAdmin, system_.adminPassword());
    ASSERT_NE(s.get(), nullptr);
    std::vector<std::string> route;
    ASSERT_TRUE(steps::WorkflowRoute(s.get(), "WF1", &route));
    EXPECT_EQ(route, (std::vector<std::string>{"WB1", "WB2"}));
    ASSERT_NO_FATAL_FAILURE(Close());
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, AttrWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, BareWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit

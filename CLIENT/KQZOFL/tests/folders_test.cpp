// The folder manager against the kit's library, beside a library object
// window of the test's own that answers with the items the test gives it and
// records the updates it is sent. Boxes take their default answer (or the
// one a test names) and are read back from the layer's log.
#include "kqzofl.h"

#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzfmitem.h"
#include "kqzfmtoc.h"
#include "kqzaucf.h"
#include "kqzoar.h"
#include "kqzofrmg.h"
#include "kqzolw.h"
#include "requester.h"
#include "clientrun.h"
#include "kqzosrqf.h"
#include "syskit.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr USHORT kPrivNew = 150, kPrivAdd = 162;
constexpr ULONG kEmbeddedFormCaption = 11102, kSelectFolderDialog = 3500, kFolderList = 3502, kSelectButton = 3520,
                kOpenFoldersBox = 3503;
constexpr USHORT kActivateSetting = 3009;
// The timer that wakes the test's wait for messages while the person works.
constexpr ULONG kPersonTimer = 1;

// Another library object window, showing a folder: what it was told.
struct OtherLow {
    std::string shows;
    std::vector<std::vector<TOCENTRYSTRUCT>> refreshes;
} other;

MRESULT OtherLowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_DM_QUERYUID: {
        auto *info = static_cast<DMUIDINFO *>(PVOIDFROMMP(mp1));
        std::memcpy(info->uid, other.shows.c_str(), other.shows.size());
        return static_cast<MRESULT>(AllocMsgReturn(0));
    }
    case WM_DM_REFRESH: {
        auto *r = static_cast<TOCENTRYSTRUCT *>(PVOIDFROMMP(mp1));
        other.refreshes.emplace_back(r, r + LONGFROMMP(mp2));
        DA_FREE(r);
        return MRFROMLONG(1);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// What the test's library object window holds and was told.
struct FakeLow {
    std::vector<std::string> items;
    std::vector<std::string> privs; // one 400-character string per item
    std::vector<std::vector<TOCENTRYSTRUCT>> refreshes;
} fake;

MRESULT FakeLowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_DM_QUERYUIDS: {
        auto *l = static_cast<DMUIDLIST *>(PVOIDFROMMP(mp1));
        const USHORT n = static_cast<USHORT>(fake.items.size());
        l->usCount = n;
        l->ulSet = 1;
        if (n) {
            l->pUids = static_cast<UID *>(DA_ALLOC(n * sizeof(UID)));
            l->pPrivStrings = static_cast<char(*)[LOW_PRIVSTRING_SIZE]>(DA_ALLOC(n * LOW_PRIVSTRING_SIZE));
            l->pusTypes = static_cast<USHORT *>(DA_ALLOC(n * sizeof(USHORT)));
            for (USHORT i = 0; i < n; ++i) {
                std::memcpy(l->pUids[i], fake.items[i].c_str(), fake.items[i].size());
                std::memcpy(l->pPrivStrings[i], fake.privs[i].c_str(), fake.privs[i].size());
                l->pusTypes[i] = LOW_OBJ_DOCUMENT;
            }
        }
        return static_cast<MRESULT>(AllocMsgReturn(0));
    }
    case WM_DM_QUERYSELUID: return MRFROMLONG(1);
    case WM_DM_REFRESH: {
        auto *r = static_cast<TOCENTRYSTRUCT *>(PVOIDFROMMP(mp1));
        fake.refreshes.emplace_back(r, r + LONGFROMMP(mp2));
        DA_FREE(r);
        return MRFROMLONG(1);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

class Folders : public SystemTest {
protected:
    Folders()
    {
        options_.objectServer = false;
        options_.nameServer = false;
    }
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "", 1);
        SystemTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        s_ = walk::LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s_, nullptr);
        static HAB hab = WinInitialize(0);
        static HMQ hmq = WinCreateMsgQueue(hab, 0);
        (void)hmq;
        hab_ = hab;
        WinRegisterClass(hab_, "FakeLow", FakeLowProc, 0, 0);
        low_ = WinCreateWindow(HWND_OBJECT, "FakeLow", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        fake = FakeLow{};
        fm_ = FolderMgrInit(s_, low_, nullptr, kAdmin);
        ASSERT_NE(fm_, 0u);
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        if (s_)
            log_ = testing::internal::GetCapturedStderr();
        // The folder windows a test opened.
        HWND w = 0;
        while (WinDrvFindWindow(0, "PLIX_LOW", WDRV_ANY_ID, nullptr, 0, 0, &w) == NO_ERROR && w) {
            WinPostMsg(w, WM_CLOSE, MPVOID, MPVOID);
            for (int i = 0; i < 200 && WinIsWindow(0, w); ++i)
                Pump(5);
            if (WinIsWindow(0, w))
                break;
        }
        if (fm_)
            WinDestroyWindow(fm_);
        if (low_)
            WinDestroyWindow(low_);
        if (s_)
            walk::LogOffSession(s_);
        SystemTest::TearDown();
    }
    void Pump(int ms)
    {
        std::deque<Got> none;
        WaitReceived(hab_, none, 0xFFFFFFFFu, nullptr, ms);
    }
    LONG CloseAnswer()
    {
        auto *r = static_cast<MSG_RETURN *>(WinSendMsg(fm_, WM_DM_REQUESTCLOSEOBJECT, MPVOID, MPVOID));
        const LONG code = r ? r->lRc : -1;
        if (r)
            DA_FREE(r);
        return code;
    }
    // Pumps until the folder manager lets its window close again.
    bool Idle(int ms = 20000)
    {
        for (int waited = 0; waited < ms; waited += 20) {
            if (CloseAnswer() == DM_CLOSE_MAY)
                return true;
            Pump(20);
        }
        return false;
    }
    std::string Boxes()
    {
        const std::string now = testing::internal::GetCapturedStderr();
        log_ += now;
        testing::internal::CaptureStderr();
        return log_;
    }
    std::string Item(USHORT type, const char *title)
    {
        const auto &ic = system_.indexClass();
        ATTRLISTSTRUCT a{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(title), 0, static_cast<USHORT>(ic.attrs[0]), 0};
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiCreateItem(s_, type, static_cast<USHORT>(ic.id), 1, &a, 0, nullptr, &rc), 0);
        if (!rc.ulParam1)
            return {};
        const std::string id(reinterpret_cast<const char *>(rc.ulParam1));
        RCSTRUCT f{};
        ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
        return id;
    }
    // The folders that hold an item.
    ULONG FoldersOf(const std::string &uid)
    {
        RCSTRUCT rc{};
        std::string id = uid;
        if (ZarUdiGetItemXREF(s_, id.data(), 2, nullptr, &rc) != 0)
            return 0xFFFF;
        const ULONG n = rc.usParam > 0 ? rc.ulParam2 : 0;
        RCSTRUCT f{};
        if (rc.ulParam1)
            ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
        return n;
    }
    // A privilege string that grants everything, or everything but one
    // privilege (while add to folder stays granted).
    static std::string Privs(USHORT without = 0)
    {
        std::string all(LOW_PRIVSTRING_SIZE - 1, '1');
        if (!without)
            return all;
        for (size_t p = 0; p < all.size(); ++p) {
            std::string s = all;
            s[p] = '0';
            if (!LowCheckAccessControl(s.c_str(), without) && LowCheckAccessControl(s.c_str(), kPrivAdd))
                return s;
        }
        return {};
    }
    void Hold(std::initializer_list<std::string> items, const std::string &privs)
    {
        for (const std::string &i : items) {
            fake.items.push_back(i);
            fake.privs.push_back(privs);
        }
    }

    // What a person did at add to folder: the lines the select-folder dialog
    // listed, the boxes answered, and the step that could not be done.
    struct Chosen {
        std::vector<std::string> listed;
        std::vector<ULONG> answered;
        std::string failed;
    };
    // Add to folder: the kit's class picked in the embedded form and its title
    // typed, the search run, the first folder found selected, then the boxes
    // that come answered as given (by box id) until the command ends.
    Chosen AddTo(const std::string &title, const std::vector<std::pair<ULONG, ULONG>> &answers,
                 bool openFolders = false, USHORT activateOpen = 0)
    {
        Chosen c;
        if (Qx3InitAuCnf(s_, kAdmin, 0, hab_, 0, kLibrary) != 0) {
            c.failed = "no settings";
            return c;
        }
        if (activateOpen) {
            RCSTRUCT pr{};
            const ULONG value = activateOpen; // a 4-byte value of which the first 2 count
            EXPECT_EQ(AuCnfPutVal(s_, 3000, kActivateSetting, nullptr, nullptr, &value, sizeof value, &pr), 0);
        }
        HMODULE res = 0;
        GetResourceDLLHandle(&res);
        char caption[128] = {};
        WinLoadString(hab_, res, kEmbeddedFormCaption, sizeof caption, caption);
        // The dialogs wait for the person: the searching dialog goes when the search ends.
        unsetenv("KQZBOXANSWERS");
        std::atomic<bool> done{false};
        std::thread person([&] {
            HWND form = 0, cls = 0, field = 0, dlg = 0, list = 0, search = 0, select = 0;
            auto fail = [&](const char *why) {
                c.failed = why;
                done = true;
            };
            if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, caption, WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, 20000,
                                 &form) != NO_ERROR ||
                WinDrvControl(form, FM_ID_FIELD0, &cls) != NO_ERROR)
                return fail("no embedded query form");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (WinDrvType(cls, (std::string("{Home}{Shift+End}{Delete}") + kClassName + "{Tab}").c_str()) != NO_ERROR)
                return fail("the class could not be picked");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (WinDrvControl(form, FM_ID_FIELD0 + 1, &field) != NO_ERROR ||
                WinDrvType(field, title.c_str()) != NO_ERROR)
                return fail("the title could not be typed");
            if (WinDrvControl(form, FM_ID_BUTTON0 + QFM_BUTTON_SEARCH, &search) != NO_ERROR ||
                WinDrvClick(search, WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR)
                return fail("Search could not be pressed");
            if (WinDrvFindWindow(0, nullptr, kSelectFolderDialog, nullptr, WDRV_VISIBLE_ONLY, 20000, &dlg) !=
                    NO_ERROR ||
                WinDrvControl(dlg, kFolderList, &list) != NO_ERROR)
                return fail("no select-folder dialog");
            char lines[1024] = {};
            ULONG n = 0;
            WinDrvQueryLines(list, lines, sizeof lines, &n);
            for (const char *p = lines; *p;) {
                const char *e = std::strchr(p, '\n');
                c.listed.emplace_back(p, e ? static_cast<size_t>(e - p) : std::strlen(p));
                p = e ? e + 1 : p + std::strlen(p);
            }
            if (WinDrvClick(list, 0, 0, WDRV_CLICK_LINE) != NO_ERROR ||
                WinDrvControl(dlg, kSelectButton, &select) != NO_ERROR)
                return fail("the folder could not be chosen");
            HWND open = 0;
            if (openFolders && (WinDrvControl(dlg, kOpenFoldersBox, &open) != NO_ERROR ||
                                WinDrvClick(open, WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR))
                return fail("the open-folders box could not be checked");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (WinDrvClick(select, WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR)
                return fail("Select could not be pressed");
            for (const auto &[id, button] : answers) {
                HWND box = 0;
                if (WinDrvFindWindow(0, nullptr, id, nullptr, WDRV_VISIBLE_ONLY, 20000, &box) != NO_ERROR)
                    return fail("a box did not come");
                c.answered.push_back(id);
                WinDrvAnswerBox(box, button);
            }
            done = true;
        });
        WinPostMsg(fm_, WM_FLD_ADDTO, MPVOID, MPVOID);
        // The driver lets each key and click be handled until this thread waits for its next message, as a
        // window's thread does; a thread that only peeks would hold every input up for the driver's longest
        // wait. A timer wakes the wait to see whether the person is done.
        WinStartTimer(hab_, low_, kPersonTimer, 20);
        QMSG q{};
        while (!done && WinGetMsg(hab_, &q, 0, 0, 0))
            WinDispatchMsg(hab_, &q);
        WinStopTimer(hab_, low_, kPersonTimer);
        person.join();
        if (c.failed.empty() && !Idle())
            c.failed = "the command did not end";
        Qx3TermAuCnf(kAdmin);
        return c;
    }

    SIMSESSION *s_ = nullptr;
    HAB hab_ = 0;
    HWND low_ = 0, fm_ = 0;
    std::string log_;
};

TEST_P(Folders, AddToFromAWindowWithoutItemsStartsNoSearch)
{
    WinPostMsg(fm_, WM_FLD_ADDTO, MPVOID, MPVOID);
    Pump(200);
    EXPECT_NE(Boxes().find("message box 6610"), std::string::npos) << log_;
    HWND form = 0;
    EXPECT_EQ(WinDrvFindWindow(0, "QueryForm", WDRV_ANY_ID, nullptr, 0, 0, &form), WDRV_NOT_FOUND);
    EXPECT_EQ(CloseAnswer(), DM_CLOSE_MAY);
}

// A command whose worker cannot start is told and ends, so the window may close.
TEST_P(Folders, AThreadThatCannotStartIsShownAndLetsTheWindowClose)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, "One");
    const std::string folder = Item(FM_ITEMTYPE_FOLDER, "Box");
    Hold({doc}, Privs());
    setenv("KQZBOXANSWERS", "3819=YES", 1);
    struct Case {
        const char *name;
        ULONG msg;
        const char *arg;
    } cases[] = {{"add to new", WM_FLD_ADDTONEW, nullptr}, {"remove", WM_FLD_REMOVEFROM, folder.c_str()}};
    for (const Case &c : cases) {
        FolderMgrFailThreadStarts(1);
        WinSendMsg(fm_, c.msg, MPFROMP(c.arg), MPVOID);
        Pump(200);
        EXPECT_EQ(CloseAnswer(), DM_CLOSE_MAY) << c.name;
        const std::string boxes = Boxes();
        EXPECT_NE(boxes.find("no further thread could be started"), std::string::npos) << c.name << "\n" << boxes;
        log_.clear();
    }
    FolderMgrFailThreadStarts(0);
    EXPECT_EQ(FoldersOf(doc), 0u) << "nothing was added";
}

TEST_P(Folders, AddToNewFilesTheItemsInANewFolderAndRefusesTheCloseMeanwhile)
{
    const std::string a = Item(FM_ITEMTYPE_DOCUMENT, "First"), b = Item(FM_ITEMTYPE_DOCUMENT, "Second");
    Hold({a, b}, Privs());
    WinSendMsg(fm_, WM_FLD_ADDTONEW, MPVOID, MPVOID);
    EXPECT_EQ(CloseAnswer(), DM_CLOSE_BUSY) << "an add is running";
    ASSERT_TRUE(Idle()) << Boxes();
    EXPECT_EQ(FoldersOf(a), 1u);
    EXPECT_EQ(FoldersOf(b), 1u);
}

TEST_P(Folders, AddToNewWithoutTheCreateRightMakesNoFolder)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, "Locked");
    const std::string privs = Privs(kPrivNew);
    ASSERT_FALSE(privs.empty());
    Hold({doc}, privs);
    WinSendMsg(fm_, WM_FLD_ADDTONEW, MPVOID, MPVOID);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(FoldersOf(doc), 0u);
    EXPECT_EQ(Boxes().find("6535"), std::string::npos) << "no folder was even tried";
}

TEST_P(Folders, RemoveFromTakesTheItemsOutAndTellsTheWindow)
{
    const std::string folder = Item(FM_ITEMTYPE_FOLDER, "Binder");
    const std::string a = Item(FM_ITEMTYPE_DOCUMENT, "In one"), b = Item(FM_ITEMTYPE_DOCUMENT, "In two");
    for (const std::string &d : {a, b}) {
        std::string f = folder, i = d;
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiAddFolderItem(s_, f.data(), i.data(), nullptr, &rc), 0);
    }
    Hold({a, b}, Privs());
    struct Case {
        const char *answer;
        ULONG foldersLeft;
        size_t refreshes;
    } cases[] = {{"3819=NO", 1, 0}, {"3819=YES", 0, 1}};
    for (const Case &c : cases) {
        setenv("KQZBOXANSWERS", c.answer, 1);
        WinSendMsg(fm_, WM_FLD_REMOVEFROM, MPFROMP(folder.c_str()), MPVOID);
        ASSERT_TRUE(Idle()) << c.answer;
        Pump(100);
        EXPECT_EQ(FoldersOf(a), c.foldersLeft) << c.answer;
        EXPECT_EQ(FoldersOf(b), c.foldersLeft) << c.answer;
        ASSERT_EQ(fake.refreshes.size(), c.refreshes) << c.answer;
    }
    const auto &r = fake.refreshes.back();
    ASSERT_EQ(r.size(), 2u);
    for (const TOCENTRYSTRUCT &e : r) {
        EXPECT_EQ(e.ulStruct, 65244u);
        EXPECT_EQ(e.usItemStatus, 3u);
    }
    EXPECT_EQ(std::string(r[0].szItemID, 16), a);
}

// Add to folder as a person does it: the embedded form searches the folders
// by a title with double quotes in it, which the search text writes as a
// literal; the select-folder dialog lists that folder alone, and choosing it
// files both items there.
TEST_P(Folders, AddToSearchesTheTargetsAndFilesTheItemsInTheOneChosen)
{
    const std::string a = Item(FM_ITEMTYPE_DOCUMENT, "Minutes"), b = Item(FM_ITEMTYPE_DOCUMENT, "Agenda");
    const std::string quoted = Item(FM_ITEMTYPE_FOLDER, "Shelf \"Q\"");
    Item(FM_ITEMTYPE_FOLDER, "Shelf Q");
    Hold({a, b}, Privs());
    const Chosen c = AddTo("Shelf \"Q\"", {});
    ASSERT_EQ(c.failed, "") << Boxes();
    // The folders have no naming attribute: the list names them by their ids.
    EXPECT_EQ(c.listed, (std::vector<std::string>{quoted}));
    EXPECT_EQ(FoldersOf(a), 1u);
    EXPECT_EQ(FoldersOf(b), 1u);
}

// A folder that holds both items already: the first is asked about, and the
// second, the last the window holds, ends the command.
TEST_P(Folders, AddingItemsTheFolderHoldsAsksForTheFirstAndEndsAtTheLast)
{
    const std::string a = Item(FM_ITEMTYPE_DOCUMENT, "Held one"), b = Item(FM_ITEMTYPE_DOCUMENT, "Held two");
    const std::string folder = Item(FM_ITEMTYPE_FOLDER, "Binder R");
    for (const std::string &d : {a, b}) {
        std::string f = folder, i = d;
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiAddFolderItem(s_, f.data(), i.data(), nullptr, &rc), 0);
    }
    Hold({a, b}, Privs());
    const Chosen c = AddTo("Binder R", {{4118, MBID_YES}, {2518, MBID_OK}});
    ASSERT_EQ(c.failed, "") << Boxes();
    EXPECT_EQ(c.answered, (std::vector<ULONG>{4118, 2518}));
    EXPECT_EQ(FoldersOf(a), 1u);
    EXPECT_EQ(FoldersOf(b), 1u);
}

// Showing the target folders when another window shows one already and
// setting 3009 says to use it: no window is made, and that window is told of
// each item added.
TEST_P(Folders, AFolderShownElsewhereIsToldOfTheItemsInsteadOfOpenedAgain)
{
    const std::string a = Item(FM_ITEMTYPE_DOCUMENT, "Told one"), b = Item(FM_ITEMTYPE_DOCUMENT, "Told two");
    const std::string folder = Item(FM_ITEMTYPE_FOLDER, "Tray S");
    Hold({a, b}, Privs());
    other = OtherLow{folder, {}};
    WinRegisterClass(hab_, "PLIX_LOW", OtherLowProc, 0, 0);
    ULONG fl = FCF_TITLEBAR;
    HWND client = 0;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "PLIX_LOW", "Tray S", 0, 0, 0, &client);
    ASSERT_NE(frame, 0u);
    WinShowWindow(frame, TRUE);
    const Chosen c = AddTo("Tray S", {}, true, 1);
    ASSERT_EQ(c.failed, "") << Boxes();
    // The add's thread tells the other window after it let the close through, and waits for this thread to
    // take the message.
    for (int waited = 0; other.refreshes.empty() && waited < 20000; waited += 20)
        Pump(20);
    EXPECT_EQ(FoldersOf(a), 1u);
    ASSERT_EQ(other.refreshes.size(), 1u);
    ASSERT_EQ(other.refreshes[0].size(), 2u);
    for (const TOCENTRYSTRUCT &e : other.refreshes[0]) {
        EXPECT_EQ(e.ulStruct, 65244u);
        EXPECT_EQ(e.usItemStatus, 1u);
    }
    HWND made = 0;
    EXPECT_EQ(WinDrvFindWindow(0, "PLIX_LOW", WDRV_ANY_ID, nullptr, 0, 0, &made), NO_ERROR);
    EXPECT_EQ(made, client) << "no window of its own was made";
    WinDestroyWindow(frame);
}

INSTANTIATE_TEST_SUITE_P(Backends, Folders, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit

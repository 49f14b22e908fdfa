/*
 * A library object window over panes of the test's own (view window, note
 * form, index form), each answering as its script says: the open flags, the
 * request-close answers (2 stops the close at once, 3 is busy, 1 asks the
 * save question), a failed close, the save pass with the index form last
 * and the search-result view that saves nothing, an open into a window with
 * unsaved changes, a second open while one runs, and WM_DM_CLOSE; in a
 * folder window, the delete of what its contents pane has selected.
 */
#include "lowpanes_fixture.h"
#include "lowusers.h"
#include "testring.h"

#include <mutex>

#include <unistd.h>

namespace kqz::syskit {
namespace {

// The panes of a document open in index order with the view window last,
// with flags from the open mode and the user's levels.
TEST_P(LowPanes, OpenOrderAndFlags)
{
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    // Placing the index form's frame asks for its form window.
    EXPECT_EQ(Log(), "1:open 2:open 0:open 2:form ");
    EXPECT_EQ(Pane(0).openFlags, DM_OPEN_UPDATE);
    EXPECT_EQ(Pane(2).openFlags, DM_OPEN_UPDATE);
    ASSERT_EQ(Close(), 0u);
    Log();
    // Opened for display, with no part entries: no view window, and no note form without a note.
    ASSERT_EQ(Open(doc_, LOW_OPT_DISPLAY), 0u);
    EXPECT_EQ(Log(), "2:open ");
    EXPECT_EQ(Pane(2).openFlags, DM_OPEN_DISPLAY);
}

// The answers to the request-close pass, pane by pane in index order.
TEST_P(LowPanes, RequestClosePass)
{
    struct Row {
        const char *name;
        std::vector<LONG> answers; // panes 0, 1, 2
        const char *boxAnswers;
        ULONG result;
        USHORT typeAfter;
        const char *log;
    };
    const Row rows[] = {
        {"all may close", {0, 0, 0}, "", 0, 0, "0:ask 1:ask 2:ask 0:close 1:close 2:close "},
        {"2 stops at once", {2, 3, 0}, "", LOW_RC_NOT_SHOWN, LOW_OBJ_DOCUMENT, "0:ask "},
        {"no record refuses", {-1, 0, 0}, "", LOW_RC_NOT_SHOWN, LOW_OBJ_DOCUMENT, "0:ask "},
        {"3 is busy", {0, 3, 0}, "", LOW_RC_BUSY, LOW_OBJ_DOCUMENT, "0:ask 1:ask 2:ask "},
        {"unsaved, No", {1, 0, 0}, "15204=NO", 0, 0, "0:ask 1:ask 2:ask 0:close 1:close 2:close "},
        {"unsaved, Cancel", {1, 0, 0}, "15204=CANCEL", LOW_RC_CANCELLED, LOW_OBJ_DOCUMENT, "0:ask 1:ask 2:ask "},
        {"unsaved, Yes",
         {0, 1, 0},
         "15204=YES",
         0,
         0,
         "0:ask 1:ask 2:ask 0:save 1:save 2:save 0:close 1:close 2:close "},
    };
    for (const Row &r : rows) {
        for (TESTPANESCRIPT &s : TestPanes()->script)
            s = TESTPANESCRIPT{};
        if (Type() != LOW_OBJ_DOCUMENT) {
            ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u) << r.name;
        }
        Log();
        for (ULONG i = 0; i < 3; ++i)
            Pane(i).requestClose = r.answers[i];
        setenv("KQZBOXANSWERS", r.boxAnswers, 1);
        testing::internal::CaptureStderr();
        const ULONG result = Close();
        const std::string boxes = testing::internal::GetCapturedStderr();
        setenv("KQZBOXANSWERS", "", 1);
        EXPECT_EQ(result, r.result) << r.name << "\n" << boxes;
        EXPECT_EQ(Type(), r.typeAfter) << r.name;
        EXPECT_EQ(Log(), r.log) << r.name;
        if (r.result == LOW_RC_BUSY) {
            EXPECT_NE(boxes.find("message box 15208"), std::string::npos) << boxes;
        }
        if (*r.boxAnswers) {
            EXPECT_NE(boxes.find("message box 15204"), std::string::npos) << r.name << boxes;
        }
    }
}

// A pane that fails its close leaves the object open and the window out of
// its closing state: an open that waited for the close hears 112, and a
// later close goes through.
TEST_P(LowPanes, FailedCloseLeavesTheClosingState)
{
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    Pane(1).closeResult = 1;
    EXPECT_EQ(Close(), 114u);
    EXPECT_EQ(Type(), LOW_OBJ_DOCUMENT);
    // An open waiting for that close hears 112, and the window keeps its object.
    const std::string other = CreateDocument();
    EXPECT_EQ(Open(other, LOW_OPT_UPDATE), LOW_RC_NOT_SHOWN);
    DMUIDINFO info{};
    WinSendMsg(low_, WM_DM_QUERYUID, MPFROMP(&info), MPVOID);
    EXPECT_EQ(std::string(info.uid), doc_);
    Pane(1).closeResult = 0;
    EXPECT_EQ(Close(), 0u);
    EXPECT_EQ(Type(), 0);
}

// A document opened for display closes without the save question, even
// when a pane says it has changes.
TEST_P(LowPanes, DisplayOnlyClosesWithoutAsking)
{
    ASSERT_EQ(Open(doc_, LOW_OPT_DISPLAY), 0u);
    Pane(2).requestClose = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Close(), 0u);
    const std::string boxes = testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes.find("message box"), std::string::npos) << boxes;
}

// The save command: with the view changed on the index form the index form
// saves last; with the search-result view nothing is saved.
TEST_P(LowPanes, SavePass)
{
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    Log();
    Pane(2).view = 999; // another view than the one it was opened under
    WinPostMsg(low_, WM_COMMAND, MPFROMSHORT(15123), MPVOID);
    EXPECT_EQ(Log(), "0:save 1:save 2:save ");
    Pane(2).view = LOW_RESULT_VIEW;
    testing::internal::CaptureStderr();
    WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(15123), MPVOID);
    const std::string boxes = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Log(), "");
    EXPECT_NE(boxes.find("message box 6618"), std::string::npos) << boxes;
}

// An open into a window that holds a document with changes asks first;
// Cancel keeps the old document and gives the new requester 113.
TEST_P(LowPanes, OpenIntoAWindowWithChanges)
{
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    const std::string other = CreateDocument();
    Pane(0).requestClose = 1;
    setenv("KQZBOXANSWERS", "15204=CANCEL", 1);
    EXPECT_EQ(Open(other, LOW_OPT_UPDATE), LOW_RC_CANCELLED);
    setenv("KQZBOXANSWERS", "", 1);
    DMUIDINFO info{};
    WinSendMsg(low_, WM_DM_QUERYUID, MPFROMP(&info), MPVOID);
    EXPECT_EQ(std::string(info.uid), doc_);
    // Without changes the new document takes the window's place.
    Pane(0).requestClose = 0;
    EXPECT_EQ(Open(other, LOW_OPT_UPDATE), 0u);
    WinSendMsg(low_, WM_DM_QUERYUID, MPFROMP(&info), MPVOID);
    EXPECT_EQ(std::string(info.uid), other);
}

// A second open while the first still waits for its panes answers 108 with
// the window and the second request's item id, and leaves the first alone.
TEST_P(LowPanes, SecondOpenWhileOpening)
{
    Pane(0).holdOpen = 1;
    Open(doc_, LOW_OPT_UPDATE, false);
    Pump(300);
    const std::string other = CreateDocument();
    rcs_.emplace_back(std::make_unique<RCSTRUCT>());
    RCSTRUCT *rc = rcs_.back().get();
    LOWITEM item{LOWITEM_STRUCT, 0, LOW_OBJ_DOCUMENT, {}};
    std::memcpy(item.uid, other.c_str(), other.size());
    ASSERT_EQ(Qx3LibObjOpenObject(s_, me_, low_, &item, 1, 0, 0, 0, 0, 0, 0, kOpened, rc), 0u);
    Got g{};
    ASSERT_TRUE(Wait(kOpened, &g));
    EXPECT_EQ(g.code, LOW_RC_BUSY);
    EXPECT_EQ(rc->ulParam1, low_);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rc->ulParam2)), other);
    // The first open completes once the view window answers.
    WinPostMsg(low_, WM_DM_OPENRESULT, MPFROMP(AllocDmMsgReturn(DM_OPEN_OK, nullptr)), MPFROMLONG(LOW_PANE_VIEW));
    ASSERT_TRUE(Wait(kOpened, &g));
    EXPECT_EQ(g.code, 0u);
    Pane(0).holdOpen = 0;
}

// WM_DM_CLOSE: ignored for an index of 4 or more, and from a pane about
// itself it asks only that pane.
TEST_P(LowPanes, PaneAsksToClose)
{
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    Log();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(low_, WM_DM_CLOSE, MPFROMLONG(4), MPVOID)), 1u);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(LONGFROMMR(WinSendMsg(low_, WM_DM_CLOSE, MPFROMLONG(LOW_PANE_NOTE), MPVOID)), 1u);
    EXPECT_EQ(Log().rfind("1:ask ", 0), 0u);
}

bool InMenu(HWND bar, USHORT id)
{
    MENUITEM item{};
    return LONGFROMMR(WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&item))) != 0;
}

bool Off(HWND bar, USHORT id)
{
    return LONGFROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED))) != 0;
}

// A document's menu bar holds the document's pull-downs, without the
// next-item commands of a work basket's window and without the ring's
// commands while no ring takes documents.
TEST_P(LowPanes, MenuBarOfADocument)
{
    HWND bar = WinWindowFromID(WinQueryWindow(low_, QW_PARENT), FID_MENU);
    ASSERT_NE(bar, 0u);
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    for (USHORT id : {15120, 15020, 15095, 15050})
        EXPECT_TRUE(InMenu(bar, id)) << id;
    for (USHORT id : {15021, 15022, 15134, 15135})
        EXPECT_FALSE(InMenu(bar, id)) << id;
    WinSendMsg(low_, WM_INITMENU, MPFROMSHORT(15020), MPFROMHWND(bar));
    for (USHORT id : {15148, 15149, 15150})
        EXPECT_FALSE(InMenu(bar, id)) << id;
    // A second open of the same kind keeps the bar as it is.
    ASSERT_EQ(Close(), 0u);
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    ULONG count = LONGFROMMR(WinSendMsg(bar, MM_QUERYITEMCOUNT, MPVOID, MPVOID));
    EXPECT_EQ(count, 5u) << "document, options, process, window, help";
}

// A folder's menu bar holds the folder's commands (add to folder among
// them) beside its options and its process pull-down with every work-flow
// command, and a document opened after it gets the document's pull-downs in
// their place.
TEST_P(LowPanes, MenuBarOfAFolder)
{
    HWND bar = WinWindowFromID(WinQueryWindow(low_, QW_PARENT), FID_MENU);
    ASSERT_NE(bar, 0u);
    const std::string box = CreateItem(FM_ITEMTYPE_FOLDER, "A folder");
    ASSERT_EQ(OpenFolder(box), 0u) << system_.Logs();
    for (USHORT id : {15121, 15125, 15131, 15021, 15096, 15083, 15092, 15094})
        EXPECT_TRUE(InMenu(bar, id)) << id;
    for (USHORT id : {15120, 15122, 15020, 15095, 15080})
        EXPECT_FALSE(InMenu(bar, id)) << id;
    ASSERT_EQ(Close(), 0u);
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    EXPECT_TRUE(InMenu(bar, 15120));
    EXPECT_TRUE(InMenu(bar, 15095));
    EXPECT_FALSE(InMenu(bar, 15121)) << "the folder's commands go with the folder";
    EXPECT_FALSE(InMenu(bar, 15096)) << "and so does its process pull-down";
}

// A work queue's menu bar holds the queue's commands, its options and its
// process pull-down (forward, priority and the other work-flow commands).
TEST_P(LowPanes, MenuBarOfAWorkQueue)
{
    const std::string basket = NewBasketAndWindow("Intake");
    ASSERT_FALSE(basket.empty());
    ASSERT_EQ(OpenBasket(basket, false), 0u) << system_.Logs();
    HWND bar = WinWindowFromID(WinQueryWindow(low_, QW_PARENT), FID_MENU);
    ASSERT_NE(bar, 0u);
    for (USHORT id : {15122, 15022, 15080, 15081, 15083, 15086, 15092, 15094})
        EXPECT_TRUE(InMenu(bar, id)) << id;
    for (USHORT id : {15120, 15121, 15095, 15096})
        EXPECT_FALSE(InMenu(bar, id)) << id;
}

// The options commands bring a pane that shows the object to the front
// and open one that does not, alone; the options menu enables each by the
// pane's state. A pane that asks to close gives the object up alone.
TEST_P(LowPanes, OptionsCommandsShowOrOpenTheirPane)
{
    HWND bar = WinWindowFromID(WinQueryWindow(low_, QW_PARENT), FID_MENU);
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    Log();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(low_, WM_DM_CLOSE, MPFROMLONG(LOW_PANE_NOTE), MPVOID)), 1u);
    EXPECT_EQ(Log(), "1:ask 1:close ");
    EXPECT_EQ(Type(), LOW_OBJ_DOCUMENT) << "the other panes keep the object";
    WinSendMsg(low_, WM_INITMENU, MPFROMSHORT(15020), MPFROMHWND(bar));
    EXPECT_FALSE(Off(bar, 15025)) << "the note form may be opened";
    EXPECT_TRUE(Off(bar, 15024)) << "the index form shows the object";
    EXPECT_TRUE(Off(bar, 15023)) << "the view window shows the object";
    Log();
    WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(15025), MPVOID);
    EXPECT_EQ(Log(), "1:open ");
    WinSendMsg(low_, WM_INITMENU, MPFROMSHORT(15020), MPFROMHWND(bar));
    EXPECT_TRUE(Off(bar, 15025));
    Log();
    WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(15024), MPVOID);
    EXPECT_EQ(Log(), "2:form ") << "a shown pane is only brought to the front";
    // A display-only open without parts shows neither the view window nor the note.
    ASSERT_EQ(Close(), 0u);
    ASSERT_EQ(Open(doc_, LOW_OPT_DISPLAY), 0u);
    WinSendMsg(low_, WM_INITMENU, MPFROMSHORT(15020), MPFROMHWND(bar));
    EXPECT_TRUE(Off(bar, 15023));
    EXPECT_TRUE(Off(bar, 15025));
}

// Commands that are not the window's own go to the pane in front; those
// of a missing pane or companion, and Next in a window that does not show
// a work basket's next item, do nothing.
TEST_P(LowPanes, OtherCommandsGoToThePaneInFront)
{
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    Log();
    for (USHORT id : {15135, 15134, 15028, 15054, 15125, 15148, 15150}) {
        WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(id), MPVOID);
        EXPECT_EQ(Log(), "") << id;
        EXPECT_EQ(Type(), LOW_OBJ_DOCUMENT) << id;
    }
    WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(30001), MPVOID);
    const std::string log = Log();
    EXPECT_NE(log.find(":cmd "), std::string::npos) << log;
    EXPECT_EQ(log.find(":cmd "), log.rfind(":cmd ")) << "one pane gets it: " << log;
    // A submenu of a pane goes to it likewise.
    HWND bar = WinWindowFromID(WinQueryWindow(low_, QW_PARENT), FID_MENU);
    WinSendMsg(low_, WM_INITMENU, MPFROMSHORT(30002), MPFROMHWND(bar));
    EXPECT_NE(Log().find(":init "), std::string::npos);
}

// A window on a work basket's next item has the next-item commands: Next
// lets the document go and opens the basket's next item in the same
// window; save-and-next saves the panes first; neither asks the owner.
TEST_P(LowPanes, NextItemOfAWorkBasket)
{
    const std::string basket = NewBasketAndWindow("Intake");
    ASSERT_FALSE(basket.empty());
    const std::string second = CreateDocument();
    for (const std::string &doc : {doc_, second}) {
        RCSTRUCT a{};
        ASSERT_EQ(Qx3AddWorkBasketItem(s_, const_cast<char *>(basket.c_str()), const_cast<char *>(doc.c_str()), 5, 0,
                                       nullptr, &a),
                  0)
            << system_.Logs();
    }
    ASSERT_EQ(OpenBasket(basket, true), 0u) << system_.Logs();
    ASSERT_EQ(Type(), LOW_OBJ_DOCUMENT);
    char caption[512] = {};
    WinQueryWindowText(WinQueryWindow(low_, QW_PARENT), sizeof caption, caption);
    EXPECT_EQ(std::string(caption).rfind("Intake ", 0), 0u) << "the basket's name comes first: " << caption;
    EXPECT_NE(std::string(caption).find("(next item)"), std::string::npos) << caption;
    HWND bar = WinWindowFromID(WinQueryWindow(low_, QW_PARENT), FID_MENU);
    EXPECT_TRUE(InMenu(bar, 15134));
    EXPECT_TRUE(InMenu(bar, 15135));
    WinSendMsg(low_, WM_INITMENU, MPFROMSHORT(15120), MPFROMHWND(bar));
    EXPECT_FALSE(Off(bar, 15135));
    Log();
    received.clear();
    // The re-open follows the close through the window's queue: the log is read until it comes.
    const auto LogUntil = [&](const char *what) {
        std::string all = Log();
        for (int i = 0; i < 200 && all.find(what) == std::string::npos; ++i)
            all += Log();
        return all;
    };
    WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(15135), MPVOID);
    std::string log = LogUntil("0:open");
    const size_t closed = log.find("0:close"), opened = log.find("0:open");
    EXPECT_NE(closed, std::string::npos) << log;
    EXPECT_NE(opened, std::string::npos) << log;
    EXPECT_LT(closed, opened) << log;
    EXPECT_EQ(Type(), LOW_OBJ_DOCUMENT) << "the next item shows in the same window";
    EXPECT_TRUE(InMenu(bar, 15135));
    // Save and next: the panes save, then the same steps.
    WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(15134), MPVOID);
    log = LogUntil("0:open");
    const size_t saved = log.find("save"), reopened = log.find("0:open");
    EXPECT_NE(saved, std::string::npos) << log;
    EXPECT_NE(reopened, std::string::npos) << log;
    EXPECT_LT(saved, reopened) << log;
    EXPECT_EQ(Type(), LOW_OBJ_DOCUMENT);
    Pump(100);
    for (const Got &r : received)
        EXPECT_NE(r.msg, kClosed) << "no close result goes to the owner";
}

INSTANTIATE_TEST_SUITE_P(Backends, LowPanes, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

// The layout command stores the frame and each pane under the kind's keys
// (a document's frame 24), a pane that does not show the object as not
// shown with an all-zero position, and a maximised frame with its restore
// rectangle; the next open of a document puts the frame where it was stored.
TEST_P(LowPanes, StoredLayout)
{
    ASSERT_EQ(Qx3InitAuCnf(s_, kAdmin, 0, 0, 1, kLibrary), 0) << system_.Logs();
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    HWND frame = WinQueryWindow(low_, QW_PARENT);
    WinSetWindowPos(frame, 0, 40, 50, 320, 240, SWP_MOVE | SWP_SIZE | SWP_RESTORE);
    WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
    WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(15026), MPVOID);
    auto read = [&](USHORT key) {
        uint8_t rec[43] = {};
        RCSTRUCT rc{};
        EXPECT_EQ(AuCnfGetVal(s_, 3000, 3007, &key, nullptr, rec, sizeof rec, &rc), 0) << key;
        return std::vector<uint8_t>(rec, rec + sizeof rec);
    };
    const auto get32 = [](const std::vector<uint8_t> &r, size_t at) {
        return uint32_t{r[at]} | uint32_t{r[at + 1]} << 8 | uint32_t{r[at + 2]} << 16 | uint32_t{r[at + 3]} << 24;
    };
    const auto frameRec = read(24);
    EXPECT_EQ(frameRec[0], 5);
    EXPECT_EQ(frameRec[1], 3);
    EXPECT_EQ(frameRec[38], 1);
    EXPECT_EQ(get32(frameRec, 39), 1u);
    EXPECT_EQ(get32(frameRec, 2) & 0x1C00u, static_cast<uint32_t>(SWP_MAXIMIZE));
    EXPECT_EQ(get32(frameRec, 6), 240u); // cy of the restore rectangle
    EXPECT_EQ(get32(frameRec, 10), 320u);
    const auto viewRec = read(19); // pane 0 of a document
    EXPECT_EQ(viewRec[38], 1);
    const auto selRec = read(22); // pane 3: not part of a document's window
    EXPECT_EQ(selRec[38], 0);
    for (size_t i = 2; i < 38; ++i)
        EXPECT_EQ(selRec[i], 0) << i;
    // A new window for the next document stands where the first one was stored.
    const std::string other = CreateDocument();
    HWND first = low_;
    low_ = Create();
    ASSERT_NE(low_, 0u);
    ASSERT_EQ(Open(other, LOW_OPT_UPDATE), 0u);
    SWP swp{};
    WinQueryWindowPos(WinQueryWindow(low_, QW_PARENT), &swp);
    EXPECT_TRUE(swp.fl & SWP_MAXIMIZE);
    WinPostMsg(first, WM_CLOSE, MPVOID, MPVOID);
    Pump(200);
    Qx3TermAuCnf(kAdmin);
}

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

bool Disabled(HWND bar, USHORT id)
{
    return LONGFROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED))) != 0;
}

// The file menu as the window enables it: a display-only open disables
// save and delete; an update open enables them; print, fax, export and mail,
// whose modules are built (the fax client with the spool's send module), are
// offered.
TEST_P(LowPanes, FileMenuOfTheWindow)
{
    HWND frame = WinQueryWindow(low_, QW_PARENT);
    HWND bar = WinWindowFromID(frame, FID_MENU);
    ASSERT_NE(bar, 0u);
    struct Row {
        USHORT options;
        bool save, del;
    } rows[] = {{LOW_OPT_DISPLAY, false, false}, {LOW_OPT_UPDATE, true, true}};
    for (const Row &r : rows) {
        if (Type()) {
            ASSERT_EQ(Close(), 0u);
        }
        ASSERT_EQ(Open(doc_, r.options), 0u);
        WinSendMsg(low_, WM_INITMENU, MPFROMSHORT(15120), MPFROMHWND(bar));
        EXPECT_EQ(Disabled(bar, 15123), !r.save) << r.options;
        EXPECT_EQ(Disabled(bar, 15132), !r.del) << r.options;
        EXPECT_FALSE(Disabled(bar, 15133)) << r.options;
        EXPECT_FALSE(Disabled(bar, 15129)) << r.options;
        EXPECT_FALSE(Disabled(bar, 15130)) << r.options;
        EXPECT_FALSE(Disabled(bar, 15142)) << r.options;
        EXPECT_FALSE(Disabled(bar, 15153)) << r.options;
    }
}

// The frame's icon is the picture of the kind shown, read back as the window shows it: the
// empty window's, a document's, a folder's, a work queue's, and the empty window's again
// after a close; the same kind twice keeps the icon.
TEST_P(LowPanes, TheFrameShowsThePictureOfTheKindItHolds)
{
    const std::string png = system_.root() + "/LOG/icon.png";
    const auto icon = [&] {
        fs::remove(png);
        EXPECT_EQ(WinDrvGrabIcon(WinQueryWindow(low_, QW_PARENT), png.c_str()), NO_ERROR);
        return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_ARGB32);
    };
    const auto picture = [](const char *file) {
        const QImage i = QImage(QString(KQZ_CLIENT_ICONS "/") + file).convertToFormat(QImage::Format_ARGB32);
        EXPECT_FALSE(i.isNull()) << file;
        return i;
    };
    const QImage empty = picture("client.xpm"), document = picture("document.xpm"), folder = picture("folder.xpm"),
                 queue = picture("basket.xpm");
    EXPECT_EQ(icon(), empty);
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    EXPECT_EQ(icon(), document);
    ASSERT_EQ(Close(), 0u);
    EXPECT_EQ(icon(), empty);
    const std::string box = CreateItem(FM_ITEMTYPE_FOLDER, "A folder");
    ASSERT_EQ(OpenFolder(box), 0u) << system_.Logs();
    EXPECT_EQ(icon(), folder);
    ASSERT_EQ(Close(), 0u);
    ASSERT_EQ(OpenFolder(box), 0u) << system_.Logs();
    EXPECT_EQ(icon(), folder);
    ASSERT_EQ(Close(), 0u);

    // A work queue, in a window made anew.
    const std::string basket = NewBasketAndWindow("Intake");
    ASSERT_FALSE(basket.empty());
    ASSERT_EQ(OpenBasket(basket, false), 0u) << system_.Logs();
    ASSERT_EQ(Type(), LOW_OBJ_WORKQ);
    EXPECT_EQ(icon(), queue);
}

// The caption names the object and its kind; a new name from the index form
// is cut at 80 characters, and the window list shows at most 59.
TEST_P(LowPanes, CaptionAndCuts)
{
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    HWND frame = WinQueryWindow(low_, QW_PARENT);
    char text[512] = {};
    WinQueryWindowText(frame, sizeof text, text);
    EXPECT_NE(std::string(text).find("document"), std::string::npos) << text;
    const std::string longName(300, 'N');
    EXPECT_EQ(LONGFROMMR(WinSendMsg(low_, WM_DM_CHANGENAME, MPFROMP(longName.c_str()), MPVOID)), 1u);
    WinQueryWindowText(frame, sizeof text, text);
    const std::string caption = text;
    EXPECT_EQ(caption.find(std::string(80, 'N')), 0u) << caption;
    EXPECT_EQ(caption.find(std::string(81, 'N')), std::string::npos) << caption;
    SWCNTRL sw{};
    const HSWITCH h = WinQuerySwitchHandle(frame, 0);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(WinQuerySwitchEntry(h, &sw), 0u);
    EXPECT_EQ(std::strlen(sw.szSwtitle), 59u);
}

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

// WM_CLOSE naming a window to close afterwards: a document window answers 1,
// closes its object without the three-way question and then closes that
// window; a window showing no document answers 0.
TEST_P(LowPanes, CloseNamingAWindowToCloseAfterwards)
{
    EXPECT_EQ(LONGFROMMR(WinSendMsg(low_, WM_CLOSE, MPVOID, MPFROMHWND(me_))), 0u);
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(low_, WM_CLOSE, MPVOID, MPFROMHWND(me_))), 1u);
    Got g{};
    EXPECT_TRUE(Wait(WM_CLOSE, &g)) << "the named window is closed afterwards";
    EXPECT_EQ(Type(), 0);
}

// A document with changes asks before such a close; the named window is
// closed afterwards whether the answer saves the changes first or drops
// them.
TEST_P(LowPanes, CloseNamingAWindowAfterTheSaveQuestion)
{
    struct Row {
        const char *answer;
        bool saved;
    } rows[] = {{"15204=YES", true}, {"15204=NO", false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.answer);
        ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
        Pane(1).requestClose = DM_CLOSE_UNSAVED;
        Log();
        setenv("KQZBOXANSWERS", r.answer, 1);
        EXPECT_EQ(LONGFROMMR(WinSendMsg(low_, WM_CLOSE, MPVOID, MPFROMHWND(me_))), 1u);
        Got g{};
        EXPECT_TRUE(Wait(WM_CLOSE, &g)) << "the named window is closed afterwards";
        setenv("KQZBOXANSWERS", "", 1);
        EXPECT_EQ(Log().find("1:save") != std::string::npos, r.saved);
        EXPECT_EQ(Type(), 0);
        Pane(1) = TESTPANESCRIPT{};
        // The window went back to the pool: the next one comes from there.
        low_ = Create();
        ASSERT_NE(low_, 0u);
    }
}

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

// How a save ends: alone it reports 2534; when the save that a close asked
// for fails, the close is cancelled (113) and the object stays.
TEST_P(LowPanes, SaveOutcomes)
{
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    testing::internal::CaptureStderr();
    WinPostMsg(low_, WM_COMMAND, MPFROMSHORT(15123), MPVOID);
    Pump(300);
    std::string boxes = testing::internal::GetCapturedStderr();
    EXPECT_NE(boxes.find("message box 2534"), std::string::npos) << boxes;
    Pane(1).requestClose = DM_CLOSE_UNSAVED;
    Pane(1).saveResult = DM_SAVE_FAILED;
    setenv("KQZBOXANSWERS", "15204=YES", 1);
    EXPECT_EQ(Close(), LOW_RC_CANCELLED);
    setenv("KQZBOXANSWERS", "", 1);
    EXPECT_EQ(Type(), LOW_OBJ_DOCUMENT);
    // The window can still be closed afterwards.
    Pane(1) = TESTPANESCRIPT{};
    EXPECT_EQ(Close(), 0u);
}

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

// A folder window records the documents opened from it: ten entries are
// appended; the eleventh reuses an entry whose window no longer shows a
// library object, and a window that shows its recorded document keeps it.
TEST_P(LowPanes, DocumentsOpenedFromAFolder)
{
    const auto &ic = system_.indexClass();
    ATTRLISTSTRUCT title{ATTRLISTSTRUCT_STRUCT, const_cast<char *>("A folder"), 0, static_cast<USHORT>(ic.attrs[0]), 0};
    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiCreateItem(s_, FM_ITEMTYPE_FOLDER, static_cast<USHORT>(ic.id), 1, &title, 0, nullptr, &rc), 0);
    const std::string folder(reinterpret_cast<const char *>(rc.ulParam1));
    RCSTRUCT f{};
    ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
    ASSERT_EQ(OpenFolder(folder), 0u) << system_.Logs();
    ASSERT_EQ(Type(), LOW_OBJ_FOLDER);
    const std::string ids[] = {"A0000000000000001", "A0000000000000002", "A0000000000000003", "A0000000000000004",
                               "A0000000000000005", "A0000000000000006", "A0000000000000007", "A0000000000000008",
                               "A0000000000000009", "A0000000000000010", "A0000000000000011"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(LONGFROMMR(WinSendMsg(low_, WM_DM_ITEMOPENED, MPFROMP(ids[i].c_str()), MPFROMHWND(me_))), 1u) << i;
    // me_ is no library object window: its entry is taken again.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(low_, WM_DM_ITEMOPENED, MPFROMP(ids[10].c_str()), MPFROMHWND(me_))), 0u);
}

// Search results in the result view are never stored: the close question
// for their changes keeps the window open on Yes and closes it on No, and
// neither answer saves anything.
TEST_P(LowPanes, SearchResultsAreKeptOrDroppedNeverSaved)
{
    const std::string folder = CreateItem(FM_ITEMTYPE_FOLDER, "Results");
    struct Row {
        const char *answer;
        ULONG result;
        USHORT typeAfter;
        const char *log; // how the pass begins
    };
    const Row rows[] = {
        {"15204=YES", LOW_RC_CANCELLED, LOW_OBJ_FOLDER, "1:ask 2:ask 3:ask "},
        {"15204=NO", 0, 0, "1:ask 2:ask 3:ask 1:close 2:close 3:close "},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.answer);
        for (TESTPANESCRIPT &sc : TestPanes()->script)
            sc = TESTPANESCRIPT{};
        if (Type() != LOW_OBJ_FOLDER) {
            ASSERT_EQ(OpenFolder(folder), 0u) << system_.Logs();
        }
        WinSendMsg(low_, WM_DM_CLASSCHANGE, MPFROMSHORT(LOW_RESULT_VIEW), MPVOID);
        Log();
        Pane(1).requestClose = DM_CLOSE_UNSAVED; // the contents
        setenv("KQZBOXANSWERS", r.answer, 1);
        testing::internal::CaptureStderr();
        const ULONG result = Close();
        const std::string boxes = testing::internal::GetCapturedStderr();
        setenv("KQZBOXANSWERS", "", 1);
        EXPECT_EQ(result, r.result) << boxes;
        EXPECT_EQ(Type(), r.typeAfter);
        const std::string log = Log();
        EXPECT_EQ(log.rfind(r.log, 0), 0u) << log;
        EXPECT_EQ(log.find("save"), std::string::npos) << log;
        EXPECT_NE(boxes.find("message box 15204"), std::string::npos) << boxes;
    }
}

// Closing a folder closes the document windows opened from it that still
// show their documents, when the user's setting says so; without it they
// stay.
TEST_P(LowPanes, ClosingAFolderClosesTheDocumentsOpenedFromIt)
{
    ASSERT_EQ(Qx3InitAuCnf(s_, kAdmin, 0, 0, 1, kLibrary), 0) << system_.Logs();
    const std::string folder = CreateItem(FM_ITEMTYPE_FOLDER, "A folder");
    const HWND folderWindow = low_;
    for (ULONG setting : {0u, 1u}) {
        SCOPED_TRACE(setting);
        RCSTRUCT rc{};
        ASSERT_EQ(AuCnfPutVal(s_, 3000, 3008, nullptr, nullptr, &setting, sizeof setting, &rc), 0);
        low_ = folderWindow;
        ASSERT_EQ(OpenFolder(folder), 0u) << system_.Logs();
        // The document's own window, opened from the folder.
        const HWND docWindow = Create();
        ASSERT_NE(docWindow, 0u);
        low_ = docWindow;
        ASSERT_EQ(Open(doc_, LOW_OPT_DISPLAY), 0u);
        ASSERT_EQ(Type(), LOW_OBJ_DOCUMENT);
        WinSendMsg(folderWindow, WM_DM_ITEMOPENED, MPFROMP(doc_.c_str()), MPFROMHWND(docWindow));
        low_ = folderWindow;
        ASSERT_EQ(Close(), 0u);
        Pump(300);
        low_ = docWindow;
        const bool stillShown = WinIsWindow(0, docWindow) && Type() == LOW_OBJ_DOCUMENT;
        EXPECT_EQ(stillShown, setting == 0);
        if (stillShown) {
            ASSERT_EQ(Close(), 0u);
        }
        WinPostMsg(docWindow, WM_CLOSE, MPVOID, MPVOID);
        for (int i = 0; i < 400 && WinIsWindow(0, docWindow) && Type(); ++i)
            Pump(5);
    }
    low_ = folderWindow;
    Qx3TermAuCnf(kAdmin);
}

// After a save the owner hears that the object changed when it is closed;
// a close without a save tells it nothing.
TEST_P(LowPanes, ASavedObjectRefreshesItsOwnerAtTheClose)
{
    for (bool save : {true, false}) {
        SCOPED_TRACE(save ? "saved" : "not saved");
        ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
        if (save) {
            WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(15123), MPVOID);
            EXPECT_NE(Log().find("save"), std::string::npos);
        }
        ASSERT_EQ(Close(), 0u);
        EXPECT_EQ(Wait(WM_DM_REFRESH, nullptr, 300), save);
    }
}

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

// A close given up at the save question leaves the owner's place to the
// owner of that close: the refresh notice after a later save goes to it,
// not to the window that asked for the later close.
TEST_P(LowPanes, ACloseGivenUpKeepsItsOwnerForTheRefresh)
{
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    Pane(1).requestClose = DM_CLOSE_UNSAVED;
    setenv("KQZBOXANSWERS", "15204=CANCEL", 1);
    EXPECT_EQ(Close(), LOW_RC_CANCELLED);
    setenv("KQZBOXANSWERS", "", 1);
    ASSERT_EQ(Type(), LOW_OBJ_DOCUMENT);
    Pane(1) = TESTPANESCRIPT{};
    WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(15123), MPVOID);
    EXPECT_NE(Log().find("save"), std::string::npos);
    HWND other = WinCreateWindow(HWND_OBJECT, "LowPanesRequester", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    ASSERT_NE(other, 0u);
    rcs_.emplace_back(std::make_unique<RCSTRUCT>());
    ASSERT_EQ(Qx3LibObjCloseObject(s_, other, low_, nullptr, kClosed, rcs_.back().get()), 0u);
    Got g{};
    ASSERT_TRUE(Wait(kClosed, &g));
    EXPECT_EQ(g.code, 0u);
    EXPECT_EQ(g.to, other);
    ASSERT_TRUE(Wait(WM_DM_REFRESH, &g, 1000));
    EXPECT_EQ(g.to, me_) << "the owner of the close given up";
    EXPECT_FALSE(Wait(WM_DM_REFRESH, nullptr, 200)) << "one notice";
    WinDestroyWindow(other);
}

// The main pane keeps its place from one kind of object to the next: a
// document opened in the window that showed a folder has its view window
// where the folder's contents stood.
TEST_P(LowPanes, TheViewWindowTakesTheContentsPlace)
{
    const std::string folder = CreateItem(FM_ITEMTYPE_FOLDER, "A folder");
    ASSERT_FALSE(folder.empty());
    // With a folder's layout stored (without one the view window takes its tile).
    ASSERT_EQ(Qx3InitAuCnf(s_, kAdmin, 0, 0, 1, kLibrary), 0) << system_.Logs();
    ASSERT_EQ(OpenFolder(folder), 0u);
    WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(15026), MPVOID);
    ASSERT_EQ(Close(), 0u);
    const HWND first = low_;
    low_ = Create();
    ASSERT_NE(low_, 0u);
    ASSERT_EQ(OpenFolder(folder), 0u);
    HWND contents = TestPanes()->frames[LOW_PANE_SELMGR];
    ASSERT_NE(contents, 0u);
    ASSERT_TRUE(WinSetWindowPos(contents, 0, 37, 41, 150, 90, SWP_MOVE | SWP_SIZE));
    ASSERT_EQ(Close(), 0u);
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    HWND view = TestPanes()->frames[LOW_PANE_VIEW];
    ASSERT_NE(view, 0u);
    SWP at{};
    ASSERT_TRUE(WinQueryWindowPos(view, &at));
    EXPECT_EQ(std::vector<LONG>({at.x, at.y, at.cx, at.cy}), std::vector<LONG>({37, 41, 150, 90}));
    WinPostMsg(first, WM_CLOSE, MPVOID, MPVOID);
    Pump(200);
    Qx3TermAuCnf(kAdmin);
}

// Where the pane frames stand once a document shows. With no layout stored
// the shown panes share the window as its tiles (the view window first, then
// the note form and the index form). With one stored, a fresh window shows
// each pane where the user stored it and leaves hidden a pane stored hidden.
TEST_P(LowPanes, PanesStandInTheirTilesOrWhereTheyWereStored)
{
    const auto at = [](HWND frame) {
        SWP swp{};
        EXPECT_TRUE(WinQueryWindowPos(frame, &swp));
        return std::vector<LONG>{swp.x, swp.y, swp.cx, swp.cy};
    };
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    char fail[64] = {};
    HMODULE mdi = 0;
    PFN tiles = nullptr;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "KQZOMDI", &mdi), NO_ERROR);
    ASSERT_EQ(DosQueryProcAddr(mdi, 0, "MDISetTilePositions", &tiles), NO_ERROR);
    RECTL client{};
    ASSERT_TRUE(WinQueryWindowRect(low_, &client));
    SWP want[3]{};
    ASSERT_TRUE(reinterpret_cast<BOOL (*)(const RECTL *, USHORT, SWP *)>(reinterpret_cast<void (*)()>(tiles))(&client,
                                                                                                              3, want));
    const HWND *frames = TestPanes()->frames;
    const ULONG tileOf[] = {LOW_PANE_VIEW, LOW_PANE_NOTE, LOW_PANE_INDEX};
    for (size_t k = 0; k < 3; ++k) {
        ASSERT_NE(frames[tileOf[k]], 0u) << tileOf[k];
        EXPECT_EQ(at(frames[tileOf[k]]), std::vector<LONG>({want[k].x, want[k].y, want[k].cx, want[k].cy}))
            << "pane " << tileOf[k] << " in tile " << k;
        if (tileOf[k] != LOW_PANE_VIEW) { // the view window shows its frame itself
            EXPECT_TRUE(WinIsWindowVisible(frames[tileOf[k]])) << tileOf[k];
        }
    }

    // The user moves the panes and stores the layout; the note form is then
    // stored as hidden.
    ASSERT_EQ(Qx3InitAuCnf(s_, kAdmin, 0, 0, 1, kLibrary), 0) << system_.Logs();
    const std::vector<LONG> view{5, 6, 120, 80}, index{140, 7, 110, 70};
    ASSERT_TRUE(WinSetWindowPos(frames[LOW_PANE_VIEW], 0, 5, 6, 120, 80, SWP_MOVE | SWP_SIZE));
    ASSERT_TRUE(WinSetWindowPos(frames[LOW_PANE_INDEX], 0, 140, 7, 110, 70, SWP_MOVE | SWP_SIZE));
    WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(15026), MPVOID);
    uint8_t hidden[43] = {};
    hidden[0] = LOW_PANE_NOTE;
    hidden[1] = 3;
    hidden[39] = 1;
    const USHORT noteKey = 3 * 6 + LOW_PANE_NOTE + 1;
    RCSTRUCT rc{};
    ASSERT_EQ(AuCnfPutVal(s_, 3000, 3007, &noteKey, nullptr, hidden, sizeof hidden, &rc), 0);

    const HWND first = low_;
    low_ = Create();
    ASSERT_NE(low_, 0u);
    Log();
    ASSERT_EQ(Open(CreateDocument(), LOW_OPT_UPDATE), 0u);
    const std::string log = Log();
    EXPECT_EQ(log.find("1:open"), std::string::npos) << "the note form stays hidden: " << log;
    ASSERT_NE(frames[LOW_PANE_VIEW], 0u);
    EXPECT_EQ(at(frames[LOW_PANE_VIEW]), view);
    EXPECT_EQ(at(frames[LOW_PANE_INDEX]), index);
    WinPostMsg(first, WM_CLOSE, MPVOID, MPVOID);
    Pump(200);
    Qx3TermAuCnf(kAdmin);
}

// The frame has a help instance of its own once an object is open. A box
// shown under a passing instance may leave the frame with another one: the
// next menu gives the frame its own again, and the same one serves the
// window's next object.
TEST_P(LowPanes, TheMenuGivesTheFrameItsHelpInstanceAgain)
{
    HWND frame = WinQueryWindow(low_, QW_PARENT);
    HWND bar = WinWindowFromID(frame, FID_MENU);
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    ULONG help[2] = {};
    WinSendMsg(low_, WM_DM_QUERY_HELP, MPFROMP(help), MPVOID);
    ASSERT_NE(help[0], 0u);
    EXPECT_EQ(WinQueryHelpInstance(frame), help[0]);
    for (USHORT menu : {15120, 15020, 15050}) {
        SCOPED_TRACE(menu);
        ASSERT_TRUE(WinAssociateHelpInstance(0, frame));
        ASSERT_NE(WinQueryHelpInstance(frame), help[0]);
        WinSendMsg(low_, WM_INITMENU, MPFROMSHORT(menu), MPFROMHWND(bar));
        EXPECT_EQ(WinQueryHelpInstance(frame), help[0]);
    }
    ASSERT_EQ(Close(), 0u);
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    ULONG again[2] = {};
    WinSendMsg(low_, WM_DM_QUERY_HELP, MPFROMP(again), MPVOID);
    EXPECT_EQ(again[0], help[0]);
}

// The pane frames are stacked in the stored order when an open completes;
// the first visible one (here the index form, reached through its form
// window) is activated only when the open was not a quiet one.
TEST_P(LowPanes, StackingOrderActivatesUnlessQuiet)
{
    ASSERT_EQ(Qx3InitAuCnf(s_, kAdmin, 0, 0, 1, kLibrary), 0) << system_.Logs();
    const USHORT key = 4; // a document's pane order
    const char order[] = "2,0";
    RCSTRUCT rc{};
    ASSERT_EQ(AuCnfPutVal(s_, 3000, 3020, &key, nullptr, order, 3, &rc), 0);
    struct Row {
        USHORT options;
        bool activated;
        bool placed; // the window's first open places the index form's frame
    } rows[] = {{LOW_OPT_UPDATE, true, true}, {LOW_OPT_UPDATE | LOW_OPT_BACKGROUND, false, false}};
    for (const Row &r : rows) {
        if (Type()) {
            ASSERT_EQ(Close(), 0u);
        }
        Log();
        ASSERT_EQ(Open(doc_, r.options), 0u);
        const std::string log = Log();
        // Stacking asks the index form for its form window once; activating it
        // asks again, and so does placing it.
        size_t asked = 0;
        for (size_t at = log.find("2:form"); at != std::string::npos; at = log.find("2:form", at + 1))
            ++asked;
        EXPECT_EQ(asked, 1u + r.activated + r.placed) << r.options << " " << log;
    }
    Qx3TermAuCnf(kAdmin);
}

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

// A folder window whose contents pane has items selected: each one's rights,
// the folders that hold it and the user's answers decide what the delete
// command takes away.
class LowSelection : public LowPanes {
protected:
    std::string CreateFolder() { return CreateItem(FM_ITEMTYPE_FOLDER, "A folder"); }
    void File(const std::string &folder, const std::string &item)
    {
        RCSTRUCT rc{};
        ASSERT_EQ(
            ZarUdiAddFolderItem(s_, const_cast<char *>(folder.c_str()), const_cast<char *>(item.c_str()), nullptr, &rc),
            0)
            << system_.Logs();
    }
    bool Exists(const std::string &uid)
    {
        RCSTRUCT rc{};
        return ZarUdiGetItemType(s_, const_cast<char *>(uid.c_str()), nullptr, &rc) == 0;
    }
    // A privilege string granting every right but those named.
    static std::string Rights(std::initializer_list<USHORT> withheld)
    {
        std::string all(LOW_PRIVSTRING_SIZE, '0');
        all.back() = 0;
        for (USHORT code = 1; code < 400; ++code)
            Qx3SetPrivBuffer(all.data(), code);
        for (USHORT code : withheld) {
            // Withholding a right clears the positions that make it up.
            std::string none(LOW_PRIVSTRING_SIZE, '0');
            none.back() = 0;
            Qx3SetPrivBuffer(none.data(), code);
            for (size_t i = 0; i + 1 < none.size(); ++i)
                if (none[i] == '1')
                    all[i] = '0';
        }
        return all;
    }
    void Select(const std::vector<std::pair<std::string, std::string>> &items, LONG result = 0)
    {
        TESTSELECTION &sel = TestPanes()->selection;
        sel = TESTSELECTION{};
        sel.result = result;
        for (const auto &[uid, priv] : items) {
            std::memcpy(sel.uids[sel.count], uid.c_str(), std::min<size_t>(uid.size() + 1, UID_LENGTH));
            std::memcpy(sel.privs[sel.count], priv.c_str(), LOW_PRIVSTRING_SIZE);
            sel.types[sel.count] = LOW_OBJ_DOCUMENT;
            std::snprintf(sel.names[sel.count], sizeof sel.names[0], "Letter %u", sel.count + 1u);
            ++sel.count;
        }
    }
    void Delete() { WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(15132), MPVOID); }
};

TEST_P(LowSelection, TheSelectedItemsAreDeletedByTheirRightsAndTheUsersAnswers)
{
    const std::string all = Rights({}), noDelete = Rights({151});
    ASSERT_TRUE(LowCheckAccessControl(all.c_str(), 151));
    ASSERT_FALSE(LowCheckAccessControl(noDelete.c_str(), 151));
    struct Row {
        const char *name;
        const char *answers; // 15209 the question for the items, 15217 an item still filed
        bool firstFiled, thirdFiled;
        bool firstGone, thirdGone; // the second, without the delete right, always stays
        bool refreshed;
    } rows[] = {
        {"yes deletes the two the user may delete", "15209=YES", false, false, true, true, true},
        {"no deletes nothing", "15209=NO", false, false, false, false, false},
        {"an item filed elsewhere is kept on no", "15209=YES 15217=NO", false, true, true, false, true},
        {"cancel at a filed item stops the rest", "15209=YES 15217=CANCEL", true, false, false, false, true},
        {"yes at a filed item deletes it", "15209=YES 15217=YES", true, true, true, true, true},
    };
    const std::string folder = CreateFolder(), elsewhere = CreateFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(OpenFolder(folder), 0u) << system_.Logs();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string a = CreateDocument(), b = CreateDocument(), c = CreateDocument();
        if (r.firstFiled)
            File(elsewhere, a);
        if (r.thirdFiled)
            File(elsewhere, c);
        Select({{a, all}, {b, noDelete}, {c, all}});
        setenv("KQZBOXANSWERS", r.answers, 1);
        Log();
        Delete();
        const std::string log = Log();
        EXPECT_NE(log.find("3:uids"), std::string::npos) << log;
        EXPECT_EQ(log.find("3:refresh") != std::string::npos, r.refreshed) << log;
        EXPECT_EQ(!Exists(a), r.firstGone);
        EXPECT_TRUE(Exists(b));
        EXPECT_EQ(!Exists(c), r.thirdGone);
        EXPECT_EQ(Type(), LOW_OBJ_FOLDER) << "the window keeps its folder";
    }
}

// Nothing selected, or just the folder itself: the delete takes the folder
// and the window lets it go; a pane that gives no answer deletes nothing.
TEST_P(LowSelection, TheFolderItselfIsDeletedWhenNothingElseIsSelected)
{
    const std::string all = Rights({});
    struct Row {
        const char *name;
        bool selectItself;
        LONG result;
        bool folderGone;
    } rows[] = {
        {"the folder itself selected", true, 0, true},
        {"nothing selected", false, 0, true},
        {"the pane answers with a failure", true, 6057, false},
        {"the pane gives no answer", true, -1, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string folder = CreateFolder();
        if (Type()) {
            ASSERT_EQ(Close(), 0u);
        } else if (&r != rows) {
            // A window whose object was deleted went back to the pool: the next row takes another.
            low_ = Create();
            ASSERT_NE(low_, 0u);
        }
        ASSERT_EQ(OpenFolder(folder), 0u) << system_.Logs();
        if (r.selectItself)
            Select({{folder, all}}, r.result);
        else
            Select({}, r.result);
        setenv("KQZBOXANSWERS", "15200=YES", 1);
        Delete();
        Pump(200);
        EXPECT_EQ(!Exists(folder), r.folderGone);
        EXPECT_EQ(Type() == 0, r.folderGone) << "the window lets a deleted folder go";
    }
}

// An output of the object itself whose panes hold unsaved changes asks
// first; yes saves before the output, no leaves everything as it was.
TEST_P(LowSelection, AnOutputWithUnsavedChangesAsksToSaveFirst)
{
    for (const char *answer : {"15204=YES", "15204=NO"}) {
        SCOPED_TRACE(answer);
        if (Type()) {
            ASSERT_EQ(Close(), 0u);
        }
        ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
        Pane(2).requestClose = DM_CLOSE_UNSAVED;
        setenv("KQZBOXANSWERS", answer, 1);
        Log();
        WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(15142), MPVOID);
        const std::string log = Log();
        EXPECT_NE(log.find("2:ask"), std::string::npos) << log;
        EXPECT_EQ(log.find("save") != std::string::npos, std::string(answer) == "15204=YES") << log;
        Pane(2).requestClose = 0;
    }
}

// A folder's file menu (the contents pane's pull-down) acts on what the
// contents pane has selected: delete is on for items the user may delete
// or for the folder itself, off with nothing selected; remove from folder
// (the folder manager's) is on for items other than the folder itself; a
// selection that could not be read in time is told and leaves the commands off.
TEST_P(LowSelection, FileMenuActsOnTheSelection)
{
    const std::string all = Rights({}), noDelete = Rights({151});
    const std::string folder = CreateFolder(), other = CreateDocument();
    ASSERT_EQ(OpenFolder(folder), 0u) << system_.Logs();
    // The contents pane's menu, in a frame of the test's own.
    ULONG fl = FCF_TITLEBAR | FCF_MENU;
    HWND client = 0;
    WinRegisterClass(hab_, "LowSelectionMenu", WinDefWindowProc, 0, 0);
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "LowSelectionMenu", "menu", 0, 0, 0, &client);
    ASSERT_NE(frame, 0u);
    HWND menu = WinLoadMenu(frame, DAQueryResourceModule(), 3);
    ASSERT_NE(menu, 0u);
    struct Row {
        const char *name;
        std::vector<std::pair<std::string, std::string>> selected;
        LONG result;
        bool del, remove, told;
    } rows[] = {
        {"an item the user may delete", {{other, all}}, 0, true, true, false},
        {"an item the user may not delete", {{other, noDelete}}, 0, false, true, false},
        {"the folder itself", {{folder, all}}, 0, true, false, false},
        {"nothing selected", {}, 0, false, false, false},
        {"no answer in time", {{other, all}}, 6057, false, false, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Select(r.selected, r.result);
        setenv("KQZBOXANSWERS", "", 1);
        testing::internal::CaptureStderr();
        WinSendMsg(low_, WM_INITMENU, MPFROMSHORT(15121), MPFROMHWND(menu));
        const std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!Off(menu, 15132), r.del);
        EXPECT_EQ(!Off(menu, 15131), r.remove);
        EXPECT_EQ(shown.find("6734") != std::string::npos, r.told) << shown;
        EXPECT_NE(Log().find("3:uids"), std::string::npos);
    }
    WinDestroyWindow(frame);
}

// A document opened into a window that showed a folder with its contents
// hidden opens its view window hidden as well; after a folder whose
// contents showed, the view window shows.
TEST_P(LowSelection, ADocumentAfterAFolderTakesItsMainPanesState)
{
    const std::string folder = CreateFolder();
    for (bool hideContents : {false, true}) {
        SCOPED_TRACE(hideContents ? "contents hidden" : "contents shown");
        if (Type()) {
            ASSERT_EQ(Close(), 0u);
        }
        ASSERT_EQ(OpenFolder(folder), 0u) << system_.Logs();
        Log();
        if (hideContents) {
            WinSendMsg(low_, WM_DM_CLOSE, MPFROMLONG(LOW_PANE_SELMGR), MPVOID);
            EXPECT_EQ(Log(), "3:ask 3:close ");
        }
        ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
        const std::string log = Log();
        EXPECT_EQ(log.find("0:open") != std::string::npos, !hideContents) << log;
        EXPECT_EQ(Type(), LOW_OBJ_DOCUMENT);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, LowSelection, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// The window's side of the viewer ring, against the tests' own ring.
class LowRing : public LowSelection {
protected:
    std::string Told()
    {
        Pump(100);
        char buf[1024];
        TestRingLog(buf, sizeof buf);
        return buf;
    }
    TESTRING &Ring() { return *TestRing(); }
    HWND Frame() { return WinQueryWindow(low_, QW_PARENT); }
    // A window that has never shown anything (so that it joins the ring afresh).
    void FreshWindow()
    {
        WinPostMsg(low_, WM_CLOSE, MPVOID, MPVOID);
        for (int i = 0; i < 400 && WinIsWindow(0, low_); ++i)
            Pump(5);
        low_ = Create();
        ASSERT_NE(low_, 0u);
        Told();
    }
    // The ring's request to close a member: the window's answer.
    LONG RingClose() { return LONGFROMMR(WinSendMsg(low_, MDVM_CLOSE, MPVOID, MPVOID)); }
    static std::string Id(const MDVRINGITEM &it) { return std::string(it.achItemID, UID_LENGTH - 1); }
    // The delete command with the boxes answered so: what the ring was told.
    std::string DeleteAnswering(const char *answers)
    {
        setenv("KQZBOXANSWERS", answers, 1);
        Delete();
        Pump(300);
        setenv("KQZBOXANSWERS", "", 1);
        return Told();
    }
};

// An open reports its outcome to the ring (the view window's failure too),
// lets the ring decide whether a joining window shows, and carries the ring
// buttons only while the ring takes opened objects.
TEST_P(LowRing, AnOpenTellsTheRingAndTheRingPlacesTheWindow)
{
    struct Row {
        const char *name;
        ULONG operation, hideJoining;
        LONG viewResult;
        const char *told;
        bool shown, buttons;
    } rows[] = {
        {"no operation", 0, 0, DM_OPEN_OK, "join-shown update:1 decrement ", true, false},
        {"first member", 1, 0, DM_OPEN_OK, "join-shown update:1 decrement ", true, true},
        {"a later member", 1, 1, DM_OPEN_OK, "join-hidden update:1 decrement ", false, true},
        {"the view fails", 1, 0, DM_OPEN_FAILED, "join-shown update:5 update:1 decrement ", true, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        FreshWindow();
        Ring().operation = r.operation;
        Ring().hideJoining = r.hideJoining;
        Pane(0).openResult = r.viewResult;
        ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
        EXPECT_EQ(Told(), r.told);
        EXPECT_EQ(Id(Ring().lastUpdate), doc_.substr(0, UID_LENGTH - 1));
        EXPECT_EQ(Ring().lastUpdate.hwnd, low_);
        EXPECT_EQ(Ring().lastUpdate.usKind, LOW_OBJ_DOCUMENT);
        EXPECT_EQ(std::string(Ring().lastUpdate.szName), doc_) << "the window's name for it";
        EXPECT_EQ(WinIsWindowVisible(Frame()) != 0, r.shown);
        HWND button = 0;
        EXPECT_EQ(WinDrvControl(Frame(), 22002, &button) == NO_ERROR && button, r.buttons);
        Ring() = TESTRING{};
        Pane(0) = TESTPANESCRIPT{};
    }
    // The next object, opened with no operation running, loses the buttons.
    ASSERT_EQ(Close(), 0u);
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    HWND button = 0;
    EXPECT_NE(WinDrvControl(Frame(), 22002, &button), NO_ERROR);
}

// An open that fails with a message to a user inside a library object
// window takes the window out of the ring and tells the ring of the error,
// so that an open into the ring still ends; a requester elsewhere is told
// itself.
TEST_P(LowRing, AFailedOpenIsAnErrorAndAPlaceholder)
{
    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiDeleteItem(s_, const_cast<char *>(doc_.c_str()), nullptr, &rc), 0);
    EXPECT_EQ(Open(doc_, LOW_OPT_UPDATE), LOW_RC_BAD_TYPE);
    EXPECT_EQ(Told(), "join-shown ");
    // The same open asked for from inside another library object window.
    const HWND target = low_, requester = Create();
    ASSERT_NE(requester, 0u);
    low_ = target;
    Open(doc_, LOW_OPT_UPDATE, false, requester);
    Pump(500);
    EXPECT_EQ(Told(), "join-shown decrement phantom update:3 ");
    EXPECT_EQ(Id(Ring().lastUpdate), doc_.substr(0, UID_LENGTH - 1));
    EXPECT_EQ(Ring().lastUpdate.hwnd, target);
    WinPostMsg(requester, WM_CLOSE, MPVOID, MPVOID);
    for (int i = 0; i < 400 && WinIsWindow(0, requester); ++i)
        Pump(5);
}

// A window still opening refuses another open and tells the ring that the
// object it holds could not take it.
TEST_P(LowRing, ARefusedOpenIsAnErrorToTheRing)
{
    Pane(0).holdOpen = 1;
    Open(doc_, LOW_OPT_UPDATE, false);
    Pump(300);
    Told();
    const std::string other = CreateDocument();
    EXPECT_EQ(Open(other, LOW_OPT_UPDATE), LOW_RC_BUSY);
    EXPECT_EQ(Told(), "update:3 decrement ");
    EXPECT_EQ(Id(Ring().lastUpdate), doc_.substr(0, UID_LENGTH - 1));
    WinPostMsg(low_, WM_DM_OPENRESULT, MPFROMP(AllocDmMsgReturn(DM_OPEN_OK, nullptr)), MPFROMLONG(LOW_PANE_VIEW));
    Got g{};
    ASSERT_TRUE(Wait(kOpened, &g));
    Pane(0).holdOpen = 0;
}

// The user's close of a member goes to the ring, which closes the window
// through MDVM_CLOSE; its answer says closed (0), saving first (-1, with the
// save event once the save is done) or staying (1).
TEST_P(LowRing, ClosingAMember)
{
    struct Row {
        const char *name;
        bool member, fromRing;
        LONG requestClose, saveResult;
        const char *answers;
        LONG answer; // MDVM_CLOSE's
        const char *told;
        USHORT typeAfter;
    } rows[] = {
        {"not a member", false, false, DM_CLOSE_MAY, DM_SAVE_OK, "", 0, "reset-window ", 0},
        {"the user closes a member", true, false, DM_CLOSE_MAY, DM_SAVE_OK, "", 0, "ghost-close:0 change:10 ",
         LOW_OBJ_DOCUMENT},
        {"the ring closes it", true, true, DM_CLOSE_MAY, DM_SAVE_OK, "", MDV_CLOSE_DONE, "reset-window ", 0},
        {"saved first", true, true, DM_CLOSE_UNSAVED, DM_SAVE_OK, "15204=YES", MDV_CLOSE_SAVES,
         "reset-window save-event ", 0},
        {"not saved", true, true, DM_CLOSE_UNSAVED, DM_SAVE_OK, "15204=NO", MDV_CLOSE_DONE, "reset-window ", 0},
        {"the user keeps it", true, true, DM_CLOSE_UNSAVED, DM_SAVE_OK, "15204=CANCEL", MDV_CLOSE_STAYS,
         "reset-window ", LOW_OBJ_DOCUMENT},
        // The ring waits for its event: a failed save still closes the window and posts it.
        {"the save fails", true, true, DM_CLOSE_UNSAVED, DM_SAVE_FAILED, "15204=YES", MDV_CLOSE_SAVES,
         "reset-window save-event ", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        if (!WinIsWindow(0, low_)) {
            low_ = Create(); // a closed window without a pool ends
            ASSERT_NE(low_, 0u);
        }
        if (Type() != LOW_OBJ_DOCUMENT) {
            ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
        }
        Told();
        Ring().member = r.member ? low_ : 0;
        Pane(1).requestClose = r.requestClose;
        Pane(1).saveResult = r.saveResult;
        setenv("KQZBOXANSWERS", r.answers, 1);
        if (r.fromRing) {
            EXPECT_EQ(RingClose(), r.answer);
        } else {
            WinPostMsg(low_, WM_CLOSE, MPVOID, MPVOID);
        }
        Pump(300);
        setenv("KQZBOXANSWERS", "", 1);
        EXPECT_EQ(Told(), r.told);
        EXPECT_EQ(Type(), r.typeAfter);
        if (r.member && !r.fromRing) {
            EXPECT_EQ(Id(Ring().lastChange), doc_.substr(0, UID_LENGTH - 1));
            EXPECT_EQ(Ring().lastChange.hwnd, low_);
        }
        Ring().member = 0;
        Pane(1) = TESTPANESCRIPT{};
    }
}

// While the ring takes opened objects, a window that may join it does not close.
TEST_P(LowRing, NoCloseWhileAnOperationRuns)
{
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    Told();
    Ring().operation = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(low_, WM_CLOSE, MPVOID, MPVOID)), 1u);
    const std::string boxes = testing::internal::GetCapturedStderr();
    EXPECT_NE(boxes.find("KQZ2532"), std::string::npos) << boxes;
    EXPECT_EQ(Told(), "");
    EXPECT_EQ(Type(), LOW_OBJ_DOCUMENT);
}

// A deleted member leaves the ring (after the ring was told that the close
// coming is a delete); so does each deleted item of a folder's selection.
TEST_P(LowRing, DeletedItemsLeaveTheRing)
{
    Ring().member = low_;
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    Told();
    EXPECT_EQ(DeleteAnswering("15200=YES"), "ghost-close:1 change:6 ");
    EXPECT_EQ(Id(Ring().lastChange), doc_.substr(0, UID_LENGTH - 1));
    EXPECT_EQ(Ring().lastChange.hwnd, low_);
    EXPECT_FALSE(Exists(doc_));

    // The contents pane's selection is the test's: the documents need not be filed.
    const std::string folder = CreateFolder(), a = CreateDocument(), b = CreateDocument();
    ASSERT_EQ(OpenFolder(folder), 0u);
    Told();
    Select({{a, Rights({})}, {b, Rights({151})}});
    EXPECT_EQ(DeleteAnswering("15209=YES"), "change:6 ");
    EXPECT_EQ(Id(Ring().lastChange), a.substr(0, UID_LENGTH - 1));
}

// A folder closing with its documents (setting 3008) leaves the ring's
// members to the ring, hidden ones too; a hidden window the ring does not
// hold no longer shows its document and is let be.
TEST_P(LowRing, AFolderClosingHandsItsDocumentsToTheRing)
{
    ASSERT_EQ(Qx3InitAuCnf(s_, kAdmin, 0, 0, 1, kLibrary), 0) << system_.Logs();
    ULONG setting = 1;
    RCSTRUCT rc{};
    ASSERT_EQ(AuCnfPutVal(s_, 3000, 3008, nullptr, nullptr, &setting, sizeof setting, &rc), 0);
    const std::string folder = CreateFolder();
    const HWND folderWindow = low_;
    struct Row {
        const char *name;
        bool hidden, member;
        const char *told;
        bool closed;
    } rows[] = {
        {"shown, not held", false, false, "reset-window ", true}, // its own close
        {"shown, held", false, true, "remove:0 ", false},
        {"hidden, held", true, true, "remove:0 ", false},
        {"hidden, not held", true, false, "", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        low_ = folderWindow;
        ASSERT_EQ(OpenFolder(folder), 0u) << system_.Logs();
        const HWND docWindow = Create();
        ASSERT_NE(docWindow, 0u);
        low_ = docWindow;
        Ring().hideJoining = r.hidden;
        ASSERT_EQ(Open(doc_, LOW_OPT_DISPLAY), 0u);
        Ring().member = r.member ? docWindow : 0;
        WinSendMsg(folderWindow, WM_DM_ITEMOPENED, MPFROMP(doc_.c_str()), MPFROMHWND(docWindow));
        Told();
        low_ = folderWindow;
        ASSERT_EQ(Close(), 0u);
        EXPECT_EQ(Told(), r.told);
        low_ = docWindow;
        EXPECT_EQ(!WinIsWindow(0, docWindow) || Type() != LOW_OBJ_DOCUMENT, r.closed);
        Ring() = TESTRING{};
        WinPostMsg(docWindow, WM_CLOSE, MPVOID, MPVOID);
        for (int i = 0; i < 400 && WinIsWindow(0, docWindow); ++i)
            Pump(5);
    }
    low_ = folderWindow;
    Qx3TermAuCnf(kAdmin);
}

// The ring hears of a new name and a new class of the object shown.
TEST_P(LowRing, NameAndClassChanges)
{
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    Told();
    char name[] = "A letter, renamed";
    WinSendMsg(low_, WM_DM_CHANGENAME, MPFROMP(name), MPVOID);
    EXPECT_EQ(Told(), "change:8 ");
    EXPECT_STREQ(Ring().lastChange.szName, name);
    USHORT view = 0;
    WinSendMsg(low_, WM_DM_QUERYFORMCLASS, MPFROMP(&view), MPVOID);
    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiGetIndexClassView(s_, static_cast<USHORT>(system_.indexClass().id), nullptr, &rc), 0);
    WinSendMsg(low_, WM_DM_CLASSCHANGE, MPFROMSHORT(static_cast<USHORT>(rc.ulParam1)), MPVOID);
    EXPECT_EQ(Told(), "change:7 ");
    EXPECT_NE(Ring().lastChange.szClassName[0], 0);
    EXPECT_EQ(Ring().lastChange.hwnd, low_);
}

// The ring's commands stay in the options menu of a member and while the
// ring takes opened objects; they step the ring and show its manager.
TEST_P(LowRing, RingCommandsAndButtons)
{
    struct Row {
        const char *name;
        bool member;
        ULONG operation, showing;
        bool kept;
    } rows[] = {
        {"neither", false, 0, 0, false},
        {"a member", true, 0, 1, true},
        {"an operation runs", false, 1, 0, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        FreshWindow();
        Ring().operation = r.operation;
        ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
        Ring().member = r.member ? low_ : 0;
        Ring().managerShowing = r.showing;
        HWND bar = WinWindowFromID(Frame(), FID_MENU);
        WinSendMsg(low_, WM_INITMENU, MPFROMSHORT(15020), MPFROMHWND(bar));
        for (USHORT id : {15148, 15149, 15150})
            EXPECT_EQ(InMenu(bar, id), r.kept) << id;
        if (r.kept) {
            EXPECT_EQ(
                LONGFROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(15150, TRUE), MPFROMSHORT(MIA_CHECKED))) != 0,
                r.showing != 0);
            Told();
            for (USHORT id : {15148, 15149, 15150})
                WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(id), MPVOID);
            EXPECT_EQ(Told(), "cycle:1 cycle:2 toggle ");
        }
        Ring() = TESTRING{};
    }
    // The buttons step the ring once the ring enables them; disabled, they only beep.
    FreshWindow();
    Ring().operation = 1;
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    Told();
    HWND next = 0;
    ASSERT_EQ(WinDrvControl(Frame(), 22002, &next), NO_ERROR);
    WinDrvClick(next, WDRV_CENTRE, WDRV_CENTRE, 0);
    EXPECT_EQ(Told(), "");
    WinSendMsg(Frame(), WM_DM_ENABLERINGBUTTONS, MPVOID, MPVOID);
    WinDrvClick(next, WDRV_CENTRE, WDRV_CENTRE, 0);
    EXPECT_EQ(Told(), "cycle:1 ");
}

// The folder window hands the items its contents pane has selected to the
// ring when an open into the ring starts.
TEST_P(LowRing, TheSelectionStartsTheRing)
{
    const std::string folder = CreateFolder(), a = CreateDocument(), b = CreateDocument();
    ASSERT_EQ(OpenFolder(folder), 0u);
    Told();
    Select({});
    WinSendMsg(low_, WM_DM_START_MDV_PROC, MPVOID, MPVOID);
    EXPECT_EQ(Told(), "");
    Select({{a, Rights({})}, {b, Rights({})}});
    WinSendMsg(low_, WM_DM_START_MDV_PROC, MPVOID, MPVOID);
    EXPECT_EQ(Told(), "add:2 ");
    EXPECT_EQ(std::string(Ring().added[0], UID_LENGTH - 1), a.substr(0, UID_LENGTH - 1));
    EXPECT_EQ(std::string(Ring().added[1], UID_LENGTH - 1), b.substr(0, UID_LENGTH - 1));
}

INSTANTIATE_TEST_SUITE_P(Backends, LowRing, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

// Positions of the privilege flags that grant a save of an object (codes 155,
// 156, 159 and 165, each with its own flag); the other flags those codes read
// serve other rights as well and are left.
constexpr size_t kSaveFlags[] = {255, 256, 259, 265};

class LowSaveRight : public LowPanes {
protected:
    // A user that has every right of the administrator's set but the save: its
    // session, null when it could not be made.
    SIMSESSION *UserWithoutSave()
    {
        USERINFOSTRUCT admin{};
        if (!AdminRecord(s_, &admin))
            return nullptr;
        RCSTRUCT rc{};
        if (Qx3ListPrivSet(s_, admin.szPrivSetName, nullptr, &rc) != 0 || rc.ulParam2 != 1 || !rc.ulParam1)
            return nullptr;
        PRIVILEGESTRUCT set = *reinterpret_cast<const PRIVILEGESTRUCT *>(rc.ulParam1);
        RCSTRUCT f{};
        ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
        set.ulStruct = PRIVILEGESTRUCT_STRUCT;
        std::snprintf(set.szPrivName, sizeof set.szPrivName, "%s", kSet);
        std::snprintf(set.szPrivDesc, sizeof set.szPrivDesc, "%s", "No saves");
        for (size_t at : kSaveFlags)
            set.szPrivilege[at] = '0';
        rc = RCSTRUCT{};
        if (Qx3CreatePrivSet(s_, &set, nullptr, &rc) != 0)
            return nullptr;
        return AddUserLikeAdmin(s_, admin, kUser, password_.c_str(), kSet);
    }
    // Whether the session's privileges on the test's class grant the privilege.
    bool ClassGrants(SIMSESSION *s, USHORT privilege)
    {
        RCSTRUCT rc{};
        if (Qx3QueryClassPriv(s, 2, static_cast<USHORT>(system_.indexClass().view), nullptr, &rc) != 0 || !rc.ulParam1)
            return false;
        RCSTRUCT q{};
        const bool granted =
            Qx3QueryPrivBuffer(reinterpret_cast<const char *>(rc.ulParam1), privilege, &q) == 0 && q.usParam == 1;
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        return granted;
    }
    static constexpr const char *kUser = "NOSAVE", *kSet = "NOSAVESET";
    const std::string password_ = "N" + std::to_string(getpid() % 100000) + "x";
};

// The save command of a user without the save right starts no save: no pane
// is asked to store anything and the user hears of no save, while the menu
// shows the command off; the administrator's save of the same document goes
// to the panes.
TEST_P(LowSaveRight, ASaveWithoutTheRightIsRefused)
{
    SIMSESSION *admin = s_;
    SIMSESSION *clerk = UserWithoutSave();
    ASSERT_NE(clerk, nullptr) << system_.Logs();
    for (USHORT code : {155, 156, 159, 165})
        ASSERT_FALSE(ClassGrants(clerk, code)) << "the user keeps save right " << code;
    ASSERT_TRUE(ClassGrants(clerk, 151)) << "the other rights stay";
    struct Row {
        const char *who;
        SIMSESSION *session;
        const char *user;
        bool saves;
    } rows[] = {{"administrator", admin, kAdmin, true}, {"without the right", clerk, kUser, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.who);
        WinPostMsg(low_, WM_CLOSE, MPVOID, MPVOID);
        for (int i = 0; i < 400 && WinIsWindow(0, low_); ++i)
            Pump(5);
        s_ = r.session;
        low_ = Create(r.user);
        ASSERT_NE(low_, 0u);
        ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u) << system_.Logs();
        HWND bar = WinWindowFromID(WinQueryWindow(low_, QW_PARENT), FID_MENU);
        WinSendMsg(low_, WM_INITMENU, MPFROMSHORT(15120), MPFROMHWND(bar));
        EXPECT_EQ(Disabled(bar, 15123), !r.saves);
        Log();
        for (USHORT command : {15123, 15152}) {
            testing::internal::CaptureStderr();
            WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(command), MPVOID);
            const std::string log = Log();
            Pump(200);
            const std::string boxes = testing::internal::GetCapturedStderr();
            EXPECT_EQ(log.find("save") != std::string::npos, r.saves) << command << " " << log;
            EXPECT_EQ(boxes.find("message box 2534") != std::string::npos, r.saves) << command << " " << boxes;
        }
        // The window is free for the next save or close at once.
        ASSERT_EQ(Close(), 0u);
    }
    s_ = admin;
    low_ = Create();
    RCSTRUCT off{};
    ZarUdiLogoff(clerk, nullptr, &off);
}

INSTANTIATE_TEST_SUITE_P(Backends, LowSaveRight, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

std::mutex completedLock;
std::vector<std::pair<MRESULT, bool>> deleteCompleted; // the window's answer, whether a record came
PFNWP lowProc = nullptr;
constexpr USHORT kResultsClass = 7; // the library's class of search results

MRESULT SeeDeleteCompleted(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const MRESULT r = lowProc(hwnd, msg, mp1, mp2);
    if (msg == WM_DM_DELETE_COMPLETED) {
        std::lock_guard<std::mutex> l(completedLock);
        deleteCompleted.emplace_back(r, mp2 != nullptr);
    }
    return r;
}

// A folder a search made for its hits is the library's only while a window
// shows it in the result view: closing it deletes the folder item in the
// background and the window takes the completion; the documents it held
// stay. An ordinary folder stays at the close.
TEST_P(LowPanes, ASearchFolderIsDeletedAtItsClose)
{
    const std::string title = "Hit " + std::to_string(getpid());
    const std::string a = CreateItem(FM_ITEMTYPE_DOCUMENT, title.c_str()),
                      b = CreateItem(FM_ITEMTYPE_DOCUMENT, title.c_str());
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const auto items = [&](const std::string &id) {
        return system_.LibraryNumber("SELECT COUNT(*) FROM QDTITEMS WHERE ITEMID = '" + id + "'");
    };
    const auto search = [&] {
        std::string text = "A" + std::to_string(system_.indexClass().attrs[kTitle]) + " EQ '" + title + "'";
        LIBSEARCHCRITERIASTRUCT c{};
        c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        c.fSearch = FM_SEARCH_VIEW;
        c.ulReturnLimit = 10;
        c.pszSearchString = text.data();
        c.usViewID = static_cast<USHORT>(system_.indexClass().view);
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiSearch(s_, nullptr, nullptr, 1, 1, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 0, 1, &c,
                               SIM_SEARCH_MEMLIST_ONE, nullptr, &rc),
                  0)
            << system_.Logs();
        EXPECT_EQ(rc.usParam, 1) << "the hits went into a folder";
        if (rc.usParam != 1 || !rc.ulParam1)
            return std::string();
        const std::string folder(reinterpret_cast<const char *>(rc.ulParam1));
        RCSTRUCT f{};
        ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
        return folder;
    };
    lowProc = WinSubclassWindow(low_, SeeDeleteCompleted);
    ASSERT_NE(lowProc, nullptr);
    for (bool fromSearch : {true, false}) {
        SCOPED_TRACE(fromSearch ? "the search's folder" : "a folder of the class");
        {
            std::lock_guard<std::mutex> l(completedLock);
            deleteCompleted.clear();
        }
        const std::string folder = fromSearch ? search() : CreateItem(FM_ITEMTYPE_FOLDER, "Kept");
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(items(folder), 1);
        // The search's results open in their own class, whose view is the result view.
        ASSERT_EQ(OpenFolder(folder, fromSearch ? kResultsClass : 0), 0u) << system_.Logs();
        ASSERT_EQ(Close(), 0u);
        EXPECT_EQ(Type(), 0);
        for (int i = 0; i < 400 && fromSearch && items(folder) != 0; ++i)
            Pump(10);
        Pump(200);
        EXPECT_EQ(items(folder), fromSearch ? 0 : 1);
        EXPECT_EQ(items(a), 1);
        EXPECT_EQ(items(b), 1);
        std::lock_guard<std::mutex> l(completedLock);
        if (fromSearch) {
            ASSERT_EQ(deleteCompleted.size(), 1u);
            EXPECT_TRUE(deleteCompleted[0].second) << "the completion carries the call's record";
        } else {
            EXPECT_TRUE(deleteCompleted.empty());
        }
    }
    WinSubclassWindow(low_, lowProc);
}

} // namespace
} // namespace kqz::syskit

/*
 * The dialog with one of every control (dialog 400 of the test resources):
 * containers, notebooks, value sets, multi-line edits, combo boxes, spin
 * buttons and sliders driven by messages and by synthesised input, with the
 * notifications their owners get.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "winimpl.h"

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using kqz::win::gui::CallOnGui;
using kqz::win::gui::WidgetOf;

// A container record: the record core and the caller's fields after it.
struct Rec {
    MINIRECORDCORE core;
    char name[32];
    char *owner;
    ULONG size;
    CDATE date;
};

struct Heard {
    USHORT id, code;
    void *rec = nullptr; // CN_*: the record; VN_*: row and column
    ULONG extra = 0;     // CN_ENTER: from a key; CN_EMPHASIS: the mask; BKN_PAGESELECTED: the new page
    ULONG from = 0;      // BKN_PAGESELECTED: the page before
};
std::mutex heardLock;
std::vector<Heard> heard;

std::vector<Heard> Heard_(USHORT id)
{
    std::lock_guard lk(heardLock);
    std::vector<Heard> out;
    for (auto &h : heard)
        if (h.id == id)
            out.push_back(h);
    return out;
}

void Forget()
{
    std::lock_guard lk(heardLock);
    heard.clear();
}

std::atomic<HWND> workerDialog{0};
std::atomic<bool> heardOnWorker{false};
std::thread::id worker;

MRESULT AllControlsProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG && mp2)
        workerDialog = hwnd; // the dialog run by a worker thread says who it is
    if (msg == WM_CONTROL) {
        Heard h{SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)};
        if (std::this_thread::get_id() == worker)
            heardOnWorker = true;
        switch (h.code) {
        case CN_ENTER:
            if (h.id == 409) {
                auto *ne = static_cast<NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2));
                h.rec = ne->pRecord;
                h.extra = ne->fKey;
            }
            break;
        case CN_EMPHASIS:
            if (h.id == 409) {
                auto *ne = static_cast<NOTIFYRECORDEMPHASIS *>(PVOIDFROMMP(mp2));
                h.rec = ne->pRecord;
                h.extra = ne->fEmphasisMask;
            }
            break;
        case BKN_PAGESELECTED:
            if (h.id == 416) {
                auto *ps = static_cast<PAGESELECTNOTIFY *>(PVOIDFROMMP(mp2));
                h.from = ps->ulPageIdCur;
                h.extra = ps->ulPageIdNew;
            }
            break;
        case BKN_PAGEDELETED:
            if (h.id == 416)
                h.extra = static_cast<DELETENOTIFY *>(PVOIDFROMMP(mp2))->hwndPage;
            break;
        default: h.rec = PVOIDFROMMP(mp2);
        }
        std::lock_guard lk(heardLock);
        heard.push_back(h);
        return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

bool PumpUntil(HAB hab, const std::function<bool()> &cond, int rounds = 1000)
{
    QMSG q;
    for (int i = 0; i < rounds; ++i) {
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        if (cond())
            return true;
        usleep(5000);
    }
    return false;
}

// True once check holds on the GUI thread (the widgets follow the records a little later).
bool Shows(HAB hab, const std::function<bool()> &check)
{
    return PumpUntil(hab, [&] {
        bool ok = false;
        CallOnGui([&] { ok = check(); });
        return ok;
    });
}

class Controls : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        char fail[64];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "kqzwt_res", &hmod), NO_ERROR);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, AllControlsProc, hmod, 400, nullptr);
        ASSERT_NE(dlg, 0u);
        WinShowWindow(dlg, TRUE);
        Forget();
    }
    void TearDown() override
    {
        WinDestroyWindow(dlg);
        WinDestroyMsgQueue(hmq);
        DosFreeModule(hmod);
        FreshRoot::TearDown();
    }
    HWND Item(ULONG id) { return WinWindowFromID(dlg, id); }
    MRESULT Send(ULONG id, ULONG msg, MPARAM a, MPARAM b) { return WinSendMsg(Item(id), msg, a, b); }

    // Records with names, inserted at the end (or under parent).
    // The middles of a container's three records, once its icon view shows them.
    bool ShownMiddles(HWND cnr, QPoint (&at)[3])
    {
        return Shows(hab, [&] {
            auto *l = WidgetOf(cnr)->findChild<QListWidget *>();
            if (!l || !l->isVisible() || l->count() != 3)
                return false;
            for (int i = 0; i < 3; ++i)
                at[i] = l->visualItemRect(l->item(i)).center();
            return true;
        });
    }
    std::vector<Rec *> AddRecords(std::vector<const char *> names, Rec *parent = nullptr)
    {
        auto *r = static_cast<Rec *>(PVOIDFROMMP(
            Send(409, CM_ALLOCRECORD, MPFROMLONG(sizeof(Rec) - sizeof(MINIRECORDCORE)), MPFROMSHORT(names.size()))));
        std::vector<Rec *> out;
        for (Rec *p = r; p; p = reinterpret_cast<Rec *>(p->core.preccNextRecord)) {
            snprintf(p->name, sizeof p->name, "%s", names[out.size()]);
            p->core.pszIcon = p->name;
            p->core.hptrIcon = 1;
            p->size = static_cast<ULONG>(100 * (out.size() + 1));
            p->owner = p->name;
            p->date = CDATE{17, 12, 2026};
            out.push_back(p);
        }
        RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), reinterpret_cast<PRECORDCORE>(parent), TRUE,
                        CMZ_TOP,   static_cast<ULONG>(names.size())};
        EXPECT_GT(LONGFROMMR(Send(409, CM_INSERTRECORD, MPFROMP(r), MPFROMP(&ri))), 0u);
        return out;
    }
    std::vector<std::string> Order()
    {
        std::vector<std::string> names;
        auto *r =
            static_cast<Rec *>(PVOIDFROMMP(Send(409, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        for (; r; r = static_cast<Rec *>(
                      PVOIDFROMMP(Send(409, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))))
            names.push_back(r->name);
        return names;
    }

    HMODULE hmod = 0;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND dlg = 0;
};

SHORT BySizeDescending(PRECORDCORE a, PRECORDCORE b, void *)
{
    auto *ra = reinterpret_cast<Rec *>(a);
    auto *rb = reinterpret_cast<Rec *>(b);
    return ra->size > rb->size ? -1 : ra->size < rb->size ? 1 : 0;
}

// A walk by next and previous keeps each record's place as a hint; records
// put in front of or taken from between the walked ones must not mislead it.
TEST_F(Controls, AWalkThroughTheRecordsFollowsTheirMoves)
{
    auto recs = AddRecords({"A", "B", "C", "D"});
    EXPECT_EQ(Order(), (std::vector<std::string>{"A", "B", "C", "D"}));
    AddRecords({"E"});
    auto *front = static_cast<Rec *>(
        PVOIDFROMMP(Send(409, CM_ALLOCRECORD, MPFROMLONG(sizeof(Rec) - sizeof(MINIRECORDCORE)), MPFROMSHORT(1))));
    strcpy(front->name, "Z");
    front->core.pszIcon = front->name;
    RECORDINSERT first{sizeof first, reinterpret_cast<PRECORDCORE>(CMA_FIRST), nullptr, TRUE, CMZ_TOP, 1};
    EXPECT_EQ(LONGFROMMR(Send(409, CM_INSERTRECORD, MPFROMP(front), MPFROMP(&first))), 6u);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Z", "A", "B", "C", "D", "E"}));
    PRECORDCORE gone[] = {reinterpret_cast<PRECORDCORE>(recs[1])};
    EXPECT_EQ(LONGFROMMR(Send(409, CM_REMOVERECORD, MPFROMP(gone), MPFROM2SHORT(1, CMA_FREE))), 5u);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Z", "A", "C", "D", "E"}));
    std::vector<std::string> back;
    auto *r = static_cast<Rec *>(PVOIDFROMMP(Send(409, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_LAST, CMA_ITEMORDER))));
    for (; r; r = static_cast<Rec *>(
                  PVOIDFROMMP(Send(409, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_PREV, CMA_ITEMORDER)))))
        back.push_back(r->name);
    EXPECT_EQ(back, (std::vector<std::string>{"E", "D", "C", "A", "Z"}));
}

TEST_F(Controls, ContainerRecordsOrderColumnsAndRemoval)
{
    auto first = AddRecords({"Invoices", "Letters"});
    // CMA_FIRST puts a record in front; a record order puts it after that record.
    auto *r = static_cast<Rec *>(
        PVOIDFROMMP(Send(409, CM_ALLOCRECORD, MPFROMLONG(sizeof(Rec) - sizeof(MINIRECORDCORE)), MPFROMSHORT(2))));
    auto *r2 = reinterpret_cast<Rec *>(r->core.preccNextRecord);
    strcpy(r->name, "Contracts");
    strcpy(r2->name, "Memos");
    r->core.pszIcon = r->name;
    r2->core.pszIcon = r2->name;
    r->size = 300;
    r2->size = 50;
    r2->core.preccNextRecord = nullptr;
    RECORDINSERT front{sizeof front, reinterpret_cast<PRECORDCORE>(CMA_FIRST), nullptr, TRUE, CMZ_TOP, 1};
    EXPECT_EQ(LONGFROMMR(Send(409, CM_INSERTRECORD, MPFROMP(r), MPFROMP(&front))), 3u);
    RECORDINSERT after{sizeof after, reinterpret_cast<PRECORDCORE>(first[0]), nullptr, TRUE, CMZ_TOP, 1};
    EXPECT_EQ(LONGFROMMR(Send(409, CM_INSERTRECORD, MPFROMP(r2), MPFROMP(&after))), 4u);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Contracts", "Invoices", "Memos", "Letters"}));
    // Inserting twice, or a record this container never made, is refused.
    EXPECT_EQ(LONGFROMMR(Send(409, CM_INSERTRECORD, MPFROMP(r2), MPFROMP(&after))), 0u);
    Rec foreign{};
    foreign.core.cb = sizeof(MINIRECORDCORE);
    EXPECT_EQ(LONGFROMMR(Send(409, CM_INSERTRECORD, MPFROMP(&foreign), MPFROMP(&front))), 0u);

    // Children, walked from their parent.
    auto kids = AddRecords({"2026", "2025"}, first[0]);
    EXPECT_EQ(PVOIDFROMMP(Send(409, CM_QUERYRECORD, MPFROMP(first[0]), MPFROM2SHORT(CMA_FIRSTCHILD, CMA_ITEMORDER))),
              kids[0]);
    EXPECT_EQ(PVOIDFROMMP(Send(409, CM_QUERYRECORD, MPFROMP(kids[1]), MPFROM2SHORT(CMA_PARENT, CMA_ITEMORDER))),
              first[0]);

    // Details view with column titles: one column per field, values read from the records.
    auto *fi = static_cast<FIELDINFO *>(PVOIDFROMMP(Send(409, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(3), MPVOID)));
    ASSERT_NE(fi, nullptr);
    const char *titles[] = {"Name", "Size", "Date"};
    ULONG kinds[] = {CFA_STRING, CFA_ULONG, CFA_DATE};
    ULONG offsets[] = {offsetof(Rec, owner), offsetof(Rec, size), offsetof(Rec, date)};
    int i = 0;
    for (FIELDINFO *f = fi; f; f = f->pNextFieldInfo, ++i) {
        f->flData = kinds[i] | CFA_LEFT;
        f->flTitle = CFA_FITITLEREADONLY | CFA_VCENTER;
        f->pTitleData = const_cast<char *>(titles[i]);
        f->offStruct = offsets[i];
    }
    FIELDINFOINSERT fii{sizeof fii, reinterpret_cast<PFIELDINFO>(CMA_END), TRUE, 3};
    EXPECT_EQ(LONGFROMMR(Send(409, CM_INSERTDETAILFIELDINFO, MPFROMP(fi), MPFROMP(&fii))), 3u);
    CNRINFO ci{};
    ci.flWindowAttr = CV_DETAIL | CA_DETAILSVIEWTITLES | CA_CONTAINERTITLE;
    char title[] = "Items of the folder";
    ci.pszCnrTitle = title;
    EXPECT_TRUE(Send(409, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR | CMA_CNRTITLE)));
    strcpy(title, "changed"); // the title was taken at once
    CNRINFO got{};
    EXPECT_EQ(LONGFROMMR(Send(409, CM_QUERYCNRINFO, MPFROMP(&got), MPFROMSHORT(sizeof got))), ULONG(sizeof got));
    EXPECT_EQ(got.flWindowAttr, ULONG(CV_DETAIL | CA_DETAILSVIEWTITLES | CA_CONTAINERTITLE));
    EXPECT_EQ(got.cRecords, 6u);
    EXPECT_EQ(got.cFields, 3u);
    HWND cnr = Item(409);
    EXPECT_TRUE(Shows(hab, [&] {
        auto *t = WidgetOf(cnr)->findChild<QTreeWidget *>();
        auto *l = WidgetOf(cnr)->findChild<QLabel *>();
        return t && t->isVisible() && !t->isHeaderHidden() && t->headerItem()->text(1) == "Size" && l &&
               l->isVisible() && l->text() == "Items of the folder" && t->topLevelItemCount() == 4 &&
               t->topLevelItem(1)->text(0) == "Invoices" && t->topLevelItem(1)->text(1) == "100" &&
               t->topLevelItem(1)->text(2) == "2026-12-17";
    }));

    // A changed record shows its new text only once it is invalidated.
    strcpy(first[1]->name, "Letters 2026");
    PRECORDCORE one[] = {reinterpret_cast<PRECORDCORE>(first[1])};
    EXPECT_TRUE(Send(409, CM_INVALIDATERECORD, MPFROMP(one), MPFROM2SHORT(1, CMA_TEXTCHANGED)));
    EXPECT_TRUE(Shows(hab, [&] {
        auto *t = WidgetOf(cnr)->findChild<QTreeWidget *>();
        return t->topLevelItemCount() == 4 && t->topLevelItem(3)->text(0) == "Letters 2026";
    }));

    // The caller's sort order, now and for records inserted later.
    EXPECT_TRUE(Send(409, CM_SORTRECORD, MPFROMP(reinterpret_cast<void *>(BySizeDescending)), MPVOID));
    EXPECT_EQ(Order(), (std::vector<std::string>{"Contracts", "Letters 2026", "Invoices", "Memos"}));
    ci.pSortRecord = BySizeDescending;
    Send(409, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_PSORTRECORD));
    auto late = AddRecords({"Big"});
    late[0]->size = 1000; // set after the insert: its place was taken from size 100
    EXPECT_EQ(Order(), (std::vector<std::string>{"Contracts", "Letters 2026", "Invoices", "Big", "Memos"}));

    // Removing a parent takes its children; free and invalidate; unknown records are refused.
    PRECORDCORE gone[] = {reinterpret_cast<PRECORDCORE>(first[0]), reinterpret_cast<PRECORDCORE>(r)};
    EXPECT_EQ(LONGFROMMR(Send(409, CM_REMOVERECORD, MPFROMP(gone), MPFROM2SHORT(2, CMA_FREE | CMA_INVALIDATE))), 3u);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Letters 2026", "Big", "Memos"}));
    EXPECT_EQ(static_cast<LONG>(LONGFROMMR(Send(409, CM_REMOVERECORD, MPFROMP(gone), MPFROM2SHORT(1, CMA_FREE)))), -1);
    EXPECT_EQ(LONGFROMMR(Send(409, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE | CMA_INVALIDATE))), 0u);
    EXPECT_EQ(PVOIDFROMMP(Send(409, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))), nullptr);
    EXPECT_TRUE(Shows(hab, [&] { return WidgetOf(cnr)->findChild<QTreeWidget *>()->topLevelItemCount() == 0; }));
}

TEST_F(Controls, ContainerEmphasisAndUserInput)
{
    auto recs = AddRecords({"Basic Search", "New Adv Search", "Saved"});
    auto rec = [&](int i) { return reinterpret_cast<PRECORDCORE>(recs[static_cast<size_t>(i)]); };
    // One selected record at a time; in-use stays on many; each change is told.
    EXPECT_TRUE(Send(409, CM_SETRECORDEMPHASIS, MPFROMP(rec(0)), MPFROM2SHORT(TRUE, CRA_SELECTED)));
    EXPECT_TRUE(Send(409, CM_SETRECORDEMPHASIS, MPFROMP(rec(2)), MPFROM2SHORT(TRUE, CRA_SELECTED)));
    EXPECT_TRUE(Send(409, CM_SETRECORDEMPHASIS, MPFROMP(rec(0)), MPFROM2SHORT(TRUE, CRA_INUSE)));
    EXPECT_TRUE(Send(409, CM_SETRECORDEMPHASIS, MPFROMP(rec(1)), MPFROM2SHORT(TRUE, CRA_INUSE)));
    EXPECT_EQ(recs[0]->core.flRecordAttr, ULONG(CRA_INUSE));
    EXPECT_EQ(recs[2]->core.flRecordAttr, ULONG(CRA_SELECTED));
    auto query = [&](MPARAM from, USHORT emph) {
        return PVOIDFROMMP(Send(409, CM_QUERYRECORDEMPHASIS, from, MPFROMSHORT(emph)));
    };
    EXPECT_EQ(query(MPFROMP(reinterpret_cast<void *>(CMA_FIRST)), CRA_SELECTED), rec(2));
    EXPECT_EQ(query(MPFROMP(reinterpret_cast<void *>(CMA_FIRST)), CRA_INUSE), rec(0));
    EXPECT_EQ(query(MPFROMP(rec(0)), CRA_INUSE), rec(1));
    EXPECT_EQ(query(MPFROMP(rec(1)), CRA_INUSE), nullptr);
    PumpUntil(hab, [] { return true; });
    auto n = Heard_(409);
    ASSERT_EQ(n.size(), 5u); // 0 on, 0 off and 2 on, then in-use on 0 and on 1
    EXPECT_EQ(n[1].rec, rec(0));
    EXPECT_EQ(n[1].extra, ULONG(CRA_SELECTED));
    EXPECT_EQ(n[4].rec, rec(1));
    EXPECT_EQ(n[4].extra, ULONG(CRA_INUSE));
    EXPECT_FALSE(Send(409, CM_SETRECORDEMPHASIS, MPFROMP(&n), MPFROM2SHORT(TRUE, CRA_SELECTED)));

    // The user clicks a record, opens another with a double click, presses keys, asks for its menu.
    HWND cnr = Item(409);
    QPoint at[3];
    ASSERT_TRUE(ShownMiddles(cnr, at));
    Forget();
    CallOnGui([&] {
        auto *vp = WidgetOf(cnr)->findChild<QListWidget *>()->viewport();
        QTest::mouseClick(vp, Qt::LeftButton, {}, at[1]);
    });
    ASSERT_TRUE(PumpUntil(hab, [&] { return recs[1]->core.flRecordAttr & CRA_SELECTED; }));
    EXPECT_TRUE(recs[1]->core.flRecordAttr & CRA_CURSORED);
    EXPECT_FALSE(recs[2]->core.flRecordAttr & CRA_SELECTED);
    CallOnGui([&] {
        auto *l = WidgetOf(cnr)->findChild<QListWidget *>();
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at[0]); // a double click starts with a click
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at[0]);
    });
    ASSERT_TRUE(PumpUntil(hab, [&] {
        for (auto &h : Heard_(409))
            if (h.code == CN_ENTER)
                return true;
        return false;
    }));
    for (auto &h : Heard_(409))
        if (h.code == CN_ENTER) {
            EXPECT_EQ(h.rec, rec(0));
            EXPECT_EQ(h.extra, 0u); // by the mouse
        }
    // Keys: Down moves the cursor and the selection to the next record, Enter opens it, F1 asks for help.
    Forget();
    CallOnGui([&] {
        QWidget *l = WidgetOf(cnr)->findChild<QListWidget *>();
        QTest::keyClick(l, Qt::Key_Down);
        QTest::keyClick(l, Qt::Key_Return);
        QTest::keyClick(l, Qt::Key_F1);
        l->setContextMenuPolicy(Qt::CustomContextMenu);
        emit l->customContextMenuRequested(at[2]);
    });
    ASSERT_TRUE(PumpUntil(hab, [&] {
        auto h = Heard_(409);
        return !h.empty() && h.back().code == CN_CONTEXTMENU;
    }));
    std::vector<USHORT> codes;
    Heard enter{}, help{}, menu{};
    for (auto &h : Heard_(409)) {
        codes.push_back(h.code);
        (h.code == CN_ENTER         ? enter
         : h.code == CN_HELP        ? help
         : h.code == CN_CONTEXTMENU ? menu
                                    : enter) = h.code == CN_EMPHASIS ? enter : h;
    }
    EXPECT_EQ(enter.rec, rec(1));
    EXPECT_EQ(enter.extra, ULONG(TRUE));
    EXPECT_EQ(help.rec, rec(1));
    EXPECT_EQ(menu.rec, rec(2));
    EXPECT_TRUE(recs[1]->core.flRecordAttr & CRA_SELECTED);
}

// A person's clicks in a container of several selected records: with extended selection a
// click selects the record alone and Ctrl+click adds or takes it; with multiple selection a
// click adds or takes it. (A click only ever added, so no selection could be narrowed.)
TEST_F(Controls, ContainerClicksSelectAsTheSelectionStyleSays)
{
    auto recs = AddRecords({"One", "Two", "Three"});
    HWND cnr = Item(409);
    QPoint at[3];
    ASSERT_TRUE(ShownMiddles(cnr, at));
    const ULONG base = WinQueryWindowULong(cnr, QWL_STYLE) & ~ULONG(CCS_SINGLESEL | CCS_EXTENDSEL | CCS_MULTIPLESEL);
    auto selected = [&] {
        std::string out;
        for (int i = 0; i < 3; ++i)
            out += (recs[static_cast<size_t>(i)]->core.flRecordAttr & CRA_SELECTED) ? '1' : '0';
        return out;
    };
    struct Click {
        int record;
        bool ctrl;
        const char *after; // selected records, first to last
    };
    struct Case {
        ULONG style;
        std::vector<Click> clicks;
    };
    const Case cases[] = {
        {CCS_EXTENDSEL, {{0, false, "100"}, {1, false, "010"}, {2, true, "011"}, {1, true, "001"}, {0, false, "100"}}},
        {CCS_MULTIPLESEL, {{0, false, "100"}, {2, false, "101"}, {0, false, "001"}}},
        {CCS_SINGLESEL, {{0, false, "100"}, {1, true, "010"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        for (Rec *r : recs)
            Send(409, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(FALSE, CRA_SELECTED));
        ASSERT_TRUE(WinSetWindowULong(cnr, QWL_STYLE, base | c.style));
        for (const Click &k : c.clicks) {
            CallOnGui([&] {
                auto *vp = WidgetOf(cnr)->findChild<QListWidget *>()->viewport();
                QTest::mouseClick(vp, Qt::LeftButton, k.ctrl ? Qt::ControlModifier : Qt::KeyboardModifiers{},
                                  at[k.record]);
            });
            EXPECT_TRUE(PumpUntil(hab, [&] { return selected() == k.after; }))
                << "after record " << k.record << (k.ctrl ? " with Ctrl" : "") << ": " << selected();
        }
    }
}

TEST_F(Controls, ContainerTreeViewExpandsByMessageAndByTheUser)
{
    auto classes = AddRecords({"Claims", "Letters"});
    auto views = AddRecords({"Open claims", "Closed claims"}, classes[0]);
    CNRINFO ci{};
    ci.flWindowAttr = CV_TREE | CA_TREELINE;
    Send(409, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
    EXPECT_TRUE(Send(409, CM_EXPANDTREE, MPFROMP(classes[0]), MPVOID));
    EXPECT_TRUE(classes[0]->core.flRecordAttr & CRA_EXPANDED);
    HWND cnr = Item(409);
    ASSERT_TRUE(Shows(hab, [&] {
        auto *t = WidgetOf(cnr)->findChild<QTreeWidget *>();
        return t && t->isVisible() && t->topLevelItemCount() == 2 && t->topLevelItem(0)->childCount() == 2 &&
               t->topLevelItem(0)->isExpanded() && t->topLevelItem(0)->child(1)->text(0) == "Closed claims";
    }));
    // The user collapses it; keys then move over the records shown, children hidden.
    CallOnGui([&] { WidgetOf(cnr)->findChild<QTreeWidget *>()->topLevelItem(0)->setExpanded(false); });
    ASSERT_TRUE(PumpUntil(hab, [&] { return classes[0]->core.flRecordAttr & CRA_COLLAPSED; }));
    Send(409, CM_SETRECORDEMPHASIS, MPFROMP(classes[0]), MPFROM2SHORT(TRUE, CRA_CURSORED));
    CallOnGui([&] { QTest::keyClick(WidgetOf(cnr)->findChild<QTreeWidget *>(), Qt::Key_Down); });
    ASSERT_TRUE(PumpUntil(hab, [&] { return classes[1]->core.flRecordAttr & CRA_SELECTED; }));
    EXPECT_FALSE(views[0]->core.flRecordAttr & CRA_SELECTED);

    // A column whose data would lie past the records' end shows nothing rather than other memory.
    auto *fi = static_cast<FIELDINFO *>(PVOIDFROMMP(Send(409, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(1), MPVOID)));
    fi->flData = CFA_STRING;
    fi->offStruct = 100000;
    FIELDINFOINSERT fii{sizeof fii, reinterpret_cast<PFIELDINFO>(CMA_FIRST), TRUE, 1};
    EXPECT_EQ(LONGFROMMR(Send(409, CM_INSERTDETAILFIELDINFO, MPFROMP(fi), MPFROMP(&fii))), 1u);
    ci.flWindowAttr = CV_DETAIL;
    Send(409, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
    EXPECT_TRUE(Shows(hab, [&] {
        auto *t = WidgetOf(cnr)->findChild<QTreeWidget *>();
        return t->isHeaderHidden() && t->topLevelItemCount() == 2 && t->topLevelItem(0)->text(0).isEmpty();
    }));
}

TEST_F(Controls, FullRecordsShowTheTextOfEachView)
{
    // Without the mini record core style a record carries a text per view.
    HWND cnr =
        WinCreateWindow(dlg, WC_CONTAINER, "", WS_VISIBLE, 10, 10, 200, 100, dlg, HWND_TOP, 499, nullptr, nullptr);
    ASSERT_NE(cnr, 0u);
    auto *r = static_cast<RECORDCORE *>(PVOIDFROMMP(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(8), MPFROMSHORT(1))));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cb, ULONG(sizeof(RECORDCORE)));
    char icon[] = "icon text", name[] = "name text", tree[] = "tree text";
    r->pszIcon = icon;
    r->pszName = name;
    r->pszTree = tree;
    RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMZ_TOP, 1};
    ASSERT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(r), MPFROMP(&ri))), 1u);
    struct View {
        ULONG attr;
        const char *text;
    } views[] = {{CV_ICON, "icon text"}, {CV_NAME, "name text"}, {CV_TREE, "tree text"}};
    for (auto &v : views) {
        CNRINFO ci{};
        ci.flWindowAttr = v.attr;
        WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
        EXPECT_TRUE(Shows(hab, [&] {
            QWidget *w = WidgetOf(cnr);
            auto *l = w ? w->findChild<QListWidget *>() : nullptr;
            auto *t = w ? w->findChild<QTreeWidget *>() : nullptr;
            if (!l || !t)
                return false;
            if (v.attr == CV_ICON)
                return l->isVisible() && l->count() == 1 && l->item(0)->text() == v.text;
            return t->isVisible() && t->topLevelItemCount() == 1 && t->topLevelItem(0)->text(0) == v.text;
        })) << v.text;
    }
    WinDestroyWindow(cnr);
}

TEST_F(Controls, ContainerTellsWhereARecordIsShown)
{
    HWND cnr =
        WinCreateWindow(dlg, WC_CONTAINER, "", WS_VISIBLE, 10, 10, 300, 200, dlg, HWND_TOP, 498, nullptr, nullptr);
    ASSERT_NE(cnr, 0u);
    auto *first =
        static_cast<RECORDCORE *>(PVOIDFROMMP(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMSHORT(2))));
    ASSERT_NE(first, nullptr);
    RECORDCORE *second = first->preccNextRecord;
    char one[] = "one", two[] = "two";
    first->pszIcon = first->pszName = one;
    second->pszIcon = second->pszName = two;
    RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMZ_TOP, 2};
    ASSERT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&ri))), 2u);
    const auto rectOf = [&](RECORDCORE *rec, ULONG part, RECTL *r) {
        QUERYRECORDRECT q{sizeof q, rec, FALSE, part};
        return LONGFROMMR(WinSendMsg(cnr, CM_QUERYRECORDRECT, MPFROMP(r), MPFROMP(&q))) != 0;
    };
    const auto inside = [](const RECTL &r) {
        return r.xLeft >= 0 && r.xRight <= 300 && r.yBottom >= 0 && r.yTop <= 200 && r.xRight > r.xLeft &&
               r.yTop > r.yBottom;
    };
    // The icon view shows the records side by side from the top left; the icon is part of its cell.
    RECTL a{}, b{}, icon{};
    // Asked from the window's own thread, as its owner asks (the widget answers on the GUI thread).
    const auto shownSoon = [](const std::function<bool()> &shown) {
        for (int i = 0; i < 200; ++i) {
            if (shown())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    ASSERT_TRUE(shownSoon([&] { return rectOf(first, CMA_TEXT, &a) && rectOf(second, CMA_TEXT, &b); }));
    EXPECT_TRUE(inside(a)) << a.xLeft << "," << a.yBottom << " " << a.xRight << "," << a.yTop;
    EXPECT_TRUE(inside(b)) << b.xLeft << "," << b.yBottom << " " << b.xRight << "," << b.yTop;
    EXPECT_GE(b.xLeft, a.xRight);
    EXPECT_EQ(b.yTop, a.yTop);
    EXPECT_GT(a.yTop, 100) << "the first row lies at the top, the origin at the foot";
    ASSERT_TRUE(rectOf(first, CMA_ICON, &icon));
    EXPECT_TRUE(icon.xLeft >= a.xLeft && icon.xRight <= a.xRight && icon.yTop <= a.yTop && icon.yBottom >= a.yBottom);
    EXPECT_LT(icon.xRight - icon.xLeft, a.xRight - a.xLeft);
    // Another view shows them one below the other.
    CNRINFO ci{};
    ci.flWindowAttr = CV_NAME;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
    ASSERT_TRUE(
        shownSoon([&] { return rectOf(first, CMA_TEXT, &a) && rectOf(second, CMA_TEXT, &b) && b.yTop <= a.yBottom; }));
    EXPECT_TRUE(inside(a));
    EXPECT_EQ(b.xLeft, a.xLeft);
    // A record not in the container, or none, has no place.
    RECORDCORE stranger{};
    EXPECT_FALSE(rectOf(&stranger, CMA_TEXT, &a));
    EXPECT_FALSE(rectOf(nullptr, CMA_TEXT, &a));
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(cnr, CM_QUERYRECORDRECT, MPVOID, MPVOID)));
    WinDestroyWindow(cnr);
}

// The lines the test driver reads from a container, as a walk reads them.
std::vector<std::string> DriverLines(HWND cnr)
{
    std::vector<char> buf(4096);
    ULONG count = 0;
    if (WinDrvQueryLines(cnr, buf.data(), static_cast<ULONG>(buf.size()), &count) != NO_ERROR)
        return {"(no lines)"};
    std::vector<std::string> out;
    for (const char *p = buf.data(); *p;) {
        const char *end = std::strchr(p, '\n');
        out.emplace_back(p, end ? end : p + std::strlen(p));
        p = end ? end + 1 : p + std::strlen(p);
    }
    return out;
}

QImage SourcePicture(const char *file)
{
    return QImage(QString(KQZ_WT_SOURCE "/") + file).convertToFormat(QImage::Format_ARGB32);
}

QImage PictureOf(const QIcon &icon, QSize size)
{
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(Controls, ContainerRecordsShowTheirOwnIcons)
{
    const HPOINTER first = WinLoadPointer(HWND_DESKTOP, hmod, 20), second = WinLoadPointer(HWND_DESKTOP, hmod, 21);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    const QImage firstPicture = SourcePicture("test.xpm"), secondPicture = SourcePicture("icon2.xpm");
    ASSERT_FALSE(firstPicture.isNull());
    ASSERT_NE(firstPicture, secondPicture);
    // Two records with pointers of their own, one with a handle that is no pointer.
    auto recs = AddRecords({"Invoices", "Letters", "Memos"});
    recs[0]->core.hptrIcon = first;
    recs[1]->core.hptrIcon = second;
    EXPECT_TRUE(Send(409, CM_INVALIDATERECORD, MPVOID, MPFROM2SHORT(0, CMA_TEXTCHANGED)));
    HWND cnr = Item(409);
    const QIcon page = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    auto showsIcons = [&](const QImage &a, const QImage &b) {
        auto *l = WidgetOf(cnr)->findChild<QListWidget *>();
        return l && l->isVisible() && l->count() == 3 && PictureOf(l->item(0)->icon(), a.size()) == a &&
               PictureOf(l->item(1)->icon(), b.size()) == b &&
               PictureOf(l->item(2)->icon(), QSize(16, 16)) == PictureOf(page, QSize(16, 16));
    };
    EXPECT_TRUE(Shows(hab, [&] { return showsIcons(firstPicture, secondPicture); })) << "icon view";

    // The details view's icon column shows the same pictures; the driver reads the pointers' ids.
    auto *fi = static_cast<FIELDINFO *>(PVOIDFROMMP(Send(409, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(2), MPVOID)));
    ASSERT_NE(fi, nullptr);
    char iconTitle[] = "Icon", nameTitle[] = "Name";
    fi->flData = CFA_BITMAPORICON;
    fi->pTitleData = iconTitle;
    fi->offStruct = offsetof(MINIRECORDCORE, hptrIcon);
    fi->pNextFieldInfo->flData = CFA_STRING;
    fi->pNextFieldInfo->pTitleData = nameTitle;
    fi->pNextFieldInfo->offStruct = offsetof(MINIRECORDCORE, pszIcon);
    FIELDINFOINSERT fii{sizeof fii, reinterpret_cast<PFIELDINFO>(CMA_END), TRUE, 2};
    ASSERT_EQ(LONGFROMMR(Send(409, CM_INSERTDETAILFIELDINFO, MPFROMP(fi), MPFROMP(&fii))), 2u);
    CNRINFO ci{};
    ci.flWindowAttr = CV_DETAIL | CA_DETAILSVIEWTITLES;
    Send(409, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
    EXPECT_TRUE(Shows(hab, [&] {
        auto *t = WidgetOf(cnr)->findChild<QTreeWidget *>();
        return t && t->isVisible() && t->topLevelItemCount() == 3 &&
               PictureOf(t->topLevelItem(0)->icon(0), firstPicture.size()) == firstPicture &&
               PictureOf(t->topLevelItem(1)->icon(0), secondPicture.size()) == secondPicture &&
               t->topLevelItem(1)->text(0).isEmpty() && t->topLevelItem(1)->text(1) == "Letters";
    })) << "details view";
    EXPECT_EQ(DriverLines(cnr),
              (std::vector<std::string>{"Icon\tName", "#icon 20\tInvoices", "#icon 21\tLetters", "#icon\tMemos"}));

    // A record given another pointer shows it once invalidated, in either view.
    recs[1]->core.hptrIcon = first;
    PRECORDCORE one[] = {reinterpret_cast<PRECORDCORE>(recs[1])};
    EXPECT_TRUE(Send(409, CM_INVALIDATERECORD, MPFROMP(one), MPFROM2SHORT(1, CMA_TEXTCHANGED)));
    EXPECT_EQ(DriverLines(cnr)[2], "#icon 20\tLetters");
    ci.flWindowAttr = CV_ICON;
    Send(409, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
    EXPECT_TRUE(Shows(hab, [&] { return showsIcons(firstPicture, firstPicture); })) << "changed pointer";
    Send(409, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE));
    WinDestroyPointer(first);
    WinDestroyPointer(second);
}

TEST_F(Controls, ContainerColumnsAreRemovedAndFreed)
{
    AddRecords({"Invoices", "Letters"});
    auto *fi = static_cast<FIELDINFO *>(PVOIDFROMMP(Send(409, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(3), MPVOID)));
    ASSERT_NE(fi, nullptr);
    FIELDINFO *cols[] = {fi, fi->pNextFieldInfo, fi->pNextFieldInfo->pNextFieldInfo};
    char titles[3][8] = {"Name", "Size", "Owner"};
    const ULONG kinds[] = {CFA_STRING, CFA_ULONG, CFA_STRING};
    const ULONG offsets[] = {offsetof(MINIRECORDCORE, pszIcon), offsetof(Rec, size), offsetof(Rec, owner)};
    for (int i = 0; i < 3; ++i) {
        cols[i]->flData = kinds[i];
        cols[i]->pTitleData = titles[i];
        cols[i]->offStruct = offsets[i];
    }
    FIELDINFOINSERT all{sizeof all, reinterpret_cast<PFIELDINFO>(CMA_END), TRUE, 3};
    ASSERT_EQ(LONGFROMMR(Send(409, CM_INSERTDETAILFIELDINFO, MPFROMP(fi), MPFROMP(&all))), 3u);
    CNRINFO ci{};
    ci.flWindowAttr = CV_DETAIL | CA_DETAILSVIEWTITLES;
    Send(409, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
    HWND cnr = Item(409);
    auto fields = [&] {
        CNRINFO got{};
        Send(409, CM_QUERYCNRINFO, MPFROMP(&got), MPFROMSHORT(sizeof got));
        return got.cFields;
    };

    // An inserted column cannot be freed; a column not in the container, or named twice,
    // refuses the whole removal.
    EXPECT_FALSE(Send(409, CM_FREEDETAILFIELDINFO, MPFROMP(&cols[1]), MPFROMSHORT(1)));
    FIELDINFO foreign{};
    struct Refused {
        const char *what;
        std::vector<FIELDINFO *> array;
    } refused[] = {{"foreign", {cols[0], &foreign}}, {"twice", {cols[1], cols[1]}}};
    for (auto &r : refused) {
        EXPECT_EQ(static_cast<LONG>(LONGFROMMR(Send(409, CM_REMOVEDETAILFIELDINFO, MPFROMP(r.array.data()),
                                                    MPFROM2SHORT(r.array.size(), CMA_FREE | CMA_INVALIDATE)))),
                  -1)
            << r.what;
        EXPECT_EQ(fields(), 3u) << r.what;
    }

    // The middle column goes, kept for the caller: the view and the driver lose it, and it
    // can go back in.
    EXPECT_EQ(LONGFROMMR(Send(409, CM_REMOVEDETAILFIELDINFO, MPFROMP(&cols[1]), MPFROM2SHORT(1, CMA_INVALIDATE))), 2u);
    EXPECT_EQ(fields(), 2u);
    EXPECT_EQ(DriverLines(cnr), (std::vector<std::string>{"Name\tOwner", "Invoices\tInvoices", "Letters\tLetters"}));
    EXPECT_TRUE(Shows(hab, [&] {
        auto *t = WidgetOf(cnr)->findChild<QTreeWidget *>();
        return t && t->columnCount() == 2 && t->headerItem()->text(1) == "Owner" &&
               t->topLevelItem(0)->text(1) == "Invoices";
    }));
    FIELDINFOINSERT back{sizeof back, reinterpret_cast<PFIELDINFO>(cols[0]), TRUE, 1};
    EXPECT_EQ(LONGFROMMR(Send(409, CM_INSERTDETAILFIELDINFO, MPFROMP(cols[1]), MPFROMP(&back))), 3u);
    EXPECT_EQ(DriverLines(cnr)[1], "Invoices\t100\tInvoices");

    // All of them, freed: none is left and a freed column cannot come back.
    EXPECT_EQ(LONGFROMMR(Send(409, CM_REMOVEDETAILFIELDINFO, MPVOID, MPFROM2SHORT(0, CMA_FREE | CMA_INVALIDATE))), 0u);
    EXPECT_EQ(fields(), 0u);
    EXPECT_EQ(LONGFROMMR(Send(409, CM_INSERTDETAILFIELDINFO, MPFROMP(cols[1]), MPFROMP(&back))), 0u);
    EXPECT_FALSE(Send(409, CM_FREEDETAILFIELDINFO, MPFROMP(&cols[1]), MPFROMSHORT(1)));
    EXPECT_TRUE(Shows(hab, [&] { return WidgetOf(cnr)->findChild<QTreeWidget *>()->columnCount() == 1; }));

    // A column taken out without freeing is the caller's to free.
    auto *spare = static_cast<FIELDINFO *>(PVOIDFROMMP(Send(409, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(1), MPVOID)));
    spare->flData = CFA_STRING;
    spare->offStruct = offsetof(MINIRECORDCORE, pszIcon);
    FIELDINFOINSERT end{sizeof end, reinterpret_cast<PFIELDINFO>(CMA_END), TRUE, 1};
    ASSERT_EQ(LONGFROMMR(Send(409, CM_INSERTDETAILFIELDINFO, MPFROMP(spare), MPFROMP(&end))), 1u);
    EXPECT_EQ(LONGFROMMR(Send(409, CM_REMOVEDETAILFIELDINFO, MPVOID, MPFROM2SHORT(0, 0))), 0u);
    EXPECT_TRUE(Send(409, CM_FREEDETAILFIELDINFO, MPFROMP(&spare), MPFROMSHORT(1)));
}

MRESULT (*oldCnrProc)(HWND, ULONG, MPARAM, MPARAM) = nullptr;
std::atomic<bool> busy{false};

// As a busy frame's container: keys are dropped while busy.
MRESULT BusyCnrProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CHAR && busy)
        return MRFROMLONG(FALSE);
    return oldCnrProc(hwnd, msg, mp1, mp2);
}

TEST_F(Controls, SubclassedContainerSeesTheKeys)
{
    auto recs = AddRecords({"One", "Two"});
    oldCnrProc = WinSubclassWindow(Item(409), BusyCnrProc);
    ASSERT_NE(oldCnrProc, nullptr);
    busy = true;
    HWND cnr = Item(409);
    ASSERT_TRUE(Shows(hab, [&] {
        auto *l = WidgetOf(cnr)->findChild<QListWidget *>();
        return l && l->count() == 2;
    }));
    CallOnGui([&] { QTest::keyClick(WidgetOf(cnr)->findChild<QListWidget *>(), Qt::Key_Down); });
    // The key is dropped: a second one, let through, shows when the first has been handled.
    WinPostMsg(Item(409), WM_NULL, MPVOID, MPVOID);
    PumpUntil(
        hab, [] { return false; }, 60);
    EXPECT_EQ(recs[0]->core.flRecordAttr, 0u);
    busy = false;
    CallOnGui([&] { QTest::keyClick(WidgetOf(cnr)->findChild<QListWidget *>(), Qt::Key_Down); });
    EXPECT_TRUE(PumpUntil(hab, [&] { return recs[0]->core.flRecordAttr & CRA_SELECTED; }));
}

TEST_F(Controls, NotebookPagesTabsAndTurning)
{
    HWND book = Item(416);
    ULONG ids[3];
    HWND pages[3];
    const char *tabs[] = {"~Description", "Settings", "Options"};
    for (int i = 0; i < 3; ++i) {
        ids[i] = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, MPVOID,
                                       MPFROM2SHORT(BKA_MAJOR | BKA_STATUSTEXTON | BKA_AUTOPAGESIZE, BKA_LAST)));
        ASSERT_NE(ids[i], 0u);
        EXPECT_TRUE(WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(ids[i]), MPFROMP(tabs[i])));
        std::string status = "Page " + std::to_string(i + 1) + " of 3";
        EXPECT_TRUE(WinSendMsg(book, BKM_SETSTATUSLINETEXT, MPFROMLONG(ids[i]), MPFROMP(status.c_str())));
        pages[i] = WinLoadDlg(book, book, WinDefDlgProc, hmod, i == 1 ? 440 : 430, nullptr);
        ASSERT_NE(pages[i], 0u);
        EXPECT_TRUE(WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(ids[i]), MPFROMHWND(pages[i])));
    }
    // A page without a tab style takes no tab text.
    ULONG plain = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, MPVOID, MPFROM2SHORT(0, BKA_LAST)));
    EXPECT_FALSE(WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(plain), MPFROMP("x")));
    EXPECT_TRUE(WinSendMsg(book, BKM_DELETEPAGE, MPFROMLONG(plain), MPFROMSHORT(BKA_SINGLE)));
    Forget();
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(book, BKM_QUERYPAGECOUNT, MPVOID, MPVOID)), 3);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_TOP, 0))), ids[0]);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPFROMLONG(ids[0]), MPFROM2SHORT(BKA_NEXT, 0))), ids[1]);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(ids[2]), MPVOID)), pages[2]);
    char buf[32];
    BOOKTEXT bt{buf, sizeof buf};
    EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYTABTEXT, MPFROMLONG(ids[0]), MPFROMP(&bt))), 12u);
    EXPECT_STREQ(buf, "~Description");
    // Only the top page shows, inside the notebook.
    EXPECT_TRUE(WinIsWindowVisible(pages[0]));
    EXPECT_FALSE(WinIsWindowVisible(pages[1]));

    EXPECT_TRUE(WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(ids[2]), MPVOID));
    EXPECT_FALSE(WinIsWindowVisible(pages[0]));
    EXPECT_TRUE(WinIsWindowVisible(pages[2]));
    auto n = Heard_(416);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].code, BKN_PAGESELECTED);
    EXPECT_EQ(n[0].from, ids[0]);
    EXPECT_EQ(n[0].extra, ids[2]);
    EXPECT_FALSE(WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(999), MPVOID));
    // Help on the notebook asks the owner for the page on top.
    Forget();
    WinSendMsg(book, WM_HELP, MPVOID, MPVOID);
    n = Heard_(416);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].code, BKN_HELP);
    EXPECT_EQ(LONGFROMMP(n[0].rec), ids[2]);

    // The user clicks the second tab.
    Forget();
    ASSERT_TRUE(Shows(hab, [&] {
        auto *t = WidgetOf(book)->findChild<QTabBar *>();
        return t && t->count() == 3 && t->currentIndex() == 2 && t->tabText(0) == "&Description";
    }));
    CallOnGui([&] {
        auto *t = WidgetOf(book)->findChild<QTabBar *>();
        QTest::mouseClick(t, Qt::LeftButton, {}, t->tabRect(1).center());
    });
    ASSERT_TRUE(PumpUntil(hab, [] { return !Heard_(416).empty(); }));
    EXPECT_EQ(Heard_(416)[0].extra, ids[1]);
    EXPECT_TRUE(WinIsWindowVisible(pages[1]));

    // Deleting the top page turns to the next one; the owner hears of both.
    Forget();
    EXPECT_TRUE(WinSendMsg(book, BKM_DELETEPAGE, MPFROMLONG(ids[1]), MPFROMSHORT(BKA_SINGLE)));
    n = Heard_(416);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].code, BKN_PAGEDELETED);
    EXPECT_EQ(n[0].extra, pages[1]);
    EXPECT_EQ(n[1].code, BKN_PAGESELECTED);
    EXPECT_EQ(n[1].extra, ids[2]);
    EXPECT_TRUE(WinSendMsg(book, BKM_DELETEPAGE, MPVOID, MPFROMSHORT(BKA_ALL)));
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(book, BKM_QUERYPAGECOUNT, MPVOID, MPVOID)), 0);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_TOP, 0))), 0u);
}

// A page without a tab style belongs to the tab before it: the tab bar has
// one tab per section, the section's tab stays current on its later pages,
// and the page buttons turn page by page (a click on a tab turns to its
// section's first page).
TEST_F(Controls, NotebookPagesWithoutTabsShareTheTabBefore)
{
    HWND book = Item(416);
    const USHORT styles[] = {BKA_MAJOR, 0, 0, BKA_MAJOR};
    const char *tabs[] = {"~General", nullptr, nullptr, "Advanced"};
    ULONG ids[4];
    for (int i = 0; i < 4; ++i) {
        ids[i] =
            LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, MPVOID, MPFROM2SHORT(styles[i] | BKA_STATUSTEXTON, BKA_LAST)));
        ASSERT_NE(ids[i], 0u);
        if (tabs[i]) {
            EXPECT_TRUE(WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(ids[i]), MPFROMP(tabs[i])));
        }
        const HWND page = WinLoadDlg(book, book, WinDefDlgProc, hmod, 430, nullptr);
        ASSERT_NE(page, 0u);
        EXPECT_TRUE(WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(ids[i]), MPFROMHWND(page)));
    }
    auto tabBar = [&] { return WidgetOf(book)->findChild<QTabBar *>(); };
    auto pageButton = [&](Qt::ArrowType arrow) -> QToolButton * {
        // The notebook's own, not the tab bar's scroll buttons.
        for (auto *b : WidgetOf(book)->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
            if (b->arrowType() == arrow)
                return b;
        return nullptr;
    };
    ASSERT_TRUE(Shows(hab, [&] {
        QTabBar *t = tabBar();
        return t && t->count() == 2 && t->tabText(0) == "&General" && t->tabText(1) == "Advanced";
    }));
    EXPECT_TRUE(WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(ids[2]), MPVOID));
    ASSERT_TRUE(Shows(hab, [&] {
        QToolButton *back = pageButton(Qt::LeftArrow), *on = pageButton(Qt::RightArrow);
        return tabBar()->currentIndex() == 0 && back && on && !back->isHidden() && back->isEnabled() && on->isEnabled();
    }));
    // What the owner hears a click turn to (0: nothing).
    auto turnedBy = [&](const std::function<void()> &click) -> ULONG {
        Forget();
        CallOnGui(click);
        if (!PumpUntil(hab, [] { return !Heard_(416).empty(); }))
            return 0;
        return Heard_(416)[0].extra;
    };
    auto onTab = [&](int i) {
        return [&, i] {
            QTabBar *t = tabBar();
            QTest::mouseClick(t, Qt::LeftButton, {}, t->tabRect(i).center());
        };
    };
    // Page by page: the third page's next is the fourth, the first of the second tab.
    EXPECT_EQ(turnedBy([&] { QTest::mouseClick(pageButton(Qt::RightArrow), Qt::LeftButton); }), ids[3]);
    ASSERT_TRUE(Shows(hab, [&] { return tabBar()->currentIndex() == 1 && !pageButton(Qt::RightArrow)->isEnabled(); }));
    EXPECT_EQ(turnedBy([&] { QTest::mouseClick(pageButton(Qt::LeftArrow), Qt::LeftButton); }), ids[2]);
    // A click on a tab turns to its first page.
    ASSERT_TRUE(Shows(hab, [&] { return tabBar()->currentIndex() == 0; }));
    EXPECT_EQ(turnedBy(onTab(1)), ids[3]);
    EXPECT_EQ(turnedBy(onTab(0)), ids[0]);
    ASSERT_TRUE(Shows(hab, [&] { return !pageButton(Qt::LeftArrow)->isEnabled(); }));
    EXPECT_TRUE(WinSendMsg(book, BKM_DELETEPAGE, MPVOID, MPFROMSHORT(BKA_ALL)));
}

TEST_F(Controls, ValueSetPicksAndOpens)
{
    const char *ops[] = {"=", ">", "<", ">=", "<=", "(X1,X2)", "*_", "_*", "*", "i< X >j", "AND", "OR", "NOT"};
    for (USHORT r = 1; r <= 13; ++r)
        EXPECT_TRUE(Send(410, VM_SETITEM, MPFROM2SHORT(r, 1), MPFROMP(ops[r - 1])));
    EXPECT_FALSE(Send(410, VM_SETITEM, MPFROM2SHORT(14, 1), MPFROMP("x")));
    EXPECT_FALSE(Send(410, VM_SETITEM, MPFROM2SHORT(1, 2), MPFROMP("x")));
    char buf[16];
    VSTEXT vt{buf, sizeof buf};
    EXPECT_EQ(LONGFROMMR(Send(410, VM_QUERYITEM, MPFROM2SHORT(10, 1), MPFROMP(&vt))), 7u);
    EXPECT_STREQ(buf, "i< X >j");
    EXPECT_TRUE(Send(410, VM_SELECTITEM, MPFROM2SHORT(3, 1), MPVOID));
    EXPECT_EQ(LONGFROMMR(Send(410, VM_QUERYSELECTEDITEM, MPVOID, MPVOID)), 3u | (1u << 16));
    // A disabled item cannot be chosen.
    EXPECT_TRUE(Send(410, VM_SETITEMATTR, MPFROM2SHORT(5, 1), MPFROM2SHORT(VIA_DISABLED, TRUE)));
    EXPECT_FALSE(Send(410, VM_SELECTITEM, MPFROM2SHORT(5, 1), MPVOID));
    EXPECT_TRUE(Send(410, VM_SETITEMATTR, MPFROM2SHORT(5, 1), MPFROM2SHORT(VIA_DISABLED, FALSE)));

    // The user clicks row 11, double-clicks row 13, presses Up and Enter.
    HWND vs = Item(410);
    Forget();
    QRect area;
    ASSERT_TRUE(Shows(hab, [&] {
        area = WidgetOf(vs)->rect();
        return WidgetOf(vs)->isVisible() && area.height() > 100;
    }));
    auto rowAt = [&](int r) { return QPoint(area.width() / 2, (2 * r - 1) * area.height() / 26); };
    CallOnGui([&] {
        QTest::mouseClick(WidgetOf(vs), Qt::LeftButton, {}, rowAt(11));
        QTest::mouseDClick(WidgetOf(vs), Qt::LeftButton, {}, rowAt(13));
        QTest::keyClick(WidgetOf(vs), Qt::Key_Up);
        QTest::keyClick(WidgetOf(vs), Qt::Key_Return);
    });
    ASSERT_TRUE(PumpUntil(hab, [] {
        auto h = Heard_(410);
        return !h.empty() && h.back().code == VN_ENTER && (LONGFROMMP(h.back().rec) & 0xffff) == 12;
    }));
    std::vector<std::pair<USHORT, ULONG>> got;
    for (auto &h : Heard_(410))
        got.emplace_back(h.code, LONGFROMMP(h.rec) & 0xffff);
    // Each item is selected once, then opened.
    std::vector<std::pair<USHORT, ULONG>> want = {
        {VN_SELECT, 11}, {VN_SELECT, 13}, {VN_ENTER, 13}, {VN_SELECT, 12}, {VN_ENTER, 12}};
    EXPECT_EQ(got, want);
    for (auto &h : Heard_(410))
        EXPECT_EQ(LONGFROMMP(h.rec) >> 16, 1u); // column 1
}

TEST_F(Controls, MultiLineEditImportExportAndDelete)
{
    // CR-LF text goes in and comes out the same; no translation keeps single line feeds.
    char xfer[64] = "first line\r\nsecond line\r\n";
    EXPECT_TRUE(Send(417, MLM_SETIMPORTEXPORT, MPFROMP(xfer), MPFROMLONG(sizeof xfer)));
    EXPECT_TRUE(Send(417, MLM_FORMAT, MPFROMLONG(MLFIE_CFTEXT), MPVOID));
    IPT at = 0;
    EXPECT_EQ(LONGFROMMR(Send(417, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(strlen(xfer)))), 23u);
    EXPECT_EQ(at, 23);
    EXPECT_EQ(LONGFROMMR(Send(417, MLM_QUERYTEXTLENGTH, MPVOID, MPVOID)), 23u);
    EXPECT_EQ(LONGFROMMR(Send(417, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1))), 25u);
    char text[64];
    WinQueryWindowText(Item(417), sizeof text, text);
    EXPECT_STREQ(text, "first line\nsecond line\n");

    struct Case {
        ULONG format;
        IPT from;
        ULONG count, bufferSize;
        const char *out;
        IPT next;
        ULONG left;
    } cases[] = {
        {MLFIE_CFTEXT, 0, 23, 64, "first line\r\nsecond line\r\n", 23, 0},
        {MLFIE_NOTRANS, 0, 23, 64, "first line\nsecond line\n", 23, 0},
        {MLFIE_CFTEXT, 6, 6, 64, "line\r\ns", 12, 0},
        {MLFIE_CFTEXT, 0, 23, 11, "first line", 10, 13}, // the CR-LF does not fit: stops before it
    };
    for (auto &c : cases) {
        char out[64] = {};
        Send(417, MLM_FORMAT, MPFROMLONG(c.format), MPVOID);
        Send(417, MLM_SETIMPORTEXPORT, MPFROMP(out), MPFROMLONG(c.bufferSize));
        IPT from = c.from;
        ULONG count = c.count;
        ULONG n = LONGFROMMR(Send(417, MLM_EXPORT, MPFROMP(&from), MPFROMP(&count)));
        EXPECT_EQ(std::string(out, n), c.out) << c.from << " " << c.format;
        EXPECT_EQ(from, c.next);
        EXPECT_EQ(count, c.left);
    }
    // Deleting 0..99999 empties it; the limit holds for imports.
    EXPECT_EQ(LONGFROMMR(Send(417, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(99999))), 23u);
    EXPECT_EQ(LONGFROMMR(Send(417, MLM_QUERYTEXTLENGTH, MPVOID, MPVOID)), 0u);
    EXPECT_TRUE(Send(417, MLM_SETTEXTLIMIT, MPFROMLONG(5), MPVOID));
    Send(417, MLM_SETIMPORTEXPORT, MPFROMP(xfer), MPFROMLONG(sizeof xfer));
    at = 0;
    EXPECT_EQ(LONGFROMMR(Send(417, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(10))), 5u);
    EXPECT_FALSE(Send(417, MLM_SETTEXTLIMIT, MPFROMLONG(2), MPVOID)); // the text is longer
    EXPECT_TRUE(Send(417, MLM_SETTEXTLIMIT, MPFROMLONG(100), MPVOID));
    EXPECT_TRUE(Send(417, MLM_QUERYWRAP, MPVOID, MPVOID)); // from the template's style
    EXPECT_TRUE(Send(417, MLM_SETWRAP, MPFROMLONG(FALSE), MPVOID));
    EXPECT_FALSE(Send(417, MLM_QUERYWRAP, MPVOID, MPVOID));

    // The user types at the end: MLN_CHANGE, and the text in the record.
    HWND mle = Item(417);
    ASSERT_TRUE(Shows(hab, [&] {
        auto *e = qobject_cast<QPlainTextEdit *>(WidgetOf(mle));
        return e && e->toPlainText() == "first" && e->lineWrapMode() == QPlainTextEdit::NoWrap;
    }));
    CallOnGui([&] {
        auto *e = qobject_cast<QPlainTextEdit *>(WidgetOf(mle));
        e->moveCursor(QTextCursor::End);
        QTest::keyClicks(e, "!");
    });
    ASSERT_TRUE(PumpUntil(hab, [] { return !Heard_(417).empty(); }));
    EXPECT_EQ(Heard_(417)[0].code, MLN_CHANGE);
    WinQueryWindowText(mle, sizeof text, text);
    EXPECT_STREQ(text, "first!");
    EXPECT_TRUE(Send(417, MLM_QUERYCHANGED, MPVOID, MPVOID));

    // Cut to the clipboard and paste back where the cursor is.
    EXPECT_TRUE(Send(417, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(5)));
    EXPECT_EQ(LONGFROMMR(Send(417, MLM_CUT, MPVOID, MPVOID)), 5u);
    WinQueryWindowText(mle, sizeof text, text);
    EXPECT_STREQ(text, "!");
    QString clip;
    CallOnGui([&] { clip = QGuiApplication::clipboard()->text(); });
    EXPECT_EQ(clip, "first");
    EXPECT_EQ(LONGFROMMR(Send(417, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), MPVOID)), 0u);
    EXPECT_EQ(LONGFROMMR(Send(417, MLM_PASTE, MPVOID, MPVOID)), 5u);
    WinQueryWindowText(mle, sizeof text, text);
    EXPECT_STREQ(text, "first!");
}

TEST_F(Controls, MultiLineEditWindowFormatMarksWordWrap)
{
    // As the print wrap step: text in without translation, out in the window format, where a
    // line that word wrap began is marked CR CR LF and a line end is CR LF.
    std::string note;
    for (int i = 0; i < 40; ++i)
        note += "word" + std::to_string(i) + " ";
    note += "\nshort line";
    std::vector<char> in(note.begin(), note.end());
    EXPECT_TRUE(Send(417, MLM_SETTEXTLIMIT, MPFROMLONG(4096), MPVOID));
    EXPECT_TRUE(Send(417, MLM_SETIMPORTEXPORT, MPFROMP(in.data()), MPFROMLONG(in.size())));
    Send(417, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), MPVOID);
    IPT at = 0;
    EXPECT_EQ(LONGFROMMR(Send(417, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(in.size()))), ULONG(note.size()));
    Send(417, MLM_FORMAT, MPFROMLONG(MLFIE_WINFMT), MPVOID);
    ULONG announced = LONGFROMMR(Send(417, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1)));
    std::vector<char> out(announced + 1);
    EXPECT_TRUE(Send(417, MLM_SETIMPORTEXPORT, MPFROMP(out.data()), MPFROMLONG(out.size())));
    at = 0;
    ULONG count = static_cast<ULONG>(note.size());
    ULONG n = LONGFROMMR(Send(417, MLM_EXPORT, MPFROMP(&at), MPFROMP(&count)));
    EXPECT_EQ(n, announced);
    std::string wrapped(out.data(), n);
    size_t soft = 0;
    for (size_t p = wrapped.find("\r\r\n"); p != std::string::npos; p = wrapped.find("\r\r\n", p + 3))
        ++soft;
    EXPECT_GE(soft, 3u); // 40 words do not fit 230 pixels in fewer than four lines
    EXPECT_NE(wrapped.find("word39 \r\nshort line"), std::string::npos);
    // The window format read back gives the text without the wrap marks.
    Send(417, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(99999));
    at = 0;
    Send(417, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(n));
    std::vector<char> back(note.size() + 8);
    WinQueryWindowText(Item(417), static_cast<LONG>(back.size()), back.data());
    EXPECT_EQ(std::string(back.data()), note);
    // Without word wrap nothing is marked.
    Send(417, MLM_SETWRAP, MPFROMLONG(FALSE), MPVOID);
    EXPECT_EQ(LONGFROMMR(Send(417, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1))), ULONG(note.size() + 1));
}

TEST_F(Controls, ComboBoxesTypingListAndPicks)
{
    for (const char *t : {"Letters", "Contracts", "Invoices"}) {
        Send(404, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(t));
        Send(408, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
    }
    EXPECT_EQ(SHORT1FROMMR(Send(404, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 3);
    EXPECT_EQ(static_cast<SHORT>(
                  SHORT1FROMMR(Send(404, LM_SEARCHSTRING, MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), MPFROMP("inv")))),
              1);
    // Picking by message puts the item's text in the field and tells the owner.
    EXPECT_TRUE(Send(404, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE)));
    char text[32];
    WinQueryWindowText(Item(404), sizeof text, text);
    EXPECT_STREQ(text, "Letters");
    auto h = Heard_(404);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].code, CBN_LBSELECT);

    // The user types, opens the list and picks an entry.
    HWND combo = Item(404), list = Item(408);
    Forget();
    ASSERT_TRUE(Shows(hab, [&] {
        auto *c = qobject_cast<QComboBox *>(WidgetOf(combo));
        auto *d = qobject_cast<QComboBox *>(WidgetOf(list));
        return c && d && c->count() == 3 && c->isEditable() && !d->isEditable() && c->currentText() == "Letters";
    }));
    CallOnGui([&] {
        auto *c = qobject_cast<QComboBox *>(WidgetOf(combo));
        c->lineEdit()->selectAll();
        QTest::keyClicks(c->lineEdit(), "Mem");
        c->showPopup();
    });
    ASSERT_TRUE(PumpUntil(hab, [] {
        auto h = Heard_(404);
        return !h.empty() && h.back().code == CBN_SHOWLIST;
    }));
    EXPECT_TRUE(Send(404, CBM_ISLISTSHOWING, MPVOID, MPVOID));
    WinQueryWindowText(combo, sizeof text, text);
    EXPECT_STREQ(text, "Mem");
    std::vector<USHORT> codes;
    for (auto &e : Heard_(404))
        codes.push_back(e.code);
    EXPECT_EQ(codes, (std::vector<USHORT>{CBN_EFCHANGE, CBN_EFCHANGE, CBN_EFCHANGE, CBN_SHOWLIST}));
    CallOnGui([&] {
        auto *d = qobject_cast<QComboBox *>(WidgetOf(list));
        emit d->activated(1);
    });
    ASSERT_TRUE(PumpUntil(hab, [] { return Heard_(408).size() >= 2; }));
    EXPECT_EQ(Heard_(408)[0].code, CBN_LBSELECT);
    EXPECT_EQ(Heard_(408)[1].code, CBN_EFCHANGE); // the user's pick changed the text
    EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(Send(408, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID))), 1);
    WinQueryWindowText(list, sizeof text, text);
    EXPECT_STREQ(text, "Contracts");
}

std::string TextOf(HWND h)
{
    char text[64];
    WinQueryWindowText(h, sizeof text, text);
    return text;
}

// A key as the message a program sends an entry field: mp1 flags and a repeat of one,
// mp2 the character and the virtual key.
MRESULT SendChar(HWND h, USHORT flags, USHORT ch, USHORT vk = 0)
{
    return WinSendMsg(h, WM_CHAR, MPFROMLONG(flags | (1u << 16)), MPFROM2SHORT(ch, vk));
}

TEST_F(Controls, EveryComboBoxStyleHasItsEntryFieldInStep)
{
    struct Case {
        ULONG style;
        bool editable; // the field takes text from the user; a drop-down list's does not
    } cases[] = {{CBS_SIMPLE, true}, {CBS_DROPDOWN, true}, {CBS_DROPDOWNLIST, false}};
    USHORT id = 460;
    for (auto &c : cases) {
        SCOPED_TRACE(c.style);
        HWND combo = WinCreateWindow(dlg, WC_COMBOBOX, "", WS_VISIBLE | c.style, 10, 10, 100, 14, dlg, HWND_TOP, id++,
                                     nullptr, nullptr);
        ASSERT_NE(combo, 0u);
        HWND field = WinWindowFromID(combo, CBID_EDIT);
        ASSERT_NE(field, 0u);
        EXPECT_EQ(WinQueryWindow(field, QW_PARENT), combo);
        EXPECT_EQ(WinQueryWindow(field, QW_OWNER), combo);
        char cls[8];
        WinQueryClassName(field, sizeof cls, cls);
        EXPECT_STREQ(cls, "#6");
        EXPECT_EQ((WinQueryWindowULong(field, QWL_STYLE) & ES_READONLY) != 0, !c.editable);

        // The text is one, set through either window; the limit set through the field holds for both.
        EXPECT_TRUE(WinSetWindowText(combo, "Letters"));
        EXPECT_EQ(TextOf(field), "Letters");
        EXPECT_TRUE(WinSetWindowText(field, "Invoices"));
        EXPECT_EQ(TextOf(combo), "Invoices");
        EXPECT_TRUE(WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(4), MPVOID));
        EXPECT_EQ(TextOf(combo), "Invo");
        EXPECT_TRUE(WinSetWindowText(field, "Contracts"));
        EXPECT_EQ(TextOf(combo), "Cont");
        EXPECT_TRUE(WinSetWindowText(combo, "Folders"));
        EXPECT_EQ(TextOf(combo), "Fold");
        EXPECT_EQ(TextOf(field), "Fold");
        WinSendMsg(combo, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("Memos"));
        EXPECT_TRUE(WinSendMsg(combo, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE)));
        EXPECT_EQ(TextOf(field), "Memo");

        // The character-set mode: two style bits replaced, the rest of the style kept.
        ULONG style = WinQueryWindowULong(field, QWL_STYLE);
        EXPECT_TRUE(WinSetWindowULong(field, QWL_STYLE, (style & ~ULONG(ES_MIXED)) | ES_MIXED));
        EXPECT_EQ(WinQueryWindowULong(field, QWL_STYLE), style | ES_MIXED);
        EXPECT_TRUE(WinSetWindowULong(field, QWL_STYLE, (style & ~ULONG(ES_MIXED)) | ES_SBCS));
        EXPECT_EQ(WinQueryWindowULong(field, QWL_STYLE) & ES_MIXED, ULONG(ES_SBCS));

        // The box's widget shows the field: no widget of its own inside the box.
        EXPECT_TRUE(Shows(hab, [&] {
            auto *w = qobject_cast<QComboBox *>(WidgetOf(combo));
            if (!w || WidgetOf(field) || w->findChildren<QLineEdit *>().size() > (c.editable ? 1 : 0))
                return false;
            return c.editable ? w->lineEdit()->text() == "Memo" && w->lineEdit()->maxLength() == 4 &&
                                    !w->lineEdit()->isReadOnly()
                              : w->currentText() == "Memos";
        }));
        // Keys sent to the field edit the box, or are refused as a read-only field refuses them.
        EXPECT_EQ(SendChar(field, KC_VIRTUALKEY, 0, VK_BACKSPACE) != nullptr, c.editable);
        EXPECT_EQ(TextOf(combo), c.editable ? "Mem" : "Memo");
    }
}

TEST_F(Controls, ComboBoxEntryFieldFollowsTheUserAndItsReadOnlyMode)
{
    HWND combo = Item(404);
    HWND field = WinWindowFromID(combo, CBID_EDIT);
    ASSERT_NE(field, 0u);
    auto edit = [&] { return qobject_cast<QComboBox *>(WidgetOf(combo))->lineEdit(); };
    ASSERT_TRUE(Shows(hab, [&] { return WidgetOf(combo) && WidgetOf(combo)->isVisible(); }));

    // What the user types is the field's text at once.
    CallOnGui([&] { QTest::keyClicks(edit(), "Mem"); });
    EXPECT_EQ(TextOf(field), "Mem");
    ASSERT_TRUE(PumpUntil(hab, [] { return Heard_(404).size() == 3; }));

    // A key sent to the field: the widget shows it and the box's owner hears CBN_EFCHANGE, as for typing.
    Forget();
    EXPECT_TRUE(SendChar(field, KC_CHAR, 'o'));
    EXPECT_EQ(TextOf(combo), "Memo");
    ASSERT_TRUE(PumpUntil(hab, [] { return !Heard_(404).empty(); }));
    EXPECT_EQ(Heard_(404).back().code, CBN_EFCHANGE);
    EXPECT_TRUE(Heard_(CBID_EDIT).empty()); // the field tells the box, not the dialog
    EXPECT_TRUE(Shows(hab, [&] { return edit()->text() == "Memo"; }));

    // Read-only by style or by message: the user's typing and sent keys are refused until it is taken back.
    ULONG style = WinQueryWindowULong(field, QWL_STYLE);
    struct Route {
        const char *name;
        std::function<void(bool)> set;
    } routes[] = {
        {"style", [&](bool on) { ASSERT_TRUE(WinSetWindowULong(field, QWL_STYLE, on ? style | ES_READONLY : style)); }},
        {"message",
         [&](bool on) {
             EXPECT_EQ(WinSendMsg(field, EM_SETREADONLY, MPFROMSHORT(on), MPVOID) != nullptr, !on); // it was before
             EXPECT_EQ(WinSendMsg(field, EM_QUERYREADONLY, MPVOID, MPVOID) != nullptr, on);
         }},
    };
    for (auto &r : routes) {
        SCOPED_TRACE(r.name);
        WinSetWindowText(field, "Memo");
        r.set(true);
        EXPECT_TRUE(WinQueryWindowULong(field, QWL_STYLE) & ES_READONLY);
        ASSERT_TRUE(Shows(hab, [&] { return edit()->isReadOnly() && edit()->text() == "Memo"; }));
        Forget();
        CallOnGui([&] {
            edit()->end(false);
            QTest::keyClicks(edit(), "xy");
        });
        EXPECT_FALSE(SendChar(field, KC_CHAR, 'z'));
        EXPECT_EQ(TextOf(field), "Memo");
        EXPECT_TRUE(WinSetWindowText(field, "Notes")); // the program still sets the text
        EXPECT_TRUE(Shows(hab, [&] { return edit()->text() == "Notes"; }));
        r.set(false);
        ASSERT_TRUE(Shows(hab, [&] { return !edit()->isReadOnly(); }));
        CallOnGui([&] {
            edit()->end(false);
            QTest::keyClicks(edit(), "!");
        });
        EXPECT_EQ(TextOf(field), "Notes!");
        ASSERT_TRUE(PumpUntil(hab, [] { return !Heard_(404).empty(); }));
        EXPECT_EQ(Heard_(404).size(), 1u); // only the last key, after read-only was taken back
    }
}

TEST_F(Controls, SpinButtonLimitsAndTypedValues)
{
    HWND spin = Item(406);
    LONG hi = 0, lo = 0, v = 0;
    Send(406, SPBM_QUERYLIMITS, MPFROMP(&hi), MPFROMP(&lo));
    EXPECT_EQ(lo, 1); // from the template
    EXPECT_EQ(hi, 60);
    EXPECT_TRUE(Send(406, SPBM_SETCURRENTVALUE, MPFROMLONG(30), MPVOID));
    struct Case {
        const char *typed;
        USHORT how;
        bool valid;
        LONG value;
        const char *after;
    } cases[] = {
        {"45", SPBQ_UPDATEIFVALID, true, 45, "45"},
        {"75", SPBQ_DONOTUPDATE, false, 75, "75"},  // out of limits: told, as typed
        {"75", SPBQ_ALWAYSUPDATE, false, 75, "45"}, // and the last good value put back
        {"x1", SPBQ_ALWAYSUPDATE, false, 45, "45"},
    };
    for (auto &c : cases) {
        WinSetWindowText(spin, c.typed);
        EXPECT_EQ(bool(Send(406, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, c.how))), c.valid) << c.typed;
        EXPECT_EQ(v, c.value) << c.typed;
        char text[16];
        WinQueryWindowText(spin, sizeof text, text);
        EXPECT_STREQ(text, c.after) << c.typed;
    }
    EXPECT_TRUE(Send(406, SPBM_SPINUP, MPFROMLONG(20), MPVOID));
    Send(406, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    EXPECT_EQ(v, 60); // held at the upper limit
    EXPECT_FALSE(Send(406, SPBM_SETLIMITS, MPFROMLONG(1), MPFROMLONG(5)));

    // The user clicks the down arrow and types.
    ASSERT_TRUE(Shows(hab, [&] { return WidgetOf(spin) && WidgetOf(spin)->findChild<QLineEdit *>()->text() == "60"; }));
    CallOnGui([&] {
        auto buttons = WidgetOf(spin)->findChildren<QToolButton *>();
        for (auto *b : buttons)
            if (b->arrowType() == Qt::DownArrow)
                b->click();
    });
    ASSERT_TRUE(PumpUntil(hab, [] {
        auto h = Heard_(406);
        return !h.empty() && h.back().code == SPBN_ENDSPIN;
    }));
    EXPECT_EQ(Heard_(406)[0].code, SPBN_DOWNARROW);
    Send(406, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    EXPECT_EQ(v, 59);
    Forget();
    CallOnGui([&] {
        auto *e = WidgetOf(spin)->findChild<QLineEdit *>();
        e->selectAll();
        QTest::keyClicks(e, "7");
    });
    ASSERT_TRUE(PumpUntil(hab, [] { return !Heard_(406).empty(); }));
    EXPECT_EQ(Heard_(406)[0].code, SPBN_CHANGE);
    EXPECT_TRUE(Send(406, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_UPDATEIFVALID)));
    EXPECT_EQ(v, 7);

    // Losing the focus is told, so the owner can check the value there.
    Forget();
    CallOnGui([&] {
        WidgetOf(spin)->findChild<QLineEdit *>()->setFocus();
        qobject_cast<QLineEdit *>(WidgetOf(Item(402)))->setFocus();
    });
    ASSERT_TRUE(PumpUntil(hab, [] {
        for (auto &h : Heard_(406))
            if (h.code == SPBN_KILLFOCUS)
                return true;
        return false;
    }));
}

TEST_F(Controls, SlidersScaleTextsArmAndProgress)
{
    // As a progress bar: a scale of count + 1 increments with texts at both ends.
    SLDCDATA cd{sizeof cd, 8, 0, 0, 0};
    WNDPARAMS wp{};
    wp.fsStatus = WPM_CTLDATA;
    wp.cbCtlData = sizeof cd;
    wp.pCtlData = &cd;
    EXPECT_TRUE(Send(419, WM_SETWINDOWPARAMS, MPFROMP(&wp), MPVOID));
    EXPECT_TRUE(Send(419, SLM_SETSCALETEXT, MPFROMSHORT(0), MPFROMP("   0")));
    EXPECT_TRUE(Send(419, SLM_SETSCALETEXT, MPFROMSHORT(7), MPFROMP("7   ")));
    EXPECT_FALSE(Send(419, SLM_SETSCALETEXT, MPFROMSHORT(8), MPFROMP("8")));
    char buf[8];
    EXPECT_EQ(SHORT1FROMMR(Send(419, SLM_QUERYSCALETEXT, MPFROM2SHORT(7, sizeof buf), MPFROMP(buf))), 4);
    EXPECT_STREQ(buf, "7   ");
    auto arm = MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);
    EXPECT_TRUE(Send(419, SLM_SETSLIDERINFO, arm, MPFROMLONG(3)));
    EXPECT_FALSE(Send(419, SLM_SETSLIDERINFO, arm, MPFROMLONG(8))); // past the last increment
    EXPECT_EQ(LONGFROMMR(Send(419, SLM_QUERYSLIDERINFO, arm, MPVOID)), 3u);
    SLDCDATA back{};
    wp.pCtlData = &back;
    EXPECT_TRUE(Send(419, WM_QUERYWINDOWPARAMS, MPFROMP(&wp), MPVOID));
    EXPECT_EQ(back.usScale1Increments, 8);
    cd.usScale1Increments = 0;
    wp.pCtlData = &cd;
    EXPECT_FALSE(Send(419, WM_SETWINDOWPARAMS, MPFROMP(&wp), MPVOID));
    EXPECT_TRUE(Heard_(419).empty()); // changes by message are not notified
    // The ribbon up to the arm, in the foreground colour the window was given.
    LONG green = CLR_GREEN;
    EXPECT_TRUE(WinSetPresParam(Item(419), PP_FOREGROUNDCOLORINDEX, sizeof green, &green));
    EXPECT_TRUE(Shows(hab, [&] {
        QImage img = WidgetOf(Item(419))->grab().toImage();
        QRgb ribbon = img.pixel(12, 6), beyond = img.pixel(img.width() - 12, 6);
        return qGreen(ribbon) > 120 && qRed(ribbon) < 60 && qGreen(beyond) > 200 && qRed(beyond) > 200;
    }));

    // The user moves the interactive slider (five increments from the template) and the progress one not at all.
    HWND slider = Item(418), progress = Item(419);
    ASSERT_TRUE(Shows(hab, [&] { return WidgetOf(slider) && WidgetOf(slider)->isVisible(); }));
    CallOnGui([&] {
        QWidget *w = WidgetOf(slider);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 3, w->height() / 2));
        QTest::keyClick(w, Qt::Key_Left);
        QWidget *p = WidgetOf(progress);
        QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(p->width() - 3, p->height() / 2));
    });
    ASSERT_TRUE(PumpUntil(hab, [] { return Heard_(418).size() >= 2; }));
    auto h = Heard_(418);
    EXPECT_EQ(h[0].code, SLN_CHANGE);
    EXPECT_EQ(LONGFROMMP(h[0].rec), 4u);
    EXPECT_EQ(LONGFROMMP(h[1].rec), 3u);
    EXPECT_EQ(LONGFROMMR(Send(418, SLM_QUERYSLIDERINFO, arm, MPVOID)), 3u);
    EXPECT_EQ(LONGFROMMR(Send(419, SLM_QUERYSLIDERINFO, arm, MPVOID)), 3u);
    EXPECT_TRUE(Heard_(419).empty());
}

TEST_F(Controls, EveryControlOfTheTemplateHasItsWidget)
{
    struct Expect {
        ULONG id;
        const char *qtClass;
    } expect[] = {
        {402, "QLineEdit"},      {404, "QComboBox"},   {406, "QWidget"},   {408, "QComboBox"},    {409, "QWidget"},
        {410, "QWidget"},        {411, "QListWidget"}, {413, "QCheckBox"}, {414, "QRadioButton"}, {416, "QWidget"},
        {417, "QPlainTextEdit"}, {418, "QWidget"},     {419, "QWidget"},   {1, "QPushButton"},
    };
    for (auto &e : expect) {
        HWND h = Item(e.id);
        ASSERT_NE(h, 0u) << e.id;
        EXPECT_TRUE(Shows(hab, [&] {
            QWidget *w = WidgetOf(h);
            return w && w->isVisible() && w->inherits(e.qtClass);
        })) << e.id;
    }
    // Escape in a control that takes keys itself still cancels the dialog.
    CallOnGui([&] { QTest::keyClick(WidgetOf(Item(409))->findChild<QListWidget *>(), Qt::Key_Escape); });
    EXPECT_TRUE(PumpUntil(hab, [&] { return !WinIsWindowVisible(dlg); }));
}

class EntryFields : public Controls {
protected:
    void SetUp() override
    {
        Controls::SetUp();
        fields = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, AllControlsProc, hmod, 450, nullptr);
        ASSERT_NE(fields, 0u);
        WinShowWindow(fields, TRUE);
    }
    void TearDown() override
    {
        WinDestroyWindow(fields);
        Controls::TearDown();
    }
    std::string Text(ULONG id)
    {
        char text[64];
        WinQueryDlgItemText(fields, id, sizeof text, text);
        return text;
    }
    HWND fields = 0;
};

TEST_F(EntryFields, HiddenFieldGivesTheTypedTextOnlyToItsOwner)
{
    HWND hidden = WinWindowFromID(fields, 451);
    EXPECT_TRUE(WinQueryWindowULong(hidden, QWL_STYLE) & ES_UNREADABLE); // from the template
    ASSERT_TRUE(Shows(hab, [&] { return WidgetOf(hidden) && WidgetOf(hidden)->isVisible(); }));
    CallOnGui([&] { QTest::keyClicks(qobject_cast<QLineEdit *>(WidgetOf(hidden)), "s3cret"); });
    ASSERT_TRUE(PumpUntil(hab, [] { return Heard_(451).size() == 6; }));
    EXPECT_EQ(Heard_(451)[0].code, EN_CHANGE);
    EXPECT_EQ(Text(451), "s3cret");
    // A key sent by message is taken too; the screen never shows the clear text.
    EXPECT_TRUE(SendChar(hidden, KC_CHAR, '!'));
    EXPECT_EQ(Text(451), "s3cret!");
    EXPECT_TRUE(Shows(hab, [&] {
        auto *e = qobject_cast<QLineEdit *>(WidgetOf(hidden));
        return e->text() == "s3cret!" && e->echoMode() == QLineEdit::Password && e->displayText().size() == 7 &&
               !e->displayText().contains("s3cret");
    }));
    // The other fields show what they hold.
    CallOnGui([&] {
        EXPECT_EQ(qobject_cast<QLineEdit *>(WidgetOf(WinWindowFromID(fields, 452)))->displayText(), "Volume 7");
    });
}

TEST_F(EntryFields, ReadOnlyFieldRefusesTypingAndKeysButTakesWindowText)
{
    HWND ro = WinWindowFromID(fields, 452);
    HWND plain = WinWindowFromID(fields, 453);
    ASSERT_TRUE(Shows(hab, [&] {
        auto *e = qobject_cast<QLineEdit *>(WidgetOf(ro));
        return e && e->isVisible() && e->isReadOnly() && e->text() == "Volume 7";
    }));
    CallOnGui([&] {
        auto *e = qobject_cast<QLineEdit *>(WidgetOf(ro));
        e->setFocus();
        e->end(false);
        QTest::keyClicks(e, "xy");
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClick(e, Qt::Key_Delete);
    });
    EXPECT_FALSE(SendChar(ro, KC_CHAR, 'x'));
    EXPECT_FALSE(SendChar(ro, KC_VIRTUALKEY, 0, VK_BACKSPACE));
    EXPECT_EQ(Text(452), "Volume 7");
    // A key to the editable field comes after anything the refused ones could have caused.
    EXPECT_TRUE(SendChar(plain, KC_CHAR, 'z'));
    ASSERT_TRUE(PumpUntil(hab, [] { return !Heard_(453).empty(); }));
    EXPECT_TRUE(Heard_(452).empty());

    // The program still sets the text; the user may select and copy it.
    EXPECT_TRUE(WinSetWindowText(ro, "Volume 8"));
    EXPECT_EQ(Text(452), "Volume 8");
    EXPECT_TRUE(Shows(hab, [&] {
        auto *e = qobject_cast<QLineEdit *>(WidgetOf(ro));
        e->selectAll();
        return e->selectedText() == "Volume 8";
    }));
}

TEST_F(EntryFields, CharMessagesEditAnEditableField)
{
    HWND plain = WinWindowFromID(fields, 453);
    struct Key {
        USHORT flags, ch, vk;
        bool taken;
        const char *after;
    } keys[] = {
        {KC_CHAR, 'a', 0, true, "a"},
        {KC_CHAR, 0xE4, 0, true, "a\xC3\xA4"},               // a-umlaut, kept as UTF-8
        {KC_CHAR, 0x20AC, 0, true, "a\xC3\xA4\xE2\x82\xAC"}, // the euro sign, three bytes
        {KC_VIRTUALKEY, 0, VK_BACKSPACE, true, "a\xC3\xA4"}, // takes the whole character
        {KC_CHAR | KC_KEYUP, 'b', 0, false, "a\xC3\xA4"},
        {KC_VIRTUALKEY, 0, VK_LEFT, false, "a\xC3\xA4"},
        {KC_CHAR, 0x07, 0, false, "a\xC3\xA4"},   // a control character is not text
        {KC_CHAR, 0xD800, 0, false, "a\xC3\xA4"}, // half a surrogate pair
        {KC_VIRTUALKEY, 0, VK_BACKSPACE, true, "a"},
        {KC_VIRTUALKEY, 0, VK_BACKSPACE, true, ""},
        {KC_VIRTUALKEY, 0, VK_BACKSPACE, true, ""}, // nothing left to take
    };
    size_t changes = 0;
    std::string before;
    for (auto &k : keys) {
        EXPECT_EQ(SendChar(plain, k.flags, k.ch, k.vk) != nullptr, k.taken) << k.after;
        EXPECT_EQ(Text(453), k.after);
        changes += Text(453) != before;
        before = Text(453);
    }
    // At the limit a key is taken but adds nothing.
    EXPECT_TRUE(WinSendMsg(plain, EM_SETTEXTLIMIT, MPFROMSHORT(2), MPVOID));
    for (char c : std::string("bcd"))
        EXPECT_TRUE(SendChar(plain, KC_CHAR, c));
    EXPECT_EQ(Text(453), "bc");
    changes += 2;
    ASSERT_TRUE(PumpUntil(hab, [&] { return Heard_(453).size() >= changes; }));
    EXPECT_EQ(Heard_(453).size(), changes);
    EXPECT_TRUE(Shows(hab, [&] { return qobject_cast<QLineEdit *>(WidgetOf(plain))->text() == "bc"; }));
}

TEST_F(Controls, ModalOnAWorkerThreadFilledFromAnotherThread)
{
    // As a search template's fill thread: records go in by messages sent from another thread,
    // the notifications reach the dialog's procedure on the thread that runs it.
    workerDialog = 0;
    heardOnWorker = false;
    std::atomic<ULONG> result{0};
    int params = 1;
    std::thread t([&] {
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, AllControlsProc, hmod, 400, &params);
        WinDestroyMsgQueue(q);
    });
    worker = t.get_id();
    ASSERT_TRUE(PumpUntil(hab, [] { return workerDialog != 0 && WinIsWindowVisible(workerDialog); }));
    HWND wdlg = workerDialog;
    HWND cnr = WinWindowFromID(wdlg, 409);
    auto *r = static_cast<Rec *>(
        PVOIDFROMMP(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(Rec) - sizeof(MINIRECORDCORE)), MPFROMSHORT(1))));
    ASSERT_NE(r, nullptr);
    strcpy(r->name, "From the fill thread");
    r->core.pszIcon = r->name;
    RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMZ_TOP, 1};
    EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(r), MPFROMP(&ri))), 1u);
    EXPECT_TRUE(WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(TRUE, CRA_SELECTED)));
    EXPECT_TRUE(heardOnWorker); // CN_EMPHASIS, answered before the send returned
    EXPECT_TRUE(PumpUntil(hab, [&] {
        bool ok = false;
        CallOnGui([&] {
            auto *l = WidgetOf(cnr)->findChild<QListWidget *>();
            ok = l && l->count() == 1 && l->item(0)->text() == "From the fill thread" && l->item(0)->isSelected();
        });
        return ok;
    }));
    CallOnGui([&] { QTest::keyClick(WidgetOf(wdlg), Qt::Key_Return); });
    t.join();
    EXPECT_EQ(result, ULONG(DID_OK));
}

} // namespace
